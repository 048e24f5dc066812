// The tiles corvena serve sends: each equals the same area of `corvena draw --zoom --rect` pixel
// for pixel, for every layer of every example document at several zoom levels (reached in steps,
// as the page zooms); and the cache drops only the tiles an edit meets.

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "CorvenaTesting/Testing.h"
#include "Host.h"
#include "Pictures.h"
#include "serve/Folder.h"
#include "serve/TileCache.h"
#include "serve/Workspace.h"
#include "serve/workspace/OpenDocuments.h"
#include "serve/workspace/Stacks.h"

namespace corvena::host::serve {
namespace {

namespace fs = std::filesystem;

using test::decode;
using test::Picture;

TEST(Tiles, EachEqualsTheSameAreaOfDrawWithItsZoomAndRect) {
    const std::string command = std::string(CORVENA_BINARY_DIR) + "/bin/corvena";
    const std::string examples = corvena::test::sourceDirectory() + "/examples";
    Host serving(command), drawing(command);
    const Folder folder(examples);
    WorkspaceOptions options;
    options.rowSize = ns::NSMakeSize(1200, 150);
    Workspace workspace(serving, folder, options);
    const std::string out = corvena::test::temporaryDirectory() + "/tile-draw.png";

    std::vector<std::string> documents;
    for (const auto& entry : fs::directory_iterator(examples))
        if (entry.path().extension() == ".json") documents.push_back(entry.path().filename().string());
    std::sort(documents.begin(), documents.end());
    ASSERT_GE(documents.size(), 10u);
    int compared = 0;
    std::set<std::string> viewsSeen;
    for (const auto& name : documents) {
        rapidjson::Document doc;
        doc.Parse(workspace.documents().open(name).c_str());
        const std::vector<int> ids{doc["id"].GetInt()};
        // Zoom in steps, in and out again, as the page does.
        for (const int zoom : {0, 1, 3, -1}) {
            rapidjson::Document layout;
            layout.Parse(workspace.stacks().stack(ids, zoom).c_str());
            ASSERT_EQ(layout["zoom"].GetInt(), zoom);
            const double factor = std::ldexp(1.0, zoom);
            const int pictureWidth = 1200;
            for (rapidjson::SizeType row = 0; row < layout["rows"].Size(); ++row) {
                const std::string view = layout["rows"][row]["view"].GetString();
                viewsSeen.insert(view);
                for (int index = 0; index * 512 < pictureWidth && index < layout["tiles"].GetInt(); ++index) {
                    SCOPED_TRACE(fmt::format("{} {} zoom {} tile {}", name, view, zoom, index));
                    const Picture tile = decode(*workspace.stacks().tile(ids, row, zoom, index));
                    ASSERT_EQ(tile.width, 512);
                    ASSERT_EQ(tile.height, 150);
                    const int x = index * 512;
                    ASSERT_EQ(runCommandLine(drawing, {"--quiet", "draw", view, examples + "/" + name, "--size", "1200,150", "--zoom",
                                                       fmt::format("{},1", factor), "--rect", fmt::format("{},0,512,150", x), "--output", out}),
                              0);
                    const Picture drawn = decode(corvena::test::readFile(out));
                    ASSERT_EQ(drawn.width, pictureWidth);
                    int differing = 0;
                    for (int y = 0; y < 150; ++y)
                        for (int c = 0; c < 512 && x + c < pictureWidth; ++c) differing += tile.at(c, y) != drawn.at(x + c, y);
                    EXPECT_EQ(differing, 0);
                    ++compared;
                }
            }
        }
    }
    EXPECT_EQ(viewsSeen, (std::set<std::string>{"BreakpointLaneView", "LoudnessCurveView", "NoteRollView", "OnsetLatticeView", "ToneLatticeView"}));
    EXPECT_GT(compared, 100);
}

TEST(Tiles, AnEditDropsOnlyTheTilesItsRectangleMeetsAndTheOldestGoFirst) {
    TileCache cache(1000);
    const auto png = [](std::size_t size) { return std::make_shared<const std::string>(size, 'x'); };
    for (int i = 0; i < 4; ++i) cache.insert("a", 1, 0, i, ns::NSMakeRect(static_cast<float>(i * 100), 0, 100, 50), png(10));
    cache.insert("a", 1, 1, 0, ns::NSMakeRect(0, 0, 50, 50), png(10));  // zoomed: half the area
    cache.insert("b", 1, 0, 0, ns::NSMakeRect(0, 0, 100, 50), png(10));
    // An edit within 120..180 of layer a, now at revision 2: tile 1 of zoom 0 alone meets it.
    cache.edit("a", 2, ns::NSMakeRect(120, 10, 60, 10));
    EXPECT_EQ(cache.find("a", 2, 0, 1), nullptr);
    for (const int i : {0, 2, 3}) EXPECT_NE(cache.find("a", 2, 0, i), nullptr) << i;
    EXPECT_NE(cache.find("a", 2, 1, 0), nullptr);
    EXPECT_EQ(cache.find("a", 1, 0, 0), nullptr);  // carried to the new revision
    EXPECT_NE(cache.find("b", 1, 0, 0), nullptr);  // another layer untouched
    // An edge that only touches a tile does not drop it.
    cache.edit("a", 3, ns::NSMakeRect(300, 0, 0.0f, 50));
    EXPECT_NE(cache.find("a", 3, 0, 2), nullptr);
    EXPECT_NE(cache.find("a", 3, 0, 3), nullptr);
    // Past the capacity, the least recently used go.
    EXPECT_NE(cache.find("b", 1, 0, 0), nullptr);
    cache.insert("c", 1, 0, 0, {}, png(960));
    EXPECT_LE(cache.bytes(), 1000u);
    EXPECT_NE(cache.find("c", 1, 0, 0), nullptr);
    EXPECT_NE(cache.find("b", 1, 0, 0), nullptr);
    EXPECT_EQ(cache.find("a", 3, 0, 0), nullptr);
}

}  // namespace
}  // namespace corvena::host::serve
