/*
 * Filters a line by slide direction: perform() sorts the source, copies the events that pass into
 * the output, then updates and names it before done().
 */
#include "DropFallingSlides.h"

#include "CorvenaApi/CorvenaObjectController.h"
#include "platform/text/Format.h"

using namespace corvena;

void DropFallingSlides::perform() {
    const ObjectRef source = objectForPurpose(purposes::source);
    const ObjectRef result = outputObjectOfType(types::corvenaObject);
    const ControllerRef target = result->controller();

    // A missing source gives an empty result.
    if (source) {
        source->sortChronologically();
        for (const ObjectRef& event : *source->subObjects()) {
            const Value direction = event->valueForKey(keys::glissandoDirection);
            // A missing direction passes at once; with one present, 1 and 1.0 pass, while 0, -1
            // and 2 are skipped.
            if (!direction.isNone() && direction.intValue() != 1) continue;
            const ObjectRef copy = event->copyWithZone(nullptr);
            // Passing false puts off the update, so one update() after the loop covers all the
            // copies.
            target->addSubObjectWithControllerWithUpdate(copy->controller(), false);
        }
    }
    target->update();
    const Value sourceName = source ? source->valueForKey(keys::name) : Value();
    target->setValueForKeyPath(Value(ns::stringWithFormat("%@_RmvGlssDwn", sourceName.stringValue())), "selection.name");
    done();
}

CORVENA_EXPORT_PLUGIN(DropFallingSlides, corvena::PluginKind::Function)
