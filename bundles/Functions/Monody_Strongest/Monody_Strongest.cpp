/*
 * Thins a sorted input to one event per distinct start. perform sorts first, then alternates two
 * scans that share timeSearchStartIndex: nextSubTimeAfter moves it to the first event of the next
 * onset, and subObjectsStartingAtTime gathers the group from there. The loudest of the group is
 * added to the output, and the index has to stay on that group until its progress is reported.
 */
#include "Monody_Strongest.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "CorvenaApi/CorvenaObjectController.h"

using namespace corvena;

double Monody_Strongest::nextSubTimeAfter(double time) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    if (!mom) return none;
    const ObjectList& events = *mom->subObjects();
    for (std::size_t i = static_cast<std::size_t>(timeSearchStartIndex); i < events.size(); ++i) {
        const double start = events[i]->doubleForKey(keys::start);
        // Strictly greater, so events sharing the current onset are passed over and each onset is
        // returned once.
        if (start > time) {
            timeSearchStartIndex = static_cast<std::int32_t>(i);
            return start;
        }
    }
    return none;
}

ObjectList Monody_Strongest::subObjectsStartingAtTime(double time) const {
    ObjectList group;
    if (!mom) return group;
    const ObjectList& events = *mom->subObjects();
    for (std::size_t i = static_cast<std::size_t>(timeSearchStartIndex); i < events.size(); ++i) {
        const double start = events[i]->doubleForKey(keys::start);
        // Relies on chronological order: once a later start is seen, no further event can belong
        // to the group. In an unsorted list, members would be missed.
        if (start > time) break;
        if (start == time) group.push_back(events[i]);
    }
    return group;
}

ObjectRef Monody_Strongest::loudestCorvenaInArray(const ObjectList& events) const {
    if (events.empty()) return nullptr;
    // With volumes -20, -6 and -12 the sort puts -6 last. The group itself keeps its input order,
    // which perform needs to work out the position.
    return sortedArrayByKeyAscending(events, keys::volume, true).back();
}

void Monody_Strongest::perform() {
    mom = objectForPurpose(purposes::source);
    const ObjectRef output = outputObjectOfType(types::corvenaObject);
    if (mom) mom->sortChronologically();
    timeSearchStartIndex = 0;
    mainController().setProgressTask("OVL: reducing...");
    mainController().displayProgress(true);

    // Zero without an input or without events, but then the loop below never runs and nothing is
    // divided by it.
    const float count = mom ? static_cast<float>(mom->subObjectsCount()) : 0.0f;
    // No start is below -infinity, and none is NaN: every finite start, negative or not, reduces.
    for (double t = nextSubTimeAfter(-std::numeric_limits<double>::infinity()); !std::isnan(t);
         t = nextSubTimeAfter(t)) {
        const ObjectList group = subObjectsStartingAtTime(t);
        const ObjectRef chosen = loudestCorvenaInArray(group);
        const ControllerRef controller = chosen->controller();
        // The group is the input's run of events from timeSearchStartIndex on: the chosen one's
        // position there is its position in the input, found without a search from the start.
        const auto inGroup = std::find(group.begin(), group.end(), controller->content()) - group.begin();
        const auto position = static_cast<float>(timeSearchStartIndex + inGroup);
        mainController().setProgress(position / count * 100.0f);
        output->controller()->addSubObjectWithControllerWithUpdate(controller, false);
    }

    output->update();
    const std::string name = mom ? mom->valueForKey(keys::name).stringValue() : std::string();
    output->setValueForKey(Value(name + "_OVL"), keys::name);
    mainController().displayProgress(false);
    done();
}

void Monody_Strongest::reset() {
    mom = nullptr;
    timeSearchStartIndex = 0;
    Function::reset();
}

CORVENA_EXPORT_PLUGIN(Monody_Strongest, corvena::PluginKind::Function)
