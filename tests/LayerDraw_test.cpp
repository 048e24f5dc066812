// corvena draw with the envelope and automation layers, end to end: the width fitted to an
// envelope, the colour chosen through the colour panel, a click, the lane's breakpoints and a
// selection, read back from the pictures.

#include <gtest/gtest.h>

#include <cairo.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "CorvenaTesting/Testing.h"

using namespace corvena::test;

namespace {

// Channels are ints, so the lane test can add two reds (up to 510) and near can subtract without
// wrapping. The defaulted equality is exact and is what EXPECT_EQ uses; near is the tolerant
// comparison.
struct Rgb {
    int red, green, blue;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
// Google Test finds this operator through the type's namespace; without it a failed EXPECT_EQ
// would print the struct's raw bytes instead of a colour.
std::ostream& operator<<(std::ostream& out, const Rgb& c) { return out << "(" << c.red << ", " << c.green << ", " << c.blue << ")"; }

// The pixel at x and y (y counted from the bottom, as the layers draw) of a PNG.
class Picture {
public:
    // Cairo returns a surface object even for a missing or unreadable file and records the failure
    // in its status, so construction reports nothing. Ask ok() before reading pixels.
    explicit Picture(const std::string& path) : surface_(cairo_image_surface_create_from_png(path.c_str())) {}
    ~Picture() { cairo_surface_destroy(surface_); }
    // The object owns its surface; a copy would make the destructor destroy the same surface
    // twice.
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;
    bool ok() const { return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(surface_); }
    int height() const { return cairo_image_surface_get_height(surface_); }
    // There is no bounds check: x must lie in 0 to width - 1, y in 0 to height - 1, and the
    // surface must have loaded.
    Rgb at(int x, int y) const {
        const int height = cairo_image_surface_get_height(surface_);
        // Cairo stores the top row first, so y is turned over: in a picture 100 pixels high, y =
        // 50 reads stored row 49. The stride, not width * 4, separates rows because cairo may pad
        // them.
        const unsigned char* row = cairo_image_surface_get_data(surface_) +
                                   static_cast<std::ptrdiff_t>(height - 1 - y) * cairo_image_surface_get_stride(surface_);
        // A cairo pixel is one 32-bit word in the machine's own byte order, so shifting the whole
        // word gives the right channels on either endianness. memcpy reads it without an aliasing
        // cast. The alpha byte is dropped; for an opaque pixel the channels are the plain colour.
        std::uint32_t argb;
        std::memcpy(&argb, row + 4 * x, 4);
        return Rgb{static_cast<int>((argb >> 16) & 0xff), static_cast<int>((argb >> 8) & 0xff), static_cast<int>(argb & 0xff)};
    }

private:
    cairo_surface_t* surface_;
};

// Leaves room for rounding in the drawing: 102 matches 100 to 104 in a channel, but 105 does not
// match.
bool near(const Rgb& a, const Rgb& b) {
    return std::abs(a.red - b.red) <= 2 && std::abs(a.green - b.green) <= 2 && std::abs(a.blue - b.blue) <= 2;
}

// An envelope of 100 windows of 0.01 s: full scale (0 dB) throughout, analysed from audio.
std::string envelopeFile(const std::string& dir, const std::string& extra = "") {
    // The comma goes before each value but the first, since JSON allows none at the end.
    std::string values;
    for (int i = 0; i < 100; ++i) values += i ? ", 1.0" : "1.0";
    const std::string path = dir + "/envelope.json";
    // The extra text is pasted between two members, so it must be empty or whole members that end
    // with a comma. The file name is fixed: a second call with the same directory replaces the
    // first envelope.
    writeFile(path, R"({"class": "Envelope", )" + extra + R"("envelope": [)" + values +
                        R"(], "windowDuration": 0.01, "duration": 1.0, "samplesPerWindow": 441})");
    return path;
}

// In hexadecimal the default fill is #667399, the colour the double-click test expects the panel
// to open with.
const Rgb kDefaultFill{102, 115, 153}, kWhite{255, 255, 255};

}  // namespace

TEST(LayerDraw, AnEnvelopeIsFittedToTheWidth) {
    const std::string dir = temporaryDirectory();
    // The envelope lasts 1 s, so fitting it to 400 pixels makes each window 4 pixels wide. Pixel
    // 390 then falls in window 97, which a curve drawn at a smaller scale would not reach.
    const auto r = runCorvena({"draw", "LoudnessCurveView", envelopeFile(dir), "--size", "400,100", "--output", dir + "/curve.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Picture picture(dir + "/curve.png");
    ASSERT_TRUE(picture.ok());
    // 400 pixels per second: the last window starts at x = 396.
    EXPECT_TRUE(near(picture.at(20, 50), kDefaultFill)) << picture.at(20, 50);
    EXPECT_TRUE(near(picture.at(390, 50), kDefaultFill)) << picture.at(390, 50);
    // Compared exactly: the last column must still be untouched background, so the fill may not
    // spill over the right edge.
    EXPECT_EQ(picture.at(399, 50), kWhite);
}

// The pitch grid by default: its lowest to highest pitch over the height, a tenth of the span
// (at least one semitone) more on each side; pitches spread over more than half of its 16 to 129,
// its whole range at its own scale. Each is the picture of the keys set by hand.
TEST(LayerDraw, ThePitchGridFillsThePictureByDefault) {
    const std::string dir = temporaryDirectory();
    // The expected keys follow from the pitches. 60 to 70 spans 10, a tenth is 1, so 59 to 71 is
    // 12 semitones at 10 pixels. A single pitch has no span and takes the one-semitone minimum: 2
    // semitones at 60 pixels. 20 to 120 spans 100, more than half of 113, so the whole range
    // stays.
    struct {
        const char* what;
        std::vector<double> pitches;
        // Kept as text because they are pasted unchanged after the equals sign of --set.
        const char *minY, *scale;
    } cases[] = {
        {"an octave and a bit", {60, 70, 64}, "59", "10"},    // 59 to 71 over 120 pixels
        {"a single pitch", {60}, "59", "60"},                 // 59 to 61
        {"most of the range", {20, 120}, "16", "1"},          // the layer's own (120 - 5) / 115
    };
    for (const auto& c : cases) {
        std::string events;
        for (const double p : c.pitches)
            events += std::string(events.empty() ? "" : ", ") + R"({"start": 0, "duration": 1, "pitchF": )" + std::to_string(p) + "}";
        const std::string doc = dir + "/pitches.json";
        writeFile(doc, R"({"name": "Pitches", "subObjects": [)" + events + "]}");
        const auto byDefault = runCorvena({"draw", "ToneLatticeView", doc, "--size", "300,120", "--output", "-"});
        const auto byHand = runCorvena({"draw", "ToneLatticeView", doc, "--size", "300,120", "--output", "-", "--set",
                                        std::string("minYValue=") + c.minY, "--set", std::string("pixelsPerUnitY=") + c.scale});
        ASSERT_EQ(byDefault.exitCode, 0) << c.what << ": " << byDefault.err;
        ASSERT_EQ(byHand.exitCode, 0) << c.what << ": " << byHand.err;
        // EXPECT_TRUE on the comparison, not EXPECT_EQ, keeps two binary pictures out of the
        // failure message.
        EXPECT_TRUE(byDefault.out == byHand.out) << c.what;
    }
}

// An SVG is sized in pixels as the PNG is; --format picks the type, for standard output too.
TEST(LayerDraw, PicturesOfEveryTypeGoToStandardOutput) {
    const std::string dir = temporaryDirectory();
    const std::string doc = envelopeFile(dir);
    // Each type is recognised by the first bytes of its file. In the PNG head the hexadecimal
    // escape stops at P, which is no hexadecimal digit.
    struct {
        const char* format;
        std::string head;
    } cases[] = {{"png", "\x89PNG"}, {"svg", "<?xml"}, {"pdf", "%PDF"}};
    for (const auto& c : cases) {
        const auto r = runCorvena({"draw", "LoudnessCurveView", doc, "--size", "400,100", "--output", "-", "--format", c.format});
        ASSERT_EQ(r.exitCode, 0) << c.format << ": " << r.err;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // starts-with test.
        EXPECT_EQ(r.out.rfind(c.head, 0), 0u) << c.format;
    }
    const auto svg = runCorvena({"draw", "LoudnessCurveView", doc, "--size", "400,100", "--output", dir + "/curve.svg"});
    ASSERT_EQ(svg.exitCode, 0) << svg.err;
    EXPECT_NE(readFile(dir + "/curve.svg").find(R"(width="400px" height="100px")"), std::string::npos);
    // Two refusals: a format that contradicts the output's suffix, and a format draw does not
    // know, where standard output has no suffix to go by.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--output", dir + "/curve.png", "--format", "svg"},
                                                {"--output", "-", "--format", "gif"}}) {
        std::vector<std::string> all{"draw", "LoudnessCurveView", doc};
        all.insert(all.end(), args.begin(), args.end());
        const auto r = runCorvena(all);
        // The fourth argument is the format's value, which tells the two runs apart in a failure.
        EXPECT_EQ(r.exitCode, 2) << args[3];
        EXPECT_NE(r.err.find("--format"), std::string::npos) << r.err;
    }
    // The successful runs above wrote to standard output or to curve.svg, so a curve.png here
    // could come only from the refused run.
    EXPECT_FALSE(std::filesystem::exists(dir + "/curve.png"));
}

TEST(LayerDraw, TheColourGoesThroughTheColourPanelFromTheCommandLineOrTheDocument) {
    const std::string dir = temporaryDirectory();
    // The cases cover both spellings of a colour, with and without alpha in hexadecimal, and the
    // precedence: a colour on the command line wins over the one in the document.
    struct {
        const char* what;
        std::string extra;
        std::vector<std::string> set;
        Rgb fill;
    } cases[] = {
        {"--set as components", "", {"--set", "color=1,0,0,1"}, {255, 0, 0}},
        {"--set in hexadecimal", "", {"--set", "color=#00FF00FF"}, {0, 255, 0}},
        {"the document's own", R"("color": "#0000FF", )", {}, {0, 0, 255}},
        {"--set over the document's", R"("color": "#0000FF", )", {"--set", "color=#FF0000"}, {255, 0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"draw", "LoudnessCurveView", envelopeFile(dir, c.extra), "--size", "400,100", "--output",
                                      dir + "/c.png"};
        // An empty list adds nothing, which leaves the document's own colour in force for the
        // third case.
        args.insert(args.end(), c.set.begin(), c.set.end());
        const auto r = runCorvena(args);
        ASSERT_EQ(r.exitCode, 0) << c.what << ": " << r.err;
        Picture picture(dir + "/c.png");
        // Full scale throughout fills the middle of the picture, and channels of 0 and 255 leave
        // no rounding to allow for, so the comparison is exact.
        EXPECT_EQ(picture.at(200, 50), c.fill) << c.what;
    }
}

TEST(LayerDraw, ADoubleClickSaysItOpenedTheColourPanel) {
    const std::string dir = temporaryDirectory();
    const std::string envelope = envelopeFile(dir);
    // A click is x,y with an optional count that defaults to 1. The count of 3 shows that the
    // panel opens on exactly two clicks, not on two or more.
    struct {
        const char* click;
        const char* says;
    } cases[] = {
        {"10,20,2",
         "LoudnessCurveView: a click at 10,20 (count 2) opened the colour panel: colour #667399FF, with opacity, action "
         "changeColor: to the layer's content controller\n"},
        {"10,20", "LoudnessCurveView: a click at 10,20 (count 1) opened nothing\n"},
        {"10,20,3", "LoudnessCurveView: a click at 10,20 (count 3) opened nothing\n"},
    };
    for (const auto& c : cases) {
        const auto r = runCorvena({"draw", "LoudnessCurveView", envelope, "--click", c.click, "--output", dir + "/c.png"});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The whole of standard output is compared, the line end included, so any further line
        // printed there fails the test.
        EXPECT_EQ(r.out, c.says);
    }
    // The setting must be applied before the click is handled. The alpha of 80 also shows that
    // opacity reaches the panel and is not replaced by FF.
    const auto r = runCorvena({"draw", "LoudnessCurveView", envelope, "--set", "color=#FF000080", "--click", "1,1,2", "--output",
                               dir + "/c.png"});
    EXPECT_NE(r.out.find("colour #FF000080"), std::string::npos) << r.out;  // opens on the layer's colour
}

TEST(LayerDraw, TheLaneGetsOneBreakpointPerSubObjectAndShowsTheSelectedOne) {
    const std::string dir = temporaryDirectory();
    // At 100 pixels per second and -90..0 dB over 90 pixels: (50, 45) and (150, 45), the last end 2 s.
    writeFile(dir + "/lane.json", R"({"subObjects": [{"start": 1.5, "volume": -45.0},
                                                     {"start": 0.5, "volume": -45.0, "duration": 1.5}]})");
    const auto r = runCorvena({"draw", "BreakpointLaneView", dir + "/lane.json", "--size", "200,90", "--select", "1", "--output",
                               dir + "/lane.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Picture picture(dir + "/lane.png");
    ASSERT_TRUE(picture.ok());
    EXPECT_TRUE(near(picture.at(150, 45), Rgb{255, 153, 0})) << picture.at(150, 45);  // sub-object 0: not selected
    EXPECT_TRUE(near(picture.at(50, 45), Rgb{0, 178, 255})) << picture.at(50, 45);  // sub-object 1: selected
    // Two white pixels add up to 510. Adding rows 44 and 45 finds the line whether it covers one
    // row or is blended across both.
    EXPECT_LT(picture.at(10, 45).red + picture.at(10, 44).red, 2 * 255);  // the line runs on to the edges
    EXPECT_LT(picture.at(190, 45).red + picture.at(190, 44).red, 2 * 255);
    // A point between the breakpoints and 35 pixels above them must stay background: the lane
    // draws a line, not a filled area.
    EXPECT_EQ(picture.at(100, 80), kWhite);
}

TEST(LayerDraw, RefusesBadColoursClicksAndSelections) {
    const std::string dir = temporaryDirectory();
    const std::string envelope = envelopeFile(dir);
    // With one sub-object the valid index is 0, so --select 1 is the first index past the end.
    writeFile(dir + "/lane.json", R"({"subObjects": [{"start": 0.5, "volume": -45.0}]})");
    const std::string out = dir + "/never.png";
    // The text looked for names the offending option and value, or the form or part that was
    // expected, so each refusal has to be specific and not just a failure.
    struct {
        const char* what;
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {"a component above 1", {"draw", "LoudnessCurveView", envelope, "--set", "color=2,0,0", "--output", out}, "--set color=2,0,0"},
        {"no colour", {"draw", "LoudnessCurveView", envelope, "--set", "color=red", "--output", out}, "#RRGGBB"},
        {"a click of one number", {"draw", "LoudnessCurveView", envelope, "--click", "5", "--output", out}, "--click 5"},
        {"a click count of 0", {"draw", "LoudnessCurveView", envelope, "--click", "5,5,0", "--output", out}, "COUNT"},
        {"a selection past the end", {"draw", "BreakpointLaneView", dir + "/lane.json", "--select", "1", "--output", out},
         "--select 1: the document has 1 sub-objects (0 to 0)"},
        {"a selection where there are no children", {"draw", "LoudnessCurveView", envelope, "--select", "0", "--output", out},
         "shows no child views"},
    };
    for (const auto& c : cases) {
        const auto r = runCorvena(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
    }
    // The cases share one output path, so this single check covers them all: a refusal must come
    // before anything is written.
    EXPECT_FALSE(std::filesystem::exists(out));
}

// --axes: the picture grows by the rulers' room, the layers inside it are the same pixels as
// without, and the rulers draw in the margins (dark marks under the area and to its left).
TEST(LayerDraw, AxesDrawRulersAroundTheLayersUnchanged) {
    const std::string dir = temporaryDirectory();
    const std::string envelope = envelopeFile(dir);
    ASSERT_EQ(runCorvena({"draw", "LoudnessCurveView", envelope, "--size", "300,100", "--output", dir + "/plain.png"}).exitCode, 0);
    const auto r = runCorvena({"draw", "LoudnessCurveView", envelope, "--size", "300,100", "--axes", "--output", dir + "/axes.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Picture plain(dir + "/plain.png"), axes(dir + "/axes.png");
    ASSERT_TRUE(plain.ok() && axes.ok());
    // The comparison below reads the layer at an offset of 52 and 30, so those are the left and
    // bottom margins; 26 is left for the right and 12 for the top. Asserting the size first also
    // keeps the reads below inside the picture.
    ASSERT_EQ(axes.width(), 300 + 52 + 26);
    ASSERT_EQ(axes.height(), 100 + 30 + 12);
    // Mismatches are counted so that a shifted layer gives one failure, not up to 30,000.
    int differing = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 300; ++x) differing += !(plain.at(x, y) == axes.at(x + 52, y + 30));
    EXPECT_EQ(differing, 0) << "the layer's pixels moved into the frame, unchanged";
    // The upper bounds are left out of the area, and a pixel counts as dark when its red is below
    // half.
    const auto darkIn = [&](int x0, int x1, int y0, int y1) {
        int dark = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) dark += axes.at(x, y).red < 128;
        return dark;
    };
    // Rows 0 to 27 end below the layer, which starts at row 30; the next check likewise stops at
    // column 50, short of the layer at 52. The layer's own pixels cannot satisfy either count.
    EXPECT_GT(darkIn(40, 360, 0, 28), 50) << "the time ruler's marks and numbers";
    EXPECT_GT(darkIn(0, 50, 30, 130), 50) << "the y values";
}

// Stacked layers of different y scales: --axes draws a ruler for each scale, not the first
// layer's for all (a lane of notes at -0.5 to -6.5 dB narrows its own range, which the
// envelope's -90 to 0 would misread), layers of one scale sharing theirs; --same-scale draws
// every layer on the range that holds each one's, read by a single ruler.
TEST(LayerDraw, StackedAxesDrawARulerPerYScale) {
    const std::string dir = temporaryDirectory();
    const std::string envelope = envelopeFile(dir);
    const std::string notes = dir + "/notes.json";
    writeFile(notes, R"({"subObjects": [{"start": 0.1, "duration": 0.2, "volume": -0.5},)"
                     R"( {"start": 0.5, "duration": 0.2, "volume": -6.5}]})");
    const std::vector<std::string> stack{"draw", "LoudnessCurveView", envelope, "--layer", "BreakpointLaneView=" + notes,
                                         "--layer", "LoudnessCurveView=" + envelope, "--size", "300,100"};
    const auto drawn = [&](const std::string& name, std::vector<std::string> more) {
        std::vector<std::string> args = stack;
        args.insert(args.end(), more.begin(), more.end());
        args.insert(args.end(), {"--output", dir + "/" + name});
        const auto r = runCorvena(args);
        EXPECT_EQ(r.exitCode, 0) << name << ": " << r.err;
        return dir + "/" + name;
    };
    const auto sameLayers = [](const Picture& a, int ax, int ay, const Picture& b, int bx, int by) {
        int differing = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 300; ++x) differing += !(a.at(x + ax, y + ay) == b.at(x + bx, y + by));
        return differing;
    };
    const auto darkIn = [](const Picture& p, int x0, int x1, int y0, int y1) {
        int dark = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) dark += p.at(x, y).red < 128;
        return dark;
    };

    const Picture plain(drawn("plain.png", {})), axes(drawn("axes.png", {"--axes"}));
    ASSERT_TRUE(plain.ok() && axes.ok());
    // Two scales (the envelopes' -90 to 0, the lane's narrowed one): two rulers and their headers.
    ASSERT_EQ(axes.width(), 300 + 2 * 52 + 26);
    ASSERT_EQ(axes.height(), 100 + 30 + 12 + 12);
    EXPECT_EQ(sameLayers(plain, 0, 0, axes, 104, 30), 0) << "the layers' pixels moved into the frame, unchanged";
    EXPECT_GT(darkIn(axes, 52, 102, 30, 130), 50) << "the first ruler's values, at the area's edge";
    EXPECT_GT(darkIn(axes, 0, 50, 30, 130), 50) << "the second ruler's values, beside it";
    EXPECT_GT(darkIn(axes, 0, 102, 132, 154), 10) << "the rulers' headers, above the area";

    // One scale: the lane drawn on the envelope's -90 to 0 (the range that holds both), as if
    // set by hand, and one ruler. The lane's knobs keep 3 px free at the top and the foot, and
    // so, for one scale, does every layer: 94 px show the 90 dB.
    const double perUnit = 94.0 / 90.0, lowest = -90.0 - 3.0 / perUnit;
    const auto exactly = [](const char* key, double value) {
        char text[64];
        std::snprintf(text, sizeof text, "%s=%.17g", key, value);
        return std::string(text);
    };
    const Picture shared(drawn("shared.png", {"--same-scale"})),
        byHand(drawn("by-hand.png", {"--set", exactly("minYValue", lowest), "--set", exactly("pixelsPerUnitY", perUnit)}));
    const Picture sharedAxes(drawn("shared-axes.png", {"--same-scale", "--axes"}));
    ASSERT_TRUE(shared.ok() && byHand.ok() && sharedAxes.ok());
    EXPECT_EQ(sameLayers(shared, 0, 0, byHand, 0, 0), 0) << "--same-scale: every layer on -90 to 0";
    EXPECT_GT(sameLayers(shared, 0, 0, plain, 0, 0), 0) << "the lane's own narrowed range is another picture";
    EXPECT_EQ(sharedAxes.width(), 300 + 52 + 26);
    EXPECT_EQ(sharedAxes.height(), 100 + 30 + 12);
    EXPECT_EQ(sameLayers(shared, 0, 0, sharedAxes, 52, 30), 0);
}

// A picture with nothing drawn says why; --set refuses a slip of a key a layer holds (naming
// it), notes any other key no layer holds, and refuses text where a layer holds a number.
TEST(LayerDraw, NothingDrawnAndUnknownSettingsAreSaid) {
    const std::string dir = temporaryDirectory();
    const std::string envelope = envelopeFile(dir);
    writeFile(dir + "/events.json", R"({"subObjects": [{"start": 0.0, "duration": 1.0, "volume": -6.0}]})");
    const std::string out = dir + "/x.png";
    struct {
        std::vector<std::string> args;
        int exitCode;
        std::string says;
    } cases[] = {
        {{"draw", "LoudnessCurveView", dir + "/events.json", "--output", out}, 1,
         "corvena: draw: LoudnessCurveView drew nothing: " + dir + "/events.json holds 1 event and no \"envelope\" values; nothing written"},
        {{"draw", "ToneLatticeView", envelope, "--output", out}, 1,
         "corvena: draw: ToneLatticeView drew nothing: " + dir + "/envelope.json is an envelope (100 values, no events); nothing written"},
        {{"draw", "ToneLatticeView", envelope, "--layer", "LoudnessCurveView=" + dir + "/events.json", "--output", out}, 1,
         "corvena: draw: ToneLatticeView drew nothing: " + dir + "/envelope.json is an envelope (100 values, no events)\n"
         "corvena: draw: LoudnessCurveView drew nothing: " + dir + "/events.json holds 1 event and no \"envelope\" values; nothing written"},
        {{"draw", "ToneLatticeView", dir + "/events.json", "--set", "minYvalue=3", "--output", out}, 2,
         "corvena: --set minYvalue=3: no layer holds \"minYvalue\"; did you mean \"minYValue\"?"},
        {{"draw", "ToneLatticeView", dir + "/events.json", "--set", "pixelsperunity=5", "--output", out}, 2,
         "corvena: --set pixelsperunity=5: no layer holds \"pixelsperunity\"; did you mean \"pixelsPerUnitY\"?"},
        {{"draw", "ToneLatticeView", dir + "/events.json", "--set", "lineStyle=dashed", "--output", out}, 0,
         "corvena: draw: --set lineStyle: no layer holds \"lineStyle\" (set all the same)"},
        {{"draw", "ToneLatticeView", dir + "/events.json", "--set", "pixelsPerUnitY=abc", "--output", out}, 2,
         "corvena: --set pixelsPerUnitY=abc: ToneLatticeView holds a number under \"pixelsPerUnitY\""},
    };
    for (const auto& c : cases) {
        const auto r = runCorvena(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        // A refusal writes nothing: no blank picture that looks like a result.
        if (c.exitCode != 0) {
            EXPECT_FALSE(std::filesystem::exists(out)) << r.err;
        }
        std::filesystem::remove(out);
    }
    // One layer that drew, under one that drew nothing: the picture is written, the blank layer said.
    const auto stacked = runCorvena({"draw", "LoudnessCurveView", envelope, "--layer", "LoudnessCurveView=" + dir + "/events.json", "--output", out});
    EXPECT_EQ(stacked.exitCode, 0) << stacked.err;
    EXPECT_NE(stacked.err.find("LoudnessCurveView drew nothing"), std::string::npos) << stacked.err;
    EXPECT_TRUE(std::filesystem::exists(out));
    EXPECT_EQ(runCorvena({"draw", "LoudnessCurveView", envelope, "--set", "minYValue=-60", "--output", out}).err, "");
}

// The note roll end to end: the y range from the notes (a frequency alone and a glissando's
// frequencyB count), each picture type, the ruler's note names, a selection, a double click that
// adds a note and a press that selects one, and the line that counts the notes left out.
TEST(LayerDraw, TheNoteRollDrawsSelectsAndAddsNotes) {
    const std::string dir = temporaryDirectory();
    // 2 s over 200 pixels; pitches 60 to 69 (the glissando's end) with a semitone (at least) each
    // side: 59 to 70 over 110 pixels, 10 pixels a semitone.
    writeFile(dir + "/roll.json", R"({"subObjects": [
        {"start": 0.0, "duration": 1.0, "pitchF": 60.0, "volume": 0.0},
        {"start": 1.0, "duration": 1.0, "frequency": 329.6276, "frequencyB": 440.0},
        {"start": 1.5, "name": "a cue"}]})");
    const std::string roll = dir + "/roll.json";
    for (const char* type : {"png", "svg", "pdf"}) {
        const std::string out = dir + "/roll." + type;
        const auto r = runCorvena({"draw", "NoteRollView", roll, "--size", "200,110", "--output", out});
        ASSERT_EQ(r.exitCode, 0) << type << ": " << r.err;
        EXPECT_NE(r.err.find("NoteRollView: 1 event of 3 left out"), std::string::npos) << r.err;
        const std::string bytes = readFile(out);
        const std::string magic = std::string(type) == "png" ? "\x89PNG" : std::string(type) == "pdf" ? "%PDF" : "<?xml";
        EXPECT_EQ(bytes.substr(0, magic.size()), magic) << type;
    }
    Picture plain(dir + "/roll.png");
    ASSERT_TRUE(plain.ok());
    const Rgb loud{20, 41, 133};  // loudNoteColor: the note at 0 dB, at pitch 60 (y 10)
    EXPECT_TRUE(near(plain.at(50, 10), loud)) << plain.at(50, 10);
    EXPECT_FALSE(near(plain.at(50, 20), loud)) << "one semitone up: a row, no note";

