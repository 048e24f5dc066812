// What every page of corvena serve learns without asking twice (/api/events): a request that
// names the version it saw waits until another client's edit changes a document's revision, or
// another program changes an open document's file on disk, or until its wait is over; the
// folder's hidden files (the server's own recovery and temporary files) wake nobody.

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>

#include "CorvenaTesting/Testing.h"
#include "Host.h"
#include "ServerFixture.h"

namespace corvena::host::serve {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kTheme = R"({"name": "Theme", "subObjects": [
  {"start": 0.0, "duration": 0.5, "volume": -12.0, "frequency": 261.6},
  {"start": 0.5, "duration": 0.5, "volume": -12.0, "frequency": 329.6}]})";

class EventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(corvena::test::temporaryDirectory()) / ("events-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        host_ = std::make_unique<Host>(std::string(CORVENA_BINARY_DIR) + "/bin/corvena");
        served_ = std::make_unique<test::ServerFixture>(*host_, test::freshFolder(root_, {{"theme.json", kTheme}}));
        served_->onMismatch = [](const std::string& what) { ADD_FAILURE() << what; };
    }
    void TearDown() override { served_.reset(); }

    // The state after version since, asked on a connection of its own (another page), waiting wait seconds at most.
    std::future<rapidjson::Document> eventsAfter(std::uint64_t since, int wait = 10) {
        return std::async(std::launch::async, [this, since, wait] {
            auto client = served_->client();
            return served_->expect(client->Get(fmt::format("/api/events?since={}&wait={}", since, wait).c_str()), 200, "events");
        });
    }
    static const rapidjson::Value* entryOf(const rapidjson::Document& state, int id) {
        for (const auto& d : state["documents"].GetArray())
            if (d["id"].GetInt() == id) return &d;
        return nullptr;
    }

    fs::path root_;
    std::unique_ptr<Host> host_;
    std::unique_ptr<test::ServerFixture> served_;
};

TEST_F(EventsTest, AWaitingPageLearnsOfAnotherClientsEditAndOfAFileChangedOnDisk) {
    const int id = served_->open("theme.json");
    auto state = served_->get("/api/events?since=0");
    const std::uint64_t first = state["version"].GetUint64();
    ASSERT_NE(entryOf(state, id), nullptr);
    EXPECT_EQ((*entryOf(state, id))["revision"].GetUint64(), 1u);
    EXPECT_FALSE((*entryOf(state, id))["changedOnDisk"].GetBool());

    // Nothing changes: the same version once the wait is over, no sooner.
    auto began = Clock::now();
    state = served_->get(fmt::format("/api/events?since={}&wait=1", first));
    EXPECT_EQ(state["version"].GetUint64(), first);
    EXPECT_GE(Clock::now() - began, std::chrono::milliseconds(900));

    // Another client's edit answers the page waiting, long before its wait is over.
    auto waiting = eventsAfter(first);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    began = Clock::now();
    served_->post("/api/run", fmt::format(R"({{"function": "UnfrmSprd_Tone", "inputs": {{"source": {}}}, {}}})", id, served_->revisions({id})));
    state = waiting.get();
    EXPECT_LT(Clock::now() - began, std::chrono::seconds(5));
    const std::uint64_t edited = state["version"].GetUint64();
    EXPECT_GT(edited, first);
    EXPECT_EQ((*entryOf(state, id))["revision"].GetUint64(), 2u);

    // The recovery file the edit left (hidden) wakes nobody; the file rewritten by another
    // program does, without a request of the page's: the server watches the folder.
    state = served_->get(fmt::format("/api/events?since={}&wait=1", edited));
    EXPECT_EQ(state["version"].GetUint64(), edited);
    waiting = eventsAfter(edited);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    corvena::test::writeFile((root_ / "docs" / "theme.json").string(), kTheme + " ");
    state = waiting.get();
    EXPECT_GT(state["version"].GetUint64(), edited);
    EXPECT_TRUE((*entryOf(state, id))["changedOnDisk"].GetBool());
    EXPECT_EQ((*entryOf(state, id))["revision"].GetUint64(), 2u);
    const auto documents = served_->get("/api/documents");
    EXPECT_TRUE(documents["documents"][0]["changedOnDisk"].GetBool());
    const std::string change = (*entryOf(state, id))["diskChange"].GetString();
    EXPECT_FALSE(change.empty());
    EXPECT_EQ(documents["documents"][0]["diskChange"].GetString(), change);

    // Rewritten again (a page that kept its copy over the first change): another change, named
    // otherwise, so the pages learn of it though the file was changed on disk already.
    waiting = eventsAfter(state["version"].GetUint64());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    corvena::test::writeFile((root_ / "docs" / "theme.json").string(), kTheme + "  ");
    state = waiting.get();
    EXPECT_TRUE((*entryOf(state, id))["changedOnDisk"].GetBool());
    const std::string again = (*entryOf(state, id))["diskChange"].GetString();
    EXPECT_FALSE(again.empty());
    EXPECT_NE(again, change);
    EXPECT_EQ(served_->post("/api/open", R"({"path": "theme.json"})")["diskChange"].GetString(), again);

    // Reloaded, it is as read: no longer changed on disk (and one step more).
    waiting = eventsAfter(state["version"].GetUint64());
    const auto reloaded = served_->post("/api/open", R"({"path": "theme.json", "reload": true})");
    EXPECT_FALSE(reloaded.HasMember("changedOnDisk"));
    EXPECT_FALSE(reloaded.HasMember("diskChange"));
    state = waiting.get();
    EXPECT_FALSE((*entryOf(state, id))["changedOnDisk"].GetBool());
    EXPECT_STREQ((*entryOf(state, id))["diskChange"].GetString(), "");
    EXPECT_EQ((*entryOf(state, id))["revision"].GetUint64(), 3u);
}

// A server that stops answers the pages waiting at once, and serves many waits at a time: more
// pages waiting than a browser's six connections still leave the server free for requests.
TEST_F(EventsTest, ManyWaitsAtOnceLeaveTheServerAnsweringAndAStopEndsThemAtOnce) {
    const std::uint64_t version = served_->get("/api/events?since=0")["version"].GetUint64();
    std::vector<std::future<rapidjson::Document>> waits;
    for (int k = 0; k < 8; ++k) waits.push_back(eventsAfter(version, 20));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int id = served_->open("theme.json");
    EXPECT_GT(id, 0);
    for (auto& w : waits) EXPECT_GT(w.get()["version"].GetUint64(), version);

    // Pages waiting when the server stops: each wait ends at once (answered, or its connection closed).
    const std::uint64_t now = served_->get("/api/events?since=0")["version"].GetUint64();
    std::vector<std::future<void>> stopped;
    for (int k = 0; k < 3; ++k)
        stopped.push_back(std::async(std::launch::async, [this, now] {
            auto client = served_->client();
            client->Get(fmt::format("/api/events?since={}&wait=20", now).c_str());
        }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto began = Clock::now();
    served_->server().stop();
    for (auto& w : stopped) w.wait();
    EXPECT_LT(Clock::now() - began, std::chrono::seconds(3));
}

}  // namespace
}  // namespace corvena::host::serve
