#pragma once
// What the host draws around the layers, the layers themselves unchanged: a time ruler under
// them and their y values beside them, a ruler per y scale (draw --axes; the editor shows the
// same rulers), and the context the layers draw into meanwhile, which moves their paints into
// place and counts them.

#include <cstddef>
#include <string>
#include <vector>

#include "CorvenaApi/StrokeText.h"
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

// The marks of a pitch scale (MIDI numbers, "pitchF") from low to high on a scale of
// pixelsPerSemitone, at least gap pixels apart, named as notes (noteName): at whole semitones,
// in steps of 1, 2, 3, 6 or 12; once a semitone holds two marks, in steps of 50, 25, 20, 10, 5, 2
// or 1 cents, those between the semitones named with their cents ("F#4 +37¢"). None for a scale
// that is not a finite number above 0.
std::vector<Tick> pitchTicks(double low, double high, double pixelsPerSemitone, float gap);

// Whether view shows pitches on y (its parameterOnY is "pitchF"): its rulers name notes.
bool yShowsPitch(const ContainerView& view);

// The width of one y ruler: the room its values take at the left of the layers' area.
constexpr float kYRulerWidth = 52;
// The room above the area for the rulers' headers, when there is more than one y ruler.
constexpr float kYRulerHeaderRoom = 12;

// The room the rulers take around the layers' area, in pixels: left holds one y ruler (a
// picture of several widens it by kYRulerWidth for each further one).
struct RulerMargins {
    float left = kYRulerWidth, bottom = 30, top = 12, right = 26;
};

// How the layers map their values: x = (time - 0) × pixelsPerSecond, y = (value − minY) ×
// pixelsPerUnitY, both from the layers' area's lower left corner.
struct RulerScales {
    double pixelsPerSecond = 0;
    double minY = 0;
    double pixelsPerUnitY = 0;
    bool pitch = false;  // y is a pitch: the ruler names notes (pitchTicks)
};

// One y ruler: a y scale (y = (value − minY) × pixelsPerUnitY) and the layers drawn on it,
// numbered from 1 in the order they are stacked ("1", "2+3").
struct YRuler {
    double minY = 0;
    double pixelsPerUnitY = 0;
    std::string layers;
    bool pitch = false;  // its values named as notes (pitchTicks)
};

// The y rulers of a stack of layers of these scales: one per y scale, in the order of the first
// layer drawn on it, each naming every layer that shares it. Layers of one scale (alike to a
// part in a billion, and both pitches or neither) share a ruler; a layer whose range was narrowed to its values has its own.
// A layer without y values (pixelsPerUnitY 0) has none, unless no other layer has one: then the
// last stands alone, a ruler with no values, so the picture keeps its room.
std::vector<YRuler> yRulersFor(const std::vector<RulerScales>& layers);

// The scales the rulers show of view: its own, zoom included. A layer whose y means nothing (a
// grid whose lines run up it, the time grid) has a pixelsPerUnitY of 0: no y values.
RulerScales rulerScalesOf(const ContainerView& view);

// Whether view's y means nothing: a grid whose lines run up the layer (the time grid).
bool yMeansNothing(const ContainerView& view);

// Draws into the current context, around an area of width × height whose lower left corner is
// at (margins.left, margins.bottom): its frame, the time ruler under it (seconds, "s" at its
// end) and the y rulers at its left, the first at its edge and each further one kYRulerWidth
// farther out (margins.left holds them all); with more than one, each is headed by the numbers
// of its layers, above the area (margins.top holds kYRulerHeaderRoom more for them). A pitch
// ruler's values are notes (pitchTicks); a label wider than the ruler's room is drawn smaller,
// to fit it.
void drawRulers(double pixelsPerSecond, const std::vector<YRuler>& yRulers, float width, float height, const RulerMargins& margins);

// The rulers' text: CorvenaApi's stroke font (StrokeText.h), which layers draw with too.
using corvena::strokeText;
using corvena::strokeTextWidth;

}  // namespace corvena::host
