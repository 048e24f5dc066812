/*
 * Checks the time grid from the sorted events to the drawn records. Grid binds a layer to events
 * with the given starts, and its constructor has already built the lattice, so tests read paths()
 * for the lines and regions() for the bands straight away. Later calls to scaleByXAndY change
 * those cached paths, while createViewsForCorvenaObjectController replaces them.
 */
#include "OnsetLatticeView.h"

#include <gtest/gtest.h>

#include "CorvenaApi/CorvenaObjectController.h"
#include "CorvenaApi/Registry.h"
#include "CorvenaTesting/Testing.h"
#include "platform/graphics/Graphics.h"

using namespace corvena;
using namespace corvena::test;
using ns::NSMakeRect;

namespace {

// A layer 400 × 300 at 100 pixels per second (the default), so a start of 1.0 lies at x = 100.
ObjectRef eventsStartingAt(const std::vector<double>& starts) {
    // The duration of 0.25 has no influence on the expected grid; lines and bands follow from the
    // starts alone.
    std::vector<ObjectRef> events;
    for (double s : starts) events.push_back(makeEvent({{"start", s}, {"duration", 0.25}}));
    return makeObject(events);
}

struct Grid : DrawnLayer<OnsetLatticeView> {
    explicit Grid(const std::vector<double>& starts) : DrawnLayer(eventsStartingAt(starts), NSMakeRect(0, 0, 400, 300)) {}
};


// Even bands are blue, odd ones white; both are translucent, while the red of the lines is opaque.
const ns::NSColor kBlue = ns::NSColor::colorWithDeviceRedGreenBlueAlpha(0.0f, 0.1f, 0.5f, 0.4f);
const ns::NSColor kWhite = ns::NSColor::colorWithDeviceRedGreenBlueAlpha(1.0f, 1.0f, 1.0f, 0.3f);
const ns::NSColor kRed = ns::NSColor::colorWithDeviceRedGreenBlueAlpha(0.6f, 0.0f, 0.0f, 1.0f);

}  // namespace

// A band runs from the midpoint before its line to the midpoint after it, the first from x = 0 and
// the last up to its own line. Starts 1, 1, 1, 3 put lines at 100, 100, 100, 300 and cut the bands
// at 0, 100, 100, 200 and 300, so the second has no width but still exists.
TEST(OnsetLatticeView, BuildsOneLineAndOneBandPerSubObjectEndingAtTheLastLine) {
    struct Case {
        const char* what;
        std::vector<double> starts;
        std::vector<ns::NSRect> lines, bands;
    } cases[] = {
        {"none", {}, {}, {}},
        {"one at x = 100", {1.0}, {NSMakeRect(100, 0, 0, 300)}, {NSMakeRect(0, 0, 100, 300)}},
        {"two: nothing right of the last line",
         {1.0, 2.0},
         {NSMakeRect(100, 0, 0, 300), NSMakeRect(200, 0, 0, 300)},
         {NSMakeRect(0, 0, 150, 300), NSMakeRect(150, 0, 50, 300)}},
        {"three equal starts: the middle band is empty",
         {1.0, 1.0, 1.0, 3.0},
         {NSMakeRect(100, 0, 0, 300), NSMakeRect(100, 0, 0, 300), NSMakeRect(100, 0, 0, 300), NSMakeRect(300, 0, 0, 300)},
         {NSMakeRect(0, 0, 100, 300), NSMakeRect(100, 0, 0, 300), NSMakeRect(100, 0, 100, 300), NSMakeRect(200, 0, 100, 300)}},
        {"the last two share a start: the last band is empty",
         {1.0, 2.0, 2.0},
         {NSMakeRect(100, 0, 0, 300), NSMakeRect(200, 0, 0, 300), NSMakeRect(200, 0, 0, 300)},
         {NSMakeRect(0, 0, 150, 300), NSMakeRect(150, 0, 50, 300), NSMakeRect(200, 0, 0, 300)}},
    };
    for (const auto& c : cases) {
        Grid g(c.starts);
        EXPECT_EQ(boundsOf(g.view->paths()), c.lines) << c.what;
        EXPECT_EQ(boundsOf(g.view->regions()), c.bands) << c.what;
        // A band's line width is not used for stroking: it stores the tint, 0 or 1, by the band's
        // position in the list.
        for (std::size_t i = 0; i < g.view->regions().size(); ++i)
            EXPECT_EQ(g.view->regions()[i]->lineWidth(), static_cast<float>(i % 2)) << c.what;
    }
}

// Two events share x = 200, which leaves the third band empty. It is skipped when drawing, but
// both lines at 200 are still stroked, so five records remain.
TEST(OnsetLatticeView, DrawsOnlyBandsWithAreaInTheirTintThenTheLines) {
    Grid g({1.0, 2.0, 2.0});
    const auto records = g.draw();
    ASSERT_EQ(records.size(), 2u + 3u);  // the empty last band is never drawn
    EXPECT_EQ(records[0].color, kBlue);
    EXPECT_EQ(records[0].bounds(), NSMakeRect(0, 0, 150, 300));
    EXPECT_EQ(records[1].color, kWhite);
    EXPECT_EQ(records[1].bounds(), NSMakeRect(150, 0, 50, 300));
    for (std::size_t i = 2; i < records.size(); ++i) {
        EXPECT_TRUE(records[i].isStroke());
        EXPECT_EQ(records[i].color, kRed);
        EXPECT_FALSE(records[i].antialias);
    }
    // Right of the last line nothing is tinted.
    EXPECT_TRUE(g.draw(NSMakeRect(202, 0, 198, 300)).empty());
    g.view->setValueForKey(Value(false), "visible");
    EXPECT_TRUE(g.draw().empty());
}

