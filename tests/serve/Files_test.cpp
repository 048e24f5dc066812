// What corvena serve keeps inside its folder and on record, under races and hostile input: links
// swapped in for a document's folder or file after it was opened, a file changed on disk that
// keeps its size and time, two clients at one document's revisions, runs that fail or are
// refused, FIFOs, bodies nested without end or announced too long, ranges asked many times over,
// names that are no UTF-8, and the new files a killed save leaves behind.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>

#include "CorvenaApi/Document.h"
#include "CorvenaTesting/Testing.h"
#include "Host.h"
#include "ServerFixture.h"
#include "serve/Server.h"

namespace corvena::host::serve {
namespace {

namespace fs = std::filesystem;
using corvena::test::readFile;
using corvena::test::writeFile;

const std::string kTheme = R"({"name": "Theme", "subObjects": [
  {"start": 0.0, "duration": 0.5, "volume": -12.0, "frequency": 261.6},
  {"start": 0.5, "duration": 0.5, "volume": -12.0, "frequency": 329.6},
  {"start": 1.0, "duration": 1.0, "volume": -12.0, "frequency": 392.0}]})";
// The same length as kTheme, another document: what a link outside leads to.
const std::string kOutside = R"({"name": "OUTSI", "subObjects": [
  {"start": 0.0, "duration": 0.5, "volume": -12.0, "frequency": 261.6},
  {"start": 0.5, "duration": 0.5, "volume": -12.0, "frequency": 329.6},
  {"start": 1.0, "duration": 1.0, "volume": -12.0, "frequency": 392.0}]})";
// Two notes, the first ending well after the second starts, given out of order: the functions
// that walk a line put them in order, then refuse it.
const std::string kOverlap = R"({"name": "Overlap", "subObjects": [
  {"start": 0.5, "duration": 0.5, "frequency": 660.0}, {"start": 0.0, "duration": 2.0, "frequency": 440.0}]})";
const std::string kEnvelope = R"({"class": "Envelope", "name": "Bare", "duration": 2.0,
  "envelope": [0.1, 0.2, 0.4, 0.8, 0.4, 0.2, 0.1, 0.05]})";

// Every file under folder (links not followed) with its bytes.
std::map<std::string, std::string> contentsOf(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_regular_file()) files[fs::relative(it->path(), folder).string()] = readFile(it->path().string());
    return files;
}

// What a raw request of bytes gets back, whole (until the server closes or 5 s pass).
std::string rawAnswer(int port, const std::string& bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
        char buffer[4096];
        for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
            answer.append(buffer, static_cast<std::size_t>(n));
            const auto head = answer.find("\r\n\r\n");
            if (head == std::string::npos) continue;
            const auto length = answer.find("Content-Length: ");
            if (length != std::string::npos && length < head &&
                answer.size() >= head + 4 + std::stoul(answer.substr(length + 16)))
                break;
        }
    }
    ::close(fd);
    return answer;
}

