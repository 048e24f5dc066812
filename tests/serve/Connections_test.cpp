// corvena serve under a hostile or unlucky load: the port never shared, slow clients without the
// token, long runs cancelled while other routes answer, failing and crashing functions (the test
// modules of tests/serve-fixtures), and stops by a signal while a run goes on, the unsaved edits
// kept in recovery files that the next start offers.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>

#include "CorvenaTesting/Process.h"
#include "CorvenaTesting/Testing.h"
#include "Host.h"
#include "ServerFixture.h"
#include "serve/Server.h"

namespace corvena::host::serve {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kBundles = std::string(CORVENA_BINARY_DIR) + "/tests/serve-bundles";

// A document whose "seconds" SlowRename takes.
std::string slowDocument(const std::string& name, double seconds) {
    return fmt::format(R"({{"name": "{}", "seconds": {}, "subObjects": [{{"start": 0.0, "duration": 1.0, "pitchF": 60.0}}]}})", name, seconds);
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A socket connected to 127.0.0.1:port (-1 when it cannot be).
int connectTo(int port) {
    const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(sock);
        return -1;
    }
    return sock;
}

class ConnectionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(corvena::test::temporaryDirectory()) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        options_ = test::freshFolder(root_, {{"slow.json", slowDocument("Slow", 20)}, {"quick.json", slowDocument("Quick", 0.05)}});
        options_.timeoutSeconds = 2;
        host_ = std::make_unique<Host>(std::string(CORVENA_BINARY_DIR) + "/bin/corvena");
        host_->bundleFolders.push_back(kBundles);
        served_ = std::make_unique<test::ServerFixture>(*host_, options_);
        served_->onMismatch = [](const std::string& what) { ADD_FAILURE() << what; };
    }
    void TearDown() override {
        served_.reset();
        host_.reset();
        fs::remove_all(root_);
    }
    // The body of a run of function on document at revision (0: the one the in-process server has now).
    std::string run(const std::string& function, int document, std::uint64_t revision = 0) {
        const std::string revisions = revision ? fmt::format(R"("revisions": {{"{}": {}}})", document, revision) : served_->revisions({document});
        return fmt::format(R"({{"function": "{}", "inputs": {{"source": {}}}, {}}})", function, document, revisions);
    }

    // Whether a run reports progress past 0 within 40 asks of the progress (each a second at most).
    bool runReported() {
        std::uint64_t seen = 0;
        for (int i = 0; i < 40; ++i) {
            const auto progress = served_->get(fmt::format("/api/progress?seen={}", seen));
            seen = progress["seen"].GetUint64();
            if (progress["running"].GetBool() && progress["event"].IsObject() && progress["event"]["percent"].GetInt() > 0) return true;
        }
        return false;
    }
    // A run of function on document posted from a client of its own; its answer's body.
    std::future<std::string> runInBackground(const std::string& function, int document) {
        const std::string body = run(function, document);  // on this thread: the fixture's client is this thread's
        return std::async(std::launch::async, [this, body] {
            auto client = served_->client();
            auto r = client->Post("/api/run", body, "application/json");
            return r ? r->body : std::string("no answer");
        });
    }

    fs::path root_;
    ServeOptions options_;
    std::unique_ptr<Host> host_;
    std::unique_ptr<test::ServerFixture> served_;
};

