#pragma once
// What the host draws around the layers, the layers themselves unchanged: a time ruler under
// them and their y values beside them (draw --axes; the editor shows the same rulers), and the
// context the layers draw into meanwhile, which moves their paints into place and counts them.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/graphics/Graphics.h"

namespace corvena {
class ContainerView;
}

namespace corvena::host {

// Hands each paint to target, moved by (dx, dy), and counts them: layers draw into it as into
// their own frame. With no offset the target receives exactly the paints the layers make.
class ForwardingContext final : public ns::NSGraphicsContext {
public:
    ForwardingContext(ns::NSGraphicsContext& target, float dx, float dy) : target_(target), dx_(dx), dy_(dy) {}
    std::size_t paints() const { return paints_; }

protected:
    void draw(const ns::PaintRequest& request) override;

private:
    ns::NSGraphicsContext& target_;
    float dx_, dy_;
    std::size_t paints_ = 0;
    std::vector<ns::PathElement> moved_;
};

// One mark of a ruler: its value, its place in pixels along the ruler, and its label.
struct Tick {
    double value;
    float at;
    std::string label;
};

// The marks from low to high on a scale of pixelsPerUnit: at multiples of a step of 1, 2 or 5
// times a power of ten, at least gap pixels apart; labelled with the decimals the step needs.
// None for a scale that is not a finite number above 0.
std::vector<Tick> rulerTicks(double low, double high, double pixelsPerUnit, float gap);

// The room the rulers take around the layers' area, in pixels.
struct RulerMargins {
    float left = 52, bottom = 30, top = 12, right = 26;
};

// How the layers map their values: x = (time - 0) × pixelsPerSecond, y = (value − minY) ×
// pixelsPerUnitY, both from the layers' area's lower left corner.
struct RulerScales {
    double pixelsPerSecond = 0;
    double minY = 0;
    double pixelsPerUnitY = 0;
};

// The scales the rulers show of view: its own, zoom included. A layer whose y means nothing (a
// grid whose lines run up it, the time grid) has a pixelsPerUnitY of 0: no y values.
RulerScales rulerScalesOf(const ContainerView& view);

// Whether view's y means nothing: a grid whose lines run up the layer (the time grid).
bool yMeansNothing(const ContainerView& view);

// Draws into the current context, around an area of width × height whose lower left corner is
// at (margins.left, margins.bottom): its frame, the time ruler under it (seconds, "s" at its end)
// and the y values at its left edge.
void drawRulers(const RulerScales& scales, float width, float height, const RulerMargins& margins);

// text drawn as strokes of size pixels high (digits, '.', '-', '+', '#', the letters, capitals
// and small capitals, and the middle dot '·'; other characters leave a space), its left end at x,
// its baseline at y; answers its width. 's' keeps the shape the time ruler's unit has always had.
float strokeText(const std::string& text, float x, float y, float size);
// The width strokeText would draw text.
float strokeTextWidth(const std::string& text, float size);

}  // namespace corvena::host
