#pragma once
// The place drawing goes to (AppKit's NSGraphicsContext), and its current state.
//
// A context is an abstract back end: RecordingContext (RecordingContext.h) keeps what is painted
// for tests, CairoContext (CairoContext.h) renders to pixels, SVG or PDF. The caller owns every
// context; making one current (ContextScope) does not transfer ownership.
//
// The current context is per thread, as on the platform, and starts as none: NSBezierPath's
// fill/stroke/fillRect and NSColor's set then do nothing. Draw as the platform's views do:
//
//     ns::RecordingContext context;
//     {
//         ns::ContextScope scope(context);            // current until the end of the scope
//         ns::NSColor::blackColor().set();
//         ns::NSBezierPath::fillRect(ns::NSMakeRect(0, 0, 10, 10));
//     }
//
// A context's state is the fill colour, the stroke colour (both opaque black at first) and the
// anti-aliasing flag (on at first). saveGraphicsState/restoreGraphicsState keep a stack of it.

#include <span>
#include <vector>

#include "platform/graphics/BezierPath.h"
#include "platform/graphics/Color.h"

namespace ns {

enum class PaintKind : unsigned char { fill, stroke };

// One painting operation as a back end receives it. Everything it refers to lives only for the
// call: a back end that keeps it must copy it.
struct PaintRequest {
    PaintKind kind;
    // The path's elements (for fillRect, the rectangle's closed path).
    std::span<const PathElement> elements;
    // The line width in effect: the path's own, or NSBezierPath::defaultLineWidth(); 0 means a
    // hairline. Given for fills too (fillRect gives the default), though a fill does not use it.
    float lineWidth;
    // The fill colour for a fill, the stroke colour for a stroke.
    NSColor color;
    bool antialias;
    // True when the request came from NSBezierPath::fillRect rather than a path's fill().
    bool fromFillRect;
};

class NSGraphicsContext {
public:
    virtual ~NSGraphicsContext();
    NSGraphicsContext(const NSGraphicsContext&) = delete;
    NSGraphicsContext& operator=(const NSGraphicsContext&) = delete;

    // The context this thread draws into, or nullptr when none is current. Not owned.
    static NSGraphicsContext* currentContext();
    // Makes context (nullptr: none) current for this thread; prefer ContextScope. The caller keeps
    // it alive while it is current; destroying the current context makes none current.
    static void setCurrentContext(NSGraphicsContext* context);

    // Whether later paints are anti-aliased (on at first). Back ends that cannot honour it (SVG,
    // PDF viewers) take it as a hint.
    void setShouldAntialias(bool antialias) { state_.antialias = antialias; }
    bool shouldAntialias() const { return state_.antialias; }

    // The colours later fills and strokes use; NSColor::set / setFill / setStroke change them on
    // the current context. Both opaque black at first.
    const NSColor& fillColor() const { return state_.fill; }
    const NSColor& strokeColor() const { return state_.stroke; }
    void setFillColor(const NSColor& color) { state_.fill = color; }
    void setStrokeColor(const NSColor& color) { state_.stroke = color; }

    // Pushes the state (colours, anti-aliasing); restore pops it. A restore with nothing saved
    // does nothing.
    void saveGraphicsState() { saved_.push_back(state_); }
    void restoreGraphicsState();

    // Back-end entry point, called by NSBezierPath's fill, stroke and fillRect with the current
    // state filled in. Views draw through NSBezierPath instead of calling this.
    void paint(PaintKind kind, std::span<const PathElement> elements, float lineWidth, bool fromFillRect);

protected:
    NSGraphicsContext() = default;
    // One fill or stroke, for the back end to carry out.
    virtual void draw(const PaintRequest& request) = 0;

private:
    struct State {
        NSColor fill;
        NSColor stroke;
        bool antialias = true;
    };
    State state_;
    std::vector<State> saved_;
};

// Makes a context current on this thread for the length of a scope, then makes the one before
// current again. The context must outlive the scope; scopes nest.
class ContextScope {
public:
    explicit ContextScope(NSGraphicsContext& context);
    ~ContextScope();
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;

private:
    NSGraphicsContext* previous_;
};

// Saves a context's state for the length of a scope (saveGraphicsState, then restore at the end).
class GraphicsStateScope {
public:
    explicit GraphicsStateScope(NSGraphicsContext& context) : context_(context) { context_.saveGraphicsState(); }
    ~GraphicsStateScope() { context_.restoreGraphicsState(); }
    GraphicsStateScope(const GraphicsStateScope&) = delete;
    GraphicsStateScope& operator=(const GraphicsStateScope&) = delete;

private:
    NSGraphicsContext& context_;
};

}  // namespace ns
