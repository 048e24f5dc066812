/*
 * Checks the pitch grid: the lines and bands built from sub-objects, their culling, zooming and
 * drawing, and the conversion between pitch and y. Grid binds a layer whose scale makes y equal to
 * the pitch, so expected rectangles can be read straight off the pitches. Tests of the conversion
 * and of the host's questions make the plugin without any content. Zooms change the cached paths,
 * whereas a resize throws them away and builds new ones.
 */
#include "ToneLatticeView.h"

#include <gtest/gtest.h>

#include <cmath>

#include "CorvenaApi/CorvenaObjectController.h"
#include "CorvenaTesting/Testing.h"
#include "platform/graphics/Graphics.h"

using namespace corvena;
using namespace corvena::test;
using ns::NSMakeRect;

namespace {

// A layer of width × height with pitch = y (minYValue 0, pixelsPerUnitY 1), bound to events of
// the given pitches (frequency rising with the pitch unless given).
ObjectRef eventsAtPitches(const std::vector<double>& pitches, const std::vector<double>& frequencies) {
    // An empty frequency list means "use the pitches", which keeps the sort order and the pitch
    // order the same. A list that is given has to be as long as the pitches, since both are read
    // with the same index.
    std::vector<ObjectRef> events;
    for (std::size_t i = 0; i < pitches.size(); ++i)
        events.push_back(makeEvent({{"frequency", frequencies.empty() ? pitches[i] : frequencies[i]}, {"pitchF", pitches[i]}}));
    return makeObject(events);
}

// The setting replaces the scale that the layer derives from its height; at 300 that would be 295
// / 115 and the pitches would no longer equal y.
struct Grid : DrawnLayer<ToneLatticeView> {
    Grid(const std::vector<double>& pitches, float width = 400, float height = 300, const std::vector<double>& frequencies = {})
        : DrawnLayer(eventsAtPitches(pitches, frequencies), NSMakeRect(0, 0, width, height),
                     {.settings = {{"pixelsPerUnitY", 1.0}}}) {}
};

// Filters by kind and keeps the drawing order, so a test can look at the fills or the strokes by
// themselves.
std::vector<ns::DrawRecord> only(const std::vector<ns::DrawRecord>& records, ns::PaintKind kind) {
    std::vector<ns::DrawRecord> out;
    for (const auto& r : records)
        if (r.kind == kind) out.push_back(r);
    return out;
}

// For bands the width is the stored tint, 0 for blue and 1 for white; for lines it is a real
// width.
std::vector<float> widthsOf(const PathList& paths) {
    std::vector<float> out;
    for (const auto& p : paths) out.push_back(p->lineWidth());
    return out;
}

const ns::NSColor kBlue = ns::NSColor::colorWithDeviceRedGreenBlueAlpha(0.0f, 0.1f, 0.5f, 0.4f);
const ns::NSColor kWhite = ns::NSColor::colorWithDeviceRedGreenBlueAlpha(1.0f, 1.0f, 1.0f, 0.3f);
const ns::NSColor kRed = ns::NSColor::colorWithDeviceRedGreenBlueAlpha(0.6f, 0.0f, 0.0f, 1.0f);

}  // namespace

