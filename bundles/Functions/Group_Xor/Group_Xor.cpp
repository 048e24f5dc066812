#include "Group_Xor.h"

#include "CorvenaApi/CorvenaObjectController.h"

using namespace corvena;

InputDescriptors Group_Xor::inputDescriptors() const { return {{"a", types::corvenaObject}, {"b", types::corvenaObject}}; }

bool Group_Xor::isCorvenaInArrayOfCorvenas(const ObjectRef& event, const ObjectListRef& list) const {
    return listHoldsEqualObject(list, event);
}

bool Group_Xor::isCorvenaInArrayOfCorvenas(const ObjectRef& event, const ContentSet& list) const { return list.contains(event); }

void Group_Xor::copySurvivors(const ObjectRef& from, const ObjectRef& other, const ObjectRef& output) {
    if (!from) return;
    // The other list hashed once: each event's question is then one probe, not a scan.
    const ContentSet others(other ? other->subObjects() : nullptr);
    const ObjectListRef events = from->subObjects();
    for (std::size_t i = 0; i < events->size(); ++i) {
        const ObjectRef event = (*events)[i];
        if (isCorvenaInArrayOfCorvenas(event, others)) continue;
        const ControllerRef copy = mainController().controllerForCopyOfCorvenaObjectControllerInPool(event->controller(), nullptr);
        output->controller()->addSubObjectWithControllerWithUpdate(copy, false);
    }
}

void Group_Xor::perform() {
    const ObjectRef output = outputObjectOfType(types::corvenaObject);
    const ObjectRef a = objectForPurpose("a");
    const ObjectRef b = objectForPurpose("b");
    copySurvivors(a, b, output);
    copySurvivors(b, a, output);
    // Both passes add with the update flag false; this one call follows them all.
    output->controller()->update();
    done();
}

CORVENA_EXPORT_PLUGIN(Group_Xor, corvena::PluginKind::Function)
