#pragma once
// ContainerView: the base of every editor layer. A layer is bound to one object (its content
// controller), draws it into the current graphics context, and may hold one child view per
// sub-object (ChildView.h).
//
// A layer's life, as the host drives it:
//   1. create the class by name (Registry::createAs<ContainerView>), setLayerController;
//   2. initWithFrame(frame), which sends init(); a false answer means "no view": drop it;
//   3. the host sets the key store ("minYValue", "pixelsPerUnitX", "pixelsPerUnitY", ...);
//   4. prepareToDisplayObjectWithController(c), then createViewsForCorvenaObjectController(c);
//      (the base binds the children in one pass: see BindingPass);
//   5. any number of drawRect, scaleByXAndY, setFrameSize, updateViewsForCurrentSize and the
//      editing operations (deleteBackward, duplicateSelection, ...);
//   6. the last reference goes: the destructor.
// Calling order for overrides: an override that calls the base does so FIRST in initWithFrame,
// init, scaleByXAndY (same arguments), setFrameSize, prepareToDisplayObjectWithController,
// createChildViewForCorvenaObjectController, deleteBackward and setValueForKey; in drawRect
// first or last, as the layer needs. When the base's prepareToDisplayObjectWithController,
// createChildViewForCorvenaObjectController, deleteBackward or scaleByXAndY returns,
// childViews() and the children's centres are current; after setFrameSize, so is bounds().
//
// Coordinates: the platform's, y growing upward, (0, 0) the lower-left corner of the layer.
// Threads: every call on the host's thread; no view starts a thread or takes a lock.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvenaApi/KeyValueStore.h"
#include "CorvenaApi/CorvenaObject.h"
#include "CorvenaApi/LayerController.h"
#include "CorvenaApi/Names.h"
#include "CorvenaApi/Plugin.h"
#include "platform/dialogs/Event.h"
#include "platform/graphics/Geometry.h"

namespace corvena {

class ChildView;
class MainController;
using ChildViewRef = std::shared_ptr<ChildView>;

class ContainerView : public Plugin {
public:
    ~ContainerView() override;
    PluginKind kind() const final { return PluginKind::ContainerView; }

    // -- Initialisers -----------------------------------------------------------------------
    // Sets frame (its size also gives bounds), then sends init(). Answers false for "no view".
    virtual bool initWithFrame(ns::NSRect frame);
    // Fills the key store with "pixelsPerUnitX" 100, "pixelsPerUnitY" 1, "minYValue" 0 and
    // "visible" true (these defaults do not count as set, see valueWasSetForKey). Sent by
    // initWithFrame; a host that calls it alone gets an empty frame. Answers false for "no view".
    virtual bool init();

    // -- The host's hooks (questions) ---------------------------------------------------------
    // Base answers: allowsPlayback true, canCreateNewEvents true,
    // allowsNewSubObjectsToRepresentAudioFiles false, allowsVerticalResize true,
    // allowsHorizontalResize true.
    virtual bool allowsPlayback() const;
    virtual bool canCreateNewEvents() const;
    virtual bool allowsNewSubObjectsToRepresentAudioFiles() const;
    virtual bool allowsVerticalResize() const;
    virtual bool allowsHorizontalResize() const;
    // The parameter shown on y, and the key a child's y is read from. Base: "volume" for both.
    virtual std::string parameterOnY() const;
    virtual std::string keyForLocationOnYAxis() const;
    // y to parameter and back. Base: the linear map with "minYValue" at y = 0 and
    // "pixelsPerUnitY" pixels per unit (value = y / ppu + min; y = (value - min) × ppu), read
    // afresh at each call; answers a double. A "pixelsPerUnitY" of 0 gives the value "minYValue".
    virtual Value parameterValueForY(const Value& y) const;
    virtual Value yForParameterValue(const Value& value) const;
    // The range of the parameter on y. Base: -90.0 and 0.0 (decibels).
    virtual double minimumYValue() const;
    virtual double maximumYValue() const;
    // The model classes the layer shows. Base: {"CorvenaObject"}.
    virtual std::vector<std::string> types() const;
    // The class of the child view made per sub-object (a ChildView module), or none: then the
    // layer has no children. Base: none.
    virtual std::optional<std::string> defaultChildViewClassName() const;
    // The model class of a new sub-object. Base: "CorvenaObject".
    virtual std::string defaultObjectClassName() const;

