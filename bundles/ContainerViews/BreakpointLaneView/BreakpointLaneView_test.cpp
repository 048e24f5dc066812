#include "BreakpointLaneView.h"

#include <gtest/gtest.h>

#include <new>

#include "CorvenaApi/ChildView.h"
#include "CorvenaApi/CorvenaObjectController.h"
#include "CorvenaApi/Registry.h"
#include "CorvenaTesting/Testing.h"
#include "platform/graphics/Graphics.h"

using namespace corvena;
using namespace corvena::test;
using ns::NSMakePoint;
using ns::NSMakeRect;

namespace {

struct Point {
    double start, volume;
};

ObjectRef breakpoints(const std::vector<Point>& points) {
    std::vector<ObjectRef> events;
    for (const auto& p : points) events.push_back(makeEvent({{"start", p.start}, {"volume", p.volume}}));
    return makeObject(events);
}

// A lane 200 × 100 at the defaults (100 pixels per second, y = "volume"), its breakpoints made
// by the built BreakpointKnob module: a breakpoint at start s and volume v is centred on
// (100 s, v).
// How the lane gets its breakpoints: bound by the host in one pass (prepareToDisplayObjectWithController
// alone), or made one by one (each new child rebuilding at once).
enum class Binding { onePass, oneByOne };

struct Lane : DrawnLayer<BreakpointLaneView> {
    explicit Lane(const std::vector<Point>& points, float width = 200, Binding binding = Binding::onePass,
                  LayerController::ChildViewMaker maker = bundles().childViewMaker())
        : DrawnLayer(binding == Binding::onePass ? breakpoints(points) : nullptr, NSMakeRect(0, 0, width, 100),
                     {.children = std::move(maker), .createViews = false}) {
        if (binding == Binding::onePass) return;
        document = breakpoints(points);
        controller = document->controller();
        view->setContentController(controller);
        const ObjectList events = *document->subObjects();
        for (const auto& e : events) view->createChildViewForCorvenaObjectController(e->controller());
    }
    std::vector<std::pair<ns::NSPoint, ns::NSPoint>> segments() const {
        std::vector<std::pair<ns::NSPoint, ns::NSPoint>> out;
        for (const auto& path : view->paths()) {
            EXPECT_EQ(path->elementCount(), 2u);
            out.emplace_back(path->elementAtIndex(0).point, path->elementAtIndex(1).point);
        }
        return out;
    }
};

using Segments = std::vector<std::pair<ns::NSPoint, ns::NSPoint>>;

}  // namespace

TEST(BreakpointLaneView, JoinsTheCentresLeftToRightFromEdgeToEdge) {
    struct Case {
        const char* what;
        std::vector<Point> points;
        Segments segments;
    } cases[] = {
        {"no breakpoints: no line", {}, {}},
        {"one at (40, 10): flat across the lane",
         {{0.4, 10}},
         {{NSMakePoint(0, 10), NSMakePoint(40, 10)}, {NSMakePoint(40, 10), NSMakePoint(200, 10)}}},
        {"held out of order: joined left to right",
         {{1.5, 30}, {0.5, 10}, {1.0, 20}},
         {{NSMakePoint(0, 10), NSMakePoint(50, 10)},
          {NSMakePoint(50, 10), NSMakePoint(100, 20)},
          {NSMakePoint(100, 20), NSMakePoint(150, 30)},
          {NSMakePoint(150, 30), NSMakePoint(200, 30)}}},
        {"a centre right of the width: the trailing segment runs leftwards",
         {{1.0, 5}, {3.0, 50}},
         {{NSMakePoint(0, 5), NSMakePoint(100, 5)},
          {NSMakePoint(100, 5), NSMakePoint(300, 50)},
          {NSMakePoint(300, 50), NSMakePoint(200, 50)}}},
    };
    for (const auto& c : cases) {
        Lane lane(c.points);
        EXPECT_EQ(lane.view->childViews().size(), c.points.size()) << c.what;
        EXPECT_EQ(lane.segments(), c.segments) << c.what;
        for (std::size_t i = 1; i < lane.view->childViews().size(); ++i)
            EXPECT_LE(lane.view->childViews()[i - 1]->center().x, lane.view->childViews()[i]->center().x) << c.what;
    }
}

TEST(BreakpointLaneView, EqualXKeepTheirOrder) {
    Lane lane({{0.5, 10}, {0.5, 40}, {0.5, 20}});
    std::vector<float> ys;
    for (const auto& child : lane.view->childViews()) ys.push_back(child->center().y);
    EXPECT_EQ(ys, (std::vector<float>{10, 40, 20}));
}

