/*
 * Turns the pitches of a container's sub-objects into horizontal grid lines with tinted bands, and
 * answers the host's questions about the vertical axis. One pair of conversions serves both jobs,
 * so the lines and the positions given to the host agree. Both read the scale and the lowest value
 * from the view's settings at each call.
 */
#include "ToneLatticeView.h"

#include "CorvenaApi/CorvenaObjectController.h"
#include "CorvenaApi/MainController.h"

using namespace corvena;

ToneLatticeView::ToneLatticeView() : LatticeLayer(LineDirection::horizontal) {}

ToneLatticeView::~ToneLatticeView() = default;

bool ToneLatticeView::initWithFrame(ns::NSRect frame) {
    if (!LatticeLayer::initWithFrame(frame)) return false;
    // The arithmetic is in float, so the setting holds a float: a height of 120 gives 1.0, one of
    // 400 gives 395 / 115, about 3.43.
    setValueForKey(Value((frame.size.height - 5.0f) / 115.0f), viewkeys::pixelsPerUnitY);
    removeAllPaths();
    return true;
}

// Computed in double and narrowed once: pitch 60.25 with a minimum of 16 and a scale of 3.7 gives
// 163.725.
Value ToneLatticeView::convertPitchToY(const Value& pitch) const {
    const double s = valueForKey(viewkeys::pixelsPerUnitY).doubleValue();
    const double m = valueForKey(viewkeys::minYValue).doubleValue();
    return Value(static_cast<float>((pitch.doubleValue() - m) * s));
}

// The inverse of convertPitchToY; it divides by the scale, which must not be 0.
Value ToneLatticeView::convertYToPitch(const Value& y) const {
    const double s = valueForKey(viewkeys::pixelsPerUnitY).doubleValue();
    const double m = valueForKey(viewkeys::minYValue).doubleValue();
    return Value(static_cast<float>(y.doubleValue() / s + m));
}

void ToneLatticeView::createViewsForCorvenaObjectController(const ControllerRef& controller) {
    // Not bound yet (a resize before the first rebuild): nothing to show.
    if (!controller) return removeAllPaths();
    const ObjectRef& content = controller->content();
    // The content itself is reordered, and the bands join neighbours in that order, even where
    // pitches do not rise with frequency.
    content->sortByKeyAscending(keys::frequency, true);
    rebuildLattice(*content->subObjects(),
                   [this](const CorvenaObject& object) { return convertPitchToY(object.valueForKey(keys::pitchF)).floatValue(); },
                   LastBandEnd::frameEdge);
}

void ToneLatticeView::setFrameSize(ns::NSSize size) {
    // The base goes first, because the rebuild needs the new size for line lengths and the last
    // band.
    LatticeLayer::setFrameSize(size);
    createViewsForCorvenaObjectController(contentController());
}

bool ToneLatticeView::allowsPlayback() const { return false; }
bool ToneLatticeView::allowsNewSubObjectsToRepresentAudioFiles() const { return true; }
bool ToneLatticeView::canCreateNewEvents() const { return false; }
std::string ToneLatticeView::parameterOnY() const { return std::string(keys::pitchF); }
std::string ToneLatticeView::keyForLocationOnYAxis() const { return std::string(keys::pitchF); }
Value ToneLatticeView::parameterValueForY(const Value& y) const { return convertYToPitch(y); }
Value ToneLatticeView::yForParameterValue(const Value& value) const { return convertPitchToY(value); }
double ToneLatticeView::minimumYValue() const { return 16.0; }
double ToneLatticeView::maximumYValue() const { return 129.0; }

CORVENA_EXPORT_PLUGIN(ToneLatticeView, corvena::PluginKind::ContainerView)
