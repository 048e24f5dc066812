#pragma once
// UnfrmSprd_Tone: spreads the frequencies of the source's events evenly, in cents, between the
// lowest and the highest, in place: the events keep their order of pitch, the lowest keeps its
// frequency, and the source comes back in chronological order.
//
// Every event needs a "frequency" above 0; otherwise the run is refused before anything is
// sorted or changed. An empty source is handed back unchanged.

#include "CorvenaApi/Function.h"

class UnfrmSprd_Tone final : public corvena::Function {
public:
    std::string summary() const override {
        return "Spreads the frequencies evenly in cents between the lowest and the highest";
    }
    void perform() override;
};
