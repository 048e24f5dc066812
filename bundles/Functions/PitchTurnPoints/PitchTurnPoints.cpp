/*
 * Walks a chronologically sorted line and copies out the events where the direction code changes.
 * perform names the result and sorts the source before checkObjects, which compares neighbours and
 * so depends on that order. A refused line ends in an alert, without done() and with an empty
 * result. Otherwise the code of each step is kept in dir and compared with the next one.
 */
#include "PitchTurnPoints.h"

#include "CorvenaApi/CorvenaObjectController.h"
#include "platform/text/Log.h"

using namespace corvena;

namespace {
constexpr double kOverlapTolerance = 0.001;
}  // namespace

bool PitchTurnPoints::glissandoInCorvena(const ObjectRef& event) const {
    return !event->valueForKey(keys::glissandoDirection).isNone();
}

// Only a's glissando counts; one on b is used when b is itself the start of a step. Callers just
// test codes for equality, so their size has no meaning here.
std::int32_t PitchTurnPoints::getDirectionForCorvenaAnd(const ObjectRef& a, const ObjectRef& b) const {
    if (glissandoInCorvena(a)) return a->valueForKey(keys::glissandoDirection).intValue();
    const double from = a->doubleForKey(keys::frequency);
    const double to = b->doubleForKey(keys::frequency);
    return to > from ? 1 : 0;
}

void PitchTurnPoints::addVertexToResult(const ObjectRef& event, const ObjectRef& result) {
    const ControllerRef target = result->controller();
    const ControllerRef copy = mainController().controllerForCopyOfCorvenaObjectControllerInPool(event->controller(), nullptr);
    target->addSubObjectWithControllerWithUpdate(copy, false);
}

bool PitchTurnPoints::checkObjects() {
    const ObjectRef source = objectForPurpose(purposes::source);
    if (!source) return true;
    const ObjectListRef list = source->subObjects();
    const std::size_t n = list->size();
    // Written as i + 1 < n because n is unsigned: n - 1 would wrap around for an empty list.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const ObjectRef& event = (*list)[i];
        if (event->end().doubleValue() > (*list)[i + 1]->doubleForKey(keys::start) + kOverlapTolerance) {
            ns::NSLog("overlap!");
            return false;
        }
        if (event->valueForKey(keys::frequency).isNone()) {
            ns::NSLog("no freq!");
            return false;
        }
    }
    // The loop looks at the frequency of the first event of each pair, which leaves out the last
    // event, or the only one.
    if (n > 0 && (*list)[n - 1]->valueForKey(keys::frequency).isNone()) {
        ns::NSLog("no freq!");
        return false;
    }
    return true;
}

void PitchTurnPoints::perform() {
    const ObjectRef source = objectForPurpose(purposes::source);
    const ObjectRef result = outputObjectOfType(types::corvenaObject);
    // A missing source is walked as an empty line.
    const Value sourceName = source ? source->valueForKey(keys::name) : Value();
    result->setValueForKey(Value(ns::stringWithFormat("%@_FVrtx", sourceName.stringValue())), keys::name);

    // Fetched before the sort, yet walked in sorted order: list refers to the source's own list,
    // which is sorted in place.
    const ObjectListRef list = source ? source->subObjects() : std::make_shared<ObjectList>();
    if (source) source->sortChronologically();

    if (!checkObjects()) {
        mainController().presentAlertWithText(ns::stringWithFormat(
            "%@: Error: Unable to perform on input object. Make sure no objects overlap in time and that all "
            "objects have frequency values! ",
            className()));
        return;
    }

    // The first event is always a turning point; a line of one event is only that.
    std::int32_t dir = 0;
    if (!list->empty()) addVertexToResult((*list)[0], result);
    if (list->size() > 1) dir = getDirectionForCorvenaAnd((*list)[0], (*list)[1]);

    mainController().setProgressTask("extracting...");
    mainController().displayProgress(true);
    // Starts at 1 because the first event is already added, and stops before the last, which has
    // no successor to give a direction.
    for (std::size_t i = 1; i + 1 < list->size(); ++i) {
        const double n = static_cast<double>(list->size());
        mainController().setProgress(static_cast<float>(static_cast<double>(i) * (100.0 / n)));
        const ObjectRef& a = (*list)[i];
        const ObjectRef& b = (*list)[i + 1];
        const std::int32_t previous = dir;
        dir = getDirectionForCorvenaAnd(a, b);
        // For 100, 200, 300, 200, 100 the codes are 1, 1, 0, 0, so the change is seen at the third
        // event, the peak.
        if (previous != dir) addVertexToResult(a, result);
    }
    result->update();
    mainController().displayProgress(false);
    done();
}

CORVENA_EXPORT_PLUGIN(PitchTurnPoints, corvena::PluginKind::Function)
