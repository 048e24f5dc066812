/*
 * Checks how a loudness envelope becomes a drawn curve: values are grouped into peak windows, the
 * windows become fill and stroke outlines in chunks, and the outlines are culled, coloured and
 * painted. Curve makes an envelope from an EnvelopeShape and binds a layer to it in its
 * constructor, so when a test body starts the outlines are built and the host calls are already
 * recorded in curve.main. From there the tests read windows(), fillPaths() and strokePaths(), or
 * the records that draw() returns. Tests of rebuilding change the view or the document first and
 * then call updateViewsForCurrentSize().
 */
#include "LoudnessCurveView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "CorvenaApi/CorvenaObjectController.h"
#include "CorvenaApi/ModelClasses.h"
#include "CorvenaApi/Registry.h"
#include "CorvenaTesting/Testing.h"
#include "platform/dialogs/ColorPanel.h"
#include "platform/graphics/Graphics.h"
#include "platform/text/Log.h"

using namespace corvena;
using namespace corvena::test;
using ns::NSMakePoint;
using ns::NSMakeRect;

namespace {

// The tests fill this by position, so the order of the fields matters: {{0.5}, 0.1, 3.0, 2.5} is
// one value, a step of 0.1 s, 3 pixels per second and a stated duration of 2.5 s. Fields left out
// at the end keep their defaults, which put neighbouring values 10 pixels apart.
struct EnvelopeShape {
    std::vector<double> values;
    double frameDuration = 0.1;  // the envelope's windowDuration
    double pixelsPerUnitX = 100;
    std::optional<double> duration{};  // none: values × frameDuration
    bool samplesPerWindow = true;
};

// Builds the document object the layer is bound to. A duration is written even when the shape
// gives none: three values at 0.1 s last 0.3 s, and an empty list lasts 0 s.
ObjectRef envelopeOf(const EnvelopeShape& shape) {
    auto envelope = Envelope::make();
    ValueArray values;
    for (double v : shape.values) values.emplace_back(v);
    envelope->setValueForKey(Value(std::move(values)), "envelope");
    envelope->setValueForKey(Value(shape.frameDuration), "windowDuration");
    envelope->setValueForKey(Value(shape.duration.value_or(shape.frameDuration * static_cast<double>(shape.values.size()))),
                             "duration");
    // The key has to be absent, not merely 0, for the case in which no curve may be built.
    if (shape.samplesPerWindow) envelope->setValueForKey(Value(441), "samplesPerWindow");
    return envelope;
}

// A layer 1000 × 200 with 0 dB at y = 120 and 2 pixels per decibel (-60 dB on the floor), bound
// to an envelope of the given values by prepareToDisplayObjectWithController alone.
struct Curve : DrawnLayer<LoudnessCurveView> {
    // The scales are passed as settings and are in force when the curve is first built, so a shape
    // can choose its own pixelsPerUnitX. With createViews off, the follow-up call a host makes is
    // left to the tests that want to observe it.
    explicit Curve(const EnvelopeShape& shape, float frameWidth = 1000)
        : DrawnLayer(envelopeOf(shape), NSMakeRect(0, 0, frameWidth, 200),
                     {.settings = {{std::string(viewkeys::minYValue), -60.0},
                                   {std::string(viewkeys::pixelsPerUnitY), 2.0},
                                   {std::string(viewkeys::pixelsPerUnitX), shape.pixelsPerUnitX}},
                      .createViews = false}) {}
    // Reads a figure back from the view, which derives "windowDuration" and "framesPerWindow"
    // itself; the envelope has a "windowDuration" of its own with another meaning, the step
    // between values.
    double key(std::string_view k) const { return view->valueForKey(k).doubleValue(); }
};

// Expected height of an amplitude at Curve's scale: 1.0 is 0 dB and gives 120, 0.1 is -20 dB and
// gives 80, 0.01 gives 40. The sum is done in double and narrowed once at the end, so points can
// be compared exactly. Not for 0, whose logarithm is minus infinity.
float yOf(double amplitude) { return static_cast<float>((20.0 * std::log10(amplitude) + 60.0) * 2.0); }

// In 8-bit channels this fill is 102, 115, 153, the pixel the Cairo test looks for below the
// curve.
const ns::NSColor kDefaultFill = ns::NSColor::colorWithDeviceRedGreenBlueAlpha(0.4f, 0.45f, 0.6f, 1.0f);
const ns::NSColor kLine = ns::NSColor::colorWithDeviceRedGreenBlueAlpha(0.1f, 0.1f, 0.1f, 1.0f);

}  // namespace

