#pragma once
// Monody_Strongest: one event per onset. Of the input's sub-objects that start at the same time
// (starts equal as doubles), the loudest by "volume" goes into a new object, in onset order;
// events that start at different times all go, overlapping or not. The chosen events are the
// input's own objects, not copies. The output is named after the input with "_OVL".

#include <cstdint>

#include "CorvenaApi/Function.h"

class Monody_Strongest final : public corvena::Function {
public:
    std::string summary() const override { return "One event per onset: the loudest of those that start together"; }
    void perform() override;
    void reset() override;

    // The first "start" above time, scanning the input from timeSearchStartIndex on; that
    // sub-object's position becomes timeSearchStartIndex. NaN, and the position unchanged, when
    // there is none; -infinity as time asks for the first start of all.
    double nextSubTimeAfter(double time);
    // The sub-objects from timeSearchStartIndex on whose "start" equals time, in input order,
    // up to the first that starts later. Leaves timeSearchStartIndex as it is.
    corvena::ObjectList subObjectsStartingAtTime(double time) const;
    // The last of events sorted by "volume" ascending (the host's sort); none for no events.
    corvena::ObjectRef loudestCorvenaInArray(const corvena::ObjectList& events) const;

private:
    corvena::ObjectRef mom;  // the input of the current run, held until reset
    std::int32_t timeSearchStartIndex = 0;
};
