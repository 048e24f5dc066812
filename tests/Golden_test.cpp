// The demo run on the bundled examples, compared with the expected results in tests/golden/:
// documents exactly (as documents), vector drawings as text, pictures pixel by pixel within a
// small tolerance, sound sample for sample, MIDI files byte for byte. A result that differs says
// where, and how to accept the new results on purpose after a deliberate change:
//   corvena --quiet demo --out tests/golden   (the built command, from the source folder)
// then read `git diff tests/golden` before committing it.

#include <gtest/gtest.h>

#include <cairo.h>
#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>

#include "CorvenaApi/Document.h"
#include "CorvenaTesting/Testing.h"

using namespace corvena;
using namespace corvena::test;
namespace fs = std::filesystem;

namespace {

const fs::path kGolden = fs::path(CORVENA_SOURCE_DIR) / "tests" / "golden";
// Lets small rounding differences in drawing pass; a component that is off by 3 fails.
constexpr int kPixelTolerance = 2;  // of 255, per colour component

// The set sorts the names, so two folders compare equal whatever order the file system lists them
// in. A folder that cannot be opened gives an empty set instead of an exception, and subfolders
// are left out.
std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file()) names.insert(e.path().filename().string());
    return names;
}

// A newline at the end adds no empty line, so "a" and "a\n" give the same lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The first lines where two texts part, up to three of each with their line numbers; "" when
// they are the same.
std::string firstDifferingLines(const std::string& golden, const std::string& made) {
    const auto a = linesOf(golden), b = linesOf(made);
    std::size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    // Both texts ran out together, so no line differs. If only one ran out, the report shows lines
    // from the longer one alone.
    if (at == a.size() && at == b.size()) return {};
    std::ostringstream out;
    out << "first difference at line " << at + 1 << " (- golden, + made):\n";
    // Long lines are cut to 160 characters to keep the report readable; the comparison above used
    // them whole.
    auto cut = [](const std::string& line) { return line.size() > 160 ? line.substr(0, 160) + "..." : line; };
    for (std::size_t i = at; i < std::min(a.size(), at + 3); ++i) out << "  - " << i + 1 << ": " << cut(a[i]) << "\n";
    for (std::size_t i = at; i < std::min(b.size(), at + 3); ++i) out << "  + " << i + 1 << ": " << cut(b[i]) << "\n";
    return out.str();
}

// Cairo numbers its surfaces per process; the number says nothing about the drawing.
std::string withoutSurfaceNumbers(std::string svg) {
    const std::string mark = "id=\"surface";
    // Removes the digits after each mark, so surface11 and surface3 both become surface. The
    // search goes on from at + 1, which stays valid because the erased text lies behind the mark.
    for (auto at = svg.find(mark); at != std::string::npos; at = svg.find(mark, at + 1)) {
        auto end = at + mark.size();
        while (end < svg.size() && std::isdigit(static_cast<unsigned char>(svg[end]))) ++end;
        svg.erase(at + mark.size(), end - at - mark.size());
    }
    return svg;
}