// A window aims at four pixels of time but is never shorter than one envelope step. The number of
// values per group is the rounded framesPerWindow: 2.5 gives groups of 3, so seven values split 3
// + 3 + 1 with peaks 0.3, 0.9 and 0.7, while 2.49 gives groups of 2. The view reports both figures
// unrounded, hence 5.0 and 2.5 in the second case.
TEST(LoudnessCurveView, DisplayWindowsHoldThePeaksOfTheValuesTheyCover) {
    struct Case {
        const char* what;
        EnvelopeShape shape;
        std::vector<float> windows;
        double windowDuration, framesPerWindow;
    } cases[] = {
        // 4 pixels at 100 pixels per second are 0.04 s, shorter than a frame of 0.1 s.
        {"frames longer than four pixels: one window per value", {{0.1, 0.5, 0.2}, 0.1, 100}, {0.1f, 0.5f, 0.2f}, 0.1, 1.0},
        // 4 / 0.8 = 5 s per window over frames of 2 s: 2.5 frames, rounded up to 3.
        {"2.5 frames per window group three; the last takes the rest",
         {{0.1, 0.3, 0.2, 0.9, 0.4, 0.5, 0.7}, 2.0, 0.8},
         {0.3f, 0.9f, 0.7f},
         5.0,
         2.5},
        {"2.49 frames per window group two", {{0.1, 0.3, 0.2, 0.9, 0.4}, 5.0 / 2.49, 0.8}, {0.3f, 0.9f, 0.4f}, 5.0, 2.49},
        {"a window of zeros peaks at 0", {{0.0, 0.0}, 0.1, 100}, {0.0f, 0.0f}, 0.1, 1.0},
        {"an empty envelope has no windows", {{}, 0.1, 100}, {}, 0.1, 1.0},
    };
    for (const auto& c : cases) {
        Curve curve(c.shape);
        EXPECT_EQ(curve.view->windows(), c.windows) << c.what;
        EXPECT_DOUBLE_EQ(curve.key("windowDuration"), c.windowDuration) << c.what;
        // A tolerance is needed because a step of 5.0 / 2.49 is itself rounded, so dividing 5 by
        // it need not give 2.49 to the last bit.
        EXPECT_NEAR(curve.key("framesPerWindow"), c.framesPerWindow, 1e-12) << c.what;
        EXPECT_DOUBLE_EQ(curve.key("frameDuration"), c.shape.frameDuration) << c.what;
        EXPECT_EQ(curve.view->valueForKey("framesPerWindow").kind(), Value::Kind::Double) << c.what;
    }
}

// Rounding the double 0.1 once to a float gives exactly 0.1f, so plain equality is enough; a peak
// that had been turned into decibels and back could miss it.
TEST(LoudnessCurveView, PeaksAreKeptInSinglePrecision) {
    Curve curve({{0.1, 0.30000001192092896}, 0.1, 100});
    ASSERT_EQ(curve.view->windows().size(), 2u);
    EXPECT_EQ(curve.view->windows()[0], 0.1f);
}

