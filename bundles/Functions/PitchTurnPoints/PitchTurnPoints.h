#pragma once
// PitchTurnPoints: the turning points of a monophonic line, copied into a new object named
// "<source name>_FVrtx": the first event, and every event at which the direction of the line
// towards the next event differs from the direction from the event before. The last event is
// never one. The source is only put in chronological order.

#include <cstdint>

#include "CorvenaApi/Function.h"

class PitchTurnPoints final : public corvena::Function {
public:
    std::string summary() const override {
        return "The turning points of a melodic line: where its frequency changes direction";
    }
    void perform() override;

    // Whether the source's events (in their current order) can be walked: no event ends more
    // than 0.001 after the next one starts, and every event has a "frequency". Logs "overlap!"
    // or "no freq!" for the first pair that fails.
    bool checkObjects();
    // The direction code from a to its successor b: a glissando's own "glissandoDirection";
    // otherwise 1 when b's frequency is strictly higher than a's, else 0.
    std::int32_t getDirectionForCorvenaAnd(const corvena::ObjectRef& a, const corvena::ObjectRef& b) const;
    // Whether event has a "glissandoDirection" value at all (0 counts).
    bool glissandoInCorvena(const corvena::ObjectRef& event) const;
    // Appends a copy of event, made by the main controller, as result's last sub-object.
    void addVertexToResult(const corvena::ObjectRef& event, const corvena::ObjectRef& result);
};
