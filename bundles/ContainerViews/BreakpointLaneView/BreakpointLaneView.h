#pragma once
// BreakpointLaneView: an automation lane. Each sub-object of the content is a breakpoint drawn
// by a child view of class "BreakpointKnob", which the host creates and places; the lane joins
// the breakpoints' centres left to right with a thin black line, run on from the first one to
// the left edge and from the last one to the right edge of the frame as zoomed. The line is
// cached as one segment per pair and rebuilt (createPaths) after every change of the
// breakpoints; a breakpoint whose value changes asks for the rebuild by name, through the
// late-bound call.

#include <optional>
#include <string>
#include <vector>

#include "CorvenaApi/ContainerView.h"
#include "CorvenaApi/PathCache.h"

class BreakpointLaneView final : public corvena::ContainerView {
public:
    std::string summary() const override {
        return "An automation lane: a line through its events' breakpoints (start, volume)";
    }
    BreakpointLaneView();
    ~BreakpointLaneView() override;

    bool initWithFrame(ns::NSRect frame) override;

    std::optional<std::string> defaultChildViewClassName() const override;
    std::vector<std::string> types() const override;
    std::string defaultObjectClassName() const override;
    bool allowsVerticalResize() const override;
    bool allowsHorizontalResize() const override;
    bool allowsPlayback() const override;

    // Nothing: the base is not called.
    void duplicateSelection() override;
    void foldSelection() override;
    void updatePathForItem(const corvena::ChildViewRef& item) override;

    // The base's operation, then createPaths (and, where marked, a redraw).
    void deleteBackward(void* sender) override;
    void prepareToDisplayObjectWithController(const corvena::ControllerRef& controller) override;
    void setFrameSize(ns::NSSize size) override;
    void scaleByXAndY(float sx, float sy) override;  // then setNeedsDisplay(true)
    // Likewise; its createPaths waits for the end of a binding pass (rebuildAfterBinding), so a
    // lane of n breakpoints bound in one pass rebuilds once.
    corvena::ChildViewRef createChildViewForCorvenaObjectController(const corvena::ControllerRef& controller) override;

    // Sorts the breakpoints left to right and rebuilds the m + 1 segments: (0, y0) to the first
    // centre, centre to centre, the last centre to (width of bounds × the zoom on x, its y): the
    // edges of the frame as zoomed, where the centres are; none for m = 0.
    // Asks for no redraw. Reachable by name ("createPaths") for the breakpoints.
    void createPaths();
    // The segments whose bounds, grown by slightlyBiggerRect, meet rect; a new list, in order.
    corvena::PathList pathsInRect(ns::NSRect rect) const;
    // rect grown by 1.0 on every side.
    static ns::NSRect slightlyBiggerRect(ns::NSRect rect);

    // Nothing while "visible" is false (the base not called either). Otherwise anti-aliasing
    // on, each culled segment stroked black at the thinnest width, then the base (the
    // breakpoints) on top.
    void drawRect(ns::NSRect rect) override;

    // The segments, for hosts and tests.
    const corvena::PathList& paths() const { return paths_.paths(); }

private:
    corvena::PathCache paths_;
};