// A second server on the port, or a listener that asks to share it, is refused: requests with
// the token reach this server alone.
TEST_F(ConnectionsTest, ThePortIsNeverShared) {
    ServeOptions again = options_;
    again.port = served_->port();
    Server second(*host_, again);
    try {
        second.start();
        ADD_FAILURE() << "a second server listens on the same port";
    } catch (const Failure& f) {
        EXPECT_EQ(f.error().kind, ErrorKind::Usage);
        EXPECT_NE(std::string(f.what()).find(fmt::format("cannot listen on 127.0.0.1:{}: the port is in use", served_->port())), std::string::npos)
            << f.what();
    }
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(served_->port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_NE(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << "a listener with SO_REUSEPORT shares the port";
    ::close(sock);
}

// Twenty connections without the token, each a byte every half second (a request never whole):
// the page's requests are still answered, and each slow one is closed by its request's deadline.
TEST_F(ConnectionsTest, SlowClientsWithoutTheTokenNeitherStopTheServerNorHoldOn) {
    std::vector<int> slow;
    for (int i = 0; i < 20; ++i) slow.push_back(connectTo(served_->port()));
    std::atomic<bool> dribbling{true};
    std::thread dribbler([&] {
        const std::string request = "GET /api/documents HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: ";
        for (std::size_t at = 0; dribbling; ++at) {
            for (const int sock : slow) ::send(sock, request.data() + at % request.size(), 1, MSG_NOSIGNAL);
            std::this_thread::sleep_for(500ms);
        }
    });
    for (int round = 0; round < 5; ++round) {
        const auto listing = served_->get("/api/documents");
        EXPECT_TRUE(listing.IsObject() && listing.HasMember("documents"));
        std::this_thread::sleep_for(200ms);
    }
    // Past the deadline (2 s here) every slow connection has been closed by the server.
    std::this_thread::sleep_for(3s);
    dribbling = false;
    dribbler.join();
    int closed = 0;
    for (const int sock : slow) {
        char buffer[512];
        ssize_t n;
        while ((n = ::recv(sock, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
        }
        closed += n == 0 || (n < 0 && errno != EAGAIN);
        ::close(sock);
    }
    EXPECT_EQ(closed, 20);
}

// A long run reports its progress, leaves the folder's listing answered meanwhile, and stops when
// cancelled, its input as it was; a quick run goes through; a failing function changes nothing
// and leaves the server running.
TEST_F(ConnectionsTest, ALongRunIsCancelledAndAFailingOneChangesNothing) {
    const int slow = served_->open("slow.json");
    auto running = runInBackground("SlowRename", slow);
    ASSERT_TRUE(runReported()) << "no progress of the run"
                          << (running.wait_for(std::chrono::seconds(0)) == std::future_status::ready ? ": " + running.get() : std::string());
    const auto listing = served_->get("/api/folder?path=");
    EXPECT_TRUE(listing.HasMember("entries")) << "the listing waits for the run";
    EXPECT_TRUE(served_->post("/api/cancel", "{}")["cancelling"].GetBool());
    const auto answer = test::parsedJson(running.get());
    EXPECT_STREQ(answer["state"].GetString(), "cancelled");
    const auto doc = served_->get("/api/documents");
    EXPECT_STREQ(doc["documents"][0]["name"].GetString(), "Slow");
    EXPECT_FALSE(served_->post("/api/cancel", "{}")["cancelling"].GetBool());

    const int quick = served_->open("quick.json");
    EXPECT_STREQ(served_->post("/api/run", run("SlowRename", quick))["state"].GetString(), "done");
    const auto failed = served_->post("/api/run", run("FailingRun", slow), 500);
    EXPECT_STREQ(failed["kind"].GetString(), "module");
    EXPECT_NE(std::string(failed["error"].GetString()).find("fails on purpose"), std::string::npos);
    const auto after = served_->get("/api/documents");
    for (const auto& d : after["documents"].GetArray()) EXPECT_STRNE(d["name"].GetString(), "half done");
}

// While a run of 20 s holds the host thread, what needs no plug-in call is answered: the documents'
// list, the folder's listing, the page, the functions, and a layout and a tile of another document
// asked again as they were answered before the run, the same bytes. Each comes before the run
// ends (it is still going on when all are in, and is cancelled then). A change after it is not
// answered from what was kept.
TEST_F(ConnectionsTest, WhatNeedsNoPlugInCallIsAnsweredWhileALongRunGoesOn) {
    const int slow = served_->open("slow.json"), quick = served_->open("quick.json");
    const std::string stackBody = fmt::format(R"({{"documents": "{}", "zoom": 0}})", quick);
    const auto layout = served_->post("/api/stack", stackBody);
    ASSERT_TRUE(layout.HasMember("rows") && layout["rows"].Size() > 0);
    const std::string tilePath = fmt::format("/api/tile?stack={}&row=0&zoom={}&index=0", quick, layout["zoom"].GetInt());
    const auto tileBefore = served_->http().Get(tilePath.c_str(), served_->withToken());
    ASSERT_TRUE(tileBefore && tileBefore->status == 200 && tileBefore->get_header_value("Content-Type") == "image/png");
    const auto layoutBefore = served_->http().Post("/api/stack", served_->withToken(), stackBody, "application/json");
    const auto functionsBefore = served_->http().Get("/api/functions", served_->withToken());
    ASSERT_TRUE(layoutBefore && functionsBefore);

    auto running = runInBackground("SlowRename", slow);
    ASSERT_TRUE(runReported()) << "no progress of the run";
    const auto stillRunning = [&] { return running.wait_for(0s) != std::future_status::ready; };
    struct Read {
        std::string what, path;
        std::string body;  // the answer it must be, when not empty
    };
    const std::vector<Read> reads = {
        {"a tile made before the run", tilePath, tileBefore->body},
        {"the functions", "/api/functions", functionsBefore->body},
        {"the documents", "/api/documents", {}},
        {"the folder's listing", "/api/folder?path=", {}},
        {"the page", "/", {}},
    };
    for (const auto& read : reads) {
        SCOPED_TRACE(read.what);
        const auto answer = served_->http().Get(read.path.c_str(), served_->withToken());
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200) << answer->body;
        if (!read.body.empty()) {
            EXPECT_EQ(answer->body, read.body);
        }
        EXPECT_TRUE(stillRunning()) << "answered once the run had ended";
    }
    const auto layoutAgain = served_->http().Post("/api/stack", served_->withToken(), stackBody, "application/json");
    ASSERT_TRUE(layoutAgain);
    EXPECT_EQ(layoutAgain->body, layoutBefore->body);
    const auto listed = served_->get("/api/documents");
    ASSERT_EQ(listed["documents"].Size(), 2u);
    EXPECT_STREQ(listed["documents"][0]["name"].GetString(), "Slow") << "the run's copy is shown before it is done";
    EXPECT_EQ(listed["documents"][0]["revision"].GetUint64(), 1u);
    EXPECT_TRUE(stillRunning()) << "answered once the run had ended";
    EXPECT_TRUE(served_->post("/api/cancel", "{}")["cancelling"].GetBool());
    EXPECT_STREQ(test::parsedJson(running.get())["state"].GetString(), "cancelled");

    // The quick document changed by a run: its layout (a build of its own) and its revision in the
    // list are the new ones, not those kept.
    EXPECT_STREQ(served_->post("/api/run", run("SlowRename", quick))["state"].GetString(), "done");
    EXPECT_GT(served_->post("/api/stack", stackBody)["build"].GetUint64(), layout["build"].GetUint64());
    EXPECT_EQ(served_->get("/api/documents")["documents"][1]["revision"].GetUint64(), 2u);
}

// Server::stop with a run of 20 s in flight, and another waiting behind it, returns at once: the
// run is cancelled at the next progress it reports (its document as it was, no recovery file),
// the one waiting never begins.
TEST_F(ConnectionsTest, AStopWithALongRunInFlightReturnsAtOnce) {
    const int slow = served_->open("slow.json");
    auto running = runInBackground("SlowRename", slow);
    ASSERT_TRUE(runReported()) << "no progress of the run";
    auto waiting = runInBackground("SlowRename", slow);
    const auto asked = std::chrono::steady_clock::now();
    served_->server().stop();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s) << "the stop waited for the run";
    for (auto* run : {&running, &waiting}) {
        const std::string answer = run->get();
        EXPECT_EQ(answer.find("\"done\""), std::string::npos) << answer;
    }
    EXPECT_TRUE(served_->server().unsaved().empty());
    EXPECT_FALSE(fs::exists(root_ / "docs" / ".slow.recovered.json"));
    EXPECT_NE(readAll(root_ / "docs" / "slow.json").find("\"Slow\""), std::string::npos);
}

// The command as a user runs it, its address read from its standard output.
class ServeProcess {
public:
    explicit ServeProcess(const fs::path& folder, const fs::path& out) : out_(out) {
        corvena::test::ProcessOptions options;
        options.outputFile = out.string();
        process_ = std::make_unique<corvena::test::CorvenaProcess>(std::vector<std::string>{"--bundles", kBundles, "serve", folder.string()}, options);
        for (int i = 0; i < 200 && address_.empty(); ++i) {
            const std::string text = readAll(out);
            const auto at = text.find("http://127.0.0.1:");
            const auto end = text.find('\n', at);
            if (at != std::string::npos && end != std::string::npos) address_ = text.substr(at, end - at);
            else std::this_thread::sleep_for(50ms);
        }
        const auto colon = address_.find(':', 7), slash = address_.find('/', 7);
        port_ = std::stoi(address_.substr(colon + 1, slash - colon - 1));
        token_ = address_.substr(address_.find("token=") + 6);
        client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
        client_->set_read_timeout(30);
        client_->set_default_headers({{"X-Corvena-Token", token_}});
    }
    bool listening() const { return port_ > 0; }
    httplib::Client& http() { return *client_; }
    std::unique_ptr<httplib::Client> client() const {
        auto c = std::make_unique<httplib::Client>("127.0.0.1", port_);
        c->set_read_timeout(30);
        c->set_default_headers({{"X-Corvena-Token", token_}});
        return c;
    }
    corvena::test::CorvenaProcess& process() { return *process_; }

private:
    fs::path out_;
    std::unique_ptr<corvena::test::CorvenaProcess> process_;
    std::unique_ptr<httplib::Client> client_;
    std::string address_, token_;
    int port_ = 0;
};

int openIn(httplib::Client& http, const std::string& path) {
    const auto r = http.Post("/api/open", fmt::format(R"({{"path": "{}"}})", path), "application/json");
    return r && r->status == 200 ? test::parsedJson(r->body)["id"].GetInt() : -1;
}

// SIGTERM while a run of 20 s goes on ends the command at once; the edit committed before is in
// its recovery file, which the next start lists and the page opens as the original, modified.
TEST_F(ConnectionsTest, ASignalDuringALongRunEndsAtOnceAndTheEditsAreRecovered) {
    served_.reset();
    const fs::path folder = root_ / "docs";
    {
        ServeProcess serve(folder, root_ / "out1.txt");
        ASSERT_TRUE(serve.listening());
        const int quick = openIn(serve.http(), "quick.json"), slow = openIn(serve.http(), "slow.json");
        const auto r = serve.http().Post("/api/run", run("SlowRename", quick, 1), "application/json");
        ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
        auto other = serve.client();
        std::thread running([&] { other->Post("/api/run", run("SlowRename", slow, 1), "application/json"); });
        std::this_thread::sleep_for(500ms);
        const auto sent = std::chrono::steady_clock::now();
        serve.process().signal(SIGTERM);
        const auto& result = serve.process().finish();
        EXPECT_LT(std::chrono::steady_clock::now() - sent, 10s) << "the stop waited for the run";
        running.join();
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.err.find("unsaved edits kept in recovery files"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find(".quick.recovered.json"), std::string::npos) << result.err;
        const std::string stopping = result.err.substr(result.err.find("corvena: stopping"));
        EXPECT_EQ(stopping.find(folder.string()), std::string::npos) << "an absolute path: " << stopping;
    }
    ASSERT_TRUE(fs::exists(folder / ".quick.recovered.json"));
    EXPECT_NE(readAll(folder / ".quick.recovered.json").find("\"renamed\""), std::string::npos);
    EXPECT_FALSE(fs::exists(folder / ".slow.recovered.json")) << "the run that did not finish left a recovery";

    ServeProcess again(folder, root_ / "out2.txt");
    ASSERT_TRUE(again.listening());
    const auto listing = again.http().Get("/api/folder?path=");
    ASSERT_TRUE(listing);
    const auto doc = test::parsedJson(listing->body);
    ASSERT_EQ(doc["recovered"].Size(), 1u) << listing->body;
    EXPECT_STREQ(doc["recovered"][0]["path"].GetString(), ".quick.recovered.json");
    EXPECT_STREQ(doc["recovered"][0]["original"].GetString(), "quick.json");
    for (const auto& e : doc["entries"].GetArray()) EXPECT_NE(std::string(e["name"].GetString()).front(), '.');
    const auto opened = again.http().Post("/api/recover", R"({"path": ".quick.recovered.json"})", "application/json");
    ASSERT_TRUE(opened && opened->status == 200) << (opened ? opened->body : "no answer");
    const auto recovered = test::parsedJson(opened->body);
    EXPECT_STREQ(recovered["path"].GetString(), "quick.json");
    EXPECT_STREQ(recovered["name"].GetString(), "renamed");
    EXPECT_TRUE(recovered["modified"].GetBool());
    const auto saved = again.http().Post("/api/save", fmt::format(R"({{"document": {}, "revision": {}}})", recovered["id"].GetInt(),
                                                                  recovered["revision"].GetUint64()), "application/json");
    ASSERT_TRUE(saved && saved->status == 200) << (saved ? saved->body : "no answer");
    const auto listed = again.http().Get("/api/documents");  // a task after the save: the recovery is gone
    EXPECT_FALSE(fs::exists(folder / ".quick.recovered.json"));
    EXPECT_NE(readAll(folder / "quick.json").find("\"renamed\""), std::string::npos);
    again.process().signal(SIGINT);
    const auto& result = again.process().finish();
    EXPECT_NE(result.err.find("unsaved edits recovered from an earlier session"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("no unsaved edits"), std::string::npos) << result.err;
}

// A function that crashes takes the server down, but the edit committed before it is on disk.
TEST_F(ConnectionsTest, ACrashingFunctionLeavesTheLastCommittedStateRecovered) {
    served_.reset();
    const fs::path folder = root_ / "docs";
    ServeProcess serve(folder, root_ / "out.txt");
    ASSERT_TRUE(serve.listening());
    const int quick = openIn(serve.http(), "quick.json");
    const auto r = serve.http().Post("/api/run", run("SlowRename", quick, 1), "application/json");
    ASSERT_TRUE(r && r->status == 200) << (r ? r->body : "no answer");
    const auto crashed = serve.http().Post("/api/run", run("CrashingRun", quick, 2), "application/json");
    EXPECT_FALSE(crashed);
    const auto& result = serve.process().finish();
    EXPECT_NE(result.exitCode, 0);  // by the signal; under AddressSanitizer, its report's exit
    const std::string kept = readAll(folder / ".quick.recovered.json");
    EXPECT_NE(kept.find("\"renamed\""), std::string::npos) << kept;
    EXPECT_EQ(kept.find("half done"), std::string::npos);
}

}  // namespace
}  // namespace corvena::host::serve