// Windows are 10 pixels apart here, so window 349 lies at x = 3490 and window 350 at 3500. The
// 351st window forces a second chunk, which has to start on the last point of the first, or the
// curve would show a gap between 3490 and 3500.
TEST(LoudnessCurveView, ChunksOf350WindowsShareTheirVerticalEdge) {
    std::vector<double> values(351, 0.1);
    values[349] = 1.0;  // the first chunk ends at (3490, 120)
    values[350] = 0.01;
    {
        // Exactly 350 windows still fit into one chunk; this pins the boundary from below.
        Curve curve({std::vector<double>(values.begin(), values.begin() + 350)});
        EXPECT_EQ(curve.view->fillPaths().size(), 1u);
        EXPECT_EQ(curve.view->strokePaths().size(), 1u);
    }
    Curve curve({values});
    ASSERT_EQ(curve.view->fillPaths().size(), 2u);
    const auto& first = *curve.view->fillPaths().paths()[0];
    const auto& second = *curve.view->fillPaths().paths()[1];
    // The first chunk: from the origin up through its windows and down to the baseline.
    EXPECT_EQ(first.elementAtIndex(0).point, NSMakePoint(0, 0));
    // Element 0 is the start on the baseline, so window n is element n + 1. The first window
    // stands at x = 0, which makes the opening edge vertical.
    EXPECT_EQ(first.elementAtIndex(1).point, NSMakePoint(0, yOf(0.1)));
    ASSERT_EQ(first.elementCount(), 353u);  // move, 350 windows, down to the baseline, close
    EXPECT_EQ(first.elementAtIndex(350).point, NSMakePoint(3490, 120));
    EXPECT_EQ(first.elementAtIndex(351).point, NSMakePoint(3490, 0));
    EXPECT_EQ(first.elementAtIndex(352).type, ns::NSBezierPathElement::closePath);
    // The second: up the shared edge, then its one window.
    using E = ns::NSBezierPathElement;
    // The closing element carries the point it returns to, the start of the subpath, and takes
    // part in the comparison like the others.
    const std::vector<ns::PathElement> expected{{E::moveTo, NSMakePoint(3490, 0)},
                                                {E::lineTo, NSMakePoint(3490, 120)},
                                                {E::lineTo, NSMakePoint(3500, yOf(0.01))},
                                                {E::lineTo, NSMakePoint(3500, 0)},
                                                {E::closePath, NSMakePoint(3490, 0)}};
    EXPECT_EQ(std::vector<ns::PathElement>(second.elements().begin(), second.elements().end()), expected);
    const auto& line = *curve.view->strokePaths().paths()[1];
    EXPECT_EQ(line.elementAtIndex(0).point, NSMakePoint(3490, 120));  // from the first chunk's last point
    EXPECT_EQ(line.elementAtIndex(1).point, NSMakePoint(3500, yOf(0.01)));
    // The first line has no chunk before it, so it starts at the origin and climbs the left edge
    // to window 0. Window indices in a stroke path are therefore shifted by one as well.
    EXPECT_EQ(curve.view->strokePaths().paths()[0]->elementAtIndex(0).point, NSMakePoint(0, 0));
    EXPECT_EQ(line.lineWidth(), 1.0f);
    // The fill outline carries no width of its own; the hairline around it takes the default width
    // in force when it is drawn.
    EXPECT_FALSE(second.hasOwnLineWidth());
}

// The logarithm of 0 is minus infinity, which must not reach a path. The peak goes to y = 0
// instead, and the full-scale value after it lies one window on, at (10, 120).
TEST(LoudnessCurveView, APeakOfZeroLiesOnTheFloor) {
    Curve curve({{0.0, 1.0}});
    const auto& line = *curve.view->strokePaths().paths()[0];
    EXPECT_EQ(line.elementAtIndex(1).point, NSMakePoint(0, 0));
    EXPECT_EQ(line.elementAtIndex(2).point, NSMakePoint(10, 120));
}

