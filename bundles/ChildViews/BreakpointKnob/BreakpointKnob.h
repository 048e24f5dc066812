#pragma once
// BreakpointKnob: one breakpoint of an automation lane, a fixed 5 × 5 square filled in
// "interiorColor", or "selectionColor" while selected. Every value set on it makes its lane
// rebuild and redraw the line ("createPaths", asked by name: the knob never sees the lane's
// class).

#include <string>
#include <vector>

#include "CorvenaApi/ChildView.h"

class BreakpointKnob final : public corvena::ChildView {
public:
    std::string summary() const override {
        return "A breakpoint of an automation lane: a small square, light blue when selected";
    }
    BreakpointKnob();
    ~BreakpointKnob() override;

    // The base first; then "selectionColor" (0.0, 0.7, 1.0, 1.0) and "interiorColor"
    // (1.0, 0.6, 0.0, 1.0), in that order, through setValueForKey.
    bool init() override;

    int minimumWidth() const override;   // 5, like the other three
    int maximumWidth() const override;
    int minimumHeight() const override;
    int maximumHeight() const override;
    bool allowsHorizontalResize() const override;  // false
    bool allowsVerticalResize() const override;    // false
    bool canBeDirectlyCreatedByUser() const override;  // true
    std::vector<std::string> positionGuides() const override;  // "LEFT", "BOTTOM"

    // Anti-aliasing off (left off), default line width 0, bounds filled in the colour of the
    // state, read from the key store at this call. Nothing stroked; the base is not called.
    void draw() override;
    // The base stores the value; then the lane, when there is one, rebuilds (createPaths) and is
    // marked for redrawing. The same for every key.
    void setValueForKey(const corvena::Value& value, std::string_view key) override;
    // No cursor rectangles; the base is not called.
    void resetCursorRects() override;
};
