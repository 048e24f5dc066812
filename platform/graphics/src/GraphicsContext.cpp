/*
 * Keeps one current context per thread and joins a path's elements with the context's colour and
 * anti-aliasing state into the request that draw receives. ContextScope remembers the context it
 * replaces, so scopes nest if they end in reverse order.
 */
#include "platform/graphics/GraphicsContext.h"

namespace ns {
namespace {

thread_local NSGraphicsContext* tCurrentContext = nullptr;

}  // namespace

NSGraphicsContext::~NSGraphicsContext() {
    // Clears the destroying thread's pointer only, so a context must not still be current on
    // another thread.
    if (tCurrentContext == this) tCurrentContext = nullptr;
}

NSGraphicsContext* NSGraphicsContext::currentContext() { return tCurrentContext; }

void NSGraphicsContext::setCurrentContext(NSGraphicsContext* context) { tCurrentContext = context; }

void NSGraphicsContext::restoreGraphicsState() {
    // A restore without a matching save leaves the state unchanged.
    if (saved_.empty()) return;
    state_ = saved_.back();
    saved_.pop_back();
}

void NSGraphicsContext::paint(PaintKind kind, std::span<const PathElement> elements, float lineWidth,
                              bool fromFillRect) {
    draw(PaintRequest{
        kind,
        elements,
        lineWidth,
        kind == PaintKind::fill ? state_.fill : state_.stroke,
        state_.antialias,
        fromFillRect,
    });
}

ContextScope::ContextScope(NSGraphicsContext& context) : previous_(NSGraphicsContext::currentContext()) {
    NSGraphicsContext::setCurrentContext(&context);
}

ContextScope::~ContextScope() { NSGraphicsContext::setCurrentContext(previous_); }

}  // namespace ns
