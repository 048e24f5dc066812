// The view bases: the key store and conversions, children made by class name and placed from
// their objects, the editing operations, zoom, and the late-bound call from a child (in a
// module of its own) to an operation that only its layer's class defines.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "CorvenaApi/ChildView.h"
#include "CorvenaApi/ContainerView.h"
#include "CorvenaApi/CorvenaObjectController.h"
#include "CorvenaApi/Registry.h"
#include "CorvenaTesting/Testing.h"
#include "platform/graphics/Graphics.h"

using namespace corvena;
using namespace corvena::test;

namespace {

const Registry& viewFixtures() {
    static Registry registry;
    static bool loaded = false;
    if (!loaded) {
        loaded = true;
        for (const auto& refusal : registry.loadBundleDirectory(std::string(CORVENA_BINARY_DIR) + "/tests/fixture-views"))
            ADD_FAILURE() << refusal;
    }
    return registry;
}

// A layer whose children are TestKnob (or another class), with an operation of its own,
// "createPaths", reachable only by name.
class TestLane final : public ContainerView {
public:
    TestLane() {
        addSelector("createPaths", [this] { ++createPathsCalls; });
    }
    // The class set below; none falls back on the base's answer.
    std::optional<std::string> defaultChildViewClassName() const override {
        return childClass ? childClass : ContainerView::defaultChildViewClassName();
    }
    using ContainerView::addChildView;

    std::optional<std::string> childClass = "TestKnob";
    int createPathsCalls = 0;
};

struct Fixture {
    RecordingMainController main;
    std::shared_ptr<TestLane> lane;
    ObjectRef content;

    explicit Fixture(std::optional<std::string> childClass = "TestKnob", const Registry* registry = &viewFixtures()) {
        lane = makePlugin<TestLane>("TestLane");
        lane->childClass = std::move(childClass);
        lane->setLayerController(
            std::make_shared<LayerController>(main, registry ? registry->childViewMaker() : nullptr));
        EXPECT_TRUE(lane->initWithFrame(ns::NSMakeRect(0, 0, 400, 100)));
        lane->setValueForKey(Value(-60.0), viewkeys::minYValue);
        lane->setValueForKey(Value(1.5), viewkeys::pixelsPerUnitY);
        content = makeObject(std::vector<Params>{{{"start", 2.0}, {"volume", -20.0}},
                                                 {{"start", 0.5}, {"volume", -60.0}},
                                                 {{"start", 1.0}, {"volume", 0.0}}});
        lane->prepareToDisplayObjectWithController(content->controller());
    }
};

std::vector<ns::NSPoint> centres(const ContainerView& view) {
    std::vector<ns::NSPoint> out;
    for (const auto& child : view.childViews()) out.push_back(child->center());
    return out;
}

}  // namespace

TEST(ContainerView, InitFillsTheKeyStoreWithDefaultsThatDoNotCountAsSet) {
    auto view = makePlugin<TestLane>("TestLane");
    ASSERT_TRUE(view->initWithFrame(ns::NSMakeRect(10, 20, 300, 120)));
    EXPECT_EQ(view->frame(), ns::NSMakeRect(10, 20, 300, 120));
    EXPECT_EQ(view->bounds(), ns::NSMakeRect(0, 0, 300, 120));
    EXPECT_EQ(view->valueForKey("pixelsPerUnitX").doubleValue(), 100.0);
    EXPECT_EQ(view->valueForKey("pixelsPerUnitY").doubleValue(), 1.0);
    EXPECT_EQ(view->valueForKey("minYValue").doubleValue(), 0.0);
    EXPECT_TRUE(view->valueForKey("visible").boolValue());
    EXPECT_TRUE(view->valueForKey("nothing").isNone());
    EXPECT_FALSE(view->valueWasSetForKey("pixelsPerUnitY"));
    view->setValueForKey(Value(2.0), "pixelsPerUnitY");
    EXPECT_TRUE(view->valueWasSetForKey("pixelsPerUnitY"));
    view->setFrameSize(ns::NSMakeSize(500, 60));
    EXPECT_EQ(view->bounds(), ns::NSMakeRect(0, 0, 500, 60));
    EXPECT_EQ(view->frame().origin, ns::NSMakePoint(10, 20));
}