TEST(LoudnessCurveView, AsksForTheEnvelopesWidthOnlyWhenTheFrameIsNarrower) {
    // 2.5 s at 3 pixels per second: 7.5, truncated to 7.
    for (const auto& [frameWidth, asked] : std::vector<std::pair<float, bool>>{{6, true}, {7, false}, {100, false}}) {
        Curve curve({{0.5}, 0.1, 3.0, 2.5}, frameWidth);
        std::vector<float> widths;
        for (const auto& call : curve.main.calls)
            if (call.name == "resizeViewsForWidth") widths.push_back(call.number);
        EXPECT_EQ(widths, asked ? std::vector<float>{7.0f} : std::vector<float>{}) << "frame " << frameWidth;
    }
}

// At 100 pixels per second 1e300 s would be 1e302 pixels, far beyond the largest float of about
// 3.4e38, and converting such a number is undefined. Only the resize is dropped: the windows
// follow from the two values and are still built.
TEST(LoudnessCurveView, AWidthBeyondAnyFrameIsNotAskedFor) {
    // A duration that is no number, or one whose width no float holds: no request at all.
    for (double duration : {std::nan(""), 1e300, -1e300}) {
        Curve curve({{0.5, 0.5}, 0.1, 100.0, duration});
        for (const auto& call : curve.main.calls) EXPECT_NE(call.name, "resizeViewsForWidth") << duration;
        EXPECT_EQ(curve.view->windows().size(), 2u) << duration;
    }
}

// Pins the first three calls and the last one by position. The calls between them are searched by
// name, so their number may change without breaking the test.
TEST(LoudnessCurveView, PreparingReportsProgressAndEndsWithTheDisplayOff) {
    Curve curve({std::vector<double>(400, 0.5)}, 4000);  // as wide as the envelope: no resize
    const auto names = curve.main.names();
    ASSERT_GE(names.size(), 6u);
    EXPECT_EQ(curve.main.calls[0].name, "setProgressTask");
    EXPECT_EQ(curve.main.calls[0].text, "LoudnessCurveView: creating envelope windows...");
    EXPECT_EQ(curve.main.calls[1].name, "setProgress");
    EXPECT_EQ(curve.main.calls[1].number, 0.0f);
    EXPECT_EQ(curve.main.calls[2].name, "displayProgress");
    EXPECT_EQ(curve.main.calls[2].text, "YES");
    bool sawView = false;
    for (const auto& call : curve.main.calls) sawView = sawView || (call.name == "setProgressTask" && call.text == "creating view...");
    EXPECT_TRUE(sawView);
    EXPECT_EQ(names.back(), "displayProgress");
    EXPECT_EQ(curve.main.calls.back().text, "NO");
}

// The missing key must stop both ways into a build, preparing and the later call for the views,
// without stopping the binding itself.
TEST(LoudnessCurveView, WithoutSamplesPerWindowNothingIsBuilt) {
    Curve curve({{0.5, 0.5}, 0.1, 100, std::nullopt, false});
    EXPECT_EQ(curve.view->contentController(), curve.controller);  // bound all the same
    // The host asks for the views after preparing, and on every resize: the same check holds.
    for (int rebuild = 0; rebuild < 2; ++rebuild) {
        EXPECT_TRUE(curve.view->fillPaths().empty());
        EXPECT_TRUE(curve.view->windows().empty());
        EXPECT_TRUE(curve.draw().empty());
        if (rebuild == 0) curve.view->createViewsForCorvenaObjectController(curve.controller);
    }
    // An envelope that loses its "samplesPerWindow" shows no curve after the next rebuild.
    Curve shown({{0.5, 0.5}});
    ASSERT_FALSE(shown.view->fillPaths().empty());
    // Here a curve exists already, so the rebuild has to clear the outlines and windows; just
    // returning early would leave the old curve on screen.
    shown.document->removeValueForKey("samplesPerWindow");
    shown.view->updateViewsForCurrentSize();
    EXPECT_TRUE(shown.view->fillPaths().empty() && shown.view->strokePaths().empty() && shown.view->windows().empty());
}