    // Selected: the first note orange.
    auto r = runCorvena({"draw", "NoteRollView", roll, "--size", "200,110", "--select", "0", "--output", dir + "/selected.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(near(Picture(dir + "/selected.png").at(50, 10), Rgb{255, 140, 0})) << Picture(dir + "/selected.png").at(50, 10);
    r = runCorvena({"draw", "NoteRollView", roll, "--select", "2", "--output", dir + "/never.png"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("NoteRollView draws no sub-object 2"), std::string::npos) << r.err;

    // A double click on no note adds one, drawn; a press on a note selects it.
    r = runCorvena({"draw", "NoteRollView", roll, "--size", "200,110", "--click", "30,60,2", "--output", dir + "/added.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "NoteRollView: a click at 30,60 (count 2) added sub-object 3\n");
    EXPECT_TRUE(near(Picture(dir + "/added.png").at(40, 60), Rgb{255, 140, 0})) << "the note added, selected, at 65";
    r = runCorvena({"draw", "NoteRollView", roll, "--size", "200,110", "--click", "50,11", "--output", dir + "/pressed.png"});
    EXPECT_EQ(r.out, "NoteRollView: a click at 50,11 (count 1) selected sub-object 0\n");

    // The ruler names notes.
    r = runCorvena({"draw", "NoteRollView", roll, "--size", "200,110", "--axes", "--output", dir + "/axes.png"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Picture axes(dir + "/axes.png");
    int dark = 0;
    for (int y = 30; y < 140; ++y)
        for (int x = 0; x < 45; ++x) dark += axes.at(x, y).red < 128;
    EXPECT_GT(dark, 50) << "labels beside the rows";
}