// The line at x = 100 answers for the box from 100 to 102. Touching an edge does not count as
// meeting it.
TEST(OnsetLatticeView, ALineIsRedrawnOnlyByARectThatMeetsItsTwoPixelBox) {
    Grid g({1.0});
    struct {
        ns::NSRect rect;
        bool drawn;
    } cases[] = {
        {NSMakeRect(50, 0, 50, 300), false},  // ends at x
        {NSMakeRect(50, 0, 50.5f, 300), true},
        {NSMakeRect(102, 0, 10, 300), false},  // starts at x + 2
        {NSMakeRect(101.5f, 0, 10, 300), true},
        {NSMakeRect(0, 300, 400, 10), false},  // above the line's top
    };
    for (const auto& c : cases) EXPECT_EQ(g.view->linePathsInRect(c.rect).size(), c.drawn ? 1u : 0u) << c.rect;
}

// Halving x moves the lines from 100, 200, 300 to 50, 100, 150 and the cuts between bands from 150
// and 250 to 75 and 125; doubling y makes everything 600 high.
TEST(OnsetLatticeView, ZoomScalesInPlaceAndAResizeKeepsTheCaches) {
    Grid g({1.0, 2.0, 3.0});
    g.view->scaleByXAndY(0.5f, 2.0f);
    EXPECT_EQ(boundsOf(g.view->paths())[1], NSMakeRect(100, 0, 0, 600));
    EXPECT_EQ(boundsOf(g.view->regions())[1], NSMakeRect(75, 0, 50, 600));
    // Culling follows the zoom: the line now at x = 100 (was 200), the bands at their new places.
    EXPECT_EQ(g.view->linePathsInRect(NSMakeRect(101.5f, 0, 0.5f, 600)).size(), 1u);
    EXPECT_EQ(g.view->linePathsInRect(NSMakeRect(102, 0, 10, 600)).size(), 0u);
    EXPECT_EQ(g.view->linePathsInRect(NSMakeRect(199, 0, 2, 600)).size(), 0u);
    EXPECT_EQ(g.view->regionPathsInRect(NSMakeRect(100, 599, 1, 1)).size(), 1u);
    EXPECT_EQ(g.view->regionPathsInRect(NSMakeRect(100, 600, 1, 1)).size(), 0u);
    const auto fills = g.draw(NSMakeRect(0, 0, 400, 600));
    ASSERT_GE(fills.size(), 3u);
    EXPECT_EQ(fills[0].color, kBlue);
    EXPECT_EQ(fills[1].color, kWhite);
    EXPECT_EQ(fills[2].color, kBlue);
    const auto before = boundsOf(g.view->paths());
    // The new frame is only 100 high, yet the lines keep their 600 until the rebuild below reads
    // the frame again.
    g.view->setFrameSize(ns::NSMakeSize(800, 100));
    EXPECT_EQ(boundsOf(g.view->paths()), before);  // the lines keep their old length
    EXPECT_EQ(g.view->bounds(), NSMakeRect(0, 0, 800, 100));
    g.view->createViewsForCorvenaObjectController(g.document->controller());
    EXPECT_EQ(boundsOf(g.view->paths())[1], NSMakeRect(200, 0, 0, 100));  // a rebuild drops the zoom
}

// The sort changes the document itself, which is why its starts are read back in order. Progress
// is reported per line as 100 × index / count, so four events give 0, 25, 50 and 75 and the value
// 100 is never sent.
TEST(OnsetLatticeView, SortsChronologicallyAndReportsProgressUnderItsName) {
    Grid g({3.0, 1.0, 2.0, 0.5});
    EXPECT_EQ(numbersOf(g.document, "start"), (std::vector<double>{0.5, 1.0, 2.0, 3.0}));
    ASSERT_EQ(g.main.names(), (std::vector<std::string>{"setProgressTask", "displayProgress", "setProgress", "setProgress",
                                                        "setProgress", "setProgress", "displayProgress"}));
    EXPECT_EQ(g.main.calls[0].text, "OnsetLatticeView: processing objects...");
    EXPECT_EQ(g.main.calls[1].text, "YES");
    EXPECT_EQ(g.main.calls.back().text, "NO");
    EXPECT_EQ(g.main.progress, (std::vector<float>{0.0f, 25.0f, 50.0f, 75.0f}));

    // With no events the display is still switched on and off, but there is no step to report.
    Grid none({});
    EXPECT_EQ(none.main.names(), (std::vector<std::string>{"setProgressTask", "displayProgress", "displayProgress"}));
}

// Uses a registry of its own and loads the module from its path. The view is declared after the
// registry and is therefore destroyed before it.
TEST(OnsetLatticeView, AnswersTheHostsQuestionsAndLoadsAsAModule) {
    Registry registry;
    Error error;
    ASSERT_TRUE(registry.loadModule(bundleDirectory() + "/ContainerViews/OnsetLatticeView/OnsetLatticeView.so", "OnsetLatticeView",
                                    PluginKind::ContainerView, &error))
        << error.message();
    auto view = registry.createAs<ContainerView>("OnsetLatticeView");
    ASSERT_TRUE(view);
    EXPECT_FALSE(view->allowsPlayback());
    EXPECT_FALSE(view->canCreateNewEvents());
    // The rest are the base's answers.
    EXPECT_FALSE(view->allowsNewSubObjectsToRepresentAudioFiles());
    EXPECT_EQ(view->parameterOnY(), "volume");
    EXPECT_EQ(view->minimumYValue(), -90.0);
    // After init the vertical scale must still count as unset, unlike in ToneLatticeView, which
    // writes one from its frame.
    ASSERT_TRUE(view->init());
    EXPECT_FALSE(view->valueWasSetForKey("pixelsPerUnitY"));  // it sets no view setting
}