// Building is recognised by its progress text, "creating view...", which is counted in the
// recorded calls. A repeated request with nothing changed must reuse the outlines, while a new
// scale, a zoom and a new envelope must each lead to exactly one more build.
TEST(LoudnessCurveView, TheHostsRebuildAfterPreparingDoesNotBuildAgain) {
    Curve curve({std::vector<double>(400, 0.5)}, 4000);
    const auto builds = [&] {
        std::size_t n = 0;
        for (const auto& call : curve.main.calls) n += call.name == "setProgressTask" && call.text == "creating view...";
        return n;
    };
    ASSERT_EQ(builds(), 1u);
    // A copy of the list of path handles, so the comparison after the host's call tells whether
    // the same path objects are still in place.
    const auto first = curve.view->strokePaths().paths();
    curve.view->createViewsForCorvenaObjectController(curve.controller);  // as the host does after preparing
    EXPECT_EQ(builds(), 1u);
    EXPECT_EQ(curve.view->strokePaths().paths(), first) << "the outlines of the first build";

    curve.view->setValueForKey(Value(50.0), viewkeys::pixelsPerUnitX);  // a new scale rebuilds
    curve.view->updateViewsForCurrentSize();
    EXPECT_EQ(builds(), 2u);
    curve.view->scaleByXAndY(2, 1);  // so does a rebuild after a zoom
    curve.view->updateViewsForCurrentSize();
    EXPECT_EQ(builds(), 3u);
    ValueArray louder(400, Value(1.0));  // and a new envelope
    curve.document->setValueForKey(Value(std::move(louder)), "envelope");
    curve.view->updateViewsForCurrentSize();
    EXPECT_EQ(builds(), 4u);
}

// A scale or step of 0 would lead to a division by zero, and a NaN makes every ordered comparison
// false, so a plain "is it <= 0" check would let it through. The log line quotes the offending
// number.
TEST(LoudnessCurveView, UnusableScalesBuildNothingAndLogOneLine) {
    struct Case {
        const char* what;
        double pixelsPerUnitX, frameDuration;
        const char* logged;
    } cases[] = {
        {"no pixels per second", 0.0, 0.1, "LoudnessCurveView: pixelsPerUnitX 0 is no usable scale; no curve is built"},
        {"negative pixels", -2.0, 0.1, "LoudnessCurveView: pixelsPerUnitX -2 is no usable scale; no curve is built"},
        {"no envelope step", 100.0, 0.0, "LoudnessCurveView: windowDuration 0 is no usable envelope step; no curve is built"},
        {"a step that is no number", 100.0, std::nan(""), "LoudnessCurveView: windowDuration nan is no usable envelope step; no curve is built"},
    };
    for (const auto& c : cases) {
        // The capture has to exist before the layer, because the line is logged while Curve's
        // constructor prepares the view.
        ns::LogCapture log;
        // Case lists the pixels first, EnvelopeShape the step first. Both are doubles, so swapping
        // them would compile unnoticed.
        Curve curve({{0.5, 0.5}, c.frameDuration, c.pixelsPerUnitX});
        EXPECT_TRUE(curve.view->windows().empty()) << c.what;
        EXPECT_TRUE(curve.view->fillPaths().empty() && curve.view->strokePaths().empty()) << c.what;
        ASSERT_FALSE(log.lines().empty()) << c.what;
        EXPECT_EQ(log.lines()[0], c.logged) << c.what;
        // Giving up early must still switch the progress display off, or it would stay up for
        // good.
        EXPECT_EQ(curve.main.calls.back().name, "displayProgress") << c.what;
        EXPECT_EQ(curve.main.calls.back().text, "NO") << c.what;
    }
}

