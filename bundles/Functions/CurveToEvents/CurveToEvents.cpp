#include "CurveToEvents.h"

#include <algorithm>
#include <cmath>

#include "CorvenaApi/CorvenaObjectController.h"
#include "platform/text/Format.h"

using namespace corvena;

std::vector<double> CurveToEvents::createTimePointsArray() const {
    std::vector<double> points;
    const ObjectRef input = objectForPurpose(purposes::source);
    if (!input) return points;
    const ObjectListRef events = input->subObjects();
    points.reserve(2 * events->size());
    for (const auto& event : *events) {
        points.push_back(event->doubleForKey(keys::start));
        points.push_back(event->end().doubleValue());
    }
    // NaN after every number keeps the order strict and weak; no volume is present at NaN.
    std::sort(points.begin(), points.end(), [](double a, double b) {
        if (std::isnan(a) || std::isnan(b)) return !std::isnan(a) && std::isnan(b);
        return a < b;
    });
    return points;
}

double CurveToEvents::maximumNumberInArray(const ValueArray& values) const {
    double maximum = values.back().doubleValue();
    for (const auto& v : values) {
        const double d = v.doubleValue();
        if (d > maximum) maximum = d;
    }
    return maximum;
}

ObjectRef CurveToEvents::appendEvent(const ObjectRef& output, double start, double volume, const Value& duration) {
    const ObjectRef event = mainController().newObjectOfClassNamedInPool(types::corvenaObject, nullptr);
    event->setValueForKey(Value(start), keys::start);
    event->setValueForKey(Value(volume), keys::volume);
    if (!duration.isNone()) event->setValueForKey(duration, keys::duration);
    output->controller()->addSubObjectWithControllerWithUpdate(event->controller(), false);
    return event;
}

void CurveToEvents::perform() {
    const ObjectRef input = objectForPurpose(purposes::source);
    const ObjectRef output = outputObjectOfType(types::corvenaObject);
    if (input) {
        input->sortChronologically();
        input->update();
    }

    const std::vector<double> timePoints = createTimePointsArray();
    // The envelope starts at 0.0, or at the earliest start when that is below it, so that no
    // step has a negative duration.
    double previousTime = 0.0;
    if (!timePoints.empty() && std::isfinite(timePoints.front()) && timePoints.front() < 0.0)
        previousTime = timePoints.front();
    double previousLevel = -90.0;
    double currentLevel = -90.0;
    for (const double t : timePoints) {
        const ValueArray volumes = input->volumeValuesForTime(Value(t));
        if (!volumes.empty()) currentLevel = maximumNumberInArray(volumes);
        if (currentLevel != previousLevel) {
            appendEvent(output, previousTime, previousLevel, Value(t - previousTime));
            previousLevel = currentLevel;
            previousTime = t;
        }
    }

    // The closing event runs to the input's end: the end of the sub-object that starts last, or
    // the last time point when an earlier one ends later (a long note under a short last one),
    // so that the steps cover the whole input.
    appendEvent(output, previousTime, previousLevel, Value());
    double end = 0.0;
    if (input && input->subObjectsCount() > 0) end = input->subObjects()->back()->end().doubleValue();
    const auto lastPoint = std::find_if(timePoints.rbegin(), timePoints.rend(), [](double t) { return !std::isnan(t); });
    if (lastPoint != timePoints.rend() && *lastPoint > end) end = *lastPoint;
    output->subObjects()->back()->setValueForKey(Value(end - previousTime), keys::duration);
    output->controller()->update();

    const std::string name = input ? input->valueForKey(keys::name).stringValue() : std::string();
    output->controller()->setValueForKeyPath(Value(ns::stringWithFormat("%@_EnvSeq", name)), "selection.name");
    done();
}

CORVENA_EXPORT_PLUGIN(CurveToEvents, corvena::PluginKind::Function)
