#pragma once
// LoudnessCurveView: the loudness curve of an envelope. The envelope's values are reduced to
// display windows four pixels wide, each the peak of the values it covers; the curve runs through
// the windows' peaks in decibels, as a filled area from y = 0 up to it (the layer's "color") with
// a dark line on top. The outlines are cached in chunks of 350 windows, culled by their bounds on
// a redraw and transformed in place on a zoom. A double click opens the shared colour panel on
// the content controller, whose "changeColor:" keeps the colour chosen under "color".

#include <optional>
#include <vector>

#include "CorvenaApi/ContainerView.h"
#include "CorvenaApi/PathCache.h"
#include "platform/graphics/Color.h"

class LoudnessCurveView final : public corvena::ContainerView {
public:
    std::string summary() const override { return "The loudness curve of an envelope, filled from the floor"; }
    LoudnessCurveView();
    ~LoudnessCurveView() override;

    // Asks the host for the envelope's width when the frame is narrower, binds the layer, and
    // builds the curve when the object has "samplesPerWindow" and an envelope. The base is not
    // called (the layer has no children).
    void prepareToDisplayObjectWithController(const corvena::ControllerRef& controller) override;
    // Rebuilds the windows and the outlines from the content controller's envelope (the argument
    // is not used); none when it has no "samplesPerWindow" or no envelope, as when preparing.
    // A rebuild from the same envelope at the same scales as the last one, with no zoom between
    // them, keeps what was built (the host asks right after preparing, which built it).
    void createViewsForCorvenaObjectController(const corvena::ControllerRef& controller) override;
    // Rebuilds windows() and the keys "windowDuration", "framesPerWindow" and "frameDuration",
    // in that order. With no usable "pixelsPerUnitX" or window duration (not above 0, or not
    // finite) it builds no windows, stores no keys, switches the progress display off and logs
    // one line naming the value.
    void createWindows();
    // Scales the cached outlines about the origin (line widths stay) and asks for a redraw; the
    // windows and keys stay until the next rebuild. The base is not called.
    void scaleByXAndY(float sx, float sy) override;
    // The base first; then each culled fill chunk filled and stroked with a hairline in the
    // layer's colour, then each culled line chunk stroked in the line colour.
    void drawRect(ns::NSRect rect) override;
    // A double click (clickCount exactly 2) opens the shared colour panel on the content
    // controller with "changeColor:"; any other count does nothing. The base is not called.
    void mouseDown(const ns::NSEvent& event) override;

    // The outlines of cache whose bounds meet rect (no margin), in order; a new list.
    corvena::PathList pathsFromArrayInRect(const corvena::PathCache& cache, ns::NSRect rect) const;

    std::vector<std::string> types() const override;
    bool allowsPlayback() const override;
    std::optional<std::string> defaultChildViewClassName() const override;

    // The caches, for hosts and tests: empty lists until the first build.
    const corvena::PathCache& fillPaths() const { return fillPaths_; }
    const corvena::PathCache& strokePaths() const { return strokePaths_; }
    // Each display window's peak linear amplitude, in single precision.
    const std::vector<float>& windows() const { return windows_; }

    // Colours (device RGB): the fill without a "color" (0.4, 0.45, 0.6, 1), the line (0.1, 0.1, 0.1, 1).
    static ns::NSColor defaultFillColor();
    static ns::NSColor lineColor();

private:
    // The layer's fill: the content controller's "color", else the default.
    ns::NSColor fillColor() const;
    // Whether object is one the layer draws: it has "samplesPerWindow" and an envelope.
    static bool showsACurve(const corvena::ObjectRef& object);

    // What the last build was made from: the object, its values (a list never changed in place),
    // its step, and the scales the outlines depend on.
    struct BuiltFrom {
        corvena::ObjectRef object;
        corvena::ValueArrayRef values;
        double frameDuration, pixelsPerUnitX, pixelsPerUnitY, minYValue;
        bool operator==(const BuiltFrom&) const = default;
    };
    std::optional<BuiltFrom> builtFrom_;

    corvena::PathCache fillPaths_;
    corvena::PathCache strokePaths_;
    std::vector<float> windows_;
    // Whether the last createWindows had usable scales (the outlines are built only then).
    bool windowsUsable_ = false;
};
