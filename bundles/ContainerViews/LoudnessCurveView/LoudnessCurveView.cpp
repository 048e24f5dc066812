/*
 * Reduces an envelope to peak values, turns them into cached area and line outlines, and draws
 * those outlines. Binding through prepareToDisplayObjectWithController leads to
 * createViewsForCorvenaObjectController, which calls createWindows and then reads back the step
 * settings stored there as layer values. The record in builtFrom_ decides whether a rebuild is
 * skipped, so code that alters the outlines outside a build has to reset it, as scaleByXAndY does.
 * Drawing reads the caches alone and never touches the envelope.
 */
#include "LoudnessCurveView.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "CorvenaApi/ColorBridge.h"
#include "CorvenaApi/CorvenaObjectController.h"
#include "CorvenaApi/MainController.h"
#include "CorvenaApi/Names.h"
#include "platform/dialogs/ColorPanel.h"
#include "platform/graphics/GraphicsContext.h"
#include "platform/text/Log.h"

using namespace corvena;

namespace {
constexpr double kWindowPixels = 4.0;
constexpr std::size_t kWindowsPerChunk = 350;
constexpr std::string_view kWindowDuration = "windowDuration";  // the layer's own setting
constexpr std::string_view kFramesPerWindow = "framesPerWindow";
constexpr std::string_view kFrameDuration = "frameDuration";

// NaN and the infinities fail as well as zero and negatives, so a value that passes can be divided
// by.
bool usable(double v) { return std::isfinite(v) && v > 0.0; }
}  // namespace

LoudnessCurveView::LoudnessCurveView() = default;
LoudnessCurveView::~LoudnessCurveView() = default;

ns::NSColor LoudnessCurveView::defaultFillColor() { return ns::NSColor::colorWithDeviceRedGreenBlueAlpha(0.4f, 0.45f, 0.6f, 1.0f); }
ns::NSColor LoudnessCurveView::lineColor() { return ns::NSColor::colorWithDeviceRedGreenBlueAlpha(0.1f, 0.1f, 0.1f, 1.0f); }

// Without a controller, or when its value does not convert to a colour, the default is used.
ns::NSColor LoudnessCurveView::fillColor() const {
    if (const auto& controller = contentController())
        if (auto color = nsColorFromValue(controller->valueForKey(controllerkeys::color))) return *color;
    return defaultFillColor();
}

void LoudnessCurveView::prepareToDisplayObjectWithController(const ControllerRef& controller) {
    if (!controller) return setContentController(nullptr);
    const ObjectRef& object = controller->content();
    // The width the envelope takes, truncated toward zero; none when it is no finite number.
    const double width = std::trunc(object->valueForKey(keys::duration).doubleValue() *
                                    valueForKey(viewkeys::pixelsPerUnitX).doubleValue());
    // The range is checked before the cast because a double beyond float's range has no defined
    // conversion. The view is only ever asked to grow: 2.5 units at 100 pixels each ask for 250,
    // and a frame already 300 wide stays as it is.
    if (std::isfinite(width) && std::fabs(width) <= std::numeric_limits<float>::max() &&
        static_cast<float>(width) > frame().size.width)
        layerController().mainController().resizeViewsForWidth(static_cast<float>(width));
    setContentController(controller);
    if (showsACurve(object)) {
        createViewsForCorvenaObjectController(controller);
        // createWindows switches the progress display on and can return with it still on, so it is
        // switched off here whichever way the build ended.
        mainController().displayProgress(false);
    }
}

bool LoudnessCurveView::showsACurve(const ObjectRef& object) {
    return object && !object->valueForKey(keys::samplesPerWindow).isNone() && object->valueForKey(keys::envelope).arrayValue();
}