// Two pictures compared pixel by pixel: "" when every colour component is within tolerance,
// else how many pixels differ, by how much at most, and where.
std::string pixelDifference(const fs::path& golden, const fs::path& made) {
    // On failure cairo returns a surface in an error state, not null, so the status can be asked
    // and both surfaces destroyed on every path.
    cairo_surface_t* x = cairo_image_surface_create_from_png(golden.c_str());
    cairo_surface_t* y = cairo_image_surface_create_from_png(made.c_str());
    std::string verdict;
    if (cairo_surface_status(x) != CAIRO_STATUS_SUCCESS || cairo_surface_status(y) != CAIRO_STATUS_SUCCESS) {
        verdict = "not readable as PNG";
    } else if (cairo_image_surface_get_width(x) != cairo_image_surface_get_width(y) ||
               cairo_image_surface_get_height(x) != cairo_image_surface_get_height(y) ||
               cairo_image_surface_get_format(x) != cairo_image_surface_get_format(y)) {
        verdict = "size or format differs: golden " + std::to_string(cairo_image_surface_get_width(x)) + "x" +
                  std::to_string(cairo_image_surface_get_height(x)) + ", made " +
                  std::to_string(cairo_image_surface_get_width(y)) + "x" + std::to_string(cairo_image_surface_get_height(y));
    } else {
        // cairo requires a flush before the pixel data is read directly.
        cairo_surface_flush(x);
        cairo_surface_flush(y);
        const int h = cairo_image_surface_get_height(x), w = cairo_image_surface_get_width(x);
        // Rows may be padded, so a row starts at row * stride, not row * w * 4. One stride serves
        // both pictures because their width and format are equal by now.
        const int stride = cairo_image_surface_get_stride(x);
        const unsigned char* p = cairo_image_surface_get_data(x);
        const unsigned char* q = cairo_image_surface_get_data(y);
        long differing = 0;
        // The box starts inside out, left at w and right at -1, so that the first differing pixel
        // sets all four edges.
        int worst = 0, left = w, right = -1, top = h, bottom = -1;
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col) {
                int d = 0;
                // Four bytes per pixel. The pixel's difference is that of its worst component, not
                // a sum.
                for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(p[row * stride + col * 4 + c] - q[row * stride + col * 4 + c]));
                // Pixels that differ within the tolerance are still counted and widen the box;
                // only worst, tested after the loop, decides whether there is a verdict.
                if (d == 0) continue;
                ++differing;
                worst = std::max(worst, d);
                left = std::min(left, col), right = std::max(right, col);
                top = std::min(top, row), bottom = std::max(bottom, row);
            }
        if (worst > kPixelTolerance)
            verdict = std::to_string(differing) + " of " + std::to_string(w * h) + " pixels differ, by up to " +
                      std::to_string(worst) + " (tolerance " + std::to_string(kPixelTolerance) + "), within x " +
                      std::to_string(left) + ".." + std::to_string(right) + ", y " + std::to_string(top) + ".." +
                      std::to_string(bottom);
    }
    cairo_surface_destroy(x);
    cairo_surface_destroy(y);
    return verdict;
}

// A decoded file or the reason there is none: samples may be relied on only while error is empty.
struct Sound {
    std::string error;
    SF_INFO info{};
    std::vector<float> samples;
};

Sound readSound(const fs::path& path) {
    Sound sound;
    // libsndfile wants the format field zero when opening for reading, which the {} in Sound sees
    // to. It then fills in rate, channels and frames.
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sound.info);
    if (!file) {
        sound.error = sf_strerror(nullptr);
        return sound;
    }
    sound.samples.resize(static_cast<std::size_t>(sound.info.frames * sound.info.channels));
    const sf_count_t read = sf_readf_float(file, sound.samples.data(), sound.info.frames);
    // A file cut short opens without complaint, so the frames really read are compared with those
    // the header promised.
    if (read != sound.info.frames) sound.error = "read " + std::to_string(read) + " of " + std::to_string(sound.info.frames) + " frames";
    sf_close(file);
    return sound;
}

// Two sound files compared sample for sample: "" when rate, channels and every sample agree.
std::string soundDifference(const fs::path& golden, const fs::path& made) {
    const Sound a = readSound(golden), b = readSound(made);
    // Either reason may be empty here, when only one of the files failed.
    if (!a.error.empty() || !b.error.empty()) return "not readable: " + a.error + " " + b.error;
    // Must come before the loop: with frames and channels equal, both sample vectors have the same
    // length and one index serves both.
    if (a.info.samplerate != b.info.samplerate || a.info.channels != b.info.channels || a.info.frames != b.info.frames)
        return "golden " + std::to_string(a.info.frames) + " frames of " + std::to_string(a.info.channels) + " channels at " +
               std::to_string(a.info.samplerate) + " Hz, made " + std::to_string(b.info.frames) + " of " +
               std::to_string(b.info.channels) + " at " + std::to_string(b.info.samplerate) + " Hz";
    // first counts samples, and -1 means no difference so far.
    long differing = 0, first = -1;
    float worst = 0;
    for (std::size_t i = 0; i < a.samples.size(); ++i) {
        // Exact comparison, with no tolerance, unlike the pictures.
        if (a.samples[i] == b.samples[i]) continue;
        if (first < 0) first = static_cast<long>(i);
        ++differing;
        worst = std::max(worst, std::abs(a.samples[i] - b.samples[i]));
    }
    if (!differing) return {};
    // Samples are interleaved, so sample 3 of a stereo file belongs to frame 3 / 2 = 1, which at
    // 1000 Hz is 0.001 s.
    const long frame = first / a.info.channels;
    return std::to_string(differing) + " samples differ, by up to " + std::to_string(worst) + ", the first at frame " +
           std::to_string(frame) + " (" + std::to_string(static_cast<double>(frame) / a.info.samplerate) + " s)";
}

