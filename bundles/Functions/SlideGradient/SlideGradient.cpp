#include "SlideGradient.h"

#include "platform/text/Log.h"

using namespace corvena;

void SlideGradient::perform() {
    const ObjectRef source = objectForPurpose(purposes::source);
    if (source) {
        const ObjectListRef list = source->subObjects();
        const std::size_t count = list->size();
        // The events lie in memory in whatever order they were made, often not the list's: each
        // is fetched a few events ahead, so that the waits on memory overlap.
        constexpr std::size_t kAhead = 8;
        for (std::size_t i = 0; i < count && i < kAhead; ++i) (*list)[i]->prefetch();
        for (std::size_t i = 0; i < count; ++i) {
            if (i + kAhead < count) (*list)[i + kAhead]->prefetch();
            CorvenaObject& event = *(*list)[i];
            double slope = 1.0;
            const Value frequencyB = event.valueForKey(keys::frequencyB);
            if (!frequencyB.isNone()) {
                const double duration = event.doubleForKey(keys::duration);
                const double pitchA = event.doubleForKey(keys::pitchF);
                const double pitchB = event.fToMD(frequencyB.doubleValue());
                slope = (pitchB - pitchA) / duration;
                if (event.valueForKey(keys::glissandoDirection).intValue() == 0) slope = slope * -1;
                if (duration == 0.0)
                    ns::NSLog("%@: event %@ of %@ (start %@) is a glissando without duration; its pitchSlope is not finite",
                              className(), static_cast<unsigned long>(i + 1), static_cast<unsigned long>(count),
                              event.doubleForKey(keys::start));
            }
            event.setValueForKey(Value(slope), "pitchSlope");
        }
    }
    setOutputObjectToObjectWithPurpose(purposes::source);
    done();
}

CORVENA_EXPORT_PLUGIN(SlideGradient, corvena::PluginKind::Function)