TEST(ContainerView, ConversionsAndTheBaseYAxis) {
    auto view = makePlugin<TestLane>("TestLane");
    view->childClass = std::nullopt;
    ASSERT_TRUE(view->init());
    view->setValueForKey(Value(50.0), "pixelsPerUnitX");
    view->setValueForKey(Value(-90.0), "minYValue");
    view->setValueForKey(Value(4.0), "pixelsPerUnitY");
    EXPECT_EQ(view->convertTimeToX(Value(1.5)).doubleValue(), 75.0);
    EXPECT_EQ(view->convertTimeToX(Value()).doubleValue(), 0.0);
    const double inf = std::numeric_limits<double>::infinity();
    struct {
        double db, y;
    } volumes[] = {{0.0, 360.0}, {-90.0, 0.0}, {-45.0, 180.0}, {-120.0, 0.0}, {-inf, 0.0}, {std::nan(""), 0.0}};
    for (const auto& c : volumes) EXPECT_EQ(view->convertVolumeToY(Value(c.db)).doubleValue(), c.y) << c.db;

    EXPECT_EQ(view->parameterOnY(), "volume");
    EXPECT_EQ(view->keyForLocationOnYAxis(), "volume");
    EXPECT_EQ(view->minimumYValue(), -90.0);
    EXPECT_EQ(view->maximumYValue(), 0.0);
    EXPECT_EQ(view->yForParameterValue(Value(-6.0)).doubleValue(), 336.0);
    EXPECT_EQ(view->parameterValueForY(Value(336.0)).doubleValue(), -6.0);
    EXPECT_EQ(view->types(), std::vector<std::string>{"CorvenaObject"});
    EXPECT_FALSE(view->defaultChildViewClassName());
    EXPECT_EQ(view->defaultObjectClassName(), "CorvenaObject");
}

TEST(ContainerView, MakesOnePlacedChildPerSubObjectByClassName) {
    Fixture f;
    ASSERT_EQ(f.lane->childViews().size(), 3u);
    // x = start × 100, y = (volume + 60) × 1.5, in the order of the sub-objects.
    EXPECT_EQ(centres(*f.lane), (std::vector<ns::NSPoint>{{200, 60}, {50, 0}, {100, 90}}));
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& child = f.lane->childViews()[i];
        EXPECT_EQ(child->className(), "TestKnob");
        EXPECT_EQ(child->enclosingView(), f.lane.get());
        EXPECT_EQ(child->corvenaObject(), (*f.content->subObjects())[i]);
        EXPECT_EQ(child->size(), ns::NSMakeSize(6, 4));  // its minimum size
    }
    EXPECT_EQ(f.lane->childViews()[0]->frame(), ns::NSMakeRect(197, 58, 6, 4));
    EXPECT_EQ(f.lane->contentController(), f.content->controller());

    // Binding again replaces the children; the old ones lose their layer.
    const ChildViewRef old = f.lane->childViews()[0];
    f.lane->prepareToDisplayObjectWithController(f.content->controller());
    EXPECT_EQ(f.lane->childViews().size(), 3u);
    EXPECT_EQ(old->enclosingView(), nullptr);

    // Guides RIGHT and TOP measure from the other edges (frame 400 × 100).
    Fixture flipped("FlippedKnob");
    EXPECT_EQ(centres(*flipped.lane), (std::vector<ns::NSPoint>{{200, 40}, {350, 100}, {300, 10}}));
}

TEST(ContainerView, NoChildrenWithoutAClassARegistryOrAKnownClass) {
    struct {
        const char* what;
        std::optional<std::string> childClass;
        const Registry* registry;
    } cases[] = {
        {"no class", std::nullopt, &viewFixtures()},
        {"no registry", "TestKnob", nullptr},
        {"unknown class", "NoSuchKnob", &viewFixtures()},
    };
    for (const auto& c : cases) {
        Fixture f(c.childClass, c.registry);
        EXPECT_TRUE(f.lane->childViews().empty()) << c.what;
        EXPECT_EQ(f.lane->contentController(), f.content->controller()) << c.what;
        EXPECT_EQ(f.lane->createChildViewForCorvenaObjectController(f.content->controller()), nullptr) << c.what;
    }
}

TEST(ContainerView, AChildReachesItsLayersOwnOperationByName) {
    Fixture f;
    const ChildViewRef knob = f.lane->childViews()[1];
    f.lane->setNeedsDisplay(false);
    knob->setValueForKey(Value(ns::NSColor::blackColor().redComponent()), "interiorColor");
    EXPECT_EQ(f.lane->createPathsCalls, 1);
    EXPECT_TRUE(f.lane->needsDisplay());
    EXPECT_EQ(knob->valueForKey("interiorColor").doubleValue(), 0.0);
    EXPECT_TRUE(f.lane->respondsToSelector("createPaths"));
    EXPECT_FALSE(f.lane->performSelector("noSuchOperation"));

    // A knob outside any layer stores the value and reaches nobody.
    auto loose = viewFixtures().createAs<ChildView>("TestKnob");
    ASSERT_TRUE(loose);
    loose->setValueForKey(Value(1), "k");
    EXPECT_EQ(loose->valueForKey("k").intValue(), 1);
    EXPECT_EQ(f.lane->createPathsCalls, 1);

    // A layer that goes leaves its children without one.
    f.lane.reset();
    EXPECT_EQ(knob->enclosingView(), nullptr);
    knob->setValueForKey(Value(2), "k");
}

