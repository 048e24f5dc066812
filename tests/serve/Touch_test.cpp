// corvena serve's touch, through its HTTP API against an in-process server: presses reach the
// layers and what they open is answered (the loudness curve's colour panel), a colour chosen
// there, a breakpoint moved, a selection deleted or duplicated are each one step of the
// document's history, and the tiles afterwards are corvena draw's pictures of the edited
// document.

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>

#include "CorvenaTesting/Testing.h"
#include "Host.h"
#include "Pictures.h"
#include "ServerFixture.h"

namespace corvena::host::serve {
namespace {

namespace fs = std::filesystem;

// Five breakpoints over four seconds.
const std::string kLane = R"({"name": "Lane", "subObjects": [
  {"start": 0.0, "volume": -60.0}, {"start": 1.0, "volume": -24.0}, {"start": 2.0, "volume": -6.0},
  {"start": 3.0, "volume": -30.0}, {"start": 4.0, "volume": -72.0}]})";
// The parts agree: eight envelope values at 0.5 s a window make the 4 s of duration, the same span
// as the lane's breakpoints.
const std::string kEnvelope = R"({"class": "Envelope", "name": "Swell", "windowDuration": 0.5, "samplesPerWindow": 22050, "duration": 4.0,
  "envelope": [0.1, 0.3, 0.6, 0.9, 0.7, 0.5, 0.3, 0.1]})";

class TouchTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(corvena::test::temporaryDirectory()) / ("touch-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        const ServeOptions options = test::freshFolder(root_, {{"lane.json", kLane}, {"swell.json", kEnvelope}});
        host_ = std::make_unique<Host>(std::string(CORVENA_BINARY_DIR) + "/bin/corvena");
        drawing_ = std::make_unique<Host>(std::string(CORVENA_BINARY_DIR) + "/bin/corvena");
        served_ = std::make_unique<test::ServerFixture>(*host_, options);
        served_->onMismatch = [](const std::string& what) { ADD_FAILURE() << what; };
        client_ = &served_->http();
    }
    void TearDown() override { served_.reset(); }

    httplib::Headers token() const { return served_->withToken(); }
    rapidjson::Document post(const std::string& path, const std::string& body, int status = 200) { return served_->post(path, body, status); }
    rapidjson::Document get(const std::string& path, int status = 200) { return served_->get(path, status); }
    int open(const std::string& path) { return served_->open(path); }
    // The stack's layout; the row showing view.
    rapidjson::Document stack(const std::string& ids) { return post("/api/stack", R"({"documents": ")" + ids + R"(", "zoom": 0})"); }
    static int rowOf(const rapidjson::Document& layout, const std::string& view) {
        for (rapidjson::SizeType r = 0; r < layout["rows"].Size(); ++r)
            if (layout["rows"][r]["view"].GetString() == view) return static_cast<int>(r);
        ADD_FAILURE() << "no row shows " << view;
        return -1;
    }
    std::uint64_t revision(int id) {
        const auto docs = get("/api/documents");
        for (const auto& d : docs["documents"].GetArray())
            if (d["id"].GetInt() == id) return d["revision"].GetUint64();
        return 0;
    }
    test::Picture tile(const std::string& ids, int row, int index, int zoom = 0) {
        const auto result = client_->Get(fmt::format("/api/tile?stack={}&row={}&zoom={}&index={}", ids, row, zoom, index).c_str(), token());
        EXPECT_TRUE(result && result->status == 200);
        return result ? test::decode(result->body) : test::Picture{};
    }
    // Saves document id as name and compares tile index of row with corvena draw's picture of
    // that file (the same size, the same area, the same zoom), with the options given.
    void expectTileIsDraw(const std::string& ids, int id, int row, const std::string& view, int index, const std::string& name,
                          std::vector<std::string> more = {}, int zoom = 0) {
        SCOPED_TRACE(fmt::format("{} tile {} zoom {}", view, index, zoom));
        if (zoom != 0) more.insert(more.end(), {"--zoom", fmt::format("{},1", std::ldexp(1.0, zoom))});
        post("/api/save", served_->atRevision(id, fmt::format(R"(, "path": "{}", "force": true)", name)));
        const std::string out = (root_ / "drawn.png").string();
        std::vector<std::string> args{"--quiet", "draw", view, (root_ / "docs" / name).string(), "--size", "1200,150", "--rect",
                                      fmt::format("{},0,512,150", index * 512), "--output", out};
        args.insert(args.end(), more.begin(), more.end());
        ASSERT_EQ(runCommandLine(*drawing_, args), 0);
        const test::Picture drawn = test::decode(corvena::test::readFile(out));
        const test::Picture served = tile(ids, row, index, zoom);
        ASSERT_EQ(served.width, 512);
        int differing = 0;
        for (int y = 0; y < 150; ++y)
            for (int c = 0; c < 512 && index * 512 + c < drawn.width; ++c) differing += served.at(c, y) != drawn.at(index * 512 + c, y);
        EXPECT_EQ(differing, 0);
    }
    // The row's knobs, by sub-object index: centre and selection.
    struct Knob {
        double x, y;
        bool selected;
    };
    std::map<int, Knob> knobs(const std::string& ids, int row, int zoom = 0) {
        const auto answer = get(fmt::format("/api/children?stack={}&row={}&zoom={}", ids, row, zoom));
        std::map<int, Knob> out;
        for (const auto& k : answer["knobs"].GetArray()) out[k["index"].GetInt()] = {k["x"].GetDouble(), k["y"].GetDouble(), k["selected"].GetBool()};
        return out;
    }
    static std::vector<int> ints(const rapidjson::Value& list) {
        std::vector<int> out;
        for (const auto& v : list.GetArray()) out.push_back(v.GetInt());
        return out;
    }

    fs::path root_;
    std::unique_ptr<Host> host_, drawing_;
    std::unique_ptr<test::ServerFixture> served_;
    httplib::Client* client_ = nullptr;
};

