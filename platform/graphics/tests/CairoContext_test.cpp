#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>
#include <string>

#include "CorvenaTesting/Testing.h"
#include "platform/graphics/BezierPath.h"
#include "platform/graphics/CairoContext.h"

namespace ns {
namespace {

// True when a and b differ by at most one step in every channel (Cairo rounds colours).
::testing::AssertionResult near(const Pixel& a, const Pixel& b) {
    auto close = [](int x, int y) { return std::abs(x - y) <= 1; };
    if (close(a.red, b.red) && close(a.green, b.green) && close(a.blue, b.blue) && close(a.alpha, b.alpha))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " is not " << b;
}

// What a pixel holds where nothing was drawn, unless the context was made with a white background.
constexpr Pixel kTransparent{0, 0, 0, 0};

class CairoContextTest : public ::testing::Test {
protected:
    // One test sets the class-wide default to 0, which would otherwise carry over into later tests
    // in the same process.
    void TearDown() override { NSBezierPath::setDefaultLineWidth(savedWidth_); }
    float savedWidth_ = NSBezierPath::defaultLineWidth();
};

TEST_F(CairoContextTest, YGrowsUpwardAndColoursComeOutRight) {
    CairoContext context(CairoSurfaceKind::image, 100, 50);
    ASSERT_TRUE(context.ok()) << context.error();
    {
        ContextScope scope(context);
        context.setShouldAntialias(false);
        // In steps of 255 these are 0.2 * 255 = 51, 0.4 * 255 = 102 and 0.8 * 255 = 204, the
        // values looked for below.
        NSColor::colorWithDeviceRedGreenBlueAlpha(0.2f, 0.4f, 0.8f, 1).set();
        NSBezierPath::fillRect(NSMakeRect(10, 0, 30, 10));  // along the bottom edge
    }
    ASSERT_TRUE(context.finish()) << context.error();
    // y = 0 is the last row of the stored image.
    EXPECT_TRUE(near(*context.pixelAt(20, 49), Pixel{51, 102, 204, 255}));
    EXPECT_TRUE(near(*context.pixelAt(20, 40), Pixel{51, 102, 204, 255}));  // y = 9
    EXPECT_EQ(*context.pixelAt(20, 39), kTransparent);                      // y = 10: above the rect
    EXPECT_EQ(*context.pixelAt(20, 0), kTransparent);                       // the top stays empty
    // The rect spans x from 10 to 40, which is columns 10 to 39, so 9 and 40 are its nearest
    // neighbours outside.
    EXPECT_EQ(*context.pixelAt(9, 49), kTransparent);
    EXPECT_EQ(*context.pixelAt(40, 49), kTransparent);
    // Positions outside the picture give an empty result, so a caller may dereference only within
    // its width and height.
    EXPECT_FALSE(context.pixelAt(100, 0));
    EXPECT_FALSE(context.pixelAt(0, -1));
}

TEST_F(CairoContextTest, LineWidthsAreDevicePixelsAndZeroIsAHairline) {
    CairoContext context(CairoSurfaceKind::image, 40, 40, {.whiteBackground = true});
    {
        ContextScope scope(context);
        context.setShouldAntialias(false);
        NSColor::blackColor().set();
        // The hairline sets no width of its own and so takes this default of 0, which is drawn one
        // device pixel wide.
        NSBezierPath::setDefaultLineWidth(0);
        auto hairline = NSBezierPath::bezierPath();
        // A line one pixel wide reaches half a pixel to each side, so its middle has to lie at .5
        // to fill a single row.
        hairline->moveToPoint(NSMakePoint(0, 30.5f));
        hairline->lineToPoint(NSMakePoint(40, 30.5f));
        hairline->stroke();

        // Points scaled by 10 keep their 4-pixel width.
        auto thick = NSBezierPath::bezierPath();
        thick->moveToPoint(NSMakePoint(0, 1));
        thick->lineToPoint(NSMakePoint(4, 1));
        // Set before the transform on purpose: if scaling by 10 touched the width, the line would
        // come out 40 pixels wide.
        thick->setLineWidth(4);
        auto t = NSAffineTransform::transform();
        t.scaleXByYBy(10, 10);
        thick->transformUsingAffineTransform(t);  // now at y = 10
        thick->stroke();
    }
    const Pixel black{0, 0, 0, 255}, white{255, 255, 255, 255};
    // The hairline at y = 30.5 covers exactly the row of y 30..31: row 40 - 31 = 9.
    EXPECT_EQ(*context.pixelAt(20, 9), black);
    EXPECT_EQ(*context.pixelAt(20, 8), white);
    EXPECT_EQ(*context.pixelAt(20, 10), white);
    // The 4-pixel line at y = 10 covers y 8..12: rows 28..31.
    for (int row = 28; row <= 31; ++row) EXPECT_EQ(*context.pixelAt(20, row), black) << row;
    EXPECT_EQ(*context.pixelAt(20, 27), white);
    EXPECT_EQ(*context.pixelAt(20, 32), white);
}

TEST_F(CairoContextTest, AntialiasingFollowsTheContext) {
    auto render = [](bool antialias) {
        CairoContext context(CairoSurfaceKind::image, 10, 10);
        ContextScope scope(context);
        context.setShouldAntialias(antialias);
        // The pixel read below is covered from 2.5 to 3 both ways, a quarter of its area, so
        // anti-aliasing must give a partial alpha. Without it the pixel is either fully on or
        // fully off, and both are accepted.
        NSBezierPath::fillRect(NSMakeRect(2.5f, 2.5f, 5, 5));  // edges through pixel middles
        return *context.pixelAt(2, 7);                          // the pixel of (2..3, 2..3)
    };
    const Pixel soft = render(true), hard = render(false);
    EXPECT_GT(soft.alpha, 0);
    EXPECT_LT(soft.alpha, 255);
    EXPECT_TRUE(hard.alpha == 0 || hard.alpha == 255) << hard;
}

TEST_F(CairoContextTest, EachPaintHasItsOwnColourWidthAndAntialiasingWhateverCameBefore) {
    // The context sets in Cairo only what differs from the paint before: cycling through more
    // colours than it keeps, switching anti-aliasing and widths back and forth, every paint must
    // still come out as asked.
    const NSColor colours[] = {
        NSColor::redColor(),
        NSColor::greenColor(),
        NSColor::redColor(),
        NSColor::blueColor(),
        NSColor::colorWithDeviceRedGreenBlueAlpha(1, 1, 0, 1),
        NSColor::colorWithDeviceRedGreenBlueAlpha(0, 1, 1, 1),
        NSColor::colorWithDeviceRedGreenBlueAlpha(1, 0, 1, 1),
        NSColor::greenColor(),
        NSColor::redColor(),
        NSColor::colorWithDeviceRedGreenBlueAlpha(0.5f, 0.5f, 0.5f, 1),
        NSColor::blueColor(),
    };
    // One column of 10 pixels per colour: 11 colours make a picture 110 wide.
    constexpr int kColumns = std::size(colours);
    CairoContext context(CairoSurfaceKind::image, kColumns * 10, 40, {.whiteBackground = true});
    {
        ContextScope scope(context);
        for (int i = 0; i < kColumns; ++i) {
            const float x = static_cast<float>(i * 10);
            // Sets fill and stroke colour together, so the rect and the line of a column share it.
            colours[i].set();
            context.setShouldAntialias(i % 3 != 0);
            NSBezierPath::fillRect(NSMakeRect(x, 0, 10, 10));  // whole pixels: alike either way
            auto line = NSBezierPath::bezierPath();
            line->moveToPoint(NSMakePoint(x, 30));
            line->lineToPoint(NSMakePoint(x + 10, 30));
            line->setLineWidth(i % 2 ? 4.0f : 2.0f);  // y 28..32 or 29..31
            // In columns whose index is not a multiple of 3 this switches the flag between the
            // fill and the stroke, so a paint that reused the earlier setting would be caught.
            context.setShouldAntialias(false);
            line->stroke();
        }
    }
    auto pixelOf = [](const NSColor& c) {
        // Adding 0.5 before the cast, which truncates, rounds to the nearest step: 0.5 * 255 + 0.5
        // gives 128.
        auto v = [](float f) { return static_cast<std::uint8_t>(f * 255 + 0.5f); };
        return Pixel{v(c.redComponent()), v(c.greenComponent()), v(c.blueComponent()), 255};
    };
    const Pixel white{255, 255, 255, 255};
    for (int i = 0; i < kColumns; ++i) {
        // The middle of the column, away from the neighbours' colours.
        const int column = i * 10 + 5;
        EXPECT_TRUE(near(*context.pixelAt(column, 35), pixelOf(colours[i]))) << "fill " << i;  // y 4..5
        EXPECT_TRUE(near(*context.pixelAt(column, 10), pixelOf(colours[i]))) << "stroke " << i;  // y 29..30
        EXPECT_EQ(*context.pixelAt(column, 8), i % 2 ? pixelOf(colours[i]) : white) << "width " << i;  // y 31..32
    }
}

// A paint repeated at once is skipped only where it would change no pixel: opaque, not
// anti-aliased, nothing painted or placed since. Each case paints a square P, something or
// nothing, then P again, and reads the pixel P's second paint decides.
TEST_F(CairoContextTest, APaintRepeatedIsSkippedOnlyWhereItWouldChangeNoPixel) {
    enum class Between { nothing, otherColour, placedImage };
    const struct {
        const char* name;
        float alpha;
        bool antialias;
        Between between;
        int column;  // of the pixel read, on row 10 from the top
        Pixel expected;
    } cases[] = {
        {"opaque, repeated: one paint's pixels", 1.0f, false, Between::nothing, 10, Pixel{0, 0, 0, 255}},
        {"translucent, repeated: blended twice", 0.5f, false, Between::nothing, 10, Pixel{64, 64, 64, 255}},
        {"anti-aliased edge, repeated: blended twice", 1.0f, true, Between::nothing, 5, Pixel{64, 64, 64, 255}},
        {"another colour between: painted again on top", 1.0f, false, Between::otherColour, 10, Pixel{0, 0, 0, 255}},
        {"an image placed between: painted again on top", 1.0f, false, Between::placedImage, 10, Pixel{0, 0, 0, 255}},
    };
    for (const auto& c : cases) {
        CairoContext context(CairoSurfaceKind::image, 20, 20, {.whiteBackground = true});
        const CairoContext white(CairoSurfaceKind::image, 20, 20, {.whiteBackground = true});
        // Edges at half pixels: an anti-aliased edge covers half of column 5.
        const auto square = NSBezierPath::bezierPathWithRect(NSMakeRect(5.5f, 5.5f, 9, 9));
        {
            ContextScope scope(context);
            context.setShouldAntialias(c.antialias);
            const NSColor colour = NSColor::colorWithDeviceRedGreenBlueAlpha(0, 0, 0, c.alpha);
            colour.set();
            square->fill();
            if (c.between == Between::otherColour) {
                NSColor::redColor().set();
                square->fill();
                colour.set();
            }
            if (c.between == Between::placedImage) {
                ASSERT_TRUE(context.placeImage(white, 0, 0)) << c.name;
            }
            square->fill();
        }
        ASSERT_TRUE(context.finish()) << context.error();
        EXPECT_TRUE(near(*context.pixelAt(c.column, 10), c.expected)) << c.name;
    }
}

// The paints skipped change no pixel: thousands of axis-aligned rectangles and segments, many
// thinner than a pixel, at positions on and between Cairo's 1/256 steps and on pixel halves, in
// runs of near neighbours, opaque and translucent, some anti-aliased, painted with the skips and
// with every paint: the pictures are equal pixel for pixel.
TEST_F(CairoContextTest, ThePaintsSkippedChangeNoPixel) {
    std::uint32_t seed = 12345;
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    const auto unit = [&] { return static_cast<float>(next() >> 8) / 16777216.0f; };
    // On a 1/512 step (half a fixed-point step, so both the steps and the ties between them
    // come up), a pixel half, or anywhere.
    const auto position = [&](float span) {
        const std::uint32_t kind = next() % 3;
        const float v = unit() * span;
        if (kind == 0) return std::round(v * 512) / 512;
        if (kind == 1) return std::round(v) + 0.5f;
        return v;
    };
    const NSColor palette[] = {NSColor::blackColor(), NSColor::colorWithDeviceRedGreenBlueAlpha(0.6f, 0, 0, 1),
                               NSColor::colorWithDeviceRedGreenBlueAlpha(0, 0.1f, 0.5f, 0.4f),
                               NSColor::colorWithDeviceRedGreenBlueAlpha(1, 1, 1, 0.3f)};
    const float widths[] = {0, 0.25f, 0.5f, 1, 1.5f, 2, 3};
    struct Shape {
        NSBezierPathRef path;
        bool fill, antialias;
        NSColor color;
    };
    std::vector<Shape> shapes;
    for (int run = 0; run < 400; ++run) {
        const bool fill = next() % 2 == 0, vertical = next() % 2 == 0, antialias = next() % 10 == 0;
        const NSColor color = palette[next() % 4];
        const float width = widths[next() % 7];
        float x = position(64), y = position(48), w = position(4) + (next() % 2 ? 0 : 6), h = position(40);
        for (int k = 0, n = 1 + static_cast<int>(next() % 12); k < n; ++k) {
            auto path = fill ? NSBezierPath::bezierPathWithRect(vertical ? NSMakeRect(x, 0.5f, w, h) : NSMakeRect(0.5f, y, h, w))
                             : NSBezierPath::bezierPath();
            if (!fill) {
                path->moveToPoint(vertical ? NSMakePoint(x, 2) : NSMakePoint(2, y));
                path->lineToPoint(vertical ? NSMakePoint(x, 2 + h) : NSMakePoint(2 + h, y));
                path->setLineWidth(width);
            }
            shapes.push_back({path, fill, antialias, color});
            // The next of the run a little along, often less than a pixel.
            const float step = next() % 4 == 0 ? 0 : position(1.5f);
            (vertical ? x : y) += step;
            w = std::max(0.0f, w + (next() % 3 == 0 ? position(0.5f) - 0.25f : 0));
        }
    }
    const auto painted = [&](bool everyPaint) {
        auto context = std::make_unique<CairoContext>(CairoSurfaceKind::image, 64, 48,
                                                      CairoOptions{.whiteBackground = true, .originX = 3, .everyPaint = everyPaint});
        ContextScope scope(*context);
        for (const Shape& s : shapes) {
            context->setShouldAntialias(s.antialias);
            s.color.set();
            if (s.fill) s.path->fill();
            else s.path->stroke();
        }
        return context;
    };
    const auto skipping = painted(false), every = painted(true);
    int differing = 0;
    for (int row = 0; row < 48; ++row)
        for (int column = 0; column < 64; ++column) differing += *skipping->pixelAt(column, row) != *every->pixelAt(column, row);
    EXPECT_EQ(differing, 0) << shapes.size() << " paints";
}

// A vector document keeps every paint, repeated or not.
TEST_F(CairoContextTest, AnSvgKeepsARepeatedPaint) {
    const auto paths = [](int paints) {
        CairoContext context(CairoSurfaceKind::svg, 20, 20);
        {
            ContextScope scope(context);
            context.setShouldAntialias(false);
            NSColor::blackColor().set();
            const auto square = NSBezierPath::bezierPathWithRect(NSMakeRect(5, 5, 9, 9));
            for (int i = 0; i < paints; ++i) square->fill();
        }
        const std::string svg = *context.encodedBytes();
        std::size_t n = 0;
        for (std::size_t at = svg.find("<path"); at != std::string::npos; at = svg.find("<path", at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(paths(2), paths(1) + 1);
}

TEST_F(CairoContextTest, WritesPngSvgAndPdfByExtension) {
    const std::string dir = corvena::test::temporaryDirectory();
    // Each name is paired with the bytes its format starts with. The upper-case SVG checks that
    // the extension's case does not matter.
    const struct {
        const char* name;
        std::string magic;
    } cases[] = {
        {"picture.png", std::string("\x89PNG\r\n\x1a\n", 8)},
        {"picture.SVG", "<?xml"},
        {"picture.pdf", "%PDF-"},
    };
    for (const auto& c : cases) {
        const std::string path = dir + "/" + c.name;
        corvena::Error error;
        auto context = CairoContext::forFile(path, 120, 80, {.whiteBackground = true}, &error);
        ASSERT_TRUE(context) << error.message();
        {
            // The scope ends before finish, so the context is no longer current when the output is
            // completed.
            ContextScope scope(*context);
            NSColor::colorWithDeviceRedGreenBlueAlpha(0.9f, 0.3f, 0.1f, 1).set();
            NSBezierPath::fillRect(NSMakeRect(10, 0, 40, 20));
            // Hides the file name of the same name until the block ends; readFile below gets the
            // file name again.
            auto path = NSBezierPath::bezierPath();
            path->moveToPoint(NSMakePoint(0, 0));
            path->lineToPoint(NSMakePoint(120, 80));
            NSColor::blackColor().set();
            path->stroke();
        }
        ASSERT_TRUE(context->finish(&error)) << c.name << ": " << error.message();
        const std::string bytes = corvena::test::readFile(path);
        EXPECT_EQ(bytes.substr(0, c.magic.size()), c.magic) << c.name;
        // The opening bytes fit any XML document, so the svg element is looked for as well.
        if (std::string(c.name) == "picture.SVG") {
            EXPECT_NE(bytes.find("<svg"), std::string::npos);
        }
    }
}

TEST_F(CairoContextTest, ErrorsAreReportedNotThrown) {
    corvena::Error error;
    // An extension without a matching format gives a null context and a Usage error whose subject
    // is the path.
    EXPECT_FALSE(CairoContext::forFile("/tmp/picture.gif", 10, 10, {}, &error));
    EXPECT_EQ(error.kind, corvena::ErrorKind::Usage);
    EXPECT_EQ(error.subject, "/tmp/picture.gif");

    // A width of 0 does not throw: the object exists, ok() is false, and it can still be made
    // current. Paints into it are ignored, and finish reports the failure.
    CairoContext bad(CairoSurfaceKind::image, 0, 10);
    EXPECT_FALSE(bad.ok());
    {
        ContextScope scope(bad);
        NSBezierPath::fillRect(NSMakeRect(0, 0, 1, 1));  // does nothing
    }
    // Cleared so that the checks after the next call cannot pass on values left by an earlier
    // error.
    error = {};
    EXPECT_FALSE(bad.finish(&error));
    EXPECT_EQ(error.kind, corvena::ErrorKind::Output);
    EXPECT_FALSE(error.reason.empty());

    // Here the context itself is usable and only the write fails, because the target folder does
    // not exist.
    CairoContext good(CairoSurfaceKind::pdf, 10, 10);
    error = {};
    EXPECT_FALSE(good.writeTo("/nonexistent-folder/x.pdf", &error));
    EXPECT_EQ(error.kind, corvena::ErrorKind::Output);
    EXPECT_EQ(error.subject, "/nonexistent-folder/x.pdf");
}

}  // namespace
}  // namespace ns