namespace {

// A layer that rebuilds after every new child, as a lane does: each rebuild notes how many
// children it saw. A rebuild can be made to fail.
class RebuildingLane final : public ContainerView {
public:
    std::optional<std::string> defaultChildViewClassName() const override { return "TestKnob"; }
    ChildViewRef createChildViewForCorvenaObjectController(const ControllerRef& controller) override {
        ChildViewRef child = ContainerView::createChildViewForCorvenaObjectController(controller);
        rebuildAfterBinding([this] {
            if (failRebuild) throw std::runtime_error("rebuild failed");
            rebuilds.push_back(childViews().size());
        });
        return child;
    }
    std::vector<std::size_t> rebuilds;
    bool failRebuild = false;
};

// A rebuilding lane whose children come from the fixtures, the one numbered failAt (from 0)
// failing to be made.
struct Rebuilding {
    RecordingMainController main;
    std::shared_ptr<RebuildingLane> lane = makePlugin<RebuildingLane>("RebuildingLane");
    int made = 0;
    explicit Rebuilding(int failAt = -1) {
        auto maker = viewFixtures().childViewMaker();
        lane->setLayerController(std::make_shared<LayerController>(main, [this, maker, failAt](std::string_view name) {
            if (made++ == failAt) throw std::runtime_error("no child");
            return maker(name);
        }));
        EXPECT_TRUE(lane->initWithFrame(ns::NSMakeRect(0, 0, 400, 100)));
    }
};

ObjectRef eventsAt(std::initializer_list<double> starts) {
    std::vector<ObjectRef> events;
    for (const double s : starts) events.push_back(makeEvent({{"start", s}, {"volume", -10.0}}));
    return makeObject(events);
}

}  // namespace

TEST(ContainerView, ABindingPassHoldsTheRebuildToItsEnd) {
    Rebuilding r;
    const ObjectRef content = eventsAt({0.5, 0.2, 0.9, 0.1});
    // The base binds the sub-objects in one pass: one rebuild, once every child is there.
    r.lane->prepareToDisplayObjectWithController(content->controller());
    EXPECT_EQ(r.lane->childViews().size(), 4u);
    EXPECT_EQ(r.lane->rebuilds, (std::vector<std::size_t>{4}));
    EXPECT_FALSE(r.lane->isBindingChildViews());

    // Outside a pass a new child rebuilds at once.
    const ObjectRef more = eventsAt({1.0, 1.1, 1.2});
    r.lane->createChildViewForCorvenaObjectController((*more->subObjects())[0]->controller());
    EXPECT_EQ(r.lane->rebuilds, (std::vector<std::size_t>{4, 5}));

    // Passes nest: only the outermost runs the rebuild, and only once.
    {
        ContainerView::BindingPass outer(*r.lane);
        EXPECT_EQ(r.lane->createChildViewsForCorvenaObjects({(*more->subObjects())[1], nullptr, (*more->subObjects())[2]}), 2u);
        EXPECT_TRUE(r.lane->isBindingChildViews());
        EXPECT_EQ(r.lane->rebuilds.size(), 2u);
        outer.end();
        EXPECT_EQ(r.lane->rebuilds, (std::vector<std::size_t>{4, 5, 7}));
    }  // an ended pass's destructor does nothing more
    EXPECT_EQ(r.lane->rebuilds.size(), 3u);
    EXPECT_FALSE(r.lane->isBindingChildViews());

    // A pass in which nothing asked for a rebuild runs none.
    r.lane->createChildViewsForCorvenaObjects({});
    EXPECT_EQ(r.lane->rebuilds.size(), 3u);
}

