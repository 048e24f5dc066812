#pragma once
// OnsetLatticeView: the time grid. One vertical line up the layer at the start of each
// sub-object, earliest first, and behind the lines one band per line reaching halfway to its
// neighbours, tinted alternately blue and white; the last band ends at the last line. A resize
// keeps the grid as it is until the host asks for a rebuild.

#include "CorvenaApi/LatticeLayer.h"

class OnsetLatticeView final : public corvena::LatticeLayer {
public:
    std::string summary() const override { return "The time grid: a line at each event's start over tinted bands"; }
    OnsetLatticeView();
    ~OnsetLatticeView() override;

    bool init() override;
    // Sorts the content chronologically and rebuilds the lines, then the bands, with progress.
    void createViewsForCorvenaObjectController(const corvena::ControllerRef& controller) override;

    bool allowsPlayback() const override;
    bool canCreateNewEvents() const override;

private:
    // An empty path, replaced by each rebuild; nothing draws or changes it.
    ns::NSBezierPathRef path_;
};