TEST_F(TouchTest, APressReachesTheLayerAndADoubleClickOnTheLoudnessCurveOpensItsColourPanel) {
    open("lane.json");
    open("swell.json");
    const auto layout = stack("1,2");
    const int curve = rowOf(layout, "LoudnessCurveView"), lane = rowOf(layout, "BreakpointLaneView");
    struct Case {
        int row, count;
        bool opens;
    };
    for (const Case c : {Case{curve, 1, false}, Case{lane, 2, false}, Case{curve, 2, true}, Case{rowOf(layout, "OnsetLatticeView"), 2, false}}) {
        SCOPED_TRACE(fmt::format("row {} count {}", c.row, c.count));
        const auto answer = post("/api/press", fmt::format(R"({{"documents": "1,2", "row": {}, "zoom": 0, "x": 300, "y": 40, "clickCount": {}}})", c.row, c.count));
        ASSERT_EQ(answer["opened"].IsNull(), !c.opens);
        if (c.opens) {
            EXPECT_STREQ(answer["opened"].GetString(), "colorPanel");
            EXPECT_STREQ(answer["action"].GetString(), "changeColor:");
            EXPECT_TRUE(answer["showsAlpha"].GetBool());
            EXPECT_TRUE(answer["onContent"].GetBool());
            EXPECT_STREQ(answer["color"].GetString(), "#667399FF");  // the curve's own fill
        }
    }
    // The panel serves the row that opened it, and that row alone.
    auto refused = post("/api/color", fmt::format(R"({{"documents": "1,2", "row": {}, "revision": 1, "color": "#ff0000"}})", lane), 409);
    EXPECT_NE(std::string(refused["error"].GetString()).find("not open on row"), std::string::npos);
    post("/api/color", fmt::format(R"({{"documents": "1,2", "row": {}, "revision": 1, "color": "red"}})", curve), 400);
    post("/api/press", R"({"documents": "1,2", "row": 0, "zoom": 0, "x": 1, "y": 1, "clickCount": 0})", 400);
    post("/api/press", R"({"documents": "1,2", "row": 9, "zoom": 0, "x": 1, "y": 1})", 404);
    // A zoom outside the stack's range: the page's layout is older than its documents.
    post("/api/press", R"({"documents": "1,2", "row": 0, "zoom": 40, "x": 1, "y": 1})", 409);
}

TEST_F(TouchTest, AColourChosenInThePanelIsOneStepOfTheDocumentAndItsTiles) {
    const int id = open("swell.json");
    const std::string ids = std::to_string(id);
    const auto layout = stack(ids);
    const int curve = rowOf(layout, "LoudnessCurveView");
    const test::Picture before = tile(ids, curve, 0);
    // Inside the fill, low in the row (y counts from the top of the picture).
    const std::uint32_t fillBefore = before.at(300, 145);
    post("/api/press", fmt::format(R"({{"documents": "{}", "row": {}, "zoom": 0, "x": 300, "y": 5, "clickCount": 2}})", ids, curve));
    auto answer = post("/api/color", fmt::format(R"({{"documents": "{}", "row": {}, "revision": 1, "color": "#ff0000"}})", ids, curve));
    EXPECT_TRUE(answer["changed"].GetBool());
    EXPECT_STREQ(answer["color"].GetString(), "#FF0000FF");
    EXPECT_EQ(answer["document"]["revision"].GetUint64(), 2u);
    EXPECT_EQ(answer["document"]["undo"].GetInt(), 1);
    const test::Picture red = tile(ids, curve, 0);
    EXPECT_NE(red.at(300, 145), fillBefore);
    EXPECT_EQ(red.at(300, 145) & 0xffffffu, 0xff0000u);
    expectTileIsDraw(ids, id, curve, "LoudnessCurveView", 0, "red.json");
    // A stale revision is refused; the same colour again is no step.
    post("/api/color", fmt::format(R"({{"documents": "{}", "row": {}, "revision": 1, "color": "#00ff00"}})", ids, curve), 409);
    answer = post("/api/color", fmt::format(R"({{"documents": "{}", "row": {}, "revision": 2, "color": "#ff0000"}})", ids, curve));
    EXPECT_FALSE(answer["changed"].GetBool());
    EXPECT_EQ(answer["document"]["undo"].GetInt(), 1);
    // One undo gives the tile back.
    post("/api/undo", served_->atRevision(id));
    EXPECT_EQ(tile(ids, curve, 0).pixels, before.pixels);
}

TEST_F(TouchTest, ABreakpointMovedCommitsOnceThroughTheLaneAndOneUndoRestoresIt) {
    const int id = open("lane.json");
    const std::string ids = std::to_string(id);
    const auto layout = stack(ids);
    const int lane = rowOf(layout, "BreakpointLaneView");
    auto knobsBefore = knobs(ids, lane);
    ASSERT_EQ(knobsBefore.size(), 5u);
    const auto children = get(fmt::format("/api/children?stack={}&row={}&zoom=0", ids, lane));
    EXPECT_STREQ(children["xKey"].GetString(), "start");
    EXPECT_STREQ(children["yKey"].GetString(), "volume");
    // Knob 3 (3 s, -30 dB) moved right by 60 px and up by 30 px: 1200 px show 4 s; 144 px the
    // lane's 90 dB (half a knob kept free at the top and the foot of the 150).
    const Knob k = knobsBefore[3];
    EXPECT_DOUBLE_EQ(k.x, 900);
    const test::Picture tileBefore = tile(ids, lane, 1);
    auto answer = post("/api/move", fmt::format(R"({{"documents": "{}", "row": {}, "zoom": 0, "revision": 1, "index": 3, "x": {}, "y": {}}})",
                                                ids, lane, k.x + 60, k.y + 30));
    EXPECT_TRUE(answer["changed"].GetBool());
    EXPECT_NEAR(answer["values"]["start"].GetDouble(), 3.2, 1e-6);
    EXPECT_NEAR(answer["values"]["volume"].GetDouble(), -30 + 30 * 90.0 / 144, 1e-4);
    EXPECT_EQ(answer["document"]["undo"].GetInt(), 1);
    EXPECT_EQ(answer["document"]["revision"].GetUint64(), 2u);
    EXPECT_NEAR(knobs(ids, lane)[3].x, 960, 1e-3);
    EXPECT_NE(tile(ids, lane, 1).pixels, tileBefore.pixels);
    for (int index = 0; index < 3; ++index) expectTileIsDraw(ids, id, lane, "BreakpointLaneView", index, "moved.json");
    // The page's view out of date: refused, nothing changed.
    post("/api/move", fmt::format(R"({{"documents": "{}", "row": {}, "zoom": 0, "revision": 1, "index": 3, "x": 10, "y": 10}})", ids, lane), 409);
    post("/api/move", fmt::format(R"({{"documents": "{}", "row": {}, "zoom": 40, "revision": 2, "index": 3, "x": 10, "y": 10}})", ids, lane), 409);
    post("/api/move", fmt::format(R"({{"documents": "{}", "row": {}, "zoom": 0, "revision": 2, "index": 5, "x": 10, "y": 10}})", ids, lane), 400);
    post("/api/move", fmt::format(R"({{"documents": "{}", "row": {}, "zoom": 0, "revision": 2, "index": 0, "x": 10, "y": 10}})", ids,
                                  rowOf(layout, "OnsetLatticeView")), 400);
    // Beyond the lane's edges a knob stops at them.
    answer = post("/api/move", fmt::format(R"({{"documents": "{}", "row": {}, "zoom": 0, "revision": 2, "index": 0, "x": -50, "y": 1000}})", ids, lane));
    EXPECT_DOUBLE_EQ(answer["values"]["start"].GetDouble(), 0.0);
    EXPECT_NEAR(answer["values"]["volume"].GetDouble(), 0.0, 1e-4);
    EXPECT_EQ(revision(id), 3u);
    post("/api/undo", served_->atRevision(id));
    post("/api/undo", served_->atRevision(id));
    const auto restored = knobs(ids, lane);
    for (const auto& [i, knob] : knobsBefore) {
        EXPECT_DOUBLE_EQ(restored.at(i).x, knob.x) << i;
        EXPECT_DOUBLE_EQ(restored.at(i).y, knob.y) << i;
    }
    EXPECT_EQ(tile(ids, lane, 1).pixels, tileBefore.pixels);
}

// Two clients on one lane. B's view is stale once A has moved a breakpoint: B's move of another
// breakpoint, on the build whose child views B had, is rebased onto A's (both stand, one step
// each); a move of one a step since touched, after a step of another kind, after the row came to
// map points otherwise, or naming no build, is refused as stale and changes nothing.
TEST_F(TouchTest, AMoveOnAStaleRevisionIsRebasedWhenNoStepSinceTouchedItsBreakpointElseRefused) {
    const int id = open("lane.json");
    const std::string ids = std::to_string(id);
    const int lane = rowOf(stack(ids), "BreakpointLaneView");
    auto b = served_->client();
    // What a client saw: the revision and build of the child views it was answered, and where they were.
    struct View {
        std::uint64_t revision, build;
        std::map<int, Knob> at;
    };
    const auto look = [&] {
        const auto answer = get(fmt::format("/api/children?stack={}&row={}&zoom=0", ids, lane));
        View v{answer["revision"].GetUint64(), answer["build"].GetUint64(), {}};
        for (const auto& k : answer["knobs"].GetArray()) v.at[k["index"].GetInt()] = {k["x"].GetDouble(), k["y"].GetDouble(), false};
        return v;
    };
    const auto move = [&](httplib::Client& client, const View& seen, int index, double dx, double dy, int status, bool named = true) {
        const std::string body = fmt::format(R"({{"documents": "{}", "row": {}, "zoom": 0, "revision": {}, {}"index": {}, "x": {}, "y": {}}})", ids, lane,
                                             seen.revision, named ? fmt::format(R"("build": {}, )", seen.build) : "", index,
                                             seen.at.at(index).x + dx, seen.at.at(index).y + dy);
        return served_->expect(client.Post("/api/move", token(), body, "application/json"), status, body);
    };
    const auto volumes = [&] {
        std::vector<double> out;
        for (const auto& [i, k] : knobs(ids, lane)) out.push_back(std::round(k.y * 1000) / 1000);
        return out;
    };

    View seenByB = look();
    // A moves knob 1 up; B, at the revision before, moves knob 3 down: rebased, both stand.
    View seenByA = look();
    auto answer = move(*client_, seenByA, 1, 0, 12, 200);
    EXPECT_FALSE(answer["rebased"].GetBool());
    answer = move(*b, seenByB, 3, 0, -12, 200);
    EXPECT_TRUE(answer["changed"].GetBool());
    EXPECT_TRUE(answer["rebased"].GetBool());
    EXPECT_EQ(answer["document"]["revision"].GetUint64(), 3u);
    EXPECT_EQ(answer["document"]["undo"].GetInt(), 2);
    auto now = knobs(ids, lane);
    EXPECT_NEAR(now[1].y, seenByB.at[1].y + 12, 1e-3) << "A's move stands";
    EXPECT_NEAR(now[3].y, seenByB.at[3].y - 12, 1e-3) << "B's move is made";

    // Refused, each on B's view of revision 1, changing nothing: knob 1 (A's) and knob 3 (B's own, since).
    const std::vector<double> standing = volumes();
    for (const int index : {1, 3}) {
        SCOPED_TRACE(index);
        EXPECT_STREQ(move(*b, seenByB, index, 0, 20, 409)["kind"].GetString(), "stale");
    }
    // A stale move that names no build: refused even for an untouched knob.
    EXPECT_STREQ(move(*b, seenByB, 2, 0, 20, 409, false)["kind"].GetString(), "stale");
    EXPECT_EQ(volumes(), standing);
    EXPECT_EQ(revision(id), 3u);

    // A step of another kind between: an undo (of B's move) and a redo.
    seenByB = look();
    post("/api/undo", served_->atRevision(id));
    post("/api/redo", served_->atRevision(id));
    EXPECT_STREQ(move(*b, seenByB, 0, 0, 20, 409)["kind"].GetString(), "stale");

    // A moves the last knob to 3.5 s: the documents' span is shorter, so a point of B's view is
    // another time now; B's move of knob 0 is refused.
    seenByB = look();
    seenByA = look();
    answer = move(*client_, seenByA, 4, -seenByA.at[4].x + 1050, 0, 200);
    ASSERT_NEAR(answer["values"]["start"].GetDouble(), 3.5, 1e-6);
    EXPECT_STREQ(move(*b, seenByB, 0, 0, 20, 409)["kind"].GetString(), "stale");
}

// Two pages of one lane at two zooms, A at x4 and B at x1, touching in turn with no layout asked
// between: each touch and tile names its page's zoom, and the one stack is brought there. A's
// selection made at x4 stands through B's move at x1; B's move on the revision before A's, named
// by the build whose child views it saw at x1 (A saw the same build at x4), is rebased; the tiles
// at either zoom, asked in turn, are draw's. A zoom outside the stack's range is refused and
// leaves the stack where it was.
TEST_F(TouchTest, PagesAtTwoZoomsTouchOneStackInTurnAndEachTileIsDrawAtItsZoom) {
    const int id = open("lane.json");
    const std::string ids = std::to_string(id);
    const int lane = rowOf(stack(ids), "BreakpointLaneView");
    const auto childrenAt = [&](int zoom) { return get(fmt::format("/api/children?stack={}&row={}&zoom={}", ids, lane, zoom)); };
    const auto seenByB = childrenAt(0);
    const auto seenByA = childrenAt(2);
    EXPECT_EQ(seenByA["build"].GetUint64(), seenByB["build"].GetUint64());
    const auto atOne = knobs(ids, lane, 0), atFour = knobs(ids, lane, 2);
    for (const int i : {1, 2, 3}) {
        EXPECT_NEAR(atFour.at(i).x, 4 * atOne.at(i).x, 1e-3) << i;
        EXPECT_DOUBLE_EQ(atFour.at(i).y, atOne.at(i).y) << i;
    }

    // A, at x4: knob 3 selected by a point, knob 1 moved up.
    auto answer = post("/api/select", fmt::format(R"({{"documents": "{}", "row": {}, "zoom": 2, "mode": "replace", "x": {}, "y": {}}})", ids, lane,
                                                  atFour.at(3).x, atFour.at(3).y));
    EXPECT_EQ(ints(answer["selected"]), std::vector<int>{3});
    answer = post("/api/move", fmt::format(R"({{"documents": "{}", "row": {}, "zoom": 2, "revision": 1, "index": 1, "x": {}, "y": {}}})", ids, lane,
                                           atFour.at(1).x, atFour.at(1).y + 12));
    EXPECT_TRUE(answer["changed"].GetBool());
    EXPECT_NEAR(answer["values"]["start"].GetDouble(), 1.0, 1e-6);
    // B, at x1, on revision 1: knob 2 moved 30 px later (0.1 s at x1) and down, rebased on A's move.
    answer = post("/api/move", fmt::format(R"({{"documents": "{}", "row": {}, "zoom": 0, "revision": 1, "build": {}, "index": 2, "x": {}, "y": {}}})",
                                           ids, lane, seenByB["build"].GetUint64(), atOne.at(2).x + 30, atOne.at(2).y - 12));
    EXPECT_TRUE(answer["changed"].GetBool());
    EXPECT_TRUE(answer["rebased"].GetBool());
    EXPECT_NEAR(answer["values"]["start"].GetDouble(), 2.1, 1e-6);
    EXPECT_EQ(revision(id), 3u);
    for (const int zoom : {2, 0}) {
        SCOPED_TRACE(zoom);
        const auto now = knobs(ids, lane, zoom);
        EXPECT_NEAR(now.at(1).y, atOne.at(1).y + 12, 1e-3);
        EXPECT_NEAR(now.at(2).y, atOne.at(2).y - 12, 1e-3);
        for (const auto& [i, k] : now) EXPECT_EQ(k.selected, i == 3) << i;
    }

    // The tiles of each page in turn, x4 then x1 and again: each is draw's at its zoom, the
    // selection drawn as draw's --select.
    for (const int index : {1, 2})
        for (const int zoom : {2, 0, 2}) expectTileIsDraw(ids, id, lane, "BreakpointLaneView", index, "two-zooms.json", {"--select", "3"}, zoom);

    // Beyond the deepest zoom: refused, and the stack is where the last request left it.
    const auto layout = post("/api/stack", fmt::format(R"({{"documents": "{}"}})", ids));
    const int deepest = layout["maxZoom"].GetInt();
    get(fmt::format("/api/children?stack={}&row={}&zoom={}", ids, lane, deepest + 1), 409);
    const auto refused = client_->Get(fmt::format("/api/tile?stack={}&row={}&zoom={}&index=0", ids, lane, deepest + 1).c_str(), token());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 409);
    EXPECT_EQ(post("/api/stack", fmt::format(R"({{"documents": "{}"}})", ids))["zoom"].GetInt(), layout["zoom"].GetInt());
}

// A press asks only for the child views near it: those whose frame meets the pixel either side
// of the point, and of the others within reach, the first and the last of each pixel column.
TEST_F(TouchTest, APressListsTheChildViewsUnderItAndTheNeighboursOfEachColumnWithinReach) {
    // 4 s over 1200 px: 300 px a second. Ten breakpoints in column 300 (1.0 s to 1.0027 s),
    // 12 dB (20 px) apart, and three alone at 0 px, 360 px and 900 px.
    std::string lane = R"({"name": "Cluster", "subObjects": [{"start": 0.0, "volume": -60.0}, {"start": 1.2, "volume": -30.0},
      {"start": 3.0, "volume": -30.0}, {"start": 4.0, "volume": -30.0})";
    for (int i = 0; i < 10; ++i) lane += fmt::format(R"(, {{"start": {}, "volume": {}}})", 1.0 + 0.0003 * i, -88 + 6 * i);
    lane += "]}";
    test::writeFiles(root_ / "docs", {{"cluster.json", lane}});
    const int id = open("cluster.json");
    const std::string ids = std::to_string(id);
    const int row = rowOf(stack(ids), "BreakpointLaneView");
    const auto all = get(fmt::format("/api/children?stack={}&row={}&zoom=0", ids, row));
    ASSERT_EQ(all["knobs"].Size(), 14u);
    // A knob named by its start in milliseconds (the x of its centre at 300 px a second).
    const auto starts = [](const rapidjson::Document& answer) {
        std::set<long> out;
        for (const auto& k : answer["knobs"].GetArray()) out.insert(std::lround(k["x"].GetDouble() / 300 * 10000));
        return out;
    };
    double yOfFifth = 0;
    for (const auto& k : all["knobs"].GetArray())
        if (std::lround(k["x"].GetDouble() / 300 * 10000) == 10015) yOfFifth = k["y"].GetDouble();
    ASSERT_GT(yOfFifth, 0);
    const std::set<long> cluster = {10000, 10003, 10006, 10009, 10012, 10015, 10018, 10021, 10024, 10027};
    const struct {
        const char* name;
        double x, y;
        int near;
        std::set<long> listed;  // in tenths of milliseconds
    } cases[] = {
        {"on the sixth of the column, reach 0: it and the column's ends", 300.45, yOfFifth, 0, {10000, 10015, 10027}},
        {"on it, 100 px either side: the column's ends and the one at 360 px", 300.45, yOfFifth, 100, {10000, 10015, 10027, 12000}},
        {"an empty place, nothing in reach", 600, 75, 0, {}},
        {"an empty place, the whole row in reach", 600, 75, 1200, {0, 10000, 10027, 12000, 30000, 40000}},
    };
    for (const auto& c : cases) {
        const auto near = get(fmt::format("/api/children?stack={}&row={}&zoom=0&x={}&y={}&near={}", ids, row, std::lround(c.x), std::lround(c.y), c.near));
        EXPECT_EQ(starts(near), c.listed) << c.name;
        EXPECT_EQ(near["revision"].GetUint64(), all["revision"].GetUint64()) << c.name;
    }
    for (const long s : cluster) EXPECT_TRUE(starts(all).count(s)) << s;
    get(fmt::format("/api/children?stack={}&row={}&zoom=0&x=1&y=1&near=-1", ids, row), 400);
    get(fmt::format("/api/children?stack={}&row={}&zoom=0&x=1.5&y=1", ids, row), 400);
}

TEST_F(TouchTest, SelectionAndTheLanesOwnOperations) {
    const int id = open("lane.json");
    const std::string ids = std::to_string(id);
    const auto layout = stack(ids);
    const int lane = rowOf(layout, "BreakpointLaneView");
    const auto at = knobs(ids, lane);
    const auto select = [&](const std::string& what, int status = 200) {
        return post("/api/select", fmt::format(R"({{"documents": "{}", "row": {}, "zoom": 0, {}}})", ids, lane, what), status);
    };
    // A click, a shift-click, a rubber band, a click on nothing.
    struct Case {
        std::string what;
        std::vector<int> selected;
    };
    const std::vector<Case> cases = {
        {fmt::format(R"("x": {}, "y": {})", at.at(2).x + 1, at.at(2).y - 1), {2}},
        {fmt::format(R"("mode": "toggle", "x": {}, "y": {})", at.at(4).x, at.at(4).y), {2, 4}},
        {fmt::format(R"("mode": "toggle", "x": {}, "y": {})", at.at(2).x, at.at(2).y), {4}},
        {fmt::format(R"("mode": "add", "rect": [{}, 150, -{}, -150])", at.at(1).x + 3, at.at(1).x + 3), {0, 1, 4}},
        {R"("x": 600, "y": 2)", {}},
        {R"("indices": [1, 3])", {1, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ints(select(c.what)["selected"]), c.selected);
    }
    EXPECT_TRUE(knobs(ids, lane).at(3).selected);
    // The selection drawn is draw's --select.
    expectTileIsDraw(ids, id, lane, "BreakpointLaneView", 1, "selected.json", {"--select", "1", "--select", "3"});
    select(R"("indices": [5])", 400);
    select(R"("mode": "all", "indices": [1])", 400);
    post("/api/select", fmt::format(R"({{"documents": "{}", "row": {}, "zoom": 0, "indices": [0]}})", ids, rowOf(layout, "OnsetLatticeView")), 400);

    // The lane duplicates nothing: so nothing changes here either.
    auto answer = post("/api/duplicate", fmt::format(R"({{"documents": "{}", "row": {}, "revision": 1}})", ids, lane));
    EXPECT_FALSE(answer["changed"].GetBool());
    EXPECT_NE(std::string(answer["message"].GetString()).find("nothing changed"), std::string::npos);
    EXPECT_EQ(answer["document"]["undo"].GetInt(), 0);
    EXPECT_EQ(ints(answer["selected"]), (std::vector<int>{1, 3}));
    // Delete is one step; the tiles are draw's picture of what is left.
    answer = post("/api/delete", fmt::format(R"({{"documents": "{}", "row": {}, "revision": 1}})", ids, lane));
    EXPECT_TRUE(answer["changed"].GetBool());
    EXPECT_STREQ(answer["message"].GetString(), "BreakpointLaneView: 2 deleted");
    EXPECT_EQ(answer["document"]["undo"].GetInt(), 1);
    EXPECT_EQ(ints(answer["selected"]), std::vector<int>{});
    EXPECT_EQ(knobs(ids, lane).size(), 3u);
    for (int index = 0; index < 3; ++index) expectTileIsDraw(ids, id, lane, "BreakpointLaneView", index, "deleted.json");
    // Nothing selected now: nothing to delete.
    answer = post("/api/delete", fmt::format(R"({{"documents": "{}", "row": {}, "revision": 2}})", ids, lane));
    EXPECT_FALSE(answer["changed"].GetBool());
    post("/api/undo", served_->atRevision(id));
    EXPECT_EQ(knobs(ids, lane).size(), 5u);
}

// The page's points are the layer's at the stack's zoom, far beyond the unzoomed width once
// zoomed in: a move lands under the pointer at x4 and at the deepest zoom, the line runs on to
// the zoomed frame's edge, a click and a band select there, and the tiles are draw's --zoom.
TEST_F(TouchTest, AtZoomFourAndTheDeepestAMoveLandsUnderThePointerAndTheTilesAreDrawsZoomedPictures) {
    const int id = open("lane.json");
    const std::string ids = std::to_string(id);
    const int lane = rowOf(stack(ids), "BreakpointLaneView");
    const auto zoomTo = [&](int zoom) { return post("/api/stack", fmt::format(R"({{"documents": "{}", "zoom": {}}})", ids, zoom)); };
    const int deepest = zoomTo(99)["maxZoom"].GetInt();
    EXPECT_EQ(deepest, 6);  // breakpoints a second apart: x64, the least deepest
    std::uint64_t at = revision(id);
    const auto move = [&](int zoom, int index, double x, double y) {
        return post("/api/move", fmt::format(R"({{"documents": "{}", "row": {}, "zoom": {}, "revision": {}, "index": {}, "x": {}, "y": {}}})",
                                             ids, lane, zoom, at++, index, x, y));
    };
    for (const int zoom : {2, deepest}) {
        SCOPED_TRACE(fmt::format("zoom {}", zoom));
        const auto layout = zoomTo(zoom);
        ASSERT_EQ(layout["zoom"].GetInt(), zoom);
        const double pps = 300 * std::ldexp(1.0, zoom);  // 1200 px show 4 s at x1
        EXPECT_DOUBLE_EQ(layout["pixelsPerSecond"].GetDouble(), pps);
        const auto before = knobs(ids, lane, zoom);
        ASSERT_DOUBLE_EQ(before.at(3).x, 3 * pps);
        // Knob 3 (3 s, -30 dB) straight down by 30 px: still at 3 s, 18.75 dB lower (144 px show 90 dB).
        auto answer = move(zoom, 3, before.at(3).x, before.at(3).y - 30);
        EXPECT_NEAR(answer["values"]["start"].GetDouble(), 3.0, 1e-6);
        EXPECT_NEAR(answer["values"]["volume"].GetDouble(), -48.75, 1e-4);
        // Past the row's end: the end of the zoomed frame, the lane's 4 s.
        answer = move(zoom, 2, layout["width"].GetDouble() + 500, before.at(2).y);
        EXPECT_NEAR(answer["values"]["start"].GetDouble(), 4.0, 1e-6);
        // (The document keeps its events in time order: the knob is one of two at the end now.)
        int atTheEnd = 0;
        for (const auto& [index, knob] : knobs(ids, lane, zoom)) atTheEnd += std::abs(knob.x - 4 * pps) < 1e-3;
        EXPECT_EQ(atTheEnd, 2);
        // A pixel and a half past 1.5 s: that much time past it at this zoom.
        answer = move(zoom, 1, 1.5 * pps + 1.5, before.at(1).y);
        EXPECT_NEAR(answer["values"]["start"].GetDouble(), 1.5 + 1.5 / pps, 1e-6);
        post("/api/undo", served_->atRevision(id));
        post("/api/undo", served_->atRevision(id));
        post("/api/undo", served_->atRevision(id));
        at = revision(id);
        EXPECT_EQ(knobs(ids, lane, zoom).at(3).y, before.at(3).y);
    }

    // x4: knob 0 moved straight down; its tiles (0 to 2: draw's picture is the frame's width)
    // are draw --zoom 4,1 of the saved file.
    zoomTo(2);
    const auto x4 = knobs(ids, lane, 2);
    move(2, 0, x4.at(0).x, x4.at(0).y - 20);
    for (int index = 0; index < 3; ++index) expectTileIsDraw(ids, id, lane, "BreakpointLaneView", index, "moved-x4.json", {}, 2);
    // No flat line back from the last breakpoint (4 s, -72 dB: 120 px from the top): tile 5
    // (2.13 to 2.56 s) holds only the line from knob 2 (-6 dB) down to knob 3 (-30 dB), far above.
    const test::Picture between = tile(ids, lane, 5, 2);
    int dark = 0;
    for (int y = 110; y < 130; ++y)
        for (int x = 0; x < 512; ++x) dark += (between.at(x, y) & 0xffu) < 128;
    EXPECT_EQ(dark, 0);

    // A click on knob 3 at x4 selects it; a band over knobs 2 and 3 adds them; both drawn
    // selected in the zoomed tiles, where knob 3 sits (3600 px: tile 7).
    const auto select = [&](const std::string& what) {
        return ints(post("/api/select", fmt::format(R"({{"documents": "{}", "row": {}, "zoom": 2, {}}})", ids, lane, what))["selected"]);
    };
    EXPECT_EQ(select(fmt::format(R"("x": {}, "y": {})", x4.at(3).x + 1, x4.at(3).y + 1)), std::vector<int>{3});
    EXPECT_EQ(select(fmt::format(R"("mode": "add", "rect": [{}, 0, {}, 150])", x4.at(2).x - 10, x4.at(3).x - x4.at(2).x + 20)),
              (std::vector<int>{2, 3}));
    const test::Picture selected = tile(ids, lane, 7, 2);
    EXPECT_EQ(selected.at(static_cast<int>(x4.at(3).x) - 7 * 512, 150 - static_cast<int>(x4.at(3).y)) & 0xffffffu, 0x00b3ffu);
    auto answer = post("/api/delete", fmt::format(R"({{"documents": "{}", "row": {}, "revision": {}}})", ids, lane, revision(id)));
    EXPECT_STREQ(answer["message"].GetString(), "BreakpointLaneView: 2 deleted");
    EXPECT_EQ(knobs(ids, lane, 2).size(), 3u);
    for (int index = 0; index < 3; ++index) expectTileIsDraw(ids, id, lane, "BreakpointLaneView", index, "deleted-x4.json", {}, 2);
}

// A double click at x4 far right of the unzoomed width opens the loudness curve's colour panel
// as draw --zoom --click says it does there; the colour chosen, saved, is draw --set color's.
TEST_F(TouchTest, AColourPickedAtZoomFourIsDrawsClickAndSet) {
    const int id = open("swell.json");
    const std::string ids = std::to_string(id);
    const int curve = rowOf(stack(ids), "LoudnessCurveView");
    ASSERT_EQ(post("/api/stack", fmt::format(R"({{"documents": "{}", "zoom": 2}})", ids))["zoom"].GetInt(), 2);
    const auto answer = post("/api/press", fmt::format(R"({{"documents": "{}", "row": {}, "zoom": 2, "x": 4000, "y": 5, "clickCount": 2}})", ids, curve));
    ASSERT_STREQ(answer["opened"].GetString(), "colorPanel");
    const auto clicked = corvena::test::runCorvena({"draw", "LoudnessCurveView", (root_ / "docs" / "swell.json").string(), "--size", "1200,150",
                                                    "--zoom", "4,1", "--click", "4000,5,2", "--output", (root_ / "clicked.png").string()});
    ASSERT_EQ(clicked.exitCode, 0) << clicked.err;
    EXPECT_NE(clicked.out.find("opened the colour panel"), std::string::npos) << clicked.out;
    // The curve's own fill, as the page was told, given to the layer's content.
    EXPECT_NE(clicked.out.find(fmt::format("colour {}, with opacity, action changeColor: to the layer's content controller",
                                           answer["color"].GetString())),
              std::string::npos)
        << clicked.out;
    post("/api/color", fmt::format(R"({{"documents": "{}", "row": {}, "revision": 1, "color": "#e02010"}})", ids, curve));
    for (int index = 0; index < 3; ++index)
        expectTileIsDraw(ids, id, curve, "LoudnessCurveView", index, "picked.json", {}, 2);
    // The saved file drawn is the original drawn with --set color.
    const auto drawn = [&](const std::string& file, std::vector<std::string> more) {
        std::vector<std::string> args{"--quiet", "draw", "LoudnessCurveView", (root_ / "docs" / file).string(), "--size", "1200,150", "--zoom", "4,1",
                                      "--output", (root_ / "set.png").string()};
        args.insert(args.end(), more.begin(), more.end());
        EXPECT_EQ(runCommandLine(*drawing_, args), 0);
        return corvena::test::readFile((root_ / "set.png").string());
    };
    EXPECT_EQ(drawn("picked.json", {}), drawn("swell.json", {"--set", "color=#e02010"}));
}

}  // namespace
}  // namespace corvena::host::serve
