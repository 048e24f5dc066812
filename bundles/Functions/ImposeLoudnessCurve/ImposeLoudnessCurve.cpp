#include "ImposeLoudnessCurve.h"

#include <cmath>

#include "platform/text/Log.h"

using namespace corvena;

namespace {
// Below this an envelope's own window duration is not used: the dialog asks for one.
constexpr double kShortestWindow = 0.005;
}

const ns::NibBindings& ImposeLoudnessCurve::nibBindings() const {
    static const ns::NibBindings table = ns::NibBindings()
                                             .outlet("window", &ImposeLoudnessCurve::window)
                                             .outlet("windowDurationField", &ImposeLoudnessCurve::windowDurationField)
                                             .action("apply:", &ImposeLoudnessCurve::apply);
    return table;
}

void ImposeLoudnessCurve::init() {
    Function::init();
    ns::loadNibNamedOwner(pathForResource("ImposeLoudnessCurveWindow", "json"), *this);
}

InputDescriptors ImposeLoudnessCurve::inputDescriptors() const {
    return {{"target", types::corvenaObject}, {"envelope", types::envelope}};
}

void ImposeLoudnessCurve::logMissingInputs() const {
    if (!env) ns::NSLog("%@: ERROR: no envelope!", className());
    if (!corvena) ns::NSLog("%@: ERROR: no corvena!", className());
}

void ImposeLoudnessCurve::perform() {
    corvena = objectForPurpose("target");
    env = std::dynamic_pointer_cast<Envelope>(objectForPurpose("envelope"));
    logMissingInputs();
    const double windowDuration = env ? env->windowDuration() : 0.0;
    // A duration that is no finite number is no usable one either: the dialog asks.
    if (!(windowDuration >= kShortestWindow) || !std::isfinite(windowDuration)) {
        window->makeKeyAndOrderFront(nullptr);
        return;
    }
    setValueForKey(Value(windowDuration), keys::windowDuration);
    apply(nullptr);
}

void ImposeLoudnessCurve::apply(ns::NSObject*) {
    double w = 0.0;
    const Value stored = valueForKey(keys::windowDuration);
    if (!stored.isNone()) {
        w = stored.doubleValue();
    } else {
        w = windowDurationField->doubleValue();
        if (!(w > 0.0) || !std::isfinite(w)) {
            mainController().presentAlertWithText(ns::stringWithFormat(
                "The window duration must be a number of seconds above 0, not \"%@\".", windowDurationField->stringValue()));
            return;
        }
        window->orderOut(nullptr);
    }
    logMissingInputs();
    const double d = env ? env->duration().doubleValue() : 0.0;
    // Without values there is nothing to read: resampled, they would read as silence.
    const ValueArrayRef ownValues = env ? env->envelope() : nullptr;
    const bool hasValues = ownValues && !ownValues->empty();
    std::shared_ptr<Envelope> resampled;
    const double own = env ? env->windowDuration() : 0.0;
    if (hasValues && stored.isNone() && !(own > 0.0 && std::isfinite(own))) {
        // An envelope without a window of its own has its values in windows of the dialog's
        // answer (the host's resampling would read such a source as silence).
        const auto placed = std::dynamic_pointer_cast<Envelope>(env->copyWithZone(nullptr));
        if (placed) {
            placed->setValueForKey(Value(w), keys::windowDuration);
            resampled = placed->resampleCopyForWindowDuration(w);
        }
    } else if (hasValues) {
        resampled = env->resampleCopyForWindowDuration(w);
    }
    const ValueArrayRef values = resampled ? resampled->envelope() : nullptr;
    const double count = values ? static_cast<double>(values->size()) : 0.0;

    mainController().setIndeterminateProgressTask("setting volume values...");
    mainController().displayProgress(true);
    int leftAsTheyWere = 0, pastTheEnd = 0;
    if (corvena) {
        // Windows per second and the index, each truncated toward zero; kept as doubles, so a
        // window too short for an integer or a start before 0 finds no value instead of a
        // wrong one.
        const double k = std::trunc(1.0 / w);
        for (const auto& event : *corvena->subObjects()) {
            const double s = event->doubleForKey(keys::start);
            if (!(s < d)) {
                ++pastTheEnd;
                continue;
            }
            const double i = std::trunc(k * s);
            if (!(i >= 0.0 && i < count)) {
                ++leftAsTheyWere;
                continue;
            }
            const double a = (*values)[static_cast<std::size_t>(i)].doubleValue();
            event->setValueForKey(Value(20.0 * std::log10(a)), keys::volume);
        }
    }
    mainController().displayProgress(false);
    if (leftAsTheyWere > 0)
        ns::NSLog("%@: %d %@: the envelope has %@", className(), leftAsTheyWere,
                  leftAsTheyWere == 1 ? "event left as it was" : "events left as they were",
                  env && !hasValues ? "no values" : "no value at their start");
    if (pastTheEnd > 0 && env)
        ns::NSLog("%@: %d %@: the envelope ends at %@ s, at or before their start", className(), pastTheEnd,
                  pastTheEnd == 1 ? "event left as it was" : "events left as they were", d);
    setOutputObjectToObjectWithPurpose("target");
    done();
}

void ImposeLoudnessCurve::reset() {
    corvena = nullptr;
    env = nullptr;
    removeValueForKey(keys::windowDuration);
    Function::reset();
}

CORVENA_EXPORT_PLUGIN(ImposeLoudnessCurve, corvena::PluginKind::Function)