// The three windows lie at x = 0, 10 and 20. A horizontal zoom by 2 moves them to 0, 20 and 40 by
// changing the stored points; the peaks are not grouped anew, so windowDuration stays, and the
// line keeps its width of 1.
TEST(LoudnessCurveView, ZoomScalesTheCachedOutlinesOnly) {
    Curve curve({{0.1, 1.0, 0.5}});
    const auto before = boundsOf(curve.view->strokePaths().paths());
    const double windowDuration = curve.key("windowDuration");
    // Cleared first, so that the flag found set further down can only come from the zoom.
    curve.view->setNeedsDisplay(false);
    curve.view->scaleByXAndY(2, 1);
    const auto& line = *curve.view->strokePaths().paths()[0];
    EXPECT_EQ(line.elementAtIndex(2).point, NSMakePoint(20, 120));
    EXPECT_EQ(line.elementAtIndex(3).point, NSMakePoint(40, yOf(0.5)));
    EXPECT_EQ(line.lineWidth(), 1.0f);
    EXPECT_EQ(boundsOf(curve.view->strokePaths().paths())[0].size.width, before[0].size.width * 2);
    EXPECT_EQ(curve.view->fillPaths().paths()[0]->bounds(), NSMakeRect(0, 0, 40, 120));
    EXPECT_EQ(curve.key("windowDuration"), windowDuration);
    EXPECT_TRUE(curve.view->needsDisplay());
    // The zoomed boxes cull: a rect right of the old end but inside the new one meets the chunk.
    EXPECT_EQ(curve.draw(NSMakeRect(30, 0, 5, 5)).size(), 3u);
}

// One chunk gives three records, all in the fill colour except the last. The hairline goes over
// the edge of the fill and the dark line comes on top, so the order of the records matters.
TEST(LoudnessCurveView, DrawsTheFillThenItsHairlineThenTheLineInTheirColours) {
    Curve curve({{0.1, 1.0, 0.5}});
    const auto records = curve.draw();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_TRUE(records[0].isFill());
    EXPECT_EQ(records[0].color, kDefaultFill);
    EXPECT_TRUE(records[0].antialias);
    EXPECT_TRUE(records[1].isStroke());
    EXPECT_EQ(records[1].color, kDefaultFill);
    EXPECT_EQ(records[1].lineWidth, 0.0f);  // the default, set to the thinnest
    EXPECT_TRUE(records[2].isStroke());
    EXPECT_EQ(records[2].color, kLine);
    EXPECT_EQ(records[2].lineWidth, 1.0f);

    // The colour is looked up on the controller at drawing time, so the next draw shows it without
    // a rebuild.
    curve.controller->setValueForKey(Value(Color{1, 0, 0, 1}), "color");
    EXPECT_EQ(curve.draw()[0].color, ns::NSColor::redColor());
    // No margin: a rect that only touches the chunks' right edge (x = 20) meets nothing.
    EXPECT_TRUE(curve.draw(NSMakeRect(20, 0, 10, 10)).empty());
    EXPECT_EQ(curve.draw(NSMakeRect(19.5f, 0, 10, 10)).size(), 3u);
}