TEST(ContainerView, ABindingPassEndsWhateverHappens) {
    // The third child fails to be made: the two made stay, their rebuild runs, the failure goes on.
    Rebuilding r(2);
    const ObjectRef content = eventsAt({0.1, 0.2, 0.3, 0.4});
    EXPECT_THROW(r.lane->prepareToDisplayObjectWithController(content->controller()), std::runtime_error);
    EXPECT_EQ(r.lane->childViews().size(), 2u);
    EXPECT_EQ(r.lane->rebuilds, (std::vector<std::size_t>{2}));
    EXPECT_FALSE(r.lane->isBindingChildViews());
    // The layer works on as before: the next child rebuilds at once.
    r.lane->createChildViewForCorvenaObjectController((*content->subObjects())[3]->controller());
    EXPECT_EQ(r.lane->rebuilds, (std::vector<std::size_t>{2, 3}));

    // A rebuild that fails at the end of a pass is heard from end(), and the pass is closed.
    r.lane->failRebuild = true;
    EXPECT_THROW(r.lane->createChildViewsForCorvenaObjects({(*content->subObjects())[0]}), std::runtime_error);
    EXPECT_FALSE(r.lane->isBindingChildViews());
    // Closed by its destructor while another exception is on its way, the pass drops the
    // rebuild's failure: the caller hears the first one.
    try {
        ContainerView::BindingPass pass(*r.lane);
        r.lane->createChildViewForCorvenaObjectController((*content->subObjects())[1]->controller());
        throw std::logic_error("the caller's own");
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "the caller's own");
    }
    EXPECT_FALSE(r.lane->isBindingChildViews());
    EXPECT_EQ(r.lane->childViews().size(), 5u);
}

TEST(ContainerView, ZoomScalesCentresAndPlacesLaterChildrenAlike) {
    Fixture f;
    f.lane->scaleByXAndY(2.0f, 0.5f);
    EXPECT_EQ(centres(*f.lane), (std::vector<ns::NSPoint>{{400, 30}, {100, 0}, {200, 45}}));
    EXPECT_EQ(f.lane->valueForKey("pixelsPerUnitX").doubleValue(), 100.0);  // the keys stay
    const auto extra = makeEvent({{"start", 3.0}, {"volume", -40.0}});
    f.content->controller()->addSubObjectWithControllerWithUpdate(extra->controller(), true);
    const auto child = f.lane->createChildViewForCorvenaObjectController(extra->controller());
    ASSERT_TRUE(child);
    EXPECT_EQ(child->center(), ns::NSMakePoint(600, 15));
    EXPECT_EQ(f.lane->childViews().back(), child);
    // A rebuild places every child afresh, at the zoom in force.
    f.lane->childViews()[0]->setCenter(ns::NSMakePoint(-1, -1));
    f.lane->updateViewsForCurrentSize();
    EXPECT_EQ(f.lane->childViews()[0]->center(), ns::NSMakePoint(400, 30));
    EXPECT_TRUE(f.lane->needsDisplay());
}

// What a host writes into a moved child's object: the values that place it where it was moved,
// at the zoom in force; a layer that shows no time gives start 0.
TEST(ContainerView, TheValuesForACentreAreThoseThatPlaceTheChildThere) {
    Fixture f;
    f.lane->scaleByXAndY(2.0f, 0.5f);
    const auto& child = f.lane->childViews()[0];
    const auto [start, volume] = f.lane->valuesForChildCenter(*child, ns::NSMakePoint(250, 21));
    EXPECT_DOUBLE_EQ(start.doubleValue(), 1.25);
    EXPECT_DOUBLE_EQ(volume.doubleValue(), -32.0);
    child->corvenaObject()->setValueForKey(start, "start");
    child->corvenaObject()->setValueForKey(volume, "volume");
    f.lane->placeChildView(*child);
    EXPECT_EQ(child->center(), ns::NSMakePoint(250, 21));
    f.lane->setValueForKey(Value(0.0), viewkeys::pixelsPerUnitX);
    EXPECT_EQ(f.lane->convertXToTime(Value(250.0)).doubleValue(), 0.0);
}

TEST(ContainerView, SortsChildrenLeftToRightKeepingTiesInOrder) {
    Fixture f;
    f.lane->childViews()[2]->setCenter(ns::NSMakePoint(50, 7));  // ties with the child at x = 50
    const ChildViewRef a = f.lane->childViews()[1], b = f.lane->childViews()[2], c = f.lane->childViews()[0];
    f.lane->sortChildViewsLeft2Right();
    EXPECT_EQ(f.lane->childViews(), (std::vector<ChildViewRef>{a, b, c}));
}

