/*
 * Paints one breakpoint as a plain filled square and keeps its two fill colours in the key store,
 * so they can be replaced like other values. Drawing picks one of them by the selection state at
 * that moment. A value set on the knob is stored first and then passed on as a request to the
 * enclosing lane to rebuild its line.
 */
#include "BreakpointKnob.h"

#include "CorvenaApi/ColorBridge.h"
#include "CorvenaApi/ContainerView.h"
#include "CorvenaApi/Names.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/GraphicsContext.h"

using namespace corvena;

namespace {
constexpr std::string_view kSelectionColor = "selectionColor";
constexpr std::string_view kInteriorColor = "interiorColor";
// Serves as both minimum and maximum in each direction, which leaves 5 as the only side length
// allowed.
constexpr int kSide = 5;
}  // namespace

BreakpointKnob::BreakpointKnob() = default;
BreakpointKnob::~BreakpointKnob() = default;

bool BreakpointKnob::init() {
    if (!ChildView::init()) return false;
    setValueForKey(Value(Color{0.0f, 0.7f, 1.0f, 1.0f}), kSelectionColor);
    setValueForKey(Value(Color{1.0f, 0.6f, 0.0f, 1.0f}), kInteriorColor);
    return true;
}

int BreakpointKnob::minimumWidth() const { return kSide; }
int BreakpointKnob::maximumWidth() const { return kSide; }
int BreakpointKnob::minimumHeight() const { return kSide; }
int BreakpointKnob::maximumHeight() const { return kSide; }
bool BreakpointKnob::allowsHorizontalResize() const { return false; }
bool BreakpointKnob::allowsVerticalResize() const { return false; }
bool BreakpointKnob::canBeDirectlyCreatedByUser() const { return true; }
std::vector<std::string> BreakpointKnob::positionGuides() const { return {std::string(guides::left), std::string(guides::bottom)}; }

void BreakpointKnob::draw() {
    // With an odd side, a knob centred on a whole point has edges on halves: centre 40 gives 37.5
    // to 42.5. Smoothing would blend those edges.
    if (auto* context = ns::NSGraphicsContext::currentContext()) context->setShouldAntialias(false);
    ns::NSBezierPath::setDefaultLineWidth(0.0f);
    // A key holding no colour paints black, as the platform's nil colour would.
    nsColorFromValue(valueForKey(selected() ? kSelectionColor : kInteriorColor)).value_or(ns::NSColor::blackColor()).set();
    ns::NSBezierPath::fillRect(bounds());
}

void BreakpointKnob::setValueForKey(const Value& value, std::string_view key) {
    // Store before notifying, so that the lane's rebuild and the next draw read the new value.
    ChildView::setValueForKey(value, key);
    if (ContainerView* lane = enclosingView()) {
        lane->performSelector(selectors::createPaths);
        lane->setNeedsDisplay(true);
    }
}

void BreakpointKnob::resetCursorRects() {}

CORVENA_EXPORT_PLUGIN(BreakpointKnob, corvena::PluginKind::ChildView)