TEST(BreakpointLaneView, RebuildsAfterEveryChangeOfTheBreakpoints) {
    Lane lane({{0.5, 10}, {1.0, 20}});
    // Widening moves the end of the trailing segment.
    lane.view->setFrameSize(ns::NSMakeSize(400, 100));
    EXPECT_EQ(lane.segments().back(), std::make_pair(NSMakePoint(100, 20), NSMakePoint(400, 20)));

    // A zoom scales the centres, rebuilds and asks for a redraw.
    lane.view->setNeedsDisplay(false);
    lane.view->scaleByXAndY(2, 1);
    EXPECT_EQ(lane.segments()[1], std::make_pair(NSMakePoint(100, 10), NSMakePoint(200, 20)));
    // The line runs on to the right edge of the frame as zoomed, not to the unzoomed width.
    EXPECT_EQ(lane.segments().back(), std::make_pair(NSMakePoint(200, 20), NSMakePoint(800, 20)));
    EXPECT_TRUE(lane.view->needsDisplay());

    // A new breakpoint is joined in and asks for a redraw.
    lane.view->setNeedsDisplay(false);
    auto added = makeEvent({{"start", 0.25}, {"volume", 5.0}});
    lane.document->addSubObject(added);
    ASSERT_TRUE(lane.view->createChildViewForCorvenaObjectController(added->controller()));
    EXPECT_EQ(lane.segments().front(), std::make_pair(NSMakePoint(0, 5), NSMakePoint(50, 5)));
    EXPECT_TRUE(lane.view->needsDisplay());
    EXPECT_EQ(lane.view->paths().size(), 4u);

    // Deleting the selected one rebuilds without it.
    lane.view->childViews().front()->setSelected(true);
    lane.view->deleteBackward(nullptr);
    EXPECT_EQ(lane.view->paths().size(), 3u);
    EXPECT_EQ(lane.segments().front(), std::make_pair(NSMakePoint(0, 10), NSMakePoint(100, 10)));

    // A breakpoint's own value change reaches the lane by name: move one, then set a colour.
    const auto& knob = lane.view->childViews().back();
    knob->setCenter(NSMakePoint(150, 60));
    lane.view->setNeedsDisplay(false);
    knob->setValueForKey(Value(Color{1, 0, 0, 1}), "interiorColor");
    EXPECT_EQ(lane.segments().back(), std::make_pair(NSMakePoint(150, 60), NSMakePoint(800, 60)));
    EXPECT_TRUE(lane.view->needsDisplay());
}

TEST(BreakpointLaneView, BoundInOnePassOrOneByOneGivesTheSameSegments) {
    std::vector<Point> many;
    for (int i = 0; i < 300; ++i) many.push_back({((i * 37) % 101) * 0.02, (i * 13) % 90 * 1.0});
    const std::vector<std::vector<Point>> cases = {
        {},
        {{0.4, 10}},
        {{1.5, 30}, {0.5, 10}, {1.0, 20}, {0.5, 40}},  // out of order, and a tie at x = 50
        many,                                          // ties and disorder at every scale
    };
    for (const auto& points : cases) {
        Lane bulk(points, 200, Binding::onePass), single(points, 200, Binding::oneByOne);
        EXPECT_EQ(bulk.view->paths().size(), points.empty() ? 0 : points.size() + 1);
        EXPECT_EQ(bulk.segments(), single.segments()) << points.size() << " breakpoints";
        ASSERT_EQ(bulk.view->childViews().size(), single.view->childViews().size());
        for (std::size_t i = 0; i < bulk.view->childViews().size(); ++i)
            EXPECT_EQ(bulk.view->childViews()[i]->corvenaObject()->doubleForKey("start"),
                      single.view->childViews()[i]->corvenaObject()->doubleForKey("start"));
        EXPECT_EQ(bulk.view->needsDisplay(), single.view->needsDisplay());
        // After the bind, a value set on a breakpoint rebuilds at once, as before.
        if (points.empty()) continue;
        for (Lane* lane : {&bulk, &single}) {
            const auto& knob = lane->view->childViews().front();
            knob->setCenter(NSMakePoint(knob->center().x, 99));
            knob->setValueForKey(Value(Color{1, 0, 0, 1}), "interiorColor");
        }
        EXPECT_EQ(bulk.segments().front(), std::make_pair(NSMakePoint(0, 99), bulk.view->childViews().front()->center()));
        EXPECT_EQ(bulk.segments(), single.segments());
    }
}

TEST(BreakpointLaneView, ABindCutShortLeavesTheSegmentsOfTheBreakpointsMade) {
    // The host fails to make the fourth breakpoint: the three made are joined, as they would be
    // one by one, and the failure reaches the caller.
    const std::vector<Point> points{{1.5, 30}, {0.5, 10}, {1.0, 20}, {0.2, 70}, {1.8, 5}};
    int calls = 0;
    auto maker = [&calls, real = bundles().childViewMaker()](std::string_view name) {
        if (calls++ == 3) throw std::bad_alloc();
        return real(name);
    };
    Lane cut({}, 200, Binding::onePass, maker);  // bound to no breakpoints yet
    std::vector<ObjectRef> events;
    for (const auto& p : points) events.push_back(makeEvent({{"start", p.start}, {"volume", p.volume}}));
    cut.document = makeObject(events);
    EXPECT_THROW(cut.view->prepareToDisplayObjectWithController(cut.document->controller()), std::bad_alloc);
    EXPECT_FALSE(cut.view->isBindingChildViews());
    const Lane three({points.begin(), points.begin() + 3}, 200, Binding::oneByOne);
    EXPECT_EQ(cut.view->childViews().size(), 3u);
    EXPECT_EQ(cut.segments(), three.segments());
}

