#pragma once
// RepairSlideOnsets: joins a line into a continuous pitch line, in place. Every event after the
// first starts ("frequency") at the end frequency of the event before it, as this pass left it,
// and gets its own end frequency as "frequencyB". The end frequency of a rising glissando
// ("glissandoDirection" above 0) is its "frequencyB", of any other event its "frequency".

#include "CorvenaApi/Function.h"

class RepairSlideOnsets final : public corvena::Function {
public:
    std::string summary() const override {
        return "Joins a line of glissandi into one: each starts (\"frequency\") where the one before ended";
    }
    void perform() override;

    // Sorts the source chronologically, then answers whether no event ends more than 0.001
    // after the next one starts. The sort stays, whatever the answer.
    bool checkObjects();
};
