#pragma once
// A graphics context that keeps every fill and stroke compactly, to be played into another
// context later: a view draws on the thread that owns it, and the pixels are made on another
// (CairoContext is safe to use from several threads, each context on one at a time).
//
//     auto recording = std::make_shared<ns::PaintRecording>();
//     { ns::ContextScope scope(*recording); view.drawRect(rect); }      // the view's thread
//     ...
//     ns::CairoContext picture(ns::CairoSurfaceKind::image, 512, 150);  // any thread
//     recording->playInto(picture);
//
// Playing gives the target the very requests the paints made (path, colour, width,
// anti-aliasing, fillRect or not), so the pixels are those of drawing into it directly. The
// recording is the owner's: one thread records, then any number play it (playing changes nothing).
// Unlike RecordingContext (for tests, one copy per paint), paints share two growing arrays.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/graphics/GraphicsContext.h"

namespace ns {

class CairoContext;

class PaintRecording final : public NSGraphicsContext {
public:
    // What the recording is played into: any context (every paint kept), or pictures of pixels
    // alone, where a paint that repeats the one recorded just before it (kind, colour, width,
    // points), opaque and not anti-aliased, is not kept: it would set the same pixels to the same
    // colour again (a pitch grid's lines of one pitch, side by side, one paint for them all).
    enum class Target { any, pixels };
    explicit PaintRecording(Target target = Target::any) : target_(target) {}

    // The paints recorded, and their path elements in all.
    std::size_t size() const { return paints_.size(); }
    std::size_t elementCount() const { return elements_.size(); }

    // Paints every recorded request into target, in order. The target's colours and
    // anti-aliasing are left as the last paint set them.
    void playInto(NSGraphicsContext& target) const;
    // Only the paints that may reach area (in the drawing's own coordinates): the pixels of area
    // come out as from playing them all, for a back end whose paints colour nothing farther from
    // their points than a pixel beyond their stroke (half the line width, up to ten times that
    // at a miter join: CairoContext's limit). The others are left out, a layer that draws more
    // than it is asked to costs what it shows.
    void playInto(NSGraphicsContext& target, NSRect area) const;
    // The same into a picture of pixels, leaving out too each paint whose pixels are all set
    // afterwards by opaque paints of plain boxes (CairoContext::pixelsSetBy), which hide it
    // whatever it painted: a lane's segments under the knobs drawn over them. The pixels are those
    // of playing every paint. One pass from the last paint back finds them, marking the pixels so
    // set; a paint's pixels are taken from its points, widened by half its width and a pixel for a
    // single segment (it has no join), by its reach otherwise.
    void playInto(CairoContext& target, NSRect area) const;

protected:
    void draw(const PaintRequest& request) override;

private:
    struct Paint {
        NSColor color;
        NSRect reach;                // where it may colour, NSZeroRect when nowhere
        std::uint32_t first, count;  // elements_[first .. first + count)
        float lineWidth;
        PaintKind kind;
        bool antialias;
        bool fromFillRect;
    };
    void play(NSGraphicsContext& target, const Paint& paint) const;

    // Whether request repeats the last paint recorded and may be left out (Target::pixels).
    bool repeatsLast(const PaintRequest& request) const;

    Target target_;
    std::vector<Paint> paints_;
    std::vector<PathElement> elements_;
};

}  // namespace ns
