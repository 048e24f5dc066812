#include "RepairSlideOnsets.h"

using namespace corvena;

namespace {

constexpr std::string_view kGlissandoDirection = "glissandoDirection";
constexpr std::string_view kFrequencyB = "frequencyB";
constexpr double kOverlapTolerance = 0.001;

double endFrequency(const CorvenaObject& event, int glissandoDirection) {
    return glissandoDirection > 0 ? event.doubleForKey(kFrequencyB) : event.doubleForKey(keys::frequency);
}

}  // namespace

bool RepairSlideOnsets::checkObjects() {
    const ObjectRef source = objectForPurpose("source");
    if (!source) return true;
    const ObjectListRef list = source->subObjects();
    source->sortChronologically();
    for (std::size_t i = 0; i + 1 < list->size(); ++i) {
        if ((*list)[i]->end().doubleValue() > (*list)[i + 1]->doubleForKey(keys::start) + kOverlapTolerance)
            return false;
    }
    return true;
}

void RepairSlideOnsets::perform() {
    if (!checkObjects()) {
        mainController().presentAlertWithText(
            "RepairSlideOnsets: Error: Unable to perform on input object. Try using LEGATO first.");
        return;
    }
    const ObjectRef source = objectForPurpose("source");
    if (source) {
        const ObjectListRef list = source->subObjects();
        for (std::size_t i = 0; i + 1 < list->size(); ++i) {
            CorvenaObject& a = *(*list)[i];
            CorvenaObject& b = *(*list)[i + 1];
            const int directionA = a.valueForKey(kGlissandoDirection).intValue();
            const int directionB = b.valueForKey(kGlissandoDirection).intValue();
            const double endA = endFrequency(a, directionA);
            const double endB = endFrequency(b, directionB);
            b.setValueForKey(Value(endA), keys::frequency);
            b.setValueForKey(Value(endB), kFrequencyB);
        }
    }
    setOutputObjectToObjectWithPurpose("source");
    done();
}

CORVENA_EXPORT_PLUGIN(RepairSlideOnsets, corvena::PluginKind::Function)
