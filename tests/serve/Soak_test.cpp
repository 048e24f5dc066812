// A soak of corvena serve: a server in process on 127.0.0.1 and a bounded loop of what the page
// does to a document of some thousands of events through the HTTP API (open, the stack at one
// zoom after another with its first screen of tiles fetched on three connections, a request at
// the zoom left behind, a function run, undo, save), with the heap in use measured after a
// warm-up and after the last round: it must stay flat. Run under AddressSanitizer in CI too,
// where the allocator's own count is read (freed memory waits in its quarantine, so the
// process's size says little there).

#include <malloc.h>

#include <cstddef>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>

#include "CorvenaTesting/Testing.h"
#include "Host.h"
#include "ServerFixture.h"

#if defined(__SANITIZE_ADDRESS__)
#define CORVENA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVENA_ASAN 1
#endif
#endif
#ifdef CORVENA_ASAN
// The sanitizers' own count of the bytes allocated and not freed (their allocator_interface.h,
// which not every compiler installs).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace corvena::host::serve {
namespace {

namespace fs = std::filesystem;

// The bytes the program holds allocated now.
std::size_t heapInUse() {
#ifdef CORVENA_ASAN
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

constexpr int kEvents = 3000;
constexpr int kWarmUp = 3, kRounds = 15;
// What the heap may grow by from the end of the warm-up to the end of the last round: less than
// what one more document of kEvents events and its stack hold, so a document, history step or
// stack kept per round, or tiles kept past the cache's bound, show.
constexpr std::size_t kGrowthBound = 3u << 20;

TEST(ServeSoak, OpenZoomRunUndoSaveRoundsKeepTheHeapFlat) {
    const fs::path root = fs::path(corvena::test::temporaryDirectory()) / "soak";
    ServeOptions options = test::freshFolder(root);
    const std::string maker = std::string(CORVENA_BINARY_DIR) + "/tools/make_dense_example";
    ASSERT_EQ(std::system(fmt::format("'{}' '{}' {}", maker, (root / "docs" / "dense.json").string(), kEvents).c_str()), 0);

    Host host(std::string(CORVENA_BINARY_DIR) + "/bin/corvena");
    options.timeoutSeconds = 60;
    options.workspace.tileCacheBytes = 4u << 20;  // small enough to be passed and trimmed in the rounds
    test::ServerFixture served(host, options, 120);
    served.onMismatch = [](const std::string& what) { ADD_FAILURE() << what; };
    const auto client = [&] { return served.client(); };
    httplib::Client& http = served.http();
    const auto post = [&](const std::string& path, const std::string& body, int status = 200) { return served.post(path, body, status); };

    const ObjectRef original = corvena::test::parseDocument(corvena::test::readFile((root / "docs" / "dense.json").string()));
    ASSERT_TRUE(original);
    std::size_t afterWarmUp = 0;
    const int zooms[] = {0, 1, 2, -1, -3};
    for (int round = 0; round < kWarmUp + kRounds; ++round) {
        SCOPED_TRACE(fmt::format("round {}", round));
        const int id = post("/api/open", R"({"path": "dense.json"})")["id"].GetInt();
        const int zoom = zooms[round % std::size(zooms)];
        const auto screen = [&](int z) {
            const auto layout = post("/api/stack", fmt::format(R"({{"documents": "{}", "zoom": {}}})", id, z));
            ASSERT_TRUE(layout.HasMember("rows"));
            // A zoom beyond the document's range is brought into it; the tiles are of the zoom shown.
            const int shown = layout["zoom"].GetInt();
            EXPECT_EQ(shown, std::clamp(z, layout["minZoom"].GetInt(), layout["maxZoom"].GetInt()));
            std::vector<std::string> paths;
            for (rapidjson::SizeType row = 0; row < layout["rows"].Size(); ++row)
                for (int index = 0; index < std::min(3, layout["tiles"].GetInt()); ++index)
                    paths.push_back(fmt::format("/api/tile?stack={}&row={}&zoom={}&index={}", id, row, shown, index));
            std::atomic<std::size_t> next{0};
            std::atomic<int> failed{0};
            std::vector<std::thread> threads;
            for (int c = 0; c < 3; ++c)
                threads.emplace_back([&] {
                    const auto own = client();
                    for (std::size_t i; (i = next++) < paths.size();) {
                        const auto result = own->Get(paths[i].c_str());
                        if (!result || result->status != 200 || result->get_header_value("Content-Type") != "image/png") ++failed;
                    }
                });
            for (auto& t : threads) t.join();
            EXPECT_EQ(failed.load(), 0);
        };
        screen(zoom);
        // A tile asked at another zoom (another page's, the stack zoomed there for it) is made; one
        // beyond the stack's range is stale, refused.
        const auto beside = http.Get(fmt::format("/api/tile?stack={}&row=0&zoom={}&index=0", id, zoom == 0 ? 1 : 0).c_str(), served.withToken());
        ASSERT_TRUE(beside);
        EXPECT_EQ(beside->status, 200);
        const auto stale = http.Get(fmt::format("/api/tile?stack={}&row=0&zoom={}&index=0", id, 40).c_str(), served.withToken());
        ASSERT_TRUE(stale);
        EXPECT_EQ(stale->status, 409);
        const auto run = post("/api/run", fmt::format(R"({{"function": "UnfrmSprd_Tone", "inputs": {{"source": {}}}, {}}})", id, served.revisions({id})));
        ASSERT_TRUE(run.HasMember("state"));
        EXPECT_STREQ(run["state"].GetString(), "done");
        screen(zoom);
        EXPECT_EQ(post("/api/undo", served.atRevision(id))["redo"].GetInt(), 1);
        screen(zoom);
        EXPECT_FALSE(post("/api/save", served.atRevision(id))["modified"].GetBool());
        if (HasFatalFailure()) return;
        if (round == kWarmUp - 1) afterWarmUp = heapInUse();
    }
    const std::size_t atEnd = heapInUse();
    RecordProperty("heapAfterWarmUp", std::to_string(afterWarmUp));
    RecordProperty("heapAtEnd", std::to_string(atEnd));
    EXPECT_LT(atEnd, afterWarmUp + kGrowthBound) << "the heap grew from " << afterWarmUp << " to " << atEnd << " bytes over "
                                                  << kRounds << " rounds";
    // The saved file holds the events as opened (each run was undone), in whatever order the
    // layers left them (the pitch grid keeps its document in order of frequency).
    const ObjectRef saved = corvena::test::parseDocument(corvena::test::readFile((root / "docs" / "dense.json").string()));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->subObjects()->size(), static_cast<std::size_t>(kEvents));
    const auto events = [](const CorvenaObject& doc) {
        std::vector<std::tuple<double, double, double, double>> all;
        for (const auto& e : *doc.subObjects())
            all.emplace_back(e->doubleForKey("start"), e->doubleForKey("frequency"), e->doubleForKey("volume"), e->doubleForKey("pitchF"));
        std::sort(all.begin(), all.end());
        return all;
    };
    EXPECT_TRUE(events(*saved) == events(*original));
}

}  // namespace
}  // namespace corvena::host::serve