TEST(BreakpointLaneView, CullsSegmentsByTheirBoundsGrownByOne) {
    Lane lane({{0.4, 10}});
    EXPECT_EQ(BreakpointLaneView::slightlyBiggerRect(NSMakeRect(1, 2, 3, 4)), NSMakeRect(0, 1, 5, 6));
    // The horizontal line at y = 10: half a unit above the rectangle's top it is drawn, one
    // unit above it only touches.
    EXPECT_EQ(lane.view->pathsInRect(NSMakeRect(0, 0, 30, 9.5f)).size(), 1u);
    EXPECT_TRUE(lane.view->pathsInRect(NSMakeRect(0, 0, 30, 9)).empty());
    EXPECT_EQ(lane.view->pathsInRect(NSMakeRect(60, 10.5f, 10, 10)), (PathList{lane.view->paths()[1]}));
}

TEST(BreakpointLaneView, DrawsTheThinnestBlackLineThenTheBreakpointsOnTop) {
    Lane lane({{0.4, 10}, {1.0, 50}});
    const auto records = lane.draw();
    ASSERT_EQ(records.size(), 5u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(records[i].isStroke());
        EXPECT_EQ(records[i].color, ns::NSColor::blackColor());
        EXPECT_EQ(records[i].lineWidth, 0.0f);
        EXPECT_TRUE(records[i].antialias);
    }
    EXPECT_TRUE(records[3].fromFillRect);
    EXPECT_EQ(records[3].bounds(), NSMakeRect(37.5f, 7.5f, 5, 5));
    EXPECT_FALSE(records[3].antialias);
    // The knobs leave anti-aliasing off; the lane's next drawing turns it on again.
    EXPECT_TRUE(lane.draw()[0].antialias);

    lane.view->setValueForKey(Value(false), viewkeys::visible);
    EXPECT_TRUE(lane.draw().empty());
}

TEST(BreakpointLaneView, AnswersItsHooksAndIgnoresDuplicateAndFold) {
    Lane lane({{0.4, 10}, {1.0, 50}});
    EXPECT_EQ(lane.view->defaultChildViewClassName(), "BreakpointKnob");
    EXPECT_EQ(lane.view->types(), std::vector<std::string>{"CorvenaObject"});
    EXPECT_EQ(lane.view->defaultObjectClassName(), "CorvenaObject");
    EXPECT_FALSE(lane.view->allowsVerticalResize());
    EXPECT_FALSE(lane.view->allowsHorizontalResize());
    EXPECT_FALSE(lane.view->allowsPlayback());
    EXPECT_TRUE(lane.view->respondsToSelector("createPaths"));

    lane.view->childViews()[0]->setSelected(true);
    const auto before = lane.segments();
    lane.view->duplicateSelection();
    lane.view->foldSelection();
    lane.view->updatePathForItem(lane.view->childViews()[0]);
    EXPECT_EQ(lane.view->childViews().size(), 2u);
    EXPECT_EQ(lane.document->subObjects()->size(), 2u);
    EXPECT_EQ(lane.segments(), before);
}

TEST(BreakpointLaneView, RendersTheLineAndItsBreakpointsThroughCairo) {
    Lane lane({{0.5, 20}, {1.5, 80}});
    ns::CairoContext picture(ns::CairoSurfaceKind::image, 200, 100, {.whiteBackground = true});
    {
        ns::ContextScope scope(picture);
        lane.view->drawRect(lane.view->bounds());
    }
    ASSERT_TRUE(picture.finish());
    auto at = [&](int x, int y) { return *picture.pixelAt(x, 99 - y); };
    const ns::Pixel orange{255, 153, 0, 255}, white{255, 255, 255, 255};
    EXPECT_EQ(at(50, 20), orange);    // the first breakpoint's centre
    EXPECT_EQ(at(150, 80), orange);   // the second
    EXPECT_LT(std::min(at(20, 20).red, at(20, 19).red), 200);  // the leading segment at y = 20
    EXPECT_LT(std::min(at(100, 50).red, at(100, 49).red), 200);  // halfway along the slope
    EXPECT_EQ(at(100, 90), white);
}

TEST(BreakpointLaneView, LoadsAsAContainerViewNamingItsChildClass) {
    corvena::Error error;
    auto view = bundles().createAs<ContainerView>("BreakpointLaneView", &error);
    ASSERT_TRUE(view) << error.message();
    EXPECT_EQ(view->defaultChildViewClassName(), "BreakpointKnob");
}