std::string byteDifference(const std::string& golden, const std::string& made) {
    if (golden == made) return {};
    // Counts bytes from 0. When one content is the beginning of the other, this stops at the
    // length of the shorter.
    std::size_t at = 0;
    while (at < golden.size() && at < made.size() && golden[at] == made[at]) ++at;
    return "golden " + std::to_string(golden.size()) + " bytes, made " + std::to_string(made.size()) +
           "; the first difference at byte " + std::to_string(at);
}

}  // namespace

TEST(Golden, TheDemoGivesTheExpectedResults) {
    const fs::path out = fs::path(temporaryDirectory()) / "demo";
    const auto run = runCorvena({"--quiet", "demo", "--out", out.string()});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // A step's note on standard error (a function that set "frequency" apart from "pitchF") is
    // said to be one on the step's own line; a step that said nothing says nothing of notes.
    for (const auto& line : linesOf(run.out)) {
        const bool noted = line.find("; the note above is about the result, not a fault") != std::string::npos;
        if (line.find("/glissandi_joined.json ") != std::string::npos || line.find("/chord_spread.json ") != std::string::npos) {
            EXPECT_TRUE(noted) << line;
        } else if (line.find("/theme_pitch_grid.png ") != std::string::npos) {
            EXPECT_FALSE(noted) << line;
        }
    }
    // Its last lines point at what is there wherever the command stands: the README beside it,
    // and the editor on a copy of the examples (a save in the examples would change these inputs).
    const auto next = run.out.substr(std::min(run.out.size(), run.out.find("\nNext:\n")));
    const auto readmeAt = next.find("  a session      ");
    ASSERT_NE(readmeAt, std::string::npos) << run.out;
    const std::string readme = next.substr(readmeAt + 17, next.find(',', readmeAt) - readmeAt - 17);
    EXPECT_TRUE(fs::is_regular_file(readme)) << readme;
    EXPECT_EQ(readme, (fs::path(CORVENA_BINARY_DIR) / "share" / "doc" / "corvena" / "README.md").string());
    EXPECT_NE(next.find("  the editor     mkdir -p scratch && cp -r " + std::string(CORVENA_SOURCE_DIR) + "/examples scratch/examples && corvena serve scratch/examples/"),
              std::string::npos)
        << next;
    const std::string accept = "\nto accept the new results on purpose: cd " + std::string(CORVENA_SOURCE_DIR) + " && " +
                               std::string(CORVENA_BINARY_DIR) + "/bin/corvena --quiet demo --out tests/golden" +
                               " && git diff --stat tests/golden";

    const auto made = filesIn(out), expected = filesIn(kGolden);
    EXPECT_EQ(made, expected) << "every demo result has its expected twin in tests/golden/, and only those" << accept;
    for (const auto& name : expected) {
        if (!made.count(name)) continue;
        const fs::path mine = out / name, golden = kGolden / name;
        const auto extension = mine.extension().string();
        std::string difference;
        if (extension == ".json") {
            Error failure;
            const auto a = readDocumentFile(mine.string(), &failure);
            ASSERT_TRUE(a) << failure.message();
            const auto b = readDocumentFile(golden.string(), &failure);
            ASSERT_TRUE(b) << failure.message();
            if (!a->isEqualTo(b)) {
                difference = firstDifferingLines(readFile(golden.string()), readFile(mine.string()));
                if (difference.empty()) difference = "the same text, another document";
            }
        } else if (extension == ".svg") {
            difference = firstDifferingLines(withoutSurfaceNumbers(readFile(golden.string())),
                                             withoutSurfaceNumbers(readFile(mine.string())));
        } else if (extension == ".png") {
            difference = pixelDifference(golden, mine);
        } else if (extension == ".wav") {
            // Rendered without threads or a clock: the same samples every time.
            difference = soundDifference(golden, mine);
        } else if (extension == ".mid") {
            difference = byteDifference(readFile(golden.string()), readFile(mine.string()));
        } else {
            ADD_FAILURE() << name << ": no comparison for this kind of result";
        }
        EXPECT_TRUE(difference.empty()) << name << " differs from its golden twin: " << difference << accept;
    }
}

