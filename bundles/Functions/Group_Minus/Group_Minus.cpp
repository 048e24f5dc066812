/*
 * Forms a difference of two event lists by content rather than identity. perform() walks the first
 * input in its own order, lets isCorvenaInArrayOfCorvenas search the second one from the front for
 * each event, and hands the unmatched ones to copyCorvenaToOutput. Neither list is sorted, so the
 * work grows with the product of their lengths.
 */
#include "Group_Minus.h"

#include "CorvenaApi/CorvenaObjectController.h"

using namespace corvena;

InputDescriptors Group_Minus::inputDescriptors() const {
    return {{"minuend", types::corvenaObject}, {"substrahend", types::corvenaObject}};
}

bool Group_Minus::isCorvenaInArrayOfCorvenas(const ObjectRef& event, const ObjectListRef& list) const {
    // A null list stands for a missing "substrahend": nothing matches, so the whole minuend is
    // copied.
    if (!list) return false;
    for (const auto& element : *list)
        if (element && element->isEqualTo(event)) return true;
    return false;
}

void Group_Minus::copyCorvenaToOutput(const ObjectRef& event, const ObjectRef& output) {
    const ControllerRef copy = mainController().controllerForCopyOfCorvenaObjectControllerInPool(event->controller(), nullptr);
    output->controller()->addSubObjectWithControllerWithUpdate(copy, false);
}

void Group_Minus::perform() {
    const ObjectRef output = outputObjectOfType(types::corvenaObject);
    const ObjectRef minuend = objectForPurpose("minuend");
    const ObjectRef substrahend = objectForPurpose("substrahend");

    if (minuend) {
        const ObjectListRef events = minuend->subObjects();
        for (std::size_t i = 0; i < events->size(); ++i) {
            const ObjectRef event = (*events)[i];
            const ObjectListRef others = substrahend ? substrahend->subObjects() : nullptr;
            // One match removes every equal event of the minuend, since matches are not used up.
            if (!isCorvenaInArrayOfCorvenas(event, others)) copyCorvenaToOutput(event, output);
        }
    }
    output->controller()->update();
    done();
}

CORVENA_EXPORT_PLUGIN(Group_Minus, corvena::PluginKind::Function)
