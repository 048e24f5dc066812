// The demo run on the bundled examples, compared with the expected results in tests/golden/:
// documents by content, pictures pixel by pixel, vector drawings by being there.
// To accept new results after a deliberate change: corvena demo --out tests/golden, then read
// the difference before committing it.

#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "CorvenaApi/Document.h"
#include "CorvenaTesting/Testing.h"

using namespace corvena;
using namespace corvena::testing;
namespace fs = std::filesystem;

namespace {

const fs::path kGolden = fs::path(CORVENA_SOURCE_DIR) / "tests" / "golden";

std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.is_regular_file()) names.insert(e.path().filename().string());
    return names;
}

// The largest difference of one colour component between the two pictures, or -1 when they
// cannot be compared (unreadable, or of other sizes).
int largestPixelDifference(const fs::path& a, const fs::path& b) {
    cairo_surface_t* x = cairo_image_surface_create_from_png(a.c_str());
    cairo_surface_t* y = cairo_image_surface_create_from_png(b.c_str());
    int worst = -1;
    if (cairo_surface_status(x) == CAIRO_STATUS_SUCCESS && cairo_surface_status(y) == CAIRO_STATUS_SUCCESS &&
        cairo_image_surface_get_width(x) == cairo_image_surface_get_width(y) &&
        cairo_image_surface_get_height(x) == cairo_image_surface_get_height(y) &&
        cairo_image_surface_get_format(x) == cairo_image_surface_get_format(y)) {
        worst = 0;
        const int h = cairo_image_surface_get_height(x), stride = cairo_image_surface_get_stride(x);
        const int w = cairo_image_surface_get_width(x);
        const unsigned char* p = cairo_image_surface_get_data(x);
        const unsigned char* q = cairo_image_surface_get_data(y);
        for (int row = 0; row < h; ++row)
            for (int i = 0; i < w * 4; ++i) worst = std::max(worst, std::abs(p[row * stride + i] - q[row * stride + i]));
    }
    cairo_surface_destroy(x);
    cairo_surface_destroy(y);
    return worst;
}

}  // namespace

TEST(Golden, TheDemoGivesTheExpectedResults) {
    const fs::path out = fs::path(temporaryDirectory()) / "demo";
    const auto run = runCorvena({"--quiet", "demo", "--out", out.string()});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

    const auto made = filesIn(out), expected = filesIn(kGolden);
    EXPECT_EQ(made, expected) << "every demo result has its expected twin in tests/golden/, and only those";
    for (const auto& name : expected) {
        if (!made.count(name)) continue;
        const fs::path mine = out / name, golden = kGolden / name;
        const auto extension = mine.extension().string();
        if (extension == ".json") {
            Error failure;
            const auto a = readDocumentFile(mine.string(), &failure);
            ASSERT_TRUE(a) << failure.message();
            const auto b = readDocumentFile(golden.string(), &failure);
            ASSERT_TRUE(b) << failure.message();
            EXPECT_TRUE(a->isEqualTo(b)) << name << " differs from its golden twin";
        } else if (extension == ".png") {
            const int worst = largestPixelDifference(mine, golden);
            EXPECT_GE(worst, 0) << name << ": not comparable (size or format)";
            EXPECT_LE(worst, 2) << name << ": pixels differ by up to " << worst;
        } else if (extension == ".mid" || extension == ".wav") {
            // Exported and rendered without threads or a clock: the same bytes every time.
            EXPECT_TRUE(readFile(mine.string()) == readFile(golden.string())) << name << " differs from its golden twin";
        } else {
            EXPECT_GT(fs::file_size(mine), 0u) << name;
        }
    }
}
