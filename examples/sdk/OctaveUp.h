#pragma once
// OctaveUp: raises every event of the source an octave, in place: "frequency" and "frequencyB"
// (when the event has one) doubled, "pitchF" (when it has one) 12 higher.

#include "CorvenaApi/Function.h"

class OctaveUp final : public corvena::Function {
public:
    void perform() override;
};
