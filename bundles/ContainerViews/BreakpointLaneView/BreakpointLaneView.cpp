#include "BreakpointLaneView.h"

#include "CorvenaApi/ChildView.h"
#include "CorvenaApi/Names.h"
#include "platform/graphics/GraphicsContext.h"

using namespace corvena;

BreakpointLaneView::BreakpointLaneView() : paths_(&BreakpointLaneView::slightlyBiggerRect) {
    addSelector(std::string(selectors::createPaths), [this] { createPaths(); });
}

BreakpointLaneView::~BreakpointLaneView() = default;

bool BreakpointLaneView::initWithFrame(ns::NSRect frame) {
    if (!ContainerView::initWithFrame(frame)) return false;
    paths_.clear();
    return true;
}

std::optional<std::string> BreakpointLaneView::defaultChildViewClassName() const { return "BreakpointKnob"; }
std::vector<std::string> BreakpointLaneView::types() const { return {std::string(types::corvenaObject)}; }
std::string BreakpointLaneView::defaultObjectClassName() const { return std::string(types::corvenaObject); }
bool BreakpointLaneView::allowsVerticalResize() const { return false; }
bool BreakpointLaneView::allowsHorizontalResize() const { return false; }
bool BreakpointLaneView::allowsPlayback() const { return false; }

void BreakpointLaneView::duplicateSelection() {}
void BreakpointLaneView::foldSelection() {}
// No segment belongs to one item: each joins two centres, or a centre and an edge, so createPaths
// renews them all together.
void BreakpointLaneView::updatePathForItem(const ChildViewRef&) {}

void BreakpointLaneView::deleteBackward(void* sender) {
    ContainerView::deleteBackward(sender);
    createPaths();
}

void BreakpointLaneView::prepareToDisplayObjectWithController(const ControllerRef& controller) {
    ContainerView::prepareToDisplayObjectWithController(controller);
    createPaths();
}

void BreakpointLaneView::setFrameSize(ns::NSSize size) {
    // The base goes first because the last segment ends at the new bounds width.
    ContainerView::setFrameSize(size);
    createPaths();
}

void BreakpointLaneView::scaleByXAndY(float sx, float sy) {
    ContainerView::scaleByXAndY(sx, sy);
    createPaths();
    setNeedsDisplay(true);
}

ChildViewRef BreakpointLaneView::createChildViewForCorvenaObjectController(const ControllerRef& controller) {
    ChildViewRef child = ContainerView::createChildViewForCorvenaObjectController(controller);
    rebuildAfterBinding([this] { createPaths(); });
    setNeedsDisplay(true);
    return child;
}

void BreakpointLaneView::createPaths() {
    paths_.clear();
    sortChildViewsLeft2Right();
    const auto& children = childViews();
    if (children.empty()) return;
    paths_.clear(children.size() + 1);
    auto segment = [this](ns::NSPoint from, ns::NSPoint to) {
        auto path = ns::NSBezierPath::bezierPath();
        path->moveToPoint(from);
        path->lineToPoint(to);
        paths_.append(std::move(path));
    };
    const ns::NSPoint first = children.front()->center();
    segment(ns::NSMakePoint(0, first.y), first);
    for (std::size_t i = 1; i < children.size(); ++i) segment(children[i - 1]->center(), children[i]->center());
    // The right edge of the layer as it is shown: the frame's width at the zoom the centres have.
    const ns::NSPoint last = children.back()->center();
    segment(last, ns::NSMakePoint(bounds().size.width * zoomFactors().first, last.y));
}

// A level segment has bounds of zero height, and an empty rectangle intersects nothing. Grown by 1
// on each side, (0, 20, 10, 0) becomes (-1, 19, 12, 2).
ns::NSRect BreakpointLaneView::slightlyBiggerRect(ns::NSRect rect) {
    return ns::NSMakeRect(rect.origin.x - 1.0f, rect.origin.y - 1.0f, rect.size.width + 2.0f, rect.size.height + 2.0f);
}

PathList BreakpointLaneView::pathsInRect(ns::NSRect rect) const { return paths_.pathsInRect(rect); }

void BreakpointLaneView::drawRect(ns::NSRect rect) {
    if (!valueForKey(viewkeys::visible).boolValue()) return;
    // Set on each draw, since a knob switches smoothing off and doesn't restore it.
    if (auto* context = ns::NSGraphicsContext::currentContext()) context->setShouldAntialias(true);
    ns::NSColor::blackColor().set();
    for (const auto& segment : pathsInRect(rect)) {
        segment->setLineWidth(0.0f);  // the thinnest line the device shows; the bounds stay
        segment->stroke();
    }
    // Comes last, so what the base paints lies over the line.
    ContainerView::drawRect(rect);
}

CORVENA_EXPORT_PLUGIN(BreakpointLaneView, corvena::PluginKind::ContainerView)
