/*
 * Checks all frequencies first, then sorts by frequency, so that an event's index is its rank in
 * pitch, and overwrites each frequency from that rank. The chronological sort comes last because
 * the ranks are needed until then.
 */
#include "UnfrmSprd_Tone.h"

#include <cmath>

#include "platform/text/Format.h"

using namespace corvena;

void UnfrmSprd_Tone::perform() {
    const ObjectRef source = objectForPurpose(purposes::source);
    if (!source || source->subObjectsCount() == 0) {
        setOutputObjectToObjectWithPurpose(purposes::source);
        done();
        return;
    }
    // A frequency that is absent, 0 or below has no place on a cent scale.
    for (const ObjectRef& event : *source->subObjects()) {
        // Written as a negated comparison so that NaN is refused as well.
        if (!(event->doubleForKey(keys::frequency) > 0.0)) {
            mainController().presentAlertWithText(ns::stringWithFormat(
                "%@: Error: Unable to perform on input object. Every event needs a frequency above 0.", className()));
            return;
        }
    }

    source->sortByKeyAscending(keys::frequency, true);
    // Any value below 0 would do, since the check above lets through only frequencies above 0.
    double highest = -1000;
    // Copied before the loop below writes to this event.
    const double lowest = (*source->subObjects())[0]->doubleForKey(keys::frequency);
    const int n = source->subObjectsCount();
    for (const ObjectRef& event : *source->subObjects()) {
        const double frequency = event->doubleForKey(keys::frequency);
        if (frequency > highest) highest = frequency;
    }
    // Cents between neighbouring pitches; 0 / 0 (NaN) for one event, whose factor is then 1.
    const double step = std::log2(highest / lowest) * 1200 / static_cast<double>(n - 1);
    // For 100, 150, 400 the step is 2400 / 2 = 1200 cents, so the factors are 1, 2, 4 and the
    // result is 100, 200, 400.
    for (int i = 0; i < n; ++i) {
        const ObjectRef event = (*source->subObjects())[static_cast<std::size_t>(i)];
        const double centRatio = std::pow(2.0, 0.0008333333333333334);
        const double stepRatio = std::pow(centRatio, step);
        const double factor = std::pow(stepRatio, static_cast<double>(i));
        event->setValueForKey(Value(lowest * factor), keys::frequency);
    }
    source->sortChronologically();
    source->update();
    setOutputObjectToObjectWithPurpose(purposes::source);
    done();
}

CORVENA_EXPORT_PLUGIN(UnfrmSprd_Tone, corvena::PluginKind::Function)
