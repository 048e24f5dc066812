#pragma once
// A graphics context that renders with Cairo: into an image (read back pixel by pixel or written
// as PNG), an SVG or a PDF document, of a given width × height.
//
// Coordinates are the platform's: (0, 0) is the lower-left corner of the picture and y grows
// upward; one unit is one device pixel (an SVG is sized in pixels too, a PDF in points). Line widths are device pixels;
// a width of 0 draws a one-pixel hairline. Anti-aliasing follows shouldAntialias() at each paint
// (off: CAIRO_ANTIALIAS_NONE). Line caps are butt, joins miter, as NSBezierPath's defaults.
// In an image, a paint without anti-aliasing that would change no pixel is skipped: an
// axis-aligned rectangle filled or segment stroked whose pixels round to none, or an opaque one
// that sets the very pixels the paint just before it set, in the same colour (CairoOptions::
// everyPaint keeps them, to compare). SVG and PDF keep every paint.
//
// Errors are never thrown: a context that could not be made (bad size, unknown extension, Cairo
// out of memory) answers ok() false, draws nothing, and gives the reason in error(); finish and
// writeTo answer false with the reason. Cairo stays behind this interface.
//
//     auto context = ns::CairoContext::forFile("/tmp/view.png", 200, 100, {.whiteBackground = true});
//     { ns::ContextScope scope(*context); view.draw(); }
//     std::string error;
//     if (!context->finish(&error)) ns::NSLog("%@", error);

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/Error.h"
#include "platform/graphics/GraphicsContext.h"

namespace ns {

enum class CairoSurfaceKind {
    image,  // 32-bit ARGB pixels in memory; written as PNG
    svg,
    pdf,
};

struct CairoOptions {
    // Paint the picture white before drawing; otherwise it starts transparent.
    bool whiteBackground = false;
    // The point of the drawing at the picture's lower-left corner: the picture shows the area
    // from (originX, originY), width × height. Whole numbers keep every pixel of that area the
    // pixel a picture from (0, 0) has there (a tile of a larger picture).
    double originX = 0, originY = 0;
    // Paint even what would change no pixel of an image (see above): the pictures are the same.
    bool everyPaint = false;
};

// One pixel read back from an image, 0..255 per channel, not premultiplied.
struct Pixel {
    std::uint8_t red = 0, green = 0, blue = 0, alpha = 0;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};
std::ostream& operator<<(std::ostream& out, const Pixel& pixel);

class CairoContext final : public NSGraphicsContext {
public:
    // A picture of width × height (each 1..32767) kept in memory until written.
    CairoContext(CairoSurfaceKind kind, int width, int height, CairoOptions options = {});
    // A picture for the file at path, of the kind its extension names (.png, .svg, .pdf, in any
    // case); finish() writes it. An unknown extension gives nullptr, with *error (when not null)
    // a Usage error naming the path.
    static std::unique_ptr<CairoContext> forFile(const std::string& path, int width, int height,
                                                 CairoOptions options = {}, corvena::Error* error = nullptr);
    // The kind an extension names, or nothing.
    static std::optional<CairoSurfaceKind> kindForPath(const std::string& path);

    ~CairoContext() override;

    CairoSurfaceKind kind() const;
    int width() const;
    int height() const;
    // False once something failed; error() then tells why (empty while ok).
    bool ok() const;
    const std::string& error() const;

    // Ends drawing: later paints do nothing. Completes the SVG or PDF document and, for a context
    // made by forFile, writes its file. Calling it again does nothing more and answers as before
    // (only a forFile context that failed to write tries again). Answers false with *error (when
    // not null) an Output error: subject the file (empty for a picture in memory), the reason.
    bool finish(corvena::Error* error = nullptr);
    bool isFinished() const;

    // The encoded picture: PNG for an image, else the SVG or PDF document; finishes first.
    // Nothing on failure, with *error (when not null) an Output error without a subject.
    std::optional<std::string> encodedBytes(corvena::Error* error = nullptr);
    // Paints the columns fromX to fromX + width - 1 of source, every row, into this picture from
    // column toX, in place of what was there: a tile put together from parts drawn apart. Both
    // must be images of one height, and the columns inside each. False otherwise.
    bool copyColumnsFrom(const CairoContext& source, int fromX, int width, int toX);
    // Paints the whole of source into this picture with source's top-left corner at column toX
    // and row toRowFromTop, in place of what was there: a picture put together from pictures
    // drawn apart (rows stacked). Both must be images, source inside this one there. False
    // otherwise.
    bool placeImage(const CairoContext& source, int toX, int toRowFromTop);
    // Pixels of an image: columns x0 to x1 - 1, rows y0 to y1 - 1 counted from the top.
    struct PixelRect {
        int x0, y0, x1, y1;
    };
    // The pixels of this image that request, painted now, would set to its colour whatever was
    // there: an opaque paint without anti-aliasing of an axis-aligned box (above), clipped to the
    // picture. Nothing for another paint, or outside an image.
    std::optional<PixelRect> pixelsSetBy(const PaintRequest& request) const;
    // The pixels of this image that meet rect (drawing coordinates), clipped to the picture;
    // nothing when none do.
    std::optional<PixelRect> pixelsMeeting(NSRect rect) const;

    // Finishes, then writes encodedBytes() to path (replacing a file there as a whole). False on
    // failure, with *error (when not null) an Output error: subject path, the reason.
    bool writeTo(const std::string& path, corvena::Error* error = nullptr);

    // The pixel in the given column and row of an image, rows counted from the TOP of the picture
    // as the image is stored (row height-1 is where y = 0 is drawn). Nothing for SVG or PDF, or
    // outside the picture. Usable before and after finish().
    std::optional<Pixel> pixelAt(int column, int rowFromTop) const;

protected:
    void draw(const PaintRequest& request) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace ns
