#include "Group_Minus.h"

#include "CorvenaApi/CorvenaObjectController.h"

using namespace corvena;

InputDescriptors Group_Minus::inputDescriptors() const {
    return {{"minuend", types::corvenaObject}, {"substrahend", types::corvenaObject}};
}

bool Group_Minus::isCorvenaInArrayOfCorvenas(const ObjectRef& event, const ObjectListRef& list) const {
    return listHoldsEqualObject(list, event);
}

bool Group_Minus::isCorvenaInArrayOfCorvenas(const ObjectRef& event, const ContentSet& list) const { return list.contains(event); }

void Group_Minus::copyCorvenaToOutput(const ObjectRef& event, const ObjectRef& output) {
    const ControllerRef copy = mainController().controllerForCopyOfCorvenaObjectControllerInPool(event->controller(), nullptr);
    output->controller()->addSubObjectWithControllerWithUpdate(copy, false);
}

void Group_Minus::perform() {
    const ObjectRef output = outputObjectOfType(types::corvenaObject);
    const ObjectRef minuend = objectForPurpose("minuend");
    const ObjectRef substrahend = objectForPurpose("substrahend");

    if (minuend) {
        // The subtrahend hashed once: each event's question is then one probe, not a scan.
        const ContentSet others(substrahend ? substrahend->subObjects() : nullptr);
        const ObjectListRef events = minuend->subObjects();
        for (std::size_t i = 0; i < events->size(); ++i) {
            const ObjectRef event = (*events)[i];
            if (!isCorvenaInArrayOfCorvenas(event, others)) copyCorvenaToOutput(event, output);
        }
    }
    output->controller()->update();
    done();
}

CORVENA_EXPORT_PLUGIN(Group_Minus, corvena::PluginKind::Function)
