#include "CorvenaApi/ContainerView.h"

#include <algorithm>
#include <cmath>

#include "CorvenaApi/ChildView.h"
#include "CorvenaApi/CorvenaObjectController.h"
#include "CorvenaApi/MainController.h"
#include "CorvenaApi/Registry.h"

namespace corvena {

// -- LayerController -------------------------------------------------------------------------

LayerController::LayerController(MainController& mainController, ChildViewMaker makeChildView)
    : mainController_(&mainController), makeChildView_(std::move(makeChildView)) {}

// Without a registry the maker stays empty, and createChildView then answers null for every class
// name.
LayerController::LayerController(MainController& mainController, const Registry* registry)
    : LayerController(mainController, registry ? registry->childViewMaker() : ChildViewMaker()) {}

std::shared_ptr<ChildView> LayerController::createChildView(std::string_view className) const {
    return makeChildView_ ? makeChildView_(className) : nullptr;
}

LayerController::~LayerController() = default;

// One instance shared by the whole process, made on first use. It gives a container a usable layer
// controller from its construction on, though one that makes no child views.
const std::shared_ptr<LayerController>& LayerController::detached() {
    static const auto controller = std::make_shared<LayerController>(silentMainController(), nullptr);
    return controller;
}

// -- ContainerView -------------------------------------------------------------------------

ContainerView::ContainerView() : layerController_(LayerController::detached()) {}

// Children are shared and may outlive the container, so their plain back pointers are cleared here
// rather than left dangling.
ContainerView::~ContainerView() {
    for (const auto& child : childViews_) child->enclosingView_ = nullptr;
}

// The frame is stored first, so it is already in place when init runs.
bool ContainerView::initWithFrame(ns::NSRect frame) {
    frame_ = frame;
    return init();
}

bool ContainerView::init() {
    // The defaults go straight into keys_, not through setValueForKey, so valueWasSetForKey stays
    // false for them. That route also skips the copies in the plain fields, which is why those are
    // assigned by hand below; a changed default must be changed in both places.
    keys_.clear();
    setKeys_.clear();
    keys_.setValueForKey(Value(100.0), viewkeys::pixelsPerUnitX);
    keys_.setValueForKey(Value(1.0), viewkeys::pixelsPerUnitY);
    keys_.setValueForKey(Value(0.0), viewkeys::minYValue);
    keys_.setValueForKey(Value(true), viewkeys::visible);
    pixelsPerUnitX_ = 100.0;
    pixelsPerUnitY_ = 1.0;
    minYValue_ = 0.0;
    return true;
}

bool ContainerView::allowsPlayback() const { return true; }
bool ContainerView::canCreateNewEvents() const { return true; }
bool ContainerView::allowsNewSubObjectsToRepresentAudioFiles() const { return false; }
bool ContainerView::allowsVerticalResize() const { return true; }
bool ContainerView::allowsHorizontalResize() const { return true; }
std::string ContainerView::parameterOnY() const { return std::string(keys::volume); }
std::string ContainerView::keyForLocationOnYAxis() const { return std::string(keys::volume); }

// Inverse of yForParameterValue: with 2 points per unit and a minimum of -90, y 60 gives 60 / 2 -
// 90 = -60. A scale of 0 cannot be divided by, so it answers the minimum.
Value ContainerView::parameterValueForY(const Value& y) const {
    const double ppu = valueForKey(viewkeys::pixelsPerUnitY).doubleValue();
    const double min = valueForKey(viewkeys::minYValue).doubleValue();
    if (ppu == 0) return Value(min);
    return Value(y.doubleValue() / ppu + min);
}

Value ContainerView::yForParameterValue(const Value& value) const {
    const double ppu = valueForKey(viewkeys::pixelsPerUnitY).doubleValue();
    const double min = valueForKey(viewkeys::minYValue).doubleValue();
    return Value((value.doubleValue() - min) * ppu);
}

double ContainerView::minimumYValue() const { return -90.0; }
double ContainerView::maximumYValue() const { return 0.0; }
std::vector<std::string> ContainerView::types() const { return {std::string(types::corvenaObject)}; }
// With no class name here, the base makes no child views: prepareToDisplayObjectWithController
// stops once the old ones are removed.
std::optional<std::string> ContainerView::defaultChildViewClassName() const { return std::nullopt; }
std::string ContainerView::defaultObjectClassName() const { return std::string(types::corvenaObject); }

// The old children go even when the new controller is null, which leaves the container empty.
void ContainerView::prepareToDisplayObjectWithController(const ControllerRef& controller) {
    setContentController(controller);
    removeAllChildViews();
    if (!controller || !defaultChildViewClassName()) return;
    createChildViewsForCorvenaObjects(*controller->content()->subObjects());
}

// The list is taken by value: callers pass the live sub-object list, and a change to it during the
// loop must not disturb the iteration. Null objects and children that could not be made are left
// out of the count.
std::size_t ContainerView::createChildViewsForCorvenaObjects(ObjectList objects) {
    BindingPass pass(*this);
    std::size_t made = 0;
    for (const auto& object : objects)
        if (object && createChildViewForCorvenaObjectController(object->controller())) ++made;
    pass.end();
    return made;
}

ContainerView::BindingPass::BindingPass(ContainerView& view) : view_(&view) { ++view.bindingDepth_; }

// Reached with view_ still set only when end() was not called, for instance while an exception
// unwinds. A second exception leaving a destructor would end the program, so it is swallowed.
ContainerView::BindingPass::~BindingPass() {
    if (!view_) return;
    try {
        view_->endBindingPass();
    } catch (...) {
        // The pass is closed whatever the rebuild did; see the header.
    }
}

// view_ is cleared before the pass is closed, so if the rebuild throws, the exception reaches the
// caller and the destructor does not lower the depth a second time.
void ContainerView::BindingPass::end() {
    if (!view_) return;
    ContainerView* view = view_;
    view_ = nullptr;
    view->endBindingPass();
}

// Passes nest: at depth 2 the inner end only lowers the count to 1, and the outer one brings it to
// 0 and runs the rebuild. The held function is moved out and the member emptied before the call,
// so a pass opened by the rebuild itself does not run it again.
void ContainerView::endBindingPass() {
    if (--bindingDepth_ > 0 || !heldRebuild_) return;
    const std::function<void()> rebuild = std::move(heldRebuild_);
    heldRebuild_ = nullptr;
    rebuild();
}

// Only one rebuild is held, and a later request replaces an earlier one, so each must be complete
// in itself. Outside a pass it runs at once.
void ContainerView::rebuildAfterBinding(std::function<void()> rebuild) {
    if (!rebuild) return;
    if (isBindingChildViews()) heldRebuild_ = std::move(rebuild);
    else rebuild();
}

// The base makes nothing here: it ignores the controller and puts the existing children back at
// the places their objects give.
void ContainerView::createViewsForCorvenaObjectController(const ControllerRef&) {
    for (const auto& child : childViews_) placeChildView(*child);
}

// The order matters: the controller is set before placing, because placeChildView reads the object
// through it. The child starts at its minimum size. Null means no class name, no controller, no
// view made, or an init that answered false.
ChildViewRef ContainerView::createChildViewForCorvenaObjectController(const ControllerRef& controller) {
    const auto className = defaultChildViewClassName();
    if (!className || !controller) return nullptr;
    auto child = layerController_->createChildView(*className);
    if (!child || !child->init()) return nullptr;
    child->setCorvenaObjectController(controller);
    child->setFrameSize(ns::NSMakeSize(static_cast<float>(child->minimumWidth()),
                                       static_cast<float>(child->minimumHeight())));
    addChildView(child);
    placeChildView(*child);
    return child;
}

void ContainerView::updateViewsForCurrentSize() {
    createViewsForCorvenaObjectController(contentController_);
    setNeedsDisplay(true);
}

void ContainerView::updatePathForItem(const ChildViewRef& item) {
    if (item) placeChildView(*item);
}

// Splits the children into kept and selected, then removes the objects of the selected ones from
// the content. A selected child without an object just leaves the view.
void ContainerView::deleteBackward(void*) {
    std::vector<ObjectRef> doomed;
    std::vector<ChildViewRef> kept;
    for (const auto& child : childViews_) {
        if (child->selected()) {
            if (auto object = child->corvenaObject()) doomed.push_back(std::move(object));
            child->enclosingView_ = nullptr;
        } else {
            kept.push_back(child);
        }
    }
    childViews_ = std::move(kept);
    if (doomed.empty() || !contentController_) return;
    const ObjectRef& content = contentController_->content();
    // Set through setValueForKey with a new array, so the content's caches hear of it and the
    // live list stays the same vector for those who hold it.
    std::sort(doomed.begin(), doomed.end());
    // The doomed objects are sorted by pointer so each sub-object can be tested by binary search.
    // The rest keep their order.
    ValueArray rest;
    for (const auto& object : *content->subObjects())
        if (!std::binary_search(doomed.begin(), doomed.end(), object)) rest.emplace_back(object);
    content->setValueForKey(Value(std::move(rest)), keys::subObjects);
    content->update();
}

// The selected children are collected first, since each copy appends to childViews_ and would
// invalidate a loop over it. The selection moves from original to copy only when the copy got a
// view; otherwise the original stays selected.
void ContainerView::duplicateSelection() {
    if (!contentController_ || !defaultChildViewClassName()) return;
    std::vector<ChildViewRef> selected;
    for (const auto& child : childViews_)
        if (child->selected() && child->corvenaObjectController()) selected.push_back(child);
    BindingPass pass(*this);
    for (const auto& child : selected) {
        const ControllerRef copy =
            mainController().controllerForCopyOfCorvenaObjectControllerInPool(child->corvenaObjectController(), nullptr);
        if (!copy) continue;
        contentController_->addSubObjectWithControllerWithUpdate(copy, false);
        if (auto made = createChildViewForCorvenaObjectController(copy)) {
            child->setSelected(false);
            made->setSelected(true);
        }
    }
    pass.end();
    // Comes after the pass has ended, so one update follows all the copies and any held rebuild.
    contentController_->update();
}

void ContainerView::foldSelection() {}

// Zoom accumulates: 2 and then 1.5 gives 3, which later placements use. Existing centres are
// scaled directly, while child sizes stay as they are.
void ContainerView::scaleByXAndY(float sx, float sy) {
    zoom_.first *= sx;
    zoom_.second *= sy;
    for (const auto& child : childViews_) {
        const ns::NSPoint c = child->center();
        child->setCenter(ns::NSMakePoint(c.x * sx, c.y * sy));
    }
}

void ContainerView::setFrameSize(ns::NSSize size) { frame_.size = size; }

void ContainerView::drawRect(ns::NSRect rect) {
    if (!valueForKey(viewkeys::visible).boolValue()) return;
    for (const auto& child : childViews_)
        if (ns::NSIntersectsRect(child->frame(), rect)) child->draw();
}

// Walks the list backwards, the reverse of the drawing order, so where children overlap the one
// drawn last gets the event, and no other.
void ContainerView::mouseDown(const ns::NSEvent& event) {
    const ns::NSPoint at = event.locationInWindow();
    for (auto child = childViews_.rbegin(); child != childViews_.rend(); ++child)
        if (ns::NSPointInRect(at, (*child)->frame())) return (*child)->mouseDown(event);
}

std::optional<std::size_t> ContainerView::subObjectIndexAtPoint(ns::NSPoint) const { return std::nullopt; }
std::optional<ns::NSRect> ContainerView::frameOfSubObjectAtIndex(std::size_t) const { return std::nullopt; }
std::vector<std::size_t> ContainerView::selectedSubObjectIndices() const { return {}; }
void ContainerView::setSelectedSubObjectIndices(const std::vector<std::size_t>&) {}

// Null brings back the detached controller, so layerController_ can be used without a check.
void ContainerView::setLayerController(std::shared_ptr<LayerController> controller) {
    layerController_ = controller ? std::move(controller) : LayerController::detached();
}

Value ContainerView::valueForKey(std::string_view key) const { return keys_.valueForKey(key); }

// The plain fields spare the conversions below a key lookup. A key counts as set even when it is
// given its default value, and is recorded once.
void ContainerView::setValueForKey(const Value& value, std::string_view key) {
    keys_.setValueForKey(value, key);
    if (key == viewkeys::pixelsPerUnitX) pixelsPerUnitX_ = value.doubleValue();
    else if (key == viewkeys::pixelsPerUnitY) pixelsPerUnitY_ = value.doubleValue();
    else if (key == viewkeys::minYValue) minYValue_ = value.doubleValue();
    if (!valueWasSetForKey(key)) setKeys_.emplace_back(key);
}

bool ContainerView::valueWasSetForKey(std::string_view key) const {
    return std::find(setKeys_.begin(), setKeys_.end(), key) != setKeys_.end();
}

Value ContainerView::convertTimeToX(const Value& time) const {
    return Value(time.doubleValue() * pixelsPerUnitX_);
}

Value ContainerView::convertXToTime(const Value& x) const {
    return Value(pixelsPerUnitX_ == 0 ? 0.0 : x.doubleValue() / pixelsPerUnitX_);
}

// Unlike yForParameterValue, this stops at the bottom: with a minimum of -90 and 2 points per
// decibel, -60 gives 60 and -100 gives 0 rather than -20.
Value ContainerView::convertVolumeToY(const Value& decibels) const {
    const double db = decibels.doubleValue();
    // Written so that NaN lands here too.
    if (!(db > minYValue_)) return Value(0.0);
    return Value((db - minYValue_) * pixelsPerUnitY_);
}

void ContainerView::sortChildViewsLeft2Right() {
    auto leftOf = [](const ChildViewRef& a, const ChildViewRef& b) { return a->center().x < b->center().x; };
    // Why the check: a lane sorts at every rebuild, and after the first one its children are
    // mostly in order already; a pass that finds them so costs no buffer and no moves.
    if (std::is_sorted(childViews_.begin(), childViews_.end(), leftOf)) return;
    // A stable sort keeps children with equal x in their present order, and with it their drawing
    // and mouse order.
    std::stable_sort(childViews_.begin(), childViews_.end(), leftOf);
}

// At 100 points per second and zoom 1.5, a start of 2 seconds gives x 300; with the right guide in
// a frame 1000 wide, that becomes 700. Zoom is applied before the mirroring, so a resized frame
// needs a new placement for such children. A child without an object keeps its centre.
void ContainerView::placeChildView(ChildView& child) const {
    const ObjectRef object = child.corvenaObject();
    if (!object) return;
    float x = static_cast<float>(convertTimeToX(object->valueForKey(keys::start)).doubleValue()) * zoom_.first;
    float y = static_cast<float>(yForParameterValue(object->valueForKey(keyForLocationOnYAxis())).doubleValue()) *
              zoom_.second;
    for (const auto& guide : child.positionGuides()) {
        if (guide == guides::right) x = frame_.size.width - x;
        if (guide == guides::top) y = frame_.size.height - y;
    }
    child.setCenter(ns::NSMakePoint(x, y));
}

// Undoes placeChildView in reverse order, mirroring first: 1000 - 700 = 300, then 300 / 1.5 = 200,
// then 200 / 100 = 2 seconds. The pair holds the time, then the value on the y axis.
std::pair<Value, Value> ContainerView::valuesForChildCenter(const ChildView& child, ns::NSPoint center) const {
    float x = center.x, y = center.y;
    for (const auto& guide : child.positionGuides()) {
        if (guide == guides::right) x = frame_.size.width - x;
        if (guide == guides::top) y = frame_.size.height - y;
    }
    // A zoom of 0 is read as 1 to avoid dividing by zero.
    const double zoomX = zoom_.first != 0 ? zoom_.first : 1, zoomY = zoom_.second != 0 ? zoom_.second : 1;
    return {convertXToTime(Value(x / zoomX)), Value(parameterValueForY(Value(y / zoomY)).doubleValue())};
}

// The new child goes last, so it is drawn over the earlier ones and is the first to be tried for a
// mouse click.
void ContainerView::addChildView(const ChildViewRef& child) {
    if (!child) return;
    child->enclosingView_ = this;
    childViews_.push_back(child);
}

void ContainerView::removeAllChildViews() {
    for (const auto& child : childViews_) child->enclosingView_ = nullptr;
    childViews_.clear();
}

}  // namespace corvena