// Sets path's modification time to that of like (to the nanosecond).
void keepTimeOf(const fs::path& path, const struct stat& like) {
    const timespec times[2] = {like.st_atim, like.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

struct stat statusOf(const fs::path& path) {
    struct stat st{};
    ::lstat(path.c_str(), &st);
    return st;
}

// A server on a fresh folder: theme.json, sub/inner.json, overlap.json, envelope.json; beside
// the folder (outside it) out/ with documents of the same names, which no request may touch.
class FilesTest : public ::testing::Test {
public:  // the cases' own steps reach the folder too
    void SetUp() override {
        root_ = fs::path(corvena::test::temporaryDirectory()) / ("files-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        options_ = test::freshFolder(root_, {{"theme.json", kTheme}, {"sub/inner.json", kTheme}, {"overlap.json", kOverlap}, {"envelope.json", kEnvelope}});
        test::writeFiles(root_ / "out", {{"theme.json", kOutside}, {"inner.json", kOutside}, {"copy.json", kOutside}});
        options_.bodyLimit = 64 * 1024;
        options_.timeoutSeconds = 2;
        host_ = std::make_unique<Host>(std::string(CORVENA_BINARY_DIR) + "/bin/corvena");
        host_->bundleFolders.push_back(std::string(CORVENA_BINARY_DIR) + "/tests/serve-bundles");
        start();
        outsideBefore_ = contentsOf(root_ / "out");
    }
    void TearDown() override {
        served_.reset();
        EXPECT_EQ(contentsOf(root_ / "out"), outsideBefore_) << "a file outside the folder was written";
    }
    void start() {
        served_.reset();
        served_ = std::make_unique<test::ServerFixture>(*host_, options_, 10);
        served_->onMismatch = [](const std::string& what) { ADD_FAILURE() << what; };
        // Answered once, so it listens: a server stopped before its listener began would wait on it.
        served_->get("/api/documents");
    }

    rapidjson::Document post(const std::string& path, const std::string& body, int status = 200) { return served_->post(path, body, status); }
    int open(const std::string& path) { return served_->open(path); }
    fs::path docs(const std::string& name = {}) const { return root_ / "docs" / name; }
    std::string message(const rapidjson::Document& doc) const {
        return doc.IsObject() && doc.HasMember("error") ? doc["error"].GetString() : std::string();
    }
    // The text the document would be saved as: what the server holds of it.
    std::string heldText(int id) {
        post("/api/save", served_->atRevision(id, R"(, "path": "held.json", "force": true)"));
        return readFile(docs("held.json").string());
    }

    fs::path root_;
    ServeOptions options_;
    std::unique_ptr<Host> host_;
    std::unique_ptr<test::ServerFixture> served_;
    std::map<std::string, std::string> outsideBefore_;
};

// -- Links swapped in after opening ------------------------------------------------------------

TEST_F(FilesTest, ALinkSwappedInForADocumentsFolderOrFileIsNeverWrittenThrough) {
    struct Case {
        std::string what;
        std::string document;  // opened, then swapped
        std::function<void(FilesTest&)> swap;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"its folder swapped for a link out", "sub/inner.json",
         [](FilesTest& t) {
             fs::rename(t.docs("sub"), t.docs("sub-real"));
             fs::create_directory_symlink(t.root_ / "out", t.docs("sub"));
         },
         "symbolic link"},
        {"its file swapped for a link out whose target keeps its size and time", "theme.json",
         [](FilesTest& t) {
             const struct stat before = statusOf(t.docs("theme.json"));
             fs::remove(t.docs("theme.json"));
             fs::create_symlink(t.root_ / "out" / "theme.json", t.docs("theme.json"));
             keepTimeOf(t.root_ / "out" / "theme.json", before);
             t.outsideBefore_ = contentsOf(t.root_ / "out");
         },
         "symbolic link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        served_.reset();
        fs::remove_all(docs());
        test::writeFiles(docs(), {{"theme.json", kTheme}, {"sub/inner.json", kTheme}});
        start();  // on the folder made anew
        const int id = open(c.document);
        ASSERT_GT(id, 0);
        c.swap(*this);
        // Saved, then forced, then saved under its own name: each refused, nothing written outside.
        EXPECT_NE(message(post("/api/save", served_->atRevision(id), 400)).find(c.says), std::string::npos);
        EXPECT_NE(message(post("/api/save", served_->atRevision(id, R"(, "force": true)"), 400)).find(c.says), std::string::npos);
        post("/api/save", served_->atRevision(id, fmt::format(R"(, "path": "{}", "force": true)", c.document)), 400);
        EXPECT_EQ(contentsOf(root_ / "out"), outsideBefore_);
        // Opened again through the link: refused, not read.
        post("/api/open", fmt::format(R"({{"path": "{}"}})", c.document), 400);
    }
}

// A thread swaps sub/ between the folder and a link out while the server saves into it and opens
// from it: no write lands outside, no open reads the document outside.
TEST_F(FilesTest, SavesAndOpensDuringSwapsOfAFolderForALinkStayInside) {
    const int id = open("theme.json");
    ASSERT_GT(id, 0);
    fs::rename(docs("sub"), docs("sub-real"));
    fs::create_directory_symlink(root_ / "out", docs("sub-link"));
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        std::error_code e;
        while (!stop) {
            fs::rename(docs("sub-real"), docs("sub"), e);
            fs::rename(docs("sub"), docs("sub-real"), e);
            fs::rename(docs("sub-link"), docs("sub"), e);
            fs::rename(docs("sub"), docs("sub-link"), e);
        }
    });
    auto client = served_->client();
    int saved = 0, opened = 0, outside = 0;
    for (int round = 0; round < 300; ++round) {
        const auto save = client->Post("/api/save", served_->atRevision(id, R"(, "path": "sub/copy.json", "force": true)"), "application/json");
        if (save && save->status == 200) ++saved;
        const auto read = client->Post("/api/open", R"({"path": "sub/inner.json"})", "application/json");
        if (read && read->status == 200) {
            ++opened;
            if (read->body.find("OUTSI") != std::string::npos) ++outside;
        }
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(outside, 0) << "documents read from outside the folder";
    EXPECT_EQ(contentsOf(root_ / "out"), outsideBefore_);
    RecordProperty("saved", saved);
    RecordProperty("opened", opened);
}

// -- Files a plug-in reads by path --------------------------------------------------------------

// A run's data file is opened once, through the folder's descriptor, and the plug-in reads it
// through that descriptor: swapped for a link out while the run's dialog is open, or over and over
// while runs go on, the file outside is never read. A message names the file by its own path.
TEST_F(FilesTest, ADataFileSwappedForALinkOutIsNeverRead) {
    test::writeFiles(docs(), {{"values.real", "inside\n"}, {"empty.list", ""}});
    test::writeFiles(root_ / "out", {{"values.list", "OUTSIDE\n"}});
    outsideBefore_ = contentsOf(root_ / "out");
    fs::create_symlink(root_ / "out" / "values.list", docs("values.link"));
    const auto fileIn = [&] { fs::rename(docs("values.real"), docs("values.list")); };
    const auto linkIn = [&] {
        fs::rename(docs("values.list"), docs("values.real"));
        fs::rename(docs("values.link"), docs("values.list"));
    };
    const auto linkOut = [&] { fs::rename(docs("values.list"), docs("values.link")); };
    const int id = open("theme.json");
    // LinesToParameter on list: its dialog, then its answer with the key "frequency" (the run
    // given up when it could not begin).
    auto client = served_->client();
    struct Answered {
        int status = 0;  // 0: no answer
        std::string body;
    };
    const auto runOn = [&](const std::string& list, const std::function<void()>& meanwhile) {
        const auto answered = [](const httplib::Result& r) { return r ? Answered{r->status, r->body} : Answered{}; };
        const auto begun = client->Post("/api/run", fmt::format(R"({{"function": "LinesToParameter", "inputs": {{"target": {}, "list": "{}"}}, {}}})",
                                                                id, list, served_->revisions({id})), "application/json");
        if (!begun || begun->status != 200) return answered(begun);
        const auto dialog = test::parsedJson(begun->body);
        EXPECT_STREQ(dialog["state"].GetString(), "dialog");
        meanwhile();
        return answered(client->Post("/api/answer", fmt::format(R"({{"run": {}, "fields": {{"pop": "frequency"}}}})", dialog["run"].GetInt()),
                                     "application/json"));
    };

    fileIn();
    const auto swappedWhileOpen = runOn("values.list", [&] { linkIn(); });
    EXPECT_EQ(swappedWhileOpen.status, 200) << swappedWhileOpen.body;
    linkOut();
    fileIn();
    std::string held = heldText(id);
    EXPECT_NE(held.find("inside"), std::string::npos) << held;
    EXPECT_EQ(held.find("OUTSIDE"), std::string::npos) << "the file outside was read";

    const auto empty = runOn("empty.list", [] {});
    EXPECT_EQ(empty.status, 422);
    EXPECT_NE(empty.body.find("The list file " + docs("empty.list").string() + " holds no lines"), std::string::npos) << empty.body;

    fs::rename(docs("values.list"), docs("values.real"));
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        std::error_code e;
        while (!stop) {
            fs::rename(docs("values.real"), docs("values.list"), e);
            std::this_thread::sleep_for(std::chrono::microseconds(500));  // a run may begin meanwhile
            fs::rename(docs("values.list"), docs("values.real"), e);
            fs::rename(docs("values.link"), docs("values.list"), e);
            fs::rename(docs("values.list"), docs("values.link"), e);
        }
    });
    int done = 0, outside = 0;
    for (int round = 0; round < 300; ++round) {
        const auto answer = runOn("values.list", [] {});
        if (answer.status != 200) continue;
        ++done;
        const auto saved = client->Post("/api/save", served_->atRevision(id, R"(, "path": "held.json", "force": true)"), "application/json");
        if (saved && saved->status == 200 && readFile(docs("held.json").string()).find("OUTSIDE") != std::string::npos) ++outside;
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(outside, 0) << "runs that read the file outside the folder";
    RecordProperty("done", done);
}

// -- Stamps and files changed on disk ------------------------------------------------------------

TEST_F(FilesTest, AFileChangedOnDiskIsToldEvenWhenItKeepsItsSizeAndTime) {
    struct Case {
        std::string what;
        std::function<void(const fs::path&)> change;
    };
    const std::vector<Case> cases = {
        {"rewritten in place, its time set back",
         [](const fs::path& file) {
             const struct stat before = statusOf(file);
             std::string text = readFile(file.string());
             text[text.find("Theme")] = 'X';
             const int fd = ::open(file.c_str(), O_WRONLY);
             ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
             ::close(fd);
             keepTimeOf(file, before);
         }},
        {"replaced by another file of its size and time",
         [](const fs::path& file) {
             const struct stat before = statusOf(file);
             std::string text = readFile(file.string());
             text[text.find("Theme")] = 'Y';
             const fs::path other = file.string() + ".new";
             writeFile(other.string(), text);
             keepTimeOf(other, before);
             fs::rename(other, file);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        writeFile(docs("theme.json").string(), kTheme);
        const int id = open("theme.json");
        c.change(docs("theme.json"));
        const std::string changed = readFile(docs("theme.json").string());
        ASSERT_EQ(statusOf(docs("theme.json")).st_size, static_cast<off_t>(kTheme.size()));
        EXPECT_NE(message(post("/api/save", served_->atRevision(id), 409)).find("changed on disk"), std::string::npos);
        EXPECT_EQ(readFile(docs("theme.json").string()), changed);
        // Opened again: the page is told, and the copy open stays until it asks to reload.
        auto doc = post("/api/open", R"({"path": "theme.json"})");
        ASSERT_TRUE(doc.HasMember("changedOnDisk"));
        EXPECT_TRUE(doc["changedOnDisk"].GetBool());
        EXPECT_EQ(doc["id"].GetInt(), id);
        EXPECT_EQ(doc["revision"].GetUint64(), 1u);
        doc = post("/api/open", R"({"path": "theme.json", "reload": true})");
        EXPECT_FALSE(doc.HasMember("changedOnDisk"));
        EXPECT_EQ(doc["revision"].GetUint64(), 2u);
        EXPECT_EQ(doc["undo"].GetInt(), 1);
        EXPECT_FALSE(doc["modified"].GetBool());
        EXPECT_FALSE(post("/api/open", R"({"path": "theme.json"})").HasMember("changedOnDisk"));
        // The file's copy is held now, and a save writes it without asking; undo brings back the old.
        post("/api/save", served_->atRevision(id));
        EXPECT_TRUE(corvena::test::parseDocument(readFile(docs("theme.json").string()))
                        ->isEqualTo(*corvena::test::parseDocument(changed)));
        post("/api/undo", served_->atRevision(id));
        EXPECT_TRUE(corvena::test::parseDocument(heldText(id))->isEqualTo(*corvena::test::parseDocument(kTheme)));
    }
}

// -- Revisions of two clients --------------------------------------------------------------------

TEST_F(FilesTest, EveryCallThatChangesOrWritesADocumentNamesTheRevisionItSaw) {
    const int id = open("theme.json");
    // Client A runs an edit: the document at revision 2, one step to undo.
    auto done = post("/api/run", fmt::format(R"({{"function": "UnfrmSprd_Tone", "inputs": {{"source": {}}}, "revisions": {{"{}": 1}}}})", id, id));
    ASSERT_STREQ(done["state"].GetString(), "done");
    ASSERT_EQ(served_->revisionOf(id), 2u);
    // Client B, still at revision 1: every call is refused as stale, and A's edit stands.
    struct Case {
        std::string path, body;
    };
    const std::vector<Case> stale = {
        {"/api/undo", fmt::format(R"({{"document": {}, "revision": 1}})", id)},
        {"/api/redo", fmt::format(R"({{"document": {}, "revision": 1}})", id)},
        {"/api/save", fmt::format(R"({{"document": {}, "revision": 1}})", id)},
        {"/api/save", fmt::format(R"({{"document": {}, "revision": 1, "force": true}})", id)},
        {"/api/run", fmt::format(R"({{"function": "UnfrmSprd_Tone", "inputs": {{"source": {}}}, "revisions": {{"{}": 1}}}})", id, id)},
    };
    for (const auto& c : stale) {
        SCOPED_TRACE(c.path + " " + c.body);
        const auto doc = post(c.path, c.body, 409);
        EXPECT_STREQ(doc["kind"].GetString(), "stale");
        EXPECT_NE(message(doc).find("revision 2 now, not 1"), std::string::npos) << message(doc);
    }
    const std::vector<Case> missing = {
        {"/api/undo", fmt::format(R"({{"document": {}}})", id)},
        {"/api/save", fmt::format(R"({{"document": {}, "force": true}})", id)},
        {"/api/run", fmt::format(R"({{"function": "UnfrmSprd_Tone", "inputs": {{"source": {}}}}})", id)},
        {"/api/run", fmt::format(R"({{"function": "UnfrmSprd_Tone", "inputs": {{"source": {}}}, "revisions": {{" {}": 2}}}})", id, id)},
    };
    for (const auto& c : missing) {
        SCOPED_TRACE(c.path + " " + c.body);
        EXPECT_NE(message(post(c.path, c.body, 400)).find("revision"), std::string::npos);
    }
    auto doc = post("/api/undo", served_->atRevision(id));
    EXPECT_EQ(doc["revision"].GetUint64(), 3u);
    EXPECT_EQ(doc["redo"].GetInt(), 1);
    // B's redo at the revision before A's undo is refused: A's redo step is still there.
    post("/api/redo", fmt::format(R"({{"document": {}, "revision": 2}})", id), 409);
    EXPECT_EQ(post("/api/redo", served_->atRevision(id))["undo"].GetInt(), 1);

    // A run waiting for its dialog while B changes an input: its answer is refused, the run gone.
    const int envelope = open("envelope.json");
    const auto dialog = post("/api/run", fmt::format(R"({{"function": "ImposeLoudnessCurve", "inputs": {{"target": {}, "envelope": {}}}, {}}})", id,
                                                     envelope, served_->revisions({id, envelope})));
    ASSERT_STREQ(dialog["state"].GetString(), "dialog");
    const int run = dialog["run"].GetInt();
    post("/api/undo", served_->atRevision(id));
    EXPECT_NE(message(post("/api/answer", fmt::format(R"({{"run": {}, "fields": {{"windowDurationField": "0.25"}}}})", run), 409))
                  .find("changed while the dialog was open"),
              std::string::npos);
    post("/api/answer", fmt::format(R"({{"run": {}, "fields": {{"windowDurationField": "0.25"}}}})", run), 404);
}

// -- Runs that fail ------------------------------------------------------------------------------

TEST_F(FilesTest, ARunThatFailsOrIsRefusedLeavesItsInputsExactlyAsTheyWere) {
    struct Case {
        std::string function;
        std::string document;
        int status;
    };
    const std::vector<Case> cases = {
        {"PitchTurnPoints", "overlap.json", 422},   // puts the events in order, then refuses
        {"RepairSlideOnsets", "overlap.json", 422},
        {"BreakingFunction", "theme.json", 500},    // changes its input, then throws
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.function);
        const int id = open(c.document);
        const std::uint64_t revision = served_->revisionOf(id);
        const std::string before = heldText(id);
        post("/api/run", fmt::format(R"({{"function": "{}", "inputs": {{"source": {}}}, {}}})", c.function, id, served_->revisions({id})), c.status);
        const auto all = served_->get("/api/documents");
        for (const auto& d : all["documents"].GetArray()) {
            if (d["id"].GetInt() != id) continue;
            EXPECT_EQ(d["revision"].GetUint64(), revision);
            EXPECT_EQ(d["undo"].GetInt(), 0);
        }
        post("/api/undo", served_->atRevision(id), 400);  // nothing to undo
        EXPECT_EQ(heldText(id), before);
    }
    // A dialog closed without a button: the input as it was, no step.
    const int theme = open("theme.json"), envelope = open("envelope.json");
    const std::string before = heldText(theme);
    const auto dialog = post("/api/run", fmt::format(R"({{"function": "ImposeLoudnessCurve", "inputs": {{"target": {}, "envelope": {}}}, {}}})",
                                                     theme, envelope, served_->revisions({theme, envelope})));
    ASSERT_STREQ(dialog["state"].GetString(), "dialog");
    post("/api/discard", fmt::format(R"({{"run": {}}})", dialog["run"].GetInt()));
    EXPECT_EQ(served_->revisionOf(theme), 1u);
    EXPECT_EQ(heldText(theme), before);
}

// -- FIFOs ---------------------------------------------------------------------------------------

TEST_F(FilesTest, AFifoIsNeverWaitedOn) {
    ASSERT_EQ(::mkfifo(docs("pipe.json").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(docs("pipe.list").c_str(), 0600), 0);
    const int id = open("theme.json");
    struct Case {
        std::string what, path, body;
        int status;
    };
    const std::vector<Case> cases = {
        {"opened as a document", "/api/open", R"({"path": "pipe.json"})", 400},
        {"a run's data file", "/api/run",
         fmt::format(R"({{"function": "LinesToParameter", "inputs": {{"target": {}, "list": "pipe.list"}}, {}}})", id, served_->revisions({id})), 400},
        {"the file a run asks for", "/api/run",
         fmt::format(R"({{"function": "UnfrmSprd_Tone", "inputs": {{"source": {}}}, "dataFile": "pipe.list", {}}})", id, served_->revisions({id})), 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        post(c.path, c.body, c.status);
    }
    // Listed: left out, the listing answered.
    const auto listing = served_->get("/api/folder?path=");
    for (const auto& e : listing["entries"].GetArray()) EXPECT_STRNE(e["name"].GetString(), "pipe.json");
    // Swapped in for a document before its save: refused, the FIFO left as it is.
    fs::remove(docs("theme.json"));
    ASSERT_EQ(::mkfifo(docs("theme.json").c_str(), 0600), 0);
    post("/api/save", served_->atRevision(id, R"(, "force": true)"), 400);
    EXPECT_TRUE(fs::is_fifo(docs("theme.json")));
    served_->get("/api/documents");
}

// -- Bodies, numbers and names -------------------------------------------------------------------

TEST_F(FilesTest, HostileBodiesAreAnsweredWithTheirStatusAndAMessage) {
    const std::string host = fmt::format("Host: 127.0.0.1:{}\r\nX-Corvena-Token: {}\r\n", served_->port(), served_->token());
    struct Case {
        std::string what, request;
        std::string status;  // the status line's code
        std::string says;
    };
    const std::vector<Case> cases = {
        {"a body announced at 1 GB (none sent)", "POST /api/open HTTP/1.1\r\n" + host + "Content-Length: 1000000000\r\n\r\n", "413", "over the limit"},
        {"a body in chunks", "POST /api/open HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n5\r\n{\"a\":\r\n0\r\n\r\n", "411", "Content-Length"},
        {"a POST without a length", "POST /api/open HTTP/1.1\r\n" + host + "\r\n", "411", "Content-Length"},
        {"a length that is no number", "POST /api/open HTTP/1.1\r\n" + host + "Content-Length: 1e9\r\n\r\n", "400", "no length"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string answer = rawAnswer(served_->port(), c.request);
        EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 " + c.status) << answer;
        EXPECT_NE(answer.find(c.says), std::string::npos) << answer;
    }
    // Nested 150,000 deep within the limit of bytes: refused, the server still answers.
    options_.bodyLimit = 1 << 20;
    start();
    const std::string deep = std::string(150'000, '[') + std::string(150'000, ']');
    EXPECT_NE(message(post("/api/open", deep, 400)).find("nests deeper than 1024 levels"), std::string::npos);
    std::string objects;
    for (int k = 0; k < 100'000; ++k) objects += "{\"a\":";
    objects += "1" + std::string(100'000, '}');
    post("/api/open", objects, 400);
    // As deep as documents may be: read (and refused only for what it lacks).
    EXPECT_NE(message(post("/api/open", "{\"x\": " + std::string(1000, '[') + std::string(1000, ']') + "}", 400)).find("is missing"),
              std::string::npos);
    served_->get("/api/documents");
}

TEST_F(FilesTest, ANameThatIsNoUtf8IsNotListed) {
    writeFile(docs("caf\xe9.json").string(), kTheme);
    writeFile(docs("caf\xc3\xa9.json").string(), kTheme);
    const auto listing = served_->get("/api/folder?path=");
    std::vector<std::string> names;
    for (const auto& e : listing["entries"].GetArray()) names.emplace_back(e["name"].GetString());
    EXPECT_EQ(names, (std::vector<std::string>{"sub", "caf\xc3\xa9.json", "envelope.json", "overlap.json", "theme.json"}));
}

TEST_F(FilesTest, TheNewFilesOfAKilledSaveAreRemovedAtStartAndNothingElse) {
    // Left by a server killed while saving: the writer's pattern, in the folder and a folder inside.
    writeFile(docs(".corvena-Ab12Cd").string(), "half");
    writeFile(docs("sub/.corvena-zzzzzz").string(), "half");
    // Kept: a save still at work (its lock held), names of other patterns, and anything outside.
    writeFile(docs(".corvena-Held00").string(), "writing");
    const int held = ::open(docs(".corvena-Held00").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    writeFile(docs(".corvena-notours").string(), "kept");
    writeFile(docs(".corvena-AB").string(), "kept");
    writeFile(docs("corvena-Ab12Cd").string(), "kept");
    writeFile((root_ / "out" / ".corvena-Ab12Cd").string(), "kept");
    fs::create_directory_symlink(root_ / "out", docs("sub/out"));
    outsideBefore_ = contentsOf(root_ / "out");
    start();
    ::close(held);
    EXPECT_FALSE(fs::exists(docs(".corvena-Ab12Cd")));
    EXPECT_FALSE(fs::exists(docs("sub/.corvena-zzzzzz")));
    for (const char* kept : {".corvena-Held00", ".corvena-notours", ".corvena-AB", "corvena-Ab12Cd"}) EXPECT_TRUE(fs::exists(docs(kept))) << kept;
    EXPECT_TRUE(fs::exists(root_ / "out" / ".corvena-Ab12Cd"));
    // A save leaves none of its own.
    const int id = open("theme.json");
    post("/api/save", served_->atRevision(id, R"(, "path": "sub/saved.json")"));
    for (const auto& e : fs::directory_iterator(docs("sub"))) EXPECT_NE(e.path().filename().string().rfind(".corvena-", 0), 0u) << e.path();
}

}  // namespace
}  // namespace corvena::host::serve
