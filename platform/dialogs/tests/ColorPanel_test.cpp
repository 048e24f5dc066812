/*
 * Exercises the shared colour panel and mouse events. A chosen colour is stored in the panel, then
 * offered to the target under the current action name, and the target's answer comes back as the
 * result of chooseColor. The panel is one object for the whole process, so its action and front
 * count carry over from test to test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/dialogs/ColorPanel.h"
#include "platform/dialogs/Event.h"

namespace {

struct Target final : ns::NSColorPanelTarget {
    std::vector<ns::NSColor> received;
    bool performColorPanelAction(std::string_view action, const ns::NSColorPanel& sender) override {
        if (action != "changeColor:") return false;
        received.push_back(sender.color());
        return true;
    }
};

TEST(ColorPanel, SendsItsActionToItsTargetWithThePickedColour) {
    ns::NSColorPanel& panel = ns::NSColorPanel::sharedColorPanel();
    EXPECT_EQ(&panel, &ns::NSColorPanel::sharedColorPanel());
    auto target = std::make_shared<Target>();
    panel.setTarget(target);
    panel.setAction("changeColor:");
    const auto red = ns::NSColor::colorWithDeviceRedGreenBlueAlpha(1, 0, 0, 0.5f);
    EXPECT_TRUE(panel.chooseColor(red));
    EXPECT_EQ(panel.color(), red);
    ASSERT_EQ(target->received.size(), 1u);
    EXPECT_EQ(target->received[0], red);

    panel.setAction("takeColorFrom:");  // an action the target lacks
    EXPECT_FALSE(panel.chooseColor(ns::NSColor::blueColor()));
    // With a known action set again, the false at the end can come only from the missing target.
    panel.setAction("changeColor:");
    target.reset();  // held weakly: a target that is gone receives nothing
    EXPECT_EQ(panel.target(), nullptr);
    EXPECT_FALSE(panel.chooseColor(ns::NSColor::blueColor()));
}

TEST(ColorPanel, OrdersFrontAndOut) {
    ns::NSColorPanel& panel = ns::NSColorPanel::sharedColorPanel();
    // Compared with a starting value, since the shared panel may already have been shown by
    // another test.
    const int before = panel.orderFrontCount();
    panel.makeKeyAndOrderFront(nullptr);
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.orderFrontCount(), before + 1);
    panel.orderOut(nullptr);
    EXPECT_FALSE(panel.isVisible());
}

TEST(MouseEvent, KeepsLocationAndCountAtLeastOne) {
    const auto e = ns::NSEvent::mouseEventWithLocationClickCount(ns::NSMakePoint(3, 4), 2);
    EXPECT_EQ(e.locationInWindow(), ns::NSMakePoint(3, 4));
    EXPECT_EQ(e.clickCount(), 2);
    // A click count of 0 is raised to 1.
    EXPECT_EQ(ns::NSEvent::mouseEventWithLocationClickCount(ns::NSZeroPoint, 0).clickCount(), 1);
}

}  // namespace
