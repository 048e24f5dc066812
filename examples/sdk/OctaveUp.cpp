/*
 * Walks the direct sub-objects of the "source" input, rewrites their pitch keys where they stand
 * and passes that same object on as the output; without a source it changes nothing and still ends
 * with done().
 */
#include "OctaveUp.h"

using namespace corvena;

void OctaveUp::perform() {
    if (const ObjectRef source = objectForPurpose("source")) {
        for (const ObjectRef& event : *source->subObjects()) {
            event->setValueForKey(Value(2.0 * event->doubleForKey(keys::frequency)), keys::frequency);
            if (event->hasValueForKey("frequencyB"))
                event->setValueForKey(Value(2.0 * event->doubleForKey("frequencyB")), "frequencyB");
            if (event->hasValueForKey("pitchF"))
                event->setValueForKey(Value(event->doubleForKey("pitchF") + 12.0), "pitchF");
        }
    }
    setOutputObjectToObjectWithPurpose("source");
    done();
}

CORVENA_EXPORT_PLUGIN(OctaveUp, corvena::PluginKind::Function)