// Bands are cut halfway between neighbouring lines, the first starting at 0 and the last reaching
// the top of the frame. Pitches 100, 100, 100, 250 give cuts at 0, 100, 100, 175 and 300, so the
// second band has no height but keeps its place and its tint.
TEST(ToneLatticeView, BuildsOneLineAndOneBandPerSubObject) {
    struct Case {
        const char* what;
        std::vector<double> pitches;
        std::vector<ns::NSRect> lines, bands;
        std::vector<float> tags;
    } cases[] = {
        {"none", {}, {}, {}, {}},
        {"one: a band over the whole height", {120}, {NSMakeRect(0, 120, 400, 0)}, {NSMakeRect(0, 0, 400, 300)}, {0}},
        {"two: bands meet halfway",
         {100, 200},
         {NSMakeRect(0, 100, 400, 0), NSMakeRect(0, 200, 400, 0)},
         {NSMakeRect(0, 0, 400, 150), NSMakeRect(0, 150, 400, 150)},
         {0, 1}},
        {"three equal neighbours: the middle band is empty",
         {100, 100, 100, 250},
         {NSMakeRect(0, 100, 400, 0), NSMakeRect(0, 100, 400, 0), NSMakeRect(0, 100, 400, 0), NSMakeRect(0, 250, 400, 0)},
         {NSMakeRect(0, 0, 400, 100), NSMakeRect(0, 100, 400, 0), NSMakeRect(0, 100, 400, 75), NSMakeRect(0, 175, 400, 125)},
         {0, 1, 0, 1}},
    };
    for (const auto& c : cases) {
        Grid g(c.pitches);
        EXPECT_EQ(boundsOf(g.view->paths()), c.lines) << c.what;
        EXPECT_EQ(boundsOf(g.view->regions()), c.bands) << c.what;
        EXPECT_EQ(widthsOf(g.view->regions()), c.tags) << c.what;
        for (const auto& line : g.view->paths()) {
            EXPECT_EQ(line->lineWidth(), 1.0f) << c.what;
            ASSERT_EQ(line->elementCount(), 2u) << c.what;  // an open two-point path
        }
        // Unlike the lines, bands have to be closed outlines, as they are filled.
        for (const auto& band : g.view->regions())
            EXPECT_EQ(band->elementAtIndex(band->elementCount() - 1).type, ns::NSBezierPathElement::closePath) << c.what;
    }
}

// The tint goes with the position in the full list, not with the count of drawn bands. Leaving out
// the empty second band, which is white, therefore makes two blue ones follow each other.
TEST(ToneLatticeView, DrawsBandsInTheirTintThenLinesOnTopWithoutAntialiasing) {
    Grid g({100, 100, 100, 250});
    const auto context = g.draw();
    // The empty middle band is never drawn; the two blue bands around it meet.
    ASSERT_EQ(context.size(), 3u + 4u);
    const ns::NSColor tints[] = {kBlue, kBlue, kWhite};
    const ns::NSRect bands[] = {NSMakeRect(0, 0, 400, 100), NSMakeRect(0, 100, 400, 75), NSMakeRect(0, 175, 400, 125)};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(context[i].isFill());
        EXPECT_EQ(context[i].color, tints[i]) << i;
        EXPECT_EQ(context[i].bounds(), bands[i]) << i;
    }
    for (std::size_t i = 3; i < context.size(); ++i) {
        EXPECT_TRUE(context[i].isStroke()) << i;
        EXPECT_EQ(context[i].color, kRed);
        EXPECT_EQ(context[i].lineWidth, 1.0f);
    }
    for (const auto& r : context) EXPECT_FALSE(r.antialias);

    g.view->setValueForKey(Value(false), "visible");
    EXPECT_EQ(g.draw().size(), 0u);
    // No sub-objects means no records at all, not even a background.
    Grid empty({});
    EXPECT_EQ(empty.draw().size(), 0u);
}

// The line at y = 100 answers for the box from 100 to 102 over the width of the line. Rects that
// merely touch the box do not meet it, and the list used for culling and the strokes actually
// drawn must agree.
TEST(ToneLatticeView, ALineIsRedrawnOnlyByARectThatMeetsItsTwoPixelBox) {
    Grid g({100});
    struct {
        ns::NSRect rect;
        bool drawn;
    } cases[] = {
        {NSMakeRect(0, 50, 400, 50), false},    // ends at y
        {NSMakeRect(0, 50, 400, 50.5f), true},  // reaches above y
        {NSMakeRect(0, 102, 400, 10), false},   // starts at y + 2
        {NSMakeRect(0, 101.5f, 400, 10), true},
        {NSMakeRect(400, 0, 10, 300), false},   // right of the line's end
        {NSMakeRect(0, 90, 0, 20), false},      // an empty rect meets nothing
    };
    for (const auto& c : cases) {
        EXPECT_EQ(g.view->linePathsInRect(c.rect).size(), c.drawn ? 1u : 0u) << c.rect;
        EXPECT_EQ(only(g.draw(c.rect), ns::PaintKind::stroke).size(), c.drawn ? 1u : 0u) << c.rect;
    }
    // The culled lists share the cached paths.
    EXPECT_EQ(g.view->linePathsInRect(g.view->bounds())[0], g.view->paths()[0]);
    // Only the top row is asked for, and the single band still meets it because it reaches the
    // frame's upper edge at 300.
    EXPECT_EQ(g.view->regionPathsInRect(NSMakeRect(0, 299, 1, 1))[0], g.view->regions()[0]);
}

