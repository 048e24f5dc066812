// The parts layers share: culling boxes kept beside cached paths, the colour bridge, and the
// content controller taking the colour panel's action.

#include <gtest/gtest.h>

#include "CorvenaApi/ColorBridge.h"
#include "CorvenaApi/CorvenaObjectController.h"
#include "CorvenaApi/PathCache.h"

using namespace corvena;
using ns::NSMakeRect;

namespace {

// Checks the parts that layers share against answers worked out by hand: a cache that keeps a box
// beside each path for rectangle queries, conversions between colours, texts and NSColor, and the
// colour panel's way to a controller. The path tests build lines with segment and put them in
// caches whose boxes are the plain bounds or those bounds shaped by grownByOne. Both query methods
// must give the same paths in the order they were appended. The panel is one shared object, so the
// test that sets its target also clears it.
ns::NSBezierPathRef segment(float x0, float y0, float x1, float y1) {
    auto path = ns::NSBezierPath::bezierPath();
    path->moveToPoint(ns::NSMakePoint(x0, y0));
    path->lineToPoint(ns::NSMakePoint(x1, y1));
    return path;
}

// Moves the origin out by 1 and adds 2 to each side, so (0, 10, 100, 0) becomes (-1, 9, 102, 2). A
// horizontal or vertical line thereby gets an area, without which no query would meet it.
ns::NSRect grownByOne(ns::NSRect r) { return NSMakeRect(r.origin.x - 1, r.origin.y - 1, r.size.width + 2, r.size.height + 2); }

TEST(PathCache, CullsByTheShapedBoxesInCacheOrder) {
    PathCache plain, grown(&grownByOne);
    for (auto* cache : {&plain, &grown}) {
        cache->append(segment(0, 10, 100, 10));   // horizontal: no area of its own
        cache->append(segment(0, 0, 50, 50));
        cache->append(nullptr);                   // ignored
    }
    ASSERT_EQ(plain.size(), 2u);
    const auto above = NSMakeRect(0, 10.5f, 100, 5);  // starts 0.5 above the horizontal one
    EXPECT_EQ(plain.pathsInRect(above), (PathList{plain.paths()[1]}));  // a box without area meets nothing
    // The line's grown box spans y 9 to 11 and so reaches 0.5 into the query, while the diagonal's
    // spans -1 to 51.
    EXPECT_EQ(grown.pathsInRect(above), (PathList{grown.paths()[0], grown.paths()[1]}));
    EXPECT_TRUE(grown.pathsInRect(NSMakeRect(0, 11, 100, 5)).size() == 1);  // exactly 1 above: only touches
    EXPECT_TRUE(plain.pathsInRect(NSMakeRect(0, 0, 0, 10)).empty());        // an empty rect meets nothing
    EXPECT_EQ(grown.boxAtIndex(0), NSMakeRect(-1, 9, 102, 2));
}

TEST(PathCache, ForEachPathInRectVisitsWhatPathsInRectLists) {
    PathCache cache(&grownByOne);
    for (int i = 0; i < 20; ++i) cache.append(segment(static_cast<float>(i * 10), 0, static_cast<float>(i * 10), 50));
    for (const auto rect : {NSMakeRect(0, 0, 200, 50), NSMakeRect(35, 10, 30, 1), NSMakeRect(9, 0, 2, 1),
                            NSMakeRect(500, 0, 10, 10), NSMakeRect(50, 0, 0, 10)}) {
        PathList visited;
        // The visitor gets a bare reference, so the loop finds the shared pointer with the same
        // address. Comparing the two lists then checks order and repeats as well as membership.
        cache.forEachPathInRect(rect, [&](const ns::NSBezierPath& path) {
            for (const auto& p : cache.paths())
                if (p.get() == &path) visited.push_back(p);
        });
        EXPECT_EQ(visited, cache.pathsInRect(rect)) << rect;
    }
    // The query spans x 35 to 65. The box of the line at 30 ends at 31 and that of the line at 70
    // begins at 69, so both stay out.
    EXPECT_EQ(cache.pathsInRect(NSMakeRect(35, 10, 30, 1)).size(), 3u);  // the lines at 40, 50, 60
}

TEST(PathCache, TransformAllMovesPathsAndBoxesAndKeepsWidths) {
    PathCache cache;
    auto path = segment(10, 0, 20, 10);
    path->setLineWidth(1.0f);
    cache.append(path);
    ns::NSAffineTransform t;
    t.scaleXByYBy(2, 1);
    cache.transformAll(t);
    // The cache holds this very path, not a copy, so the transform shows through the test's own
    // pointer: x 10 to 20 becomes 20 to 40.
    EXPECT_EQ(path->bounds(), NSMakeRect(20, 0, 20, 10));
    EXPECT_EQ(cache.boxAtIndex(0), NSMakeRect(20, 0, 20, 10));
    EXPECT_EQ(path->lineWidth(), 1.0f);
    // This is where the path lay before scaling; a box left behind would still be found here.
    EXPECT_TRUE(cache.pathsInRect(NSMakeRect(10, 0, 9, 10)).empty());
    cache.clear();
    EXPECT_TRUE(cache.empty());
}

TEST(PathCache, RebuildsWithAPathMoreEachTimeReuseTheStorage) {
    // A lane gaining one breakpoint at a time rebuilds with one path more each time: the arrays
    // move only now and then, not at every rebuild.
    PathCache cache(&grownByOne);
    int moves = 0;
    const ns::NSBezierPathRef* storage = nullptr;
    for (std::size_t n = 1; n <= 2000; ++n) {
        cache.clear(n);
        for (std::size_t i = 0; i < n; ++i) cache.append(segment(static_cast<float>(i), 0, static_cast<float>(i + 1), 1));
        if (cache.paths().data() != storage) ++moves;
        storage = cache.paths().data();
    }
    // Growth by doubling would need 12 moves to hold 2000 paths, so the limit leaves room for a
    // smaller growth factor but not for a move at each rebuild.
    EXPECT_LE(moves, 25);
    // Emptied, it keeps its room, and its boxes follow the paths it holds now.
    cache.clear();
    EXPECT_TRUE(cache.empty());
    EXPECT_GE(cache.paths().capacity(), 2000u);
    cache.append(segment(0, 5, 10, 5));
    EXPECT_EQ(cache.pathsInRect(NSMakeRect(0, 0, 10, 4.5f)).size(), 1u);
    EXPECT_EQ(cache.boxAtIndex(0), NSMakeRect(-1, 4, 12, 2));
}

struct ColorText {
    const char* text;
    std::optional<Color> color;
};

TEST(ColorBridge, ReadsBothTextFormsAndRefusesTheRest) {
    // A missing alpha reads as 1, and hex pairs are divided by 255. A component above 1, a wrong
    // number of components, a colour name or a short hex form gives no colour.
    const ColorText cases[] = {
        {"0.4,0.45,0.6,1", Color{0.4f, 0.45f, 0.6f, 1}},
        {"1,0,0", Color{1, 0, 0, 1}},
        {"#FF000080", Color{1, 0, 0, 128 / 255.0f}},
        {"#00ff00", Color{0, 1, 0, 1}},
        {"1.5,0,0,1", std::nullopt},
        {"1,0", std::nullopt},
        {"1,0,0,1,1", std::nullopt},
        {"red", std::nullopt},
        {"#F00", std::nullopt},
        {"#GG000000", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(colorFromText(c.text), c.color) << c.text;
    // Half of 255 is 127.5, which must be rounded up to 128, written 80.
    EXPECT_EQ(textOfColor(Color{1, 0, 0, 0.5f}), "#FF000080");
    EXPECT_EQ(colorFromValue(Value(Color{0, 0, 1, 1})), (Color{0, 0, 1, 1}));
    EXPECT_EQ(colorFromValue(Value(1.0)), std::nullopt);
    EXPECT_EQ(colorFromValue(Value()), std::nullopt);
    const Color c{0.25f, 0.5f, 0.75f, 1};
    EXPECT_EQ(colorFromNSColor(nsColorFromColor(c)), c);
}

TEST(ColorBridge, ContentControllerTakesTheColourPanelsChangeColor) {
    auto object = CorvenaObject::make();
    const ControllerRef controller = object->controller();
    ns::NSColorPanel& panel = ns::NSColorPanel::sharedColorPanel();
    panel.setTarget(controller);
    panel.setAction("changeColor:");
    EXPECT_TRUE(panel.chooseColor(ns::NSColor::colorWithDeviceRedGreenBlueAlpha(0.2f, 0.4f, 0.6f, 0.8f)));
    EXPECT_EQ(controller->valueForKey("color").colorValue(), (Color{0.2f, 0.4f, 0.6f, 0.8f}));
    panel.setAction("orderFront:");
    // The controller does not take this action, so the panel must report that the choice reached
    // nobody.
    EXPECT_FALSE(panel.chooseColor(ns::NSColor::blackColor()));
    // The panel outlives the test, so a target left here would receive colours chosen later.
    panel.setTarget(nullptr);
}

}  // namespace
