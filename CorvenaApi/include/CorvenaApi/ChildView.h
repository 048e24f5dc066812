#pragma once
// ChildView: the base of a view that shows one sub-object inside a layer (ContainerView.h).
//
// The layer makes its children (ContainerView::createChildViewForCorvenaObjectController): the
// registry creates the class by name, the layer sends init(), gives the child its object's
// controller and its minimum size, adds it to childViews (from then on enclosingView() is the
// layer) and places its centre. The layer owns its children; a child reaches its layer through
// enclosingView() without owning it, and asks the layer for an operation of the layer's own
// class with the late-bound call: enclosingView()->performSelector("createPaths").
//
// Coordinates: the stand-in has no per-view coordinate systems, so a child draws straight into
// its layer's space: bounds() and frame() are both the child's rectangle in layer coordinates,
// centred on center().
// Calling order for overrides: the base first in init and setValueForKey; last in the destructor.
// Threads: the host's thread only.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvenaApi/KeyValueStore.h"
#include "CorvenaApi/CorvenaObject.h"
#include "CorvenaApi/Plugin.h"
#include "platform/dialogs/Event.h"
#include "platform/graphics/Geometry.h"

namespace corvena {

class ContainerView;

class ChildView : public Plugin {
public:
    ~ChildView() override;
    PluginKind kind() const final { return PluginKind::ChildView; }

    // Sent once by the layer after creation. Base: nothing to set up. false means "no view".
    virtual bool init();

    // -- Hooks --------------------------------------------------------------------------------
    // The sizes the child may take. Base: minimum 5 × 5, maximum 10000 × 10000.
    virtual int minimumWidth() const;
    virtual int maximumWidth() const;
    virtual int minimumHeight() const;
    virtual int maximumHeight() const;
    // Base: true, true, false.
    virtual bool allowsHorizontalResize() const;
    virtual bool allowsVerticalResize() const;
    virtual bool canBeDirectlyCreatedByUser() const;
    // The edges the centre is measured from: "LEFT" or "RIGHT", "BOTTOM" or "TOP".
    // Base: {"LEFT", "BOTTOM"}.
    virtual std::vector<std::string> positionGuides() const;

    // Draws the child into the current graphics context, inside bounds(). Base: nothing.
    virtual void draw();
    // Cursor rectangles are the editor's; the base sets up none.
    virtual void resetCursorRects();
    // A press of the mouse button on the child (location in layer coordinates), handed on by its
    // layer. Base: nothing.
    virtual void mouseDown(const ns::NSEvent& event);

    // -- Key store ------------------------------------------------------------------------------
    // An absent key reads none; a none value removes the key. Overrides call the base first; the
    // base does not reach the layer (a child that wants its layer to react asks enclosingView()).
    virtual Value valueForKey(std::string_view key) const;
    virtual void setValueForKey(const Value& value, std::string_view key);

    // -- Place and state --------------------------------------------------------------------
    // The centre in layer coordinates; the layer sets it when it places the child.
    ns::NSPoint center() const { return center_; }
    void setCenter(ns::NSPoint center) { center_ = center; }
    // The child's size, kept within the minimum and maximum hooks (not below 0).
    ns::NSSize size() const { return size_; }
    void setFrameSize(ns::NSSize size);
    // The child's rectangle in layer coordinates: size() centred on center().
    ns::NSRect frame() const;
    ns::NSRect bounds() const { return frame(); }

    bool selected() const { return selected_; }
    void setSelected(bool selected) { selected_ = selected; }

    // The layer that holds the child; null until the layer adds it, and again once the layer
    // drops it or goes. Not owned.
    ContainerView* enclosingView() const { return enclosingView_; }
    // The controller of the sub-object shown; null until the layer sets it.
    const ControllerRef& corvenaObjectController() const { return controller_; }
    void setCorvenaObjectController(ControllerRef controller) { controller_ = std::move(controller); }
    // The sub-object shown (the controller's content), or null.
    ObjectRef corvenaObject() const;

    // Marks the child for redrawing; the layer's redraw covers it.
    void setNeedsDisplay(bool flag) { needsDisplay_ = flag; }
    bool needsDisplay() const { return needsDisplay_; }

protected:
    ChildView();

private:
    friend class ContainerView;
    ContainerView* enclosingView_ = nullptr;
    ControllerRef controller_;
    ns::NSPoint center_{};
    ns::NSSize size_{};
    bool selected_ = false;
    bool needsDisplay_ = false;
    KeyValueStore keys_;
};

}  // namespace corvena