    // -- The host's operations ----------------------------------------------------------------
    // Binds the layer to controller (setContentController) and, when defaultChildViewClassName
    // names a class, drops the old children and makes one per sub-object, in order, through
    // createChildViewsForCorvenaObjects (one pass). A null controller unbinds and drops them.
    virtual void prepareToDisplayObjectWithController(const ControllerRef& controller);
    // Builds the layer's geometry for controller's content. Base: places every child afresh
    // from its sub-object (see placeChildView). Sent by the host after preparing, and by
    // updateViewsForCurrentSize.
    virtual void createViewsForCorvenaObjectController(const ControllerRef& controller);
    // A new child view of defaultChildViewClassName for controller's object: made by the
    // layer controller (LayerController::createChildView), sent init, given its minimum size,
    // added last to childViews and placed (placeChildView). Null, with nothing added, when there
    // is no class name, the host makes no child views, has no such class, or init answers false. The child is owned by childViews; the result shares it.
    virtual ChildViewRef createChildViewForCorvenaObjectController(const ControllerRef& controller);
    // createViewsForCorvenaObjectController(contentController()), then setNeedsDisplay(true).
    virtual void updateViewsForCurrentSize();
    // The object of item changed: the base places that child afresh. item may be null.
    virtual void updatePathForItem(const ChildViewRef& item);
    // Removes the selected children from childViews and their objects from the content's
    // sub-objects (the content then gets update). sender is the platform's action sender,
    // unused (pass nullptr).
    virtual void deleteBackward(void* sender);
    // Copies each selected child's object (the main controller's copy service), appends the
    // copy to the content and makes a child for it (the children in one pass, ended before the
    // content gets update); the copies' children end up selected, the originals not. Nothing
    // without content or without a child class.
    virtual void duplicateSelection();
    // Folding selected events into one is the editor's own affair; the base does nothing.
    virtual void foldSelection();
    // Zoom about the origin. Base: scales every child's centre by (sx, sy) and remembers the
    // accumulated factors (zoomFactors), so children made later are placed at the same zoom.
    // The key store is not changed: a rebuild from the keys gives the unzoomed geometry.
    virtual void scaleByXAndY(float sx, float sy);
    // A new size for the frame; bounds follows (origin 0, 0). Base: nothing else.
    virtual void setFrameSize(ns::NSSize size);
    // Draws the area rect (layer coordinates) into the current graphics context. Base: draws
    // each child whose frame meets rect, in childViews order, unless "visible" is false.
    virtual void drawRect(ns::NSRect rect);
    // A press of the mouse button in the layer (event's location in layer coordinates). Base:
    // hands it to the front-most child whose frame holds the location (the last in childViews),
    // else nothing. An override that handles the press itself need not call the base.
    virtual void mouseDown(const ns::NSEvent& event);

    // -- Sub-objects a layer draws itself ------------------------------------------------------
    // A layer that draws its sub-objects without a child view each (a note roll of a million
    // notes) answers these, so a host can touch them as it touches child views. A sub-object is
    // named by its place in the content's sub-objects; points and rectangles are in layer
    // coordinates, zoom included. The base, and a layer that draws none itself, answers none.
    //
    // The sub-object drawn at point, the front-most (drawn last) where several are.
    virtual std::optional<std::size_t> subObjectIndexAtPoint(ns::NSPoint point) const;
    // The rectangle sub-object index is drawn in (its right edge is where a stretch takes hold);
    // none for an index the layer does not draw.
    virtual std::optional<ns::NSRect> frameOfSubObjectAtIndex(std::size_t index) const;
    // The selected sub-objects, ascending. Base: none.
    virtual std::vector<std::size_t> selectedSubObjectIndices() const;
    // Selects exactly the sub-objects at indices (those the layer does not draw are passed
    // over) and asks for a redraw. Base: nothing.
    virtual void setSelectedSubObjectIndices(const std::vector<std::size_t>& indices);

    // -- Binding children in one pass -------------------------------------------------------------
    // A layer whose geometry joins all its children (an automation lane's segments) rebuilds it
    // after each new child; bound one by one, n children would cost n rebuilds of up to n parts.
    // While a pass is open on a layer, the rebuild the layer asks for through rebuildAfterBinding
    // is held, and runs once when the outermost pass ends: the layer ends as it would have after
    // the same children made one by one, at the cost of one rebuild.
    //
    // BindingPass opens a pass for its lifetime (passes nest; the outermost one runs the held
    // rebuild). end() closes it early and passes on what the rebuild throws. The destructor
    // closes it whatever happens, an exception on its way included: the children made so far
    // stay, the held rebuild runs for them, and a failure of that rebuild is dropped (the
    // exception already on its way is the one the caller hears). The layer must outlive the pass.
    // Not copyable.
    class BindingPass {
    public:
        explicit BindingPass(ContainerView& view);
        ~BindingPass();
        BindingPass(const BindingPass&) = delete;
        BindingPass& operator=(const BindingPass&) = delete;
        void end();

    private:
        ContainerView* view_;
    };
    // The host's call for a layer's children in bulk: one child per object of objects, in order
    // (null objects skipped), each through createChildViewForCorvenaObjectController, inside one
    // BindingPass; the children already there stay before them. Answers how many were made.
    // objects is taken by value: a child's creation may change the list it came from.
    std::size_t createChildViewsForCorvenaObjects(ObjectList objects);
    // True while a BindingPass is open on the layer.
    bool isBindingChildViews() const { return bindingDepth_ > 0; }