// The comparisons themselves: each finds a difference of its kind and says where.
TEST(Golden, EachComparisonFindsAndPlacesADifference) {
    EXPECT_EQ(firstDifferingLines("a\nb\nc\n", "a\nb\nc\n"), "");
    EXPECT_EQ(firstDifferingLines("a\nb\nc\n", "a\nx\nc\n"), "first difference at line 2 (- golden, + made):\n  - 2: b\n  - 3: c\n  + 2: x\n  + 3: c\n");
    EXPECT_EQ(withoutSurfaceNumbers("<g id=\"surface11\">"), withoutSurfaceNumbers("<g id=\"surface3\">"));

    const fs::path dir = temporaryDirectory();
    // A white picture of 20 by 10 pixels with a grey rectangle, 2 wide and 3 high, whose top left
    // corner is at x, y.
    auto picture = [&](const std::string& name, int x, int y, double grey) {
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 20, 10);
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_source_rgb(cr, grey, grey, grey);
        cairo_rectangle(cr, x, y, 2, 3);
        cairo_fill(cr);
        cairo_destroy(cr);
        cairo_surface_write_to_png(s, (dir / name).c_str());
        cairo_surface_destroy(s);
        return dir / name;
    };
    const auto a = picture("a.png", 4, 2, 0.0), nearly = picture("nearly.png", 4, 2, 1.0 / 255), moved = picture("b.png", 10, 5, 0.0);
    // A grey of 1/255 is stored as 1 against 0, a difference of 1 and within the tolerance of 2.
    EXPECT_EQ(pixelDifference(a, nearly), "");
    // The rectangles do not overlap, so their 6 + 6 = 12 pixels differ. They cover x 4..5 and
    // 10..11, and y 2..4 and 5..7, which gives the box 4..11, 2..7.
    EXPECT_EQ(pixelDifference(a, moved), "12 of 200 pixels differ, by up to 255 (tolerance 2), within x 4..11, y 2..7");

    // Two stereo frames; last is the second channel of frame 1, the only sample that varies
    // between files.
    auto sound = [&](const std::string& name, float last) {
        SF_INFO info{};
        info.samplerate = 1000;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* f = sf_open((dir / name).c_str(), SFM_WRITE, &info);
        const float samples[] = {0.0f, 0.5f, 0.25f, last};
        sf_writef_float(f, samples, 2);
        // The file must be closed before soundDifference opens it.
        sf_close(f);
        return dir / name;
    };
    EXPECT_EQ(soundDifference(sound("x.wav", 0.125f), sound("same.wav", 0.125f)), "");
    // Sample 3 differs by 0.25 - 0.125 = 0.125, a value float holds exactly, so the printed text
    // is predictable.
    EXPECT_EQ(soundDifference(sound("x.wav", 0.125f), sound("y.wav", 0.25f)),
              "1 samples differ, by up to 0.125000, the first at frame 1 (0.001000 s)");
    // The four letters agree at bytes 0 to 3, so the difference is at byte 4.
    EXPECT_EQ(byteDifference("MThd\x01", "MThd\x02"), "golden 5 bytes, made 5; the first difference at byte 4");
}