void LoudnessCurveView::createWindows() {
    MainController& progress = mainController();
    progress.setProgressTask("LoudnessCurveView: creating envelope windows...");
    progress.setProgress(0.0f);
    progress.displayProgress(true);
    // Cleared before the checks, so an early return leaves no peaks from the previous envelope.
    windows_.clear();
    windowsUsable_ = false;

    const ControllerRef& controller = contentController();
    // Read by key, as Envelope's accessors do, so an envelope read as a plain object works too.
    const ObjectRef object = controller ? controller->content() : nullptr;
    const ValueArrayRef values = object ? object->valueForKey(keys::envelope).arrayValue() : nullptr;
    const double p = valueForKey(viewkeys::pixelsPerUnitX).doubleValue();
    const double frameDuration = object ? object->valueForKey(keys::windowDuration).doubleValue() : 0.0;
    // Nothing below divides by a scale that is zero, negative or not finite: no windows then.
    if (!usable(p) || !usable(frameDuration)) {
        if (!usable(p)) ns::NSLog("%@: pixelsPerUnitX %@ is no usable scale; no curve is built", className(), Value(p).stringValue());
        else ns::NSLog("%@: windowDuration %@ is no usable envelope step; no curve is built", className(), Value(frameDuration).stringValue());
        progress.displayProgress(false);
        return;
    }
    // At 100 pixels per unit a window lasts 4 / 100 = 0.04; with a value every 0.01 it covers 4
    // values.
    double windowDuration = kWindowPixels * (1.0 / p);
    double framesPerWindow = windowDuration / frameDuration;
    // Zoomed in far enough, one value spans more than four pixels. At 1000 pixels per unit and a
    // step of 0.01 the quotient is 0.4, so each window takes one whole value and lasts 0.01.
    if (framesPerWindow < 1.0) {
        framesPerWindow = 1.0;
        windowDuration = frameDuration;
    }
    // The unrounded quotient is stored; the outline builder rounds it again in the same way, so
    // both roundings must stay alike.
    setValueForKey(Value(windowDuration), kWindowDuration);
    setValueForKey(Value(framesPerWindow), kFramesPerWindow);
    setValueForKey(Value(frameDuration), kFrameDuration);
    windowsUsable_ = true;
    if (!values) return;

    const std::size_t count = values->size();
    // framesPerWindow + 0.5 truncated; a window never needs more than every value.
    const double rounded = std::trunc(framesPerWindow + 0.5);
    // Comparing as doubles first keeps a huge quotient away from the integer cast. The lower bound
    // of 1 keeps the division below valid for an empty envelope.
    const std::size_t n = rounded >= static_cast<double>(count) ? std::max<std::size_t>(count, 1) : static_cast<std::size_t>(rounded);
    windows_.reserve(count / n + 1);
    const ValueArray& v = *values;
    for (std::size_t g = 0; g < count;) {
        progress.setProgress(static_cast<float>(static_cast<double>(g) * (100.0 / static_cast<double>(count))));
        // The last window takes what is left: 10 values in fours give windows of 4, 4 and 2.
        const std::size_t k = std::min(n, count - g);
        // Starting from zero means negative values and NaN never become the peak.
        float peak = 0.0f;
        for (std::size_t i = g; i < g + k; ++i) {
            const double value = v[i].doubleValue();
            if (value > static_cast<double>(peak)) peak = static_cast<float>(value);
        }
        windows_.push_back(peak);
        g += k;
    }
}