// Two zooms multiply up: 0.5 × 0.5 brings the lines from 100, 200, 250 down to 25, 50, 62.5, and
// the cuts from 150, 225, 300 to 37.5, 56.25, 75. The line widths of the bands must not be scaled,
// since they hold the tints.
TEST(ToneLatticeView, ZoomScalesInPlaceAndTheTagsSurvive) {
    Grid g({100, 200, 250});
    // Holding the path itself shows that the zoom works on the same object and does not swap in a
    // new one.
    const ns::NSBezierPathRef firstBand = g.view->regions()[0];
    g.view->scaleByXAndY(2.0f, 0.5f);
    g.view->scaleByXAndY(1.0f, 0.5f);
    EXPECT_EQ(g.view->regions()[0], firstBand);  // not rebuilt
    EXPECT_EQ(boundsOf(g.view->paths()),
              (std::vector<ns::NSRect>{NSMakeRect(0, 25, 800, 0), NSMakeRect(0, 50, 800, 0), NSMakeRect(0, 62.5f, 800, 0)}));
    EXPECT_EQ(boundsOf(g.view->regions()), (std::vector<ns::NSRect>{NSMakeRect(0, 0, 800, 37.5f), NSMakeRect(0, 37.5f, 800, 18.75f),
                                                                    NSMakeRect(0, 56.25f, 800, 18.75f)}));
    EXPECT_EQ(widthsOf(g.view->regions()), (std::vector<float>{0, 1, 0}));
    const auto fills = only(g.draw(NSMakeRect(0, 0, 800, 300)), ns::PaintKind::fill);
    ASSERT_EQ(fills.size(), 3u);
    EXPECT_EQ(fills[0].color, kBlue);
    EXPECT_EQ(fills[1].color, kWhite);
    EXPECT_EQ(fills[2].color, kBlue);
    // Three reports, one per line of the first build; a rebuild during the zoom would have added
    // more.
    EXPECT_EQ(g.main.progress.size(), 3u);  // the zooms reported nothing
}

// After the zoom by 3 the lines stood at 300 and 600. The resize rebuilds them from the pitches at
// 100 and 200, over the new width of 250, and the last band is stretched to the new height: 150 to
// 500.
TEST(ToneLatticeView, ResizeRebuildsAtTheNewSizeDroppingTheZoom) {
    Grid g({100, 200});
    g.view->scaleByXAndY(3.0f, 3.0f);
    g.view->setFrameSize(ns::NSMakeSize(250, 500));
    EXPECT_EQ(boundsOf(g.view->paths()), (std::vector<ns::NSRect>{NSMakeRect(0, 100, 250, 0), NSMakeRect(0, 200, 250, 0)}));
    EXPECT_EQ(boundsOf(g.view->regions()), (std::vector<ns::NSRect>{NSMakeRect(0, 0, 250, 150), NSMakeRect(0, 150, 250, 350)}));
    // Before any binding a resize has nothing to show.
    auto loose = makePlugin<ToneLatticeView>("ToneLatticeView");
    ASSERT_TRUE(loose->initWithFrame(NSMakeRect(0, 0, 10, 10)));
    // There is no content controller yet, so the rebuild that follows the resize only clears the
    // paths.
    loose->setFrameSize(ns::NSMakeSize(20, 20));
    EXPECT_TRUE(loose->paths().empty());
}

