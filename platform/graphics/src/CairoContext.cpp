#include "platform/graphics/CairoContext.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>

#include "platform/text/Files.h"

namespace ns {
namespace {

constexpr int kMaxSide = 32767;  // Cairo's limit for image surfaces

cairo_status_t appendToString(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

std::string lowercase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

bool finite(NSPoint p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

std::ostream& operator<<(std::ostream& out, const Pixel& p) {
    return out << "Pixel(" << int(p.red) << ", " << int(p.green) << ", " << int(p.blue) << ", " << int(p.alpha) << ')';
}

struct CairoContext::Impl {
    CairoSurfaceKind kind;
    int width;
    int height;
    double originX = 0, originY = 0;
    bool everyPaint = false;
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    std::string document;  // SVG or PDF bytes, streamed by Cairo
    std::string error;
    std::string filePath;  // set by forFile: finish() writes there
    bool finished = false;
    bool fileWritten = false;

    // What the last paint left set in cr, so a paint sets only what differs: a view paints
    // thousands of paths in a few colours, and each cairo_set_source_rgba makes a new pattern.
    // Nothing else touches cr, so the values stay true between paints.
    struct Source {
        NSColor color;
        cairo_pattern_t* pattern = nullptr;
    };
    std::array<Source, 4> sources;  // the last colours painted in, most recent first
    std::optional<bool> antialias;
    double lineWidth = -1;

    // Which pixels a paint without anti-aliasing sets, where that is plain: the box Cairo fills
    // for an axis-aligned rectangle filled, or an axis-aligned segment stroked with butt caps (its
    // points in 24.8 fixed point, as Cairo takes them, the width's half either side, each edge
    // rounded to the nearest pixel edge, halves down). A box without area sets no pixel; an
    // opaque paint that sets the very pixels the one before it set, in its colour, sets them
    // again alike. Either is skipped: a time grid of 10^6 lines strokes about one line a pixel
    // column, not 10^6. SVG and PDF keep every paint.
    struct PixelBox {
        std::int32_t x1, y1, x2, y2;
        friend bool operator==(const PixelBox&, const PixelBox&) = default;
        bool empty() const { return x1 == x2 || y1 == y2; }
    };
    struct Opaque {
        NSColor color;
        PixelBox box;
    };
    std::optional<Opaque> lastOpaque;  // the last paint, when opaque and of a plain box

    static std::int32_t fixed(double v) { return static_cast<std::int32_t>(std::nearbyint(v * 256.0)); }
    static std::int32_t roundedToPixel(std::int32_t f) { return (f + 127) & ~255; }
    static PixelBox boxOf(std::int32_t xa, std::int32_t ya, std::int32_t xb, std::int32_t yb) {
        return {roundedToPixel(std::min(xa, xb)), roundedToPixel(std::min(ya, yb)), roundedToPixel(std::max(xa, xb)),
                roundedToPixel(std::max(ya, yb))};
    }
    std::optional<PixelBox> pixelBoxOf(const PaintRequest& request, double width) const {
        if (kind != CairoSurfaceKind::image || request.antialias || everyPaint) return std::nullopt;
        const auto& e = request.elements;
        const double top = height + originY;
        const auto x = [&](std::size_t i) { return fixed(e[i].point.x - originX); };
        const auto y = [&](std::size_t i) { return fixed(top - e[i].point.y); };
        for (const auto& element : e)
            if (!finite(element.point)) return std::nullopt;
        if (request.kind == PaintKind::fill) {
            // moveTo, three lineTo, closePath: the corners in turn, each side along an axis.
            if (e.size() != 5 || e[0].type != NSBezierPathElement::moveTo || e[4].type != NSBezierPathElement::closePath) return std::nullopt;
            for (std::size_t i = 1; i < 4; ++i)
                if (e[i].type != NSBezierPathElement::lineTo) return std::nullopt;
            const bool across = y(0) == y(1) && x(1) == x(2) && y(2) == y(3) && x(3) == x(0);
            const bool up = x(0) == x(1) && y(1) == y(2) && x(2) == x(3) && y(3) == y(0);
            if (!across && !up) return std::nullopt;
            return boxOf(x(0), y(0), x(2), y(2));
        }
        if (e.size() != 2 || e[0].type != NSBezierPathElement::moveTo || e[1].type != NSBezierPathElement::lineTo) return std::nullopt;
        const std::int32_t half = fixed(width / 2);
        if (x(0) == x(1) && y(0) != y(1)) return boxOf(x(0) - half, y(0), x(0) + half, y(1));
        if (y(0) == y(1) && x(0) != x(1)) return boxOf(x(0), y(0) - half, x(1), y(0) + half);
        return std::nullopt;
    }
    // Whether request, of pixel box box, changes no pixel; kept as the last paint otherwise.
    bool changesNothing(const PaintRequest& request, const std::optional<PixelBox>& box) {
        if (box && box->empty()) return true;
        if (box && lastOpaque && lastOpaque->box == *box && lastOpaque->color == request.color) return true;
        if (box && request.color.alphaComponent() == 1.0f) lastOpaque = Opaque{request.color, *box};
        else lastOpaque.reset();
        return false;
    }

    ~Impl() {
        for (Source& s : sources)
            if (s.pattern) cairo_pattern_destroy(s.pattern);
    }

    // Makes color cr's source, from a pattern already made for it when there is one.
    void setSource(const NSColor& color) {
        if (sources[0].pattern && sources[0].color == color) return;
        std::size_t i = 1;
        while (i < sources.size() && !(sources[i].pattern && sources[i].color == color)) ++i;
        if (i == sources.size()) {
            --i;  // the least recent goes
            if (sources[i].pattern) cairo_pattern_destroy(sources[i].pattern);
            sources[i] = {color, cairo_pattern_create_rgba(color.redComponent(), color.greenComponent(),
                                                           color.blueComponent(), color.alphaComponent())};
        }
        std::rotate(sources.begin(), sources.begin() + static_cast<std::ptrdiff_t>(i),
                    sources.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        cairo_set_source(cr, sources[0].pattern);
    }

    void fail(std::string message) {
        if (error.empty()) error = std::move(message);
    }

    // Records Cairo's error, if any; answers whether all is well.
    bool check() {
        if (!error.empty()) return false;
        cairo_status_t status = cr ? cairo_status(cr) : CAIRO_STATUS_SUCCESS;
        if (status == CAIRO_STATUS_SUCCESS && surface) status = cairo_surface_status(surface);
        if (status != CAIRO_STATUS_SUCCESS) fail(std::string("cairo: ") + cairo_status_to_string(status));
        return error.empty();
    }
};

CairoContext::CairoContext(CairoSurfaceKind kind, int width, int height, CairoOptions options)
    : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.kind = kind;
    m.width = width;
    m.height = height;
    m.originX = options.originX;
    m.originY = options.originY;
    m.everyPaint = options.everyPaint;
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        m.fail("picture size " + std::to_string(width) + " x " + std::to_string(height) + " is outside 1..32767");
        return;
    }
    switch (kind) {
    case CairoSurfaceKind::image: m.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height); break;
    case CairoSurfaceKind::svg:
        m.surface = cairo_svg_surface_create_for_stream(appendToString, &m.document, width, height);
        // Sized in pixels, as the PNG of the same picture is (Cairo's default unit is the point).
        cairo_svg_surface_set_document_unit(m.surface, CAIRO_SVG_UNIT_PX);
        break;
    case CairoSurfaceKind::pdf:
        m.surface = cairo_pdf_surface_create_for_stream(appendToString, &m.document, width, height);
        break;
    }
    m.cr = cairo_create(m.surface);
    if (!m.check()) return;
    if (options.whiteBackground) {
        cairo_set_source_rgb(m.cr, 1, 1, 1);
        cairo_paint(m.cr);
    }
    cairo_set_line_cap(m.cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(m.cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(m.cr, 10);
    cairo_set_fill_rule(m.cr, CAIRO_FILL_RULE_WINDING);
    m.check();
}

CairoContext::~CairoContext() {
    if (impl_->cr) cairo_destroy(impl_->cr);
    if (impl_->surface) cairo_surface_destroy(impl_->surface);  // finishes a vector document into `document`
}

std::optional<CairoSurfaceKind> CairoContext::kindForPath(const std::string& path) {
    const auto dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.') return std::nullopt;
    const std::string extension = lowercase(path.substr(dot + 1));
    if (extension == "png") return CairoSurfaceKind::image;
    if (extension == "svg") return CairoSurfaceKind::svg;
    if (extension == "pdf") return CairoSurfaceKind::pdf;
    return std::nullopt;
}

std::unique_ptr<CairoContext> CairoContext::forFile(const std::string& path, int width, int height,
                                                    CairoOptions options, corvena::Error* error) {
    const auto kind = kindForPath(path);
    if (!kind) {
        if (error) *error = corvena::Error{corvena::ErrorKind::Usage, path, {}, "cannot tell the picture kind (use .png, .svg or .pdf)"};
        return nullptr;
    }
    auto context = std::make_unique<CairoContext>(*kind, width, height, options);
    context->impl_->filePath = path;
    return context;
}

CairoSurfaceKind CairoContext::kind() const { return impl_->kind; }
int CairoContext::width() const { return impl_->width; }
int CairoContext::height() const { return impl_->height; }
bool CairoContext::ok() const { return impl_->error.empty(); }
const std::string& CairoContext::error() const { return impl_->error; }
bool CairoContext::isFinished() const { return impl_->finished; }

bool CairoContext::finish(corvena::Error* error) {
    Impl& m = *impl_;
    if (!m.finished) {
        m.finished = true;
        if (m.check()) {
            if (m.kind == CairoSurfaceKind::image) {
                cairo_surface_flush(m.surface);  // keeps the pixels readable
            } else {
                cairo_surface_finish(m.surface);  // streams the rest of the document
            }
            m.check();
        }
    }
    if (m.error.empty() && !m.filePath.empty() && !m.fileWritten) {
        auto bytes = encodedBytes(error);
        if (!bytes) return false;
        if (!writeFileAtomically(m.filePath, std::string_view(*bytes), error)) return false;
        m.fileWritten = true;
    }
    if (!m.error.empty() && error) *error = corvena::Error{corvena::ErrorKind::Output, m.filePath, {}, m.error};
    return m.error.empty();
}

std::optional<std::string> CairoContext::encodedBytes(corvena::Error* error) {
    Impl& m = *impl_;
    if (!m.finished) finish();
    if (!m.error.empty()) {
        if (error) *error = corvena::Error{corvena::ErrorKind::Output, {}, {}, m.error};
        return std::nullopt;
    }
    if (m.kind != CairoSurfaceKind::image) return m.document;
    std::string png;
    const cairo_status_t status = cairo_surface_write_to_png_stream(m.surface, appendToString, &png);
    if (status != CAIRO_STATUS_SUCCESS) {
        if (error)
            *error = corvena::Error{corvena::ErrorKind::Output, {}, {},
                                    std::string("cairo: cannot encode PNG: ") + cairo_status_to_string(status)};
        return std::nullopt;
    }
    return png;
}

bool CairoContext::copyColumnsFrom(const CairoContext& source, int fromX, int width, int toX) {
    Impl& m = *impl_;
    m.lastOpaque.reset();
    const Impl& from = *source.impl_;
    if (m.kind != CairoSurfaceKind::image || from.kind != CairoSurfaceKind::image || !m.error.empty() ||
        !from.error.empty() || m.finished || m.height != from.height || width < 1 || fromX < 0 || toX < 0 ||
        fromX + width > from.width || toX + width > m.width)
        return false;
    cairo_surface_flush(from.surface);
    cairo_save(m.cr);
    cairo_rectangle(m.cr, toX, 0, width, m.height);
    cairo_clip(m.cr);
    cairo_set_operator(m.cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(m.cr, from.surface, toX - fromX, 0);
    cairo_paint(m.cr);
    cairo_restore(m.cr);  // the source, operator and clip the paints set, as they were
    m.check();
    return m.error.empty();
}

bool CairoContext::placeImage(const CairoContext& source, int toX, int toRowFromTop) {
    Impl& m = *impl_;
    m.lastOpaque.reset();
    const Impl& from = *source.impl_;
    if (m.kind != CairoSurfaceKind::image || from.kind != CairoSurfaceKind::image || !m.error.empty() ||
        !from.error.empty() || m.finished || toX < 0 || toRowFromTop < 0 || toX + from.width > m.width ||
        toRowFromTop + from.height > m.height)
        return false;
    cairo_surface_flush(from.surface);
    cairo_save(m.cr);
    cairo_identity_matrix(m.cr);
    cairo_rectangle(m.cr, toX, toRowFromTop, from.width, from.height);
    cairo_clip(m.cr);
    cairo_set_operator(m.cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(m.cr, from.surface, toX, toRowFromTop);
    cairo_paint(m.cr);
    cairo_restore(m.cr);
    m.check();
    return m.error.empty();
}

bool CairoContext::writeTo(const std::string& path, corvena::Error* error) {
    auto bytes = encodedBytes(error);
    if (!bytes) {
        if (error) error->subject = path;
        return false;
    }
    return writeFileAtomically(path, std::string_view(*bytes), error);
}

std::optional<Pixel> CairoContext::pixelAt(int column, int rowFromTop) const {
    const Impl& m = *impl_;
    if (m.kind != CairoSurfaceKind::image || !m.surface || cairo_surface_status(m.surface) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    if (column < 0 || rowFromTop < 0 || column >= m.width || rowFromTop >= m.height) return std::nullopt;
    cairo_surface_flush(m.surface);
    const unsigned char* data = cairo_image_surface_get_data(m.surface);
    const int stride = cairo_image_surface_get_stride(m.surface);
    if (!data) return std::nullopt;
    // ARGB32: one native-endian 32-bit word per pixel, alpha in the top byte, colours premultiplied.
    std::uint32_t word;
    std::memcpy(&word, data + rowFromTop * stride + column * 4, sizeof word);
    const unsigned a = word >> 24, r = (word >> 16) & 0xff, g = (word >> 8) & 0xff, b = word & 0xff;
    auto unpremultiply = [a](unsigned c) { return std::uint8_t(a == 0 ? 0 : std::min(255u, (c * 255 + a / 2) / a)); };
    return Pixel{unpremultiply(r), unpremultiply(g), unpremultiply(b), std::uint8_t(a)};
}

std::optional<CairoContext::PixelRect> CairoContext::pixelsSetBy(const PaintRequest& request) const {
    const Impl& m = *impl_;
    if (request.color.alphaComponent() != 1.0f) return std::nullopt;
    const double width = request.lineWidth > 0 ? request.lineWidth : 1.0;
    const auto box = m.pixelBoxOf(request, width);
    if (!box || box->empty()) return std::nullopt;
    // Rounded edges are whole pixels: 256 steps each.
    const PixelRect r{std::max(0, box->x1 >> 8), std::max(0, box->y1 >> 8), std::min(m.width, box->x2 >> 8), std::min(m.height, box->y2 >> 8)};
    if (r.x0 >= r.x1 || r.y0 >= r.y1) return std::nullopt;
    return r;
}

std::optional<CairoContext::PixelRect> CairoContext::pixelsMeeting(NSRect rect) const {
    const Impl& m = *impl_;
    if (m.kind != CairoSurfaceKind::image || NSIsEmptyRect(rect)) return std::nullopt;
    const double top = m.height + m.originY;
    const double left = NSMinX(rect) - m.originX, right = NSMaxX(rect) - m.originX;
    const double upper = top - NSMaxY(rect), lower = top - NSMinY(rect);
    if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(upper) || !std::isfinite(lower)) return std::nullopt;
    const auto clampTo = [](double v, int limit) { return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(limit))); };
    const PixelRect r{clampTo(std::floor(left), m.width), clampTo(std::floor(upper), m.height), clampTo(std::ceil(right), m.width),
                      clampTo(std::ceil(lower), m.height)};
    if (r.x0 >= r.x1 || r.y0 >= r.y1) return std::nullopt;
    return r;
}

void CairoContext::draw(const PaintRequest& request) {
    Impl& m = *impl_;
    if (m.finished || !m.error.empty()) return;
    cairo_t* cr = m.cr;
    const double width = request.lineWidth > 0 ? request.lineWidth : 1.0;  // 0: a one-pixel hairline
    if (m.changesNothing(request, m.pixelBoxOf(request, width))) return;
    // The path in device space, where y grows downward: each point flipped here (y' = height - y,
    // exact in double for a float y, so the same numbers Cairo's own flip matrix would give), and
    // moved by the origin (exact too for a whole origin within a float's range).
    // Cairo's matrix stays the identity: nothing to set or invert per paint, no transform per
    // point, and line widths are device pixels as they stand.
    const double height = m.height + m.originY, originX = m.originX;
    cairo_new_path(cr);
    for (const auto& e : request.elements) {
        if (!finite(e.point)) continue;  // Cairo would fall into an error state for good
        switch (e.type) {
        case NSBezierPathElement::moveTo: cairo_move_to(cr, e.point.x - originX, height - e.point.y); break;
        case NSBezierPathElement::lineTo: cairo_line_to(cr, e.point.x - originX, height - e.point.y); break;
        case NSBezierPathElement::closePath: cairo_close_path(cr); break;
        }
    }
    m.setSource(request.color);
    if (m.antialias != request.antialias) {
        cairo_set_antialias(cr, request.antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
        m.antialias = request.antialias;
    }
    if (request.kind == PaintKind::fill) {
        cairo_fill(cr);
    } else {
        if (width != m.lineWidth) {
            cairo_set_line_width(cr, width);
            m.lineWidth = width;
        }
        cairo_stroke(cr);
    }
    m.check();
}

}  // namespace ns