// The panel is one shared object for the whole process. Its target, action and alpha switch are
// reset first, so that what is found after the double click was set by the view, and the
// order-front count is compared with its value at the start.
TEST(LoudnessCurveView, OnlyADoubleClickOpensTheColourPanelOnTheContentController) {
    Curve curve({{0.5, 0.5}});
    ns::NSColorPanel& panel = ns::NSColorPanel::sharedColorPanel();
    panel.setTarget(nullptr);
    panel.setAction("");
    panel.setShowsAlpha(false);
    const int before = panel.orderFrontCount();
    for (int count : {1, 3}) {
        curve.view->mouseDown(ns::NSEvent::mouseEventWithLocationClickCount(NSMakePoint(5, 5), count));
        EXPECT_EQ(panel.orderFrontCount(), before) << count << " clicks";
        EXPECT_EQ(panel.target(), nullptr);
    }
    curve.view->mouseDown(ns::NSEvent::mouseEventWithLocationClickCount(NSMakePoint(5, 5), 2));
    EXPECT_EQ(panel.orderFrontCount(), before + 1);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_TRUE(panel.showsAlpha());
    EXPECT_EQ(panel.action(), "changeColor:");
    EXPECT_EQ(panel.target(), curve.controller);
    EXPECT_EQ(panel.color(), kDefaultFill);  // no "color" yet: the default fill

    // The user picks a colour: the controller keeps it and the next drawing uses it.
    const auto green = ns::NSColor::colorWithDeviceRedGreenBlueAlpha(0, 1, 0, 0.5f);
    // Choosing a colour sends the action to the target, which is how the controller comes to hold
    // "color". The alpha of 0.5 has to survive the trip.
    EXPECT_TRUE(panel.chooseColor(green));
    EXPECT_EQ(curve.controller->valueForKey("color").colorValue(), (Color{0, 1, 0, 0.5f}));
    const auto records = curve.draw();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].color, green);
    curve.view->mouseDown(ns::NSEvent::mouseEventWithLocationClickCount(NSMakePoint(5, 5), 2));
    EXPECT_EQ(panel.color(), green);  // opens on the layer's colour
    // Puts the shared panel back, so that it does not go on naming this test's controller as its
    // target.
    panel.orderOut(nullptr);
    panel.setTarget(nullptr);
}

// Checks real pixels, since the records alone do not show what reaches the surface. Only the left
// 200 of the layer's 1000 pixels fit on the picture, which is enough for twenty windows.
TEST(LoudnessCurveView, RendersTheFilledCurveThroughCairo) {
    // Ten windows at full scale over the left half (x 0..90), then silence to x = 190.
    std::vector<double> values(20, 0.0);
    for (int i = 0; i < 10; ++i) values[i] = 1.0;
    Curve curve({values});
    ns::CairoContext picture(ns::CairoSurfaceKind::image, 200, 200, {.whiteBackground = true});
    {
        ns::ContextScope scope(picture);
        curve.view->drawRect(curve.view->bounds());
    }
    ASSERT_TRUE(picture.finish());
    // Pixel rows count from the top and layer coordinates from the bottom, so y = 60 is row 139.
    auto at = [&](int x, int y) { return *picture.pixelAt(x, 199 - y); };
    auto near = [](ns::Pixel a, ns::Pixel b) {
        return std::abs(a.red - b.red) <= 3 && std::abs(a.green - b.green) <= 3 && std::abs(a.blue - b.blue) <= 3;
    };
    const ns::Pixel fill{102, 115, 153, 255}, white{255, 255, 255, 255};
    EXPECT_TRUE(near(at(40, 60), fill)) << at(40, 60);    // under the curve
    EXPECT_TRUE(near(at(40, 160), white)) << at(40, 160); // above it
    // On the line at 0 dB (a 1-pixel line on y = 120, anti-aliased over the rows on either side).
    EXPECT_LT(std::min(at(40, 119).blue, at(40, 120).blue), 140) << at(40, 119) << at(40, 120);
    EXPECT_TRUE(near(at(150, 60), white)) << at(150, 60); // silence: nothing above the floor
    EXPECT_TRUE(near(at(195, 60), white)) << at(195, 60); // right of the last window
}

// Goes through the shared bundle registry by class name, as opposed to constructing the class
// directly, so it also covers the export of the plugin.
TEST(LoudnessCurveView, LoadsAsAContainerViewShowingEnvelopes) {
    corvena::Error error;
    auto view = bundles().createAs<ContainerView>("LoudnessCurveView", &error);
    ASSERT_TRUE(view) << error.message();
    EXPECT_EQ(view->types(), std::vector<std::string>{"Envelope"});
    EXPECT_FALSE(view->allowsPlayback());
    EXPECT_EQ(view->defaultChildViewClassName(), std::nullopt);
}