TEST(ContainerView, DeleteBackwardRemovesTheSelectedChildrenAndTheirObjects) {
    Fixture f;
    const ObjectListRef live = f.content->subObjects();
    const ObjectRef keptObject = (*live)[1];
    f.lane->childViews()[0]->setSelected(true);
    f.lane->childViews()[2]->setSelected(true);
    const ChildViewRef gone = f.lane->childViews()[0];
    f.lane->deleteBackward(nullptr);
    ASSERT_EQ(f.lane->childViews().size(), 1u);
    EXPECT_EQ(f.lane->childViews()[0]->corvenaObject(), keptObject);
    EXPECT_EQ(gone->enclosingView(), nullptr);
    ASSERT_EQ(live->size(), 1u);  // the same live list, now shorter
    EXPECT_EQ((*live)[0], keptObject);
    f.lane->deleteBackward(nullptr);  // nothing selected: nothing changes
    EXPECT_EQ(live->size(), 1u);
}

TEST(ContainerView, DuplicateSelectionCopiesTheObjectsAndSelectsTheCopies) {
    Fixture f;
    f.lane->childViews()[1]->setSelected(true);
    f.lane->duplicateSelection();
    ASSERT_EQ(f.lane->childViews().size(), 4u);
    ASSERT_EQ(f.content->subObjectsCount(), 4);
    const auto& copy = f.lane->childViews()[3];
    EXPECT_TRUE(copy->selected());
    EXPECT_FALSE(f.lane->childViews()[1]->selected());
    EXPECT_NE(copy->corvenaObject(), f.lane->childViews()[1]->corvenaObject());
    EXPECT_TRUE(copy->corvenaObject()->isEqualTo(f.lane->childViews()[1]->corvenaObject()));
    EXPECT_EQ(copy->center(), f.lane->childViews()[1]->center());
    f.lane->foldSelection();  // the base does nothing
    EXPECT_EQ(f.content->subObjectsCount(), 4);
}

TEST(ContainerView, DrawsTheChildrenThatMeetTheRectUnlessInvisible) {
    // A layer of drawing children: each fills its bounds.
    struct Box final : ChildView {
        void draw() override { ns::NSBezierPath::fillRect(bounds()); }
    };
    auto lane = makePlugin<TestLane>("TestLane");
    ASSERT_TRUE(lane->initWithFrame(ns::NSMakeRect(0, 0, 100, 100)));
    auto box = std::make_shared<Box>();
    box->setFrameSize(ns::NSMakeSize(10, 10));
    lane->addChildView(box);
    box->setCenter(ns::NSMakePoint(50, 50));
    ns::RecordingContext context;
    ns::ContextScope scope(context);
    lane->drawRect(ns::NSMakeRect(0, 0, 45, 100));  // ends at the box's left edge
    EXPECT_EQ(context.size(), 0u);
    lane->drawRect(ns::NSMakeRect(0, 0, 46, 100));
    ASSERT_EQ(context.size(), 1u);
    EXPECT_EQ(context[0].bounds(), ns::NSMakeRect(45, 45, 10, 10));
    lane->setValueForKey(Value(false), "visible");
    lane->drawRect(lane->bounds());
    EXPECT_EQ(context.size(), 1u);
}

TEST(ContainerView, TheLayerControllerCarriesTheHostsServices) {
    RecordingMainController main;
    auto view = makePlugin<TestLane>("TestLane");
    EXPECT_FALSE(view->layerController().makesChildViews());  // detached until the host places it
    view->setLayerController(std::make_shared<LayerController>(main, viewFixtures().childViewMaker()));
    EXPECT_TRUE(view->layerController().createChildView("TestKnob"));
    EXPECT_FALSE(view->layerController().createChildView("NoSuchKnob"));
    view->layerController().mainController().resizeViewsForWidth(640.5f);
    view->mainController().setProgress(12.5f);
    ASSERT_EQ(main.names(), (std::vector<std::string>{"resizeViewsForWidth", "setProgress"}));
    EXPECT_EQ(main.calls[0].number, 640.5f);
    view->setLayerController(nullptr);
    EXPECT_EQ(&view->layerController(), LayerController::detached().get());
}

TEST(ChildView, SizeStaysWithinTheHooksLimits) {
    auto knob = viewFixtures().createAs<ChildView>("TestKnob");
    ASSERT_TRUE(knob);
    knob->setFrameSize(ns::NSMakeSize(1, 20000));
    EXPECT_EQ(knob->size(), ns::NSMakeSize(6, 10000));
    knob->setFrameSize(ns::NSMakeSize(std::nanf(""), 8));
    EXPECT_EQ(knob->size(), ns::NSMakeSize(6, 8));
    EXPECT_EQ(knob->positionGuides(), (std::vector<std::string>{"LEFT", "BOTTOM"}));
    EXPECT_EQ(knob->kind(), PluginKind::ChildView);
}