    // -- Services ------------------------------------------------------------------------------
    // The frame in the editor, and the layer's own rectangle: origin (0, 0), the frame's size.
    ns::NSRect frame() const { return frame_; }
    ns::NSRect bounds() const { return ns::NSRect{ns::NSZeroPoint, frame_.size}; }
    // Asks the host to redraw the layer; the host reads and clears needsDisplay().
    void setNeedsDisplay(bool flag) { needsDisplay_ = flag; }
    bool needsDisplay() const { return needsDisplay_; }

    // The controller of the object shown; null before the layer is bound.
    const ControllerRef& contentController() const { return contentController_; }
    void setContentController(ControllerRef controller) { contentController_ = std::move(controller); }

    // Set by the host before initWithFrame; LayerController::detached() until then. A null
    // argument sets the detached one.
    void setLayerController(std::shared_ptr<LayerController> controller);
    LayerController& layerController() const { return *layerController_; }
    // layerController().mainController(): where progress and alerts go.
    MainController& mainController() const { return layerController_->mainController(); }

    // The layer's key store. An absent key reads none. A none value removes the key.
    virtual Value valueForKey(std::string_view key) const;
    virtual void setValueForKey(const Value& value, std::string_view key);
    // True once setValueForKey stored key since init (init's defaults do not count). Why: the
    // host fills in scales a layer did not choose itself, and leaves those it did.
    bool valueWasSetForKey(std::string_view key) const;

    // time (seconds) × "pixelsPerUnitX": a double. Both conversions read the scales as the base's
    // store holds them at the call (kept beside the store as numbers, so a conversion costs no
    // lookup: layers convert once per point they build).
    Value convertTimeToX(const Value& time) const;
    // x / "pixelsPerUnitX": the time at x, the inverse of convertTimeToX; 0 while
    // "pixelsPerUnitX" is 0 (the layer shows no time). A double.
    Value convertXToTime(const Value& x) const;
    // Decibels to y: linear, "minYValue" at y = 0, "pixelsPerUnitY" pixels per decibel; negative
    // infinity, NaN and anything below "minYValue" give 0. A double.
    Value convertVolumeToY(const Value& decibels) const;

    // The children in their current order (owned by the layer; the list is the live one).
    const std::vector<ChildViewRef>& childViews() const { return childViews_; }
    // Orders childViews by the x of their centres, left to right; equal x keep their order.
    void sortChildViewsLeft2Right();
    // Places child from its object: centre x = convertTimeToX("start") and centre
    // y = yForParameterValue(the value under keyForLocationOnYAxis), both times zoomFactors;
    // the child's positionGuides say which edges these are measured from ("LEFT"/"RIGHT",
    // "BOTTOM"/"TOP"; LEFT and BOTTOM when it names neither).
    void placeChildView(ChildView& child) const;
    // The values placeChildView would place child at center from (its inverse, through the same
    // guides and zoom): "start" from x (convertXToTime) and the value under
    // keyForLocationOnYAxis from y (parameterValueForY). For a host that lets the user move a
    // child: it writes them into the child's object. Both doubles.
    std::pair<Value, Value> valuesForChildCenter(const ChildView& child, ns::NSPoint center) const;
    // The product of every scaleByXAndY so far; (1, 1) at first.
    std::pair<float, float> zoomFactors() const { return zoom_; }

protected:
    ContainerView();
    // Adds child last to childViews and makes this layer its enclosing view.
    void addChildView(const ChildViewRef& child);
    // Drops every child (each one's enclosing view becomes none).
    void removeAllChildViews();
    // Runs rebuild now; while a BindingPass is open, holds it instead (in place of one held
    // before) and the outermost pass runs it when it ends. For the rebuild a layer makes after a
    // new child. An empty rebuild does nothing.
    void rebuildAfterBinding(std::function<void()> rebuild);

private:
    ns::NSRect frame_{};
    bool needsDisplay_ = false;
    ControllerRef contentController_;
    std::shared_ptr<LayerController> layerController_;
    KeyValueStore keys_;
    // The store's "pixelsPerUnitX", "pixelsPerUnitY" and "minYValue" as doubles (0 when absent).
    double pixelsPerUnitX_ = 0, pixelsPerUnitY_ = 0, minYValue_ = 0;
    std::vector<std::string> setKeys_;
    std::vector<ChildViewRef> childViews_;
    std::pair<float, float> zoom_{1.0f, 1.0f};
    int bindingDepth_ = 0;
    std::function<void()> heldRebuild_;
    // Closes one pass; the outermost runs the held rebuild (its failure passed on).
    void endBindingPass();
};

}  // namespace corvena
