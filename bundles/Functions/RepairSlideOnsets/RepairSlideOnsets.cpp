/*
 * Makes each event of a line begin at the frequency where the one before it ends, editing the
 * source in place and handing that same object on as the output. checkObjects comes first, since
 * it both sorts the events and refuses overlaps, and the pairs walked afterwards rely on that
 * order. The first event is never changed.
 */
#include "RepairSlideOnsets.h"

using namespace corvena;

namespace {

constexpr double kOverlapTolerance = 0.001;

double endFrequency(const CorvenaObject& event, int glissandoDirection) {
    return glissandoDirection > 0 ? event.doubleForKey(keys::frequencyB) : event.doubleForKey(keys::frequency);
}

}  // namespace

bool RepairSlideOnsets::checkObjects() {
    const ObjectRef source = objectForPurpose(purposes::source);
    // A missing source passes the check, so perform skips the walk and still finishes.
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
    const ObjectRef source = objectForPurpose(purposes::source);
    if (source) {
        const ObjectListRef list = source->subObjects();
        for (std::size_t i = 0; i + 1 < list->size(); ++i) {
            CorvenaObject& a = *(*list)[i];
            CorvenaObject& b = *(*list)[i + 1];
            const int directionA = a.valueForKey(keys::glissandoDirection).intValue();
            const int directionB = b.valueForKey(keys::glissandoDirection).intValue();
            const double endA = endFrequency(a, directionA);
            // Both ends are read before either write: without a positive direction endB is b's own
            // frequency, which the first write replaces.
            const double endB = endFrequency(b, directionB);
            b.setValueForKey(Value(endA), keys::frequency);
            b.setValueForKey(Value(endB), keys::frequencyB);
        }
    }
    setOutputObjectToObjectWithPurpose(purposes::source);
    done();
}

CORVENA_EXPORT_PLUGIN(RepairSlideOnsets, corvena::PluginKind::Function)