// Sorting by frequency gives the pitches the order 100, 150, 50, 200. The cuts are then 125, 100
// and 125, which means a band may run downwards when pitch and frequency disagree.
TEST(ToneLatticeView, SortsTheContentByFrequencyAndReportsProgressPerLine) {
    // Frequencies out of the pitches' order: the list order (by frequency) decides.
    Grid g({50, 100, 200, 150}, 400, 300, {300, 100, 400, 200});
    EXPECT_EQ(numbersOf(g.document, "frequency"), (std::vector<double>{100, 200, 300, 400}));
    EXPECT_EQ(boundsOf(g.view->paths())[1], NSMakeRect(0, 150, 400, 0));
    // Bands between neighbours in list order, 100 -> 150 -> 50 -> 200: the second runs downward
    // from 125 to 100 (its bounds are those of its points).
    EXPECT_EQ(boundsOf(g.view->regions()), (std::vector<ns::NSRect>{NSMakeRect(0, 0, 400, 125), NSMakeRect(0, 100, 400, 25),
                                                                    NSMakeRect(0, 100, 400, 25), NSMakeRect(0, 125, 400, 175)}));
    EXPECT_EQ(g.main.progress, (std::vector<float>{0.0f, 25.0f, 50.0f, 75.0f}));
    // This layer reports steps only; unlike the time grid it sets no task text and does not switch
    // the display on or off, so an empty content makes no calls.
    EXPECT_EQ(g.main.names(), (std::vector<std::string>(4, "setProgress")));
    Grid none({});
    EXPECT_TRUE(none.main.calls.empty());
}

// The first half pins the scale derived from the height: (120 - 5) / 115 is exactly 1. The second
// half sets its own scale and minimum and goes from pitch to y and back.
TEST(ToneLatticeView, PitchAndYConvertBothWaysAtTheViewsScale) {
    auto view = makePlugin<ToneLatticeView>("ToneLatticeView");
    ASSERT_TRUE(view->initWithFrame(NSMakeRect(0, 0, 300, 120)));
    const Value scale = view->valueForKey("pixelsPerUnitY");
    EXPECT_EQ(scale.kind(), Value::Kind::Float);
    EXPECT_EQ(scale.floatValue(), 1.0f);
    EXPECT_TRUE(view->valueWasSetForKey("pixelsPerUnitY"));
    // A second initWithFrame works the scale out again from the new height and does not keep the
    // earlier 1.0.
    ASSERT_TRUE(view->initWithFrame(NSMakeRect(0, 0, 300, 400)));
    EXPECT_EQ(view->valueForKey("pixelsPerUnitY").floatValue(), 395.0f / 115.0f);

    view->setValueForKey(Value(16.0), "minYValue");
    view->setValueForKey(Value(3.7), "pixelsPerUnitY");
    // The last pitch lies below the minimum of 16; it gives a negative y of -72.15 and is not
    // clamped.
    for (double pitch : {16.0, 60.25, 69.0, 128.999, -3.5}) {
        const Value y = view->convertPitchToY(Value(pitch));
        EXPECT_EQ(y.kind(), Value::Kind::Float);
        EXPECT_EQ(y.floatValue(), static_cast<float>((pitch - 16.0) * 3.7));
        // y has been narrowed to a float on the way, so the way back is compared with a small
        // tolerance; the way out uses the same double arithmetic and can be compared exactly.
        EXPECT_FLOAT_EQ(view->convertYToPitch(y).floatValue(), static_cast<float>(pitch)) << pitch;
        EXPECT_EQ(view->yForParameterValue(Value(pitch)), y);
        EXPECT_EQ(view->parameterValueForY(y), view->convertYToPitch(y));
    }
    // A sub-object without "pitchF" sits at pitch 0.
    EXPECT_EQ(view->convertPitchToY(Value()).floatValue(), static_cast<float>(-16.0 * 3.7));
}

