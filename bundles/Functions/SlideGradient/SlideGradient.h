#pragma once
// SlideGradient: gives every event of the source, in place and in list order, a "pitchSlope":
// for a glissando (an event with "frequencyB") the pitch from "pitchF" to fToMD of
// "frequencyB" per unit of "duration", its sign turned when "glissandoDirection" reads 0
// (absent included); for any other event 1.0.
//
// A glissando of duration 0 (or none) keeps the division's IEEE result, an infinity or NaN,
// and the log names it.

#include "CorvenaApi/Function.h"

class SlideGradient final : public corvena::Function {
public:
    std::string summary() const override {
        return "Gives each event a \"pitchSlope\": a glissando's pitch change per second";
    }
    void perform() override;
};
