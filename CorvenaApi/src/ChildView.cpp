/*
 * Supplies the base behaviour of a child view: default size limits and guides, empty drawing and
 * mouse handlers, and a key-value store for its settings. Geometry is held as a centre and a size,
 * and the frame is worked out from the two on request. The model object is reached through the
 * controller, so it is absent until one is set.
 */
#include "CorvenaApi/ChildView.h"

#include <algorithm>

#include "CorvenaApi/CorvenaObjectController.h"

namespace corvena {

ChildView::ChildView() = default;
ChildView::~ChildView() = default;

bool ChildView::init() { return true; }

int ChildView::minimumWidth() const { return 5; }
int ChildView::maximumWidth() const { return 10000; }
int ChildView::minimumHeight() const { return 5; }
int ChildView::maximumHeight() const { return 10000; }
bool ChildView::allowsHorizontalResize() const { return true; }
bool ChildView::allowsVerticalResize() const { return true; }
bool ChildView::canBeDirectlyCreatedByUser() const { return false; }
std::vector<std::string> ChildView::positionGuides() const { return {std::string(guides::left), std::string(guides::bottom)}; }

void ChildView::draw() {}
void ChildView::resetCursorRects() {}
void ChildView::mouseDown(const ns::NSEvent&) {}

Value ChildView::valueForKey(std::string_view key) const { return keys_.valueForKey(key); }

void ChildView::setValueForKey(const Value& value, std::string_view key) { keys_.setValueForKey(value, key); }

// Limits are asked for at each call. A negative minimum counts as 0, and a maximum below the
// minimum is raised to it: limits 50 and 20 give 50.
void ChildView::setFrameSize(ns::NSSize size) {
    auto clamp = [](float v, int lo, int hi) {
        const float low = static_cast<float>(std::max(lo, 0));
        const float high = std::max(low, static_cast<float>(hi));
        return v >= low ? (v <= high ? v : high) : low;  // NaN gives the minimum
    };
    size_ = ns::NSMakeSize(clamp(size.width, minimumWidth(), maximumWidth()),
                           clamp(size.height, minimumHeight(), maximumHeight()));
}

// With centre 100 and width 20 the frame starts at x 90, so a resize grows both sides evenly.
ns::NSRect ChildView::frame() const {
    return ns::NSMakeRect(center_.x - size_.width / 2, center_.y - size_.height / 2, size_.width, size_.height);
}

ObjectRef ChildView::corvenaObject() const { return controller_ ? controller_->content() : nullptr; }

}  // namespace corvena