void LoudnessCurveView::createViewsForCorvenaObjectController(const ControllerRef&) {
    const ControllerRef& controller = contentController();
    const ObjectRef object = controller ? controller->content() : nullptr;
    // The check of preparing holds for every rebuild: such an object shows no curve.
    if (!showsACurve(object)) {
        windows_.clear();
        windowsUsable_ = false;
        fillPaths_.clear();
        strokePaths_.clear();
        builtFrom_.reset();
        return;
    }
    // Preparing builds, and the host asks for the views right after: what is built from the
    // same envelope at the same scales is kept, so the curve is built once.
    BuiltFrom from{object, object->valueForKey(keys::envelope).arrayValue(),
                   object->valueForKey(keys::windowDuration).doubleValue(),
                   valueForKey(viewkeys::pixelsPerUnitX).doubleValue(), valueForKey(viewkeys::pixelsPerUnitY).doubleValue(),
                   valueForKey(viewkeys::minYValue).doubleValue()};
    if (builtFrom_ && *builtFrom_ == from) return;
    // Recorded before building, so a zero scale that yields no curve is not tried and logged again
    // until something changes.
    builtFrom_ = std::move(from);
    createWindows();
    fillPaths_.clear();
    strokePaths_.clear();
    if (!windowsUsable_) return;

    const double d = valueForKey(kFrameDuration).doubleValue();
    const double f = valueForKey(kFramesPerWindow).doubleValue();
    // Spacing follows the whole number of values grouped, not the stored window duration. With 2.6
    // values per window and a step of 0.01, windows hold 3 values and stand 0.03 apart; using
    // 0.026 would make the curve drift left of its envelope.
    const double step = std::trunc(f + 0.5) * d;
    MainController& progress = mainController();
    progress.setProgressTask("creating view...");
    progress.displayProgress(true);

    const std::size_t count = windows_.size();
    // Rounds up: 350 windows make one chunk, 351 make two, none make none.
    const std::size_t chunks = (count + kWindowsPerChunk - 1) / kWindowsPerChunk;
    fillPaths_.clear(chunks);
    strokePaths_.clear(chunks);
    float lastX = 0, lastY = 0;
    ns::NSPoint base = ns::NSZeroPoint;
    for (std::size_t i = 0; i < count; i += kWindowsPerChunk) {
        progress.setProgress(static_cast<float>(static_cast<double>(i) * (100.0 / static_cast<double>(count))));
        auto fill = ns::NSBezierPath::bezierPath();
        auto line = ns::NSBezierPath::bezierPath();
        fill->moveToPoint(base);
        // Starting at the previous chunk's last point leaves no gap in the line; the first chunk
        // starts at the origin.
        line->moveToPoint(ns::NSMakePoint(lastX, lastY));
        // Adjacent chunks share their vertical edge: a later chunk rises to the last point first.
        if (i > 0) fill->lineToPoint(ns::NSMakePoint(lastX, lastY));
        const std::size_t end = std::min(count, i + kWindowsPerChunk);
        for (std::size_t k = i; k < end; ++k) {
            // A peak of 1.0 is 0 dB and 0.1 is -20 dB; a silent window hands minus infinity to
            // convertVolumeToY.
            const float y = convertVolumeToY(Value(20.0 * std::log10(static_cast<double>(windows_[k])))).floatValue();
            const float x = convertTimeToX(Value(static_cast<double>(k) * step)).floatValue();
            fill->lineToPoint(ns::NSMakePoint(x, y));
            line->lineToPoint(ns::NSMakePoint(x, y));
            lastX = x;
            lastY = y;
        }
        // Drops to y = 0 below the last point, closing this chunk's area; the next chunk starts
        // from the same spot.
        base = ns::NSMakePoint(lastX, 0);
        fill->lineToPoint(base);
        fill->closePath();
        line->setLineWidth(1.0f);
        fillPaths_.append(std::move(fill));
        strokePaths_.append(std::move(line));
    }
    progress.displayProgress(false);
}

// Both caches take the same transform, so line and area stay aligned. Windows are not regrouped:
// at sx = 2 they are eight pixels wide until a rebuild.
void LoudnessCurveView::scaleByXAndY(float sx, float sy) {
    builtFrom_.reset();  // the outlines are no longer those a rebuild would make
    ns::NSAffineTransform transform = ns::NSAffineTransform::transform();
    transform.scaleXByYBy(sx, sy);
    fillPaths_.transformAll(transform);
    strokePaths_.transformAll(transform);
    setNeedsDisplay(true);
}

PathList LoudnessCurveView::pathsFromArrayInRect(const PathCache& cache, ns::NSRect rect) const {
    return cache.pathsInRect(rect);
}

void LoudnessCurveView::drawRect(ns::NSRect rect) {
    ContainerView::drawRect(rect);
    if (auto* context = ns::NSGraphicsContext::currentContext()) context->setShouldAntialias(true);
    ns::NSBezierPath::setDefaultLineWidth(0.0f);
    fillColor().set();
    // The stroke in the fill's own colour covers the faint seams that anti-aliasing leaves where
    // chunks meet. All areas are painted before any line, so no neighbouring area covers the line.
    for (const auto& chunk : pathsFromArrayInRect(fillPaths_, rect)) {
        chunk->fill();
        chunk->stroke();
    }
    lineColor().set();
    for (const auto& chunk : pathsFromArrayInRect(strokePaths_, rect)) chunk->stroke();
}

void LoudnessCurveView::mouseDown(const ns::NSEvent& event) {
    if (event.clickCount() != 2) return;
    ns::NSColorPanel& panel = ns::NSColorPanel::sharedColorPanel();
    panel.setShowsAlpha(true);
    panel.setTarget(contentController());
    panel.setAction("changeColor:");
    // The panel opens on the colour being drawn, including the default when none is set.
    panel.setColor(fillColor());
    panel.makeKeyAndOrderFront(nullptr);
}

std::vector<std::string> LoudnessCurveView::types() const { return {std::string(types::envelope)}; }
bool LoudnessCurveView::allowsPlayback() const { return false; }
std::optional<std::string> LoudnessCurveView::defaultChildViewClassName() const { return std::nullopt; }

CORVENA_EXPORT_PLUGIN(LoudnessCurveView, corvena::PluginKind::ContainerView)