// These answers need neither a frame nor content, so the plugin is asked right after it is made.
TEST(ToneLatticeView, AnswersTheHostsQuestions) {
    auto view = makePlugin<ToneLatticeView>("ToneLatticeView");
    EXPECT_FALSE(view->allowsPlayback());
    EXPECT_TRUE(view->allowsNewSubObjectsToRepresentAudioFiles());
    EXPECT_FALSE(view->canCreateNewEvents());
    EXPECT_EQ(view->parameterOnY(), "pitchF");
    EXPECT_EQ(view->keyForLocationOnYAxis(), "pitchF");
    EXPECT_EQ(view->minimumYValue(), 16.0);
    EXPECT_EQ(view->maximumYValue(), 129.0);
    EXPECT_FALSE(view->defaultChildViewClassName());
}

// Loads the shared library through a registry of its own. The cast to LatticeLayer succeeds only
// if the module and the test agree on that type at run time, which a comparison of class names
// would not show.
TEST(ToneLatticeView, TheModuleMakesTheLayer) {
    Registry registry;
    Error refusal;
    ASSERT_TRUE(registry.loadModule(bundleDirectory() + "/ContainerViews/ToneLatticeView/ToneLatticeView.so", "ToneLatticeView",
                                    PluginKind::ContainerView, &refusal))
        << refusal.message();
    corvena::Error error;
    auto view = registry.createAs<ContainerView>("ToneLatticeView", &error);
    ASSERT_TRUE(view) << error.message();
    EXPECT_EQ(view->className(), "ToneLatticeView");
    EXPECT_TRUE(std::dynamic_pointer_cast<LatticeLayer>(view));
    EXPECT_EQ(view->parameterOnY(), "pitchF");
}

// Checks the final pixels, where tint, white paper and lines come together. The band colours are
// translucent, so the expected values are mixtures.
TEST(ToneLatticeView, RendersBlueAndWhiteBandsWithRedLinesOnTopThroughCairo) {
    Grid g({100, 200});  // bands 0..150 blue, 150..300 white; lines at y = 100 and 200
    ns::CairoContext picture(ns::CairoSurfaceKind::image, 400, 300, {.whiteBackground = true});
    ASSERT_TRUE(picture.ok()) << picture.error();
    {
        ns::ContextScope scope(picture);
        g.view->drawRect(g.view->bounds());
    }
    ASSERT_TRUE(picture.finish());
    // For instance y = 100 is row 199 of the 300.
    auto at = [&](int x, int y) { return *picture.pixelAt(x, 299 - y); };  // y counted from the bottom
    auto near = [](ns::Pixel a, ns::Pixel b) {
        return std::abs(a.red - b.red) <= 2 && std::abs(a.green - b.green) <= 2 && std::abs(a.blue - b.blue) <= 2;
    };
    // Channel by channel: 0.6 × 255 = 153 of white, plus 0.4 × 25.5 for green and 0.4 × 127.5 for
    // blue, gives 153, 163 and 204.
    const ns::Pixel blueOnWhite{153, 163, 204, 255};  // 0.4 of (0, 0.1, 0.5) over white
    // A white tint over white paper stays white, so the upper band looks like bare background.
    const ns::Pixel white{255, 255, 255, 255};
    // The lines are opaque and drawn without antialiasing, so a pixel on one shows the pure red,
    // 0.6 × 255 = 153, with nothing of the band mixed in.
    const ns::Pixel red{153, 0, 0, 255};
    EXPECT_TRUE(near(at(200, 75), blueOnWhite)) << at(200, 75);   // the lower band's centre
    EXPECT_TRUE(near(at(200, 225), white)) << at(200, 225);       // the upper band's centre
    EXPECT_TRUE(near(at(200, 100), red)) << at(200, 100);         // on the lower line
    EXPECT_TRUE(near(at(200, 200), red)) << at(200, 200);
    EXPECT_TRUE(near(at(200, 103), blueOnWhite)) << at(200, 103);  // just off it
}
