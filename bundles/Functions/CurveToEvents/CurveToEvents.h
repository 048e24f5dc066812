#pragma once
// CurveToEvents: the loudness of an event list as a step envelope written as events. The time
// axis is cut at every start and end of the input's sub-objects; the loudest volume present at
// a cut is the level from there on, and every stretch of one level becomes one new event with
// "start", "volume" and "duration", from 0.0 (or from the earliest start, when that is below
// 0.0) to the input's end. The output is named
// "%@_EnvSeq" after the input.

#include <vector>

#include "CorvenaApi/Function.h"

class CurveToEvents final : public corvena::Function {
public:
    std::string summary() const override { return "The loudness of an event list as a step envelope of new events"; }
    void perform() override;

    // Every sub-object's "start", then its end, in the input's order; sorted ascending (NaN
    // last), equal values kept.
    std::vector<double> createTimePointsArray() const;
    // The greatest of values, starting from the last one; values must not be empty.
    double maximumNumberInArray(const corvena::ValueArray& values) const;

private:
    // A new event (from the main controller) with "start", "volume", "duration", in that order
    // (duration left out when none is given), appended to output without update.
    corvena::ObjectRef appendEvent(const corvena::ObjectRef& output, double start, double volume,
                                   const corvena::Value& duration);
};
