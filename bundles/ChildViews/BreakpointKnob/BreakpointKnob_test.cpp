/*
 * Checks the knob alone and inside a small counting lane. Drawing is tested by recording what the
 * knob paints and comparing rectangle, colour and smoothing. The lane stands in for a real one by
 * answering the same selector name, which shows that the knob needs no particular lane class. Each
 * test builds a fresh knob, so changed colours don't carry over.
 */
#include "BreakpointKnob.h"

#include <gtest/gtest.h>

#include "CorvenaApi/ContainerView.h"
#include "CorvenaApi/Registry.h"
#include "CorvenaTesting/Testing.h"
#include "platform/graphics/Graphics.h"

using namespace corvena;
using namespace corvena::test;
using ns::NSMakePoint;
using ns::NSMakeRect;

namespace {

// A lane that counts the "createPaths" its children ask for.
class CountingLane final : public ContainerView {
public:
    int rebuilds = 0;
    CountingLane() {
        addSelector("createPaths", [this] { ++rebuilds; });
    }
    void adopt(const ChildViewRef& child) { addChildView(child); }
};

std::shared_ptr<BreakpointKnob> knob() {
    auto k = makePlugin<BreakpointKnob>("BreakpointKnob");
    EXPECT_TRUE(k->init());
    k->setFrameSize(ns::NSMakeSize(5, 5));
    return k;
}

const ns::NSColor kSelection = ns::NSColor::colorWithDeviceRedGreenBlueAlpha(0.0f, 0.7f, 1.0f, 1.0f);
const ns::NSColor kInterior = ns::NSColor::colorWithDeviceRedGreenBlueAlpha(1.0f, 0.6f, 0.0f, 1.0f);

}  // namespace

TEST(BreakpointKnob, IsAFixedFiveByFiveSquareMeasuredFromLeftAndBottom) {
    auto k = knob();
    EXPECT_EQ(k->minimumWidth(), 5);
    EXPECT_EQ(k->maximumWidth(), 5);
    EXPECT_EQ(k->minimumHeight(), 5);
    EXPECT_EQ(k->maximumHeight(), 5);
    EXPECT_FALSE(k->allowsHorizontalResize());
    EXPECT_FALSE(k->allowsVerticalResize());
    EXPECT_TRUE(k->canBeDirectlyCreatedByUser());
    EXPECT_EQ(k->positionGuides(), (std::vector<std::string>{"LEFT", "BOTTOM"}));
    // Too wide and too low at once, so this one call tests both the upper and the lower limit.
    k->setFrameSize(ns::NSMakeSize(50, 1));
    EXPECT_EQ(k->size(), ns::NSMakeSize(5, 5));  // the only size it takes
}

TEST(BreakpointKnob, FillsItsBoundsInTheColourOfItsStateAtDrawingTime) {
    auto k = knob();
    EXPECT_EQ(k->valueForKey("selectionColor").colorValue(), (Color{0.0f, 0.7f, 1.0f, 1.0f}));
    EXPECT_EQ(k->valueForKey("interiorColor").colorValue(), (Color{1.0f, 0.6f, 0.0f, 1.0f}));
    k->setCenter(NSMakePoint(40, 10));
    // Each call records into a new context, so index 0 is the fill of that draw alone. The scope
    // makes the context current, which is where draw looks for it.
    auto drawn = [&] {
        ns::RecordingContext context;
        ns::ContextScope scope(context);
        k->draw();
        return context.records();
    };
    auto records = drawn();
    // Stops the test here on a wrong count, before records[0] is read.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].fromFillRect);
    // Half the side is 2.5, so the centre (40, 10) puts the origin at 40 - 2.5 = 37.5 and 10 - 2.5
    // = 7.5.
    EXPECT_EQ(records[0].bounds(), NSMakeRect(37.5f, 7.5f, 5, 5));
    EXPECT_EQ(records[0].color, kInterior);
    EXPECT_FALSE(records[0].antialias);
    EXPECT_EQ(ns::NSBezierPath::defaultLineWidth(), 0.0f);

    k->setSelected(true);
    EXPECT_EQ(drawn()[0].color, kSelection);
    k->setValueForKey(Value(Color{1, 0, 1, 1}), "selectionColor");  // replaced like any value
    EXPECT_EQ(drawn()[0].color, ns::NSColor::colorWithDeviceRedGreenBlueAlpha(1, 0, 1, 1));
}

TEST(BreakpointKnob, EveryValueSetReachesItsLaneButNotBeforeItHasOne) {
    auto k = knob();
    k->setValueForKey(Value(1.0), "level");  // no lane yet: stored, nothing else
    EXPECT_EQ(k->valueForKey("level").doubleValue(), 1.0);

    CountingLane lane;
    lane.adopt(k);
    for (const char* key : {"interiorColor", "selectionColor", "volume"}) {
        // Cleared on each pass, otherwise a mark left by the adoption or the previous key would
        // satisfy the check.
        lane.setNeedsDisplay(false);
        // Compared as a difference, so rebuilds asked for earlier don't count.
        const int before = lane.rebuilds;
        k->setValueForKey(Value(Color{0, 0, 0, 1}), key);
        EXPECT_EQ(lane.rebuilds, before + 1) << key;
        EXPECT_TRUE(lane.needsDisplay()) << key;
    }
}

TEST(BreakpointKnob, LoadsAsAChildView) {
    corvena::Error error;
    // Created by name and held as the base type, so the colour check below shows that init reaches
    // the knob's override.
    auto k = bundles().createAs<ChildView>("BreakpointKnob", &error);
    ASSERT_TRUE(k) << error.message();
    EXPECT_TRUE(k->init());
    EXPECT_EQ(k->valueForKey("interiorColor").colorValue(), (Color{1.0f, 0.6f, 0.0f, 1.0f}));
}
