// corvena serve's server, started in-process on 127.0.0.1 against a folder of fixtures: what it
// refuses, and the workspace behind its API (one document per file, runs through a dialog, undo,
// saving over a file changed on disk).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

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

// Written to theme.json, sub/inner.json and outside.json alike, so only the path tells those
// documents apart. The tests also compare files with this text to see that they were left
// untouched.
const std::string kTheme = R"({"name": "Theme", "subObjects": [
  {"start": 0.0, "duration": 0.5, "volume": -12.0, "pitchF": 60.0},
  {"start": 0.5, "duration": 0.5, "volume": -12.0, "pitchF": 64.0},
  {"start": 1.0, "duration": 1.0, "volume": -12.0, "pitchF": 67.0}]})";
// Two notes, the first ending well after the second starts: the functions that walk a line refuse it.
const std::string kOverlap = R"({"name": "Overlap", "subObjects": [
  {"start": 0.0, "duration": 2.0, "frequency": 440.0}, {"start": 0.5, "duration": 0.5, "frequency": 660.0}]})";
// An envelope without a window duration of its own: ImposeLoudnessCurve asks for one.
const std::string kBareEnvelope = R"({"class": "Envelope", "name": "Bare", "duration": 2.0,
  "envelope": [0.1, 0.2, 0.4, 0.8, 0.4, 0.2, 0.1, 0.05]})";

// A server on a fresh folder: theme.json, bare-envelope.json, sub/inner.json, a link that leads
// out to a document beside the folder, and a page of one file.
class ServeTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(corvena::test::temporaryDirectory()) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
        ServeOptions options = test::freshFolder(root_, {{"theme.json", kTheme},
                                                         {"bare-envelope.json", kBareEnvelope},
                                                         {"sub/inner.json", kTheme},
                                                         {"overlap.json", kOverlap}});
        writeFile((root_ / "outside.json").string(), kTheme);
        fs::create_symlink(root_ / "outside.json", root_ / "docs" / "link.json");
        host_ = std::make_unique<Host>(std::string(CORVENA_BINARY_DIR) + "/bin/corvena");
        options.bodyLimit = 64 * 1024;
        options.timeoutSeconds = 2;
        served_ = std::make_unique<test::ServerFixture>(*host_, options);
        served_->onMismatch = [](const std::string& what) { ADD_FAILURE() << what; };
        server_ = &served_->server();
        client_ = &served_->http();
    }
    void TearDown() override { served_.reset(); }

    httplib::Headers withToken(httplib::Headers more = {}) const { return served_->withToken(std::move(more)); }
    httplib::Result post(const std::string& path, const std::string& body, httplib::Headers headers) {
        return client_->Post(path.c_str(), headers, body, "application/json");
    }
    httplib::Result post(const std::string& path, const std::string& body) { return post(path, body, withToken()); }
    // The answer's JSON, expecting status.
    rapidjson::Document expect(const httplib::Result& result, int status) { return served_->expect(result, status); }
    int open(const std::string& path) { return served_->open(path); }
    std::string docsPath(const std::string& name) const { return (root_ / "docs" / name).string(); }

    fs::path root_;
    std::unique_ptr<Host> host_;
    std::unique_ptr<test::ServerFixture> served_;
    Server* server_ = nullptr;
    httplib::Client* client_ = nullptr;
};

// What a raw request of bytes gets back: the status line.
std::string rawStatusLine(int port, const std::string& bytes) {
    // Uses a plain socket because an HTTP client would only send well-formed requests. If
    // connecting, writing or reading fails, the result is an empty string, which matches no status
    // line.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Limits the read to five seconds, so a server that never answers fails the test instead of
    // hanging it.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
        char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) answer.assign(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // With no line end in the answer, find gives npos and substr returns everything that was read.
    return answer.substr(0, answer.find("\r\n"));
}

TEST_F(ServeTest, RefusesWhatDoesNotComeFromItsPageOrLeavesTheFolder) {
    const std::string self = "127.0.0.1:" + std::to_string(server_->port());
    std::string wrong = server_->token();
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    struct Case {
        std::string what;
        std::string path;     // POST when body is given, else GET
        std::string body;
        httplib::Headers headers;
        int status;
        std::string says;
    };
    const std::string big(100 * 1024, ' ');
    const std::vector<Case> cases = {
        {"no token", "/api/documents", "", {}, 401, "no token"},
        {"a wrong token", "/api/documents", "", {{"X-Corvena-Token", wrong}}, 401, "wrong token"},
        {"a token cut short", "/api/documents", "", {{"X-Corvena-Token", server_->token().substr(0, 31)}}, 401, "wrong token"},
        {"a foreign Host (DNS rebinding)", "/api/documents", "", withToken({{"Host", "attacker.example:" + std::to_string(server_->port())}}), 403, "addressed to"},
        {"another name of this machine", "/api/documents", "", withToken({{"Host", "localhost:" + std::to_string(server_->port())}}), 403, "addressed to"},
        {"the page itself from a foreign Host", "/", "", {{"Host", "attacker.example"}}, 403, "addressed to"},
        {"a foreign Origin", "/api/documents", "", withToken({{"Origin", "http://attacker.example"}}), 403, "attacker.example"},
        {"an Origin of another port", "/api/open", R"({"path": "theme.json"})", withToken({{"Origin", "http://127.0.0.1:1"}}), 403, "127.0.0.1:1"},
        {"..", "/api/open", R"({"path": "../outside.json"})", withToken(), 400, "leaves the folder"},
        {".. further in", "/api/open", R"({"path": "sub/../../outside.json"})", withToken(), 400, "leaves the folder"},
        {"an absolute path", "/api/open", R"({"path": "/etc/passwd"})", withToken(), 400, "absolute path"},
        {"a NUL", "/api/open", R"({"path": "theme.json\u0000.png"})", withToken(), 400, "NUL"},
        {"a symbolic link out", "/api/open", R"({"path": "link.json"})", withToken(), 400, "symbolic link"},
        {"a folder listing out", "/api/folder?path=..", "", withToken(), 400, "leaves the folder"},
        {"saving out", "/api/save", R"({"document": 1, "revision": 1, "path": "../written.json"})", withToken(), 400, "leaves the folder"},
        {"a page file out", "/../outside.json", "", {}, 404, ""},
        {"a body over the limit", "/api/open", R"({"path": ")" + big + R"("})", withToken(), 413, ""},
        {"a body that is no JSON", "/api/open", "{\"path\": ", withToken(), 400, "no JSON"},
        {"a body that lacks a member", "/api/open", "{}", withToken(), 400, "is missing"},
        {"an unknown document", "/api/undo", R"({"document": 99, "revision": 1})", withToken(), 404, "no open document 99"},
        {"a tile of an unknown document", "/api/tile?stack=99&row=0&zoom=0&index=0", "", withToken(), 404, "no open document 99"},
        {"an unknown run", "/api/answer", R"({"run": 7})", withToken(), 404, "no run 7"},
    };
    ASSERT_EQ(open("theme.json"), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = c.body.empty() ? client_->Get(c.path.c_str(), c.headers) : post(c.path, c.body, c.headers);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status) << result->body;
        EXPECT_NE(result->body.find(c.says), std::string::npos) << result->body;
        EXPECT_FALSE(result->has_header("Access-Control-Allow-Origin"));
        if (c.status != 413) {
            EXPECT_EQ(result->get_header_value("Content-Security-Policy").rfind("default-src 'none'", 0), 0u);
        }
    }
    EXPECT_FALSE(fs::exists(root_ / "written.json"));
    // Bytes that are no request at all.
    EXPECT_EQ(rawStatusLine(server_->port(), "NOT A REQUEST\r\n\r\n"), "HTTP/1.1 400 Bad Request");
    // The page's own requests pass.
    EXPECT_EQ(client_->Get("/", {{"Host", self}})->status, 200);
    EXPECT_EQ(client_->Get("/api/documents", withToken({{"Origin", "http://" + self}}))->status, 200);
}

// The id goes with the file: another spelling of the path gives the same id, while sub/inner.json,
// which has the very same text, gets a different one.
TEST_F(ServeTest, OneDocumentPerFileHoweverItIsNamed) {
    const int id = open("theme.json");
    EXPECT_EQ(open("./theme.json"), id);
    EXPECT_NE(open("sub/inner.json"), id);
    // An empty path asks for the served folder itself. The comparison below includes the order,
    // the subfolder first and then the documents by name.
    const auto listing = expect(client_->Get("/api/folder?path=", withToken()), 200);
    std::vector<std::string> names;
    for (const auto& e : listing["entries"].GetArray()) names.emplace_back(e["name"].GetString());
    // The link that leads out is not listed.
    EXPECT_EQ(names, (std::vector<std::string>{"sub", "bare-envelope.json", "overlap.json", "theme.json"}));
}

// What the page is told of a file that opens as no event document, or does not open: named as
// in the folder, never by the server's own path.
TEST_F(ServeTest, AFileThatIsNoEventDocumentSaysSoInTheFoldersWords) {
    const auto write = [&](const std::string& name, const std::string& bytes) { std::ofstream(docsPath(name), std::ios::binary) << bytes; };
    write("hello.json", R"({"hello": 1})");
    write("sub/broken.json", "{\"subObjects\": [\n");
    write("song.mid", std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14));
    write("empty.json", R"({"subObjects": []})");
    auto doc = expect(post("/api/open", R"({"path": "hello.json"})"), 200);
    EXPECT_STREQ(doc["note"].GetString(), "no event document (it holds no \"subObjects\"): it opens as an empty document");
    doc = expect(post("/api/open", R"({"path": "empty.json"})"), 200);
    EXPECT_STREQ(doc["note"].GetString(), "");
    doc = expect(post("/api/open", R"({"path": "theme.json"})"), 200);
    EXPECT_STREQ(doc["note"].GetString(), "");
    for (const char* name : {"sub/broken.json", "song.mid"}) {
        SCOPED_TRACE(name);
        doc = expect(post("/api/open", fmt::format(R"({{"path": "{}"}})", name)), 400);
        const std::string error = doc["error"].GetString();
        EXPECT_EQ(error.rfind(name, 0), 0u) << error;
        EXPECT_EQ(error.find(root_.string()), std::string::npos) << error;
    }
}

TEST_F(ServeTest, ErrorsOfTheRunKeepTheCommandsKindsAndMessages) {
    const int theme = open("theme.json");
    // A usage error: an input the function lacks, in the command's words.
    auto doc = expect(post("/api/run", R"({"function": "Group_Minus", "inputs": {"minuendo": )" + std::to_string(theme) + "}, " + served_->revisions({theme}) + "}"), 400);
    EXPECT_STREQ(doc["error"].GetString(), "Group_Minus has no input \"minuendo\"; did you mean \"minuend\"? (its inputs: minuend, substrahend)");
    // A refusal: the plug-in's alert, 422.
    const int overlap = open("overlap.json");
    doc = expect(post("/api/run", R"({"function": "PitchTurnPoints", "inputs": {"source": )" + std::to_string(overlap) + "}, " + served_->revisions({overlap}) + "}"), 422);
    EXPECT_STREQ(doc["kind"].GetString(), "refused");
    EXPECT_FALSE(std::string(doc["error"].GetString()).empty());
    // An input of its own part missing, as the command refuses it: before the run, nothing changed.
    const int envelope = open("bare-envelope.json");
    doc = expect(post("/api/run", R"({"function": "ImposeLoudnessCurve", "inputs": {"target": )" + std::to_string(theme) + "}, " + served_->revisions({theme}) + "}"), 400);
    EXPECT_STREQ(doc["kind"].GetString(), "usage");
    EXPECT_STREQ(doc["error"].GetString(),
                 "ImposeLoudnessCurve needs input \"envelope\" too (its inputs: target, envelope); choose it from the open documents");
    doc = expect(post("/api/run", R"({"function": "ImposeLoudnessCurve", "inputs": {"envelope": )" + std::to_string(envelope) + "}, " + served_->revisions({envelope}) + "}"), 400);
    EXPECT_STREQ(doc["error"].GetString(),
                 "ImposeLoudnessCurve needs input \"target\" too (its inputs: target, envelope); choose it from the open documents");
    doc = expect(client_->Get("/api/documents", withToken()), 200);
    for (const auto& d : doc["documents"].GetArray()) EXPECT_EQ(d["revision"].GetUint64(), 1u) << d["name"].GetString();
    // Alike inputs run with one of them, the other empty.
    doc = expect(post("/api/run", R"({"function": "Group_Xor", "inputs": {"b": )" + std::to_string(theme) + "}, " + served_->revisions({theme}) + "}"), 200);
    EXPECT_STREQ(doc["state"].GetString(), "done");
    doc = expect(post("/api/run", R"({"function": "NoSuchFunction"})"), 400);
    EXPECT_NE(std::string(doc["error"].GetString()).find("NoSuchFunction"), std::string::npos);
}

// Each row's y values are round ones, as draw --axes marks them: one step of 1, 2 or 5 times a
// power of ten between them, rising up the row, each within it; the pitch grid's and the note
// roll's are notes at whole semitones; the time grid, whose y means nothing, has none. Each row
// is labelled by what it shows.
TEST_F(ServeTest, TheRowsYValuesAreRoundStepsOfTheirScaleNotesOrNone) {
    const int theme = open("theme.json");
    const auto layout = expect(post("/api/stack", R"({"documents": ")" + std::to_string(theme) + R"("})"), 200);
    ASSERT_TRUE(layout.HasMember("rows") && layout["rows"].Size() >= 2);
    const double height = layout["height"].GetDouble();
    const std::map<std::string, std::string> shows = {
        {"BreakpointLaneView", "automation lane"}, {"NoteRollView", "note roll"}, {"OnsetLatticeView", "time grid"},
        {"ToneLatticeView", "pitch grid"}};
    std::set<std::string> seen;
    for (const auto& row : layout["rows"].GetArray()) {
        const std::string view = row["view"].GetString();
        SCOPED_TRACE(view);
        seen.insert(view);
        ASSERT_TRUE(shows.count(view));
        EXPECT_EQ(row["shows"].GetString(), shows.at(view));
        EXPECT_EQ(row["label"].GetString(), "Theme · " + shows.at(view));
        const auto& labels = row["yLabels"];
        if (view == "OnsetLatticeView") {
            EXPECT_EQ(labels.Size(), 0u);
            continue;
        }
        ASSERT_GE(labels.Size(), 2u);
        std::vector<double> values, ys;
        for (const auto& label : labels.GetArray()) {
            const std::string text = label["text"].GetString();
            if (view == "ToneLatticeView" || view == "NoteRollView") {
                // A note's name, no cents at a whole semitone: its number from its octave and letter.
                static const std::map<std::string, int> letters = {
                    {"C", 0}, {"C#", 1}, {"D", 2}, {"D#", 3}, {"E", 4}, {"F", 5}, {"F#", 6}, {"G", 7}, {"G#", 8}, {"A", 9}, {"A#", 10}, {"B", 11}};
                const std::size_t digit = text.find_first_of("-0123456789");
                ASSERT_NE(digit, std::string::npos) << text;
                ASSERT_TRUE(letters.count(text.substr(0, digit))) << text;
                values.push_back(letters.at(text.substr(0, digit)) + 12 * (std::stoi(text.substr(digit)) + 1));
            } else {
                values.push_back(std::stod(text));
            }
            ys.push_back(label["y"].GetDouble());
            EXPECT_GE(ys.back(), 0);
            EXPECT_LE(ys.back(), height + 0.01);
        }
        const double step = values[1] - values[0];
        if (view == "ToneLatticeView" || view == "NoteRollView") {
            EXPECT_TRUE(step == 1 || step == 2 || step == 3 || step == 6 || step == 12) << step;
        } else {
            const double mantissa = step / std::pow(10.0, std::floor(std::log10(step)));
            EXPECT_TRUE(std::abs(mantissa - 1) < 1e-6 || std::abs(mantissa - 2) < 1e-6 || std::abs(mantissa - 5) < 1e-6) << step;
        }
        for (std::size_t k = 1; k < values.size(); ++k) {
            EXPECT_NEAR(values[k] - values[k - 1], step, step * 1e-6);
            EXPECT_GE(ys[k] - ys[k - 1], 24 - 1e-3);
        }
    }
    EXPECT_EQ(seen.size(), 4u);
}

TEST_F(ServeTest, ARunThroughItsDialogIsOneStepToUndoAndRedo) {
    const int theme = open("theme.json"), envelope = open("bare-envelope.json");
    const std::string before = readFile(docsPath("theme.json"));
    auto doc = expect(post("/api/run", R"({"function": "ImposeLoudnessCurve", "inputs": {"target": )" + std::to_string(theme) +
                                           R"(, "envelope": )" + std::to_string(envelope) + "}, " + served_->revisions({theme, envelope}) + "}"),
                      200);
    ASSERT_STREQ(doc["state"].GetString(), "dialog");
    const int run = doc["run"].GetInt();
    ASSERT_EQ(doc["controls"].Size(), 1u);
    EXPECT_STREQ(doc["controls"][0]["outlet"].GetString(), "windowDurationField");
    EXPECT_TRUE(doc["controls"][0]["required"].GetBool());
    EXPECT_STREQ(doc["controls"][0]["reads"].GetString(), "double");
    // A needed field left empty, then a value the field cannot read: refused, the dialog still waits.
    doc = expect(post("/api/answer", R"({"run": )" + std::to_string(run) + R"(, "fields": {"windowDurationField": ""}})"), 400);
    EXPECT_NE(std::string(doc["error"].GetString()).find("waits for windowDurationField: it is needed"), std::string::npos) << doc["error"].GetString();
    doc = expect(post("/api/answer", R"({"run": )" + std::to_string(run) + R"(, "fields": {"windowDurationField": "soon"}})"), 400);
    EXPECT_NE(std::string(doc["error"].GetString()).find("reads a number"), std::string::npos);
    doc = expect(post("/api/answer", R"({"run": )" + std::to_string(run) + R"(, "fields": {"windowDurationField": "0.25"}, "button": "apply:"})"), 200);
    ASSERT_STREQ(doc["state"].GetString(), "done");
    ASSERT_EQ(doc["changed"].Size(), 1u);
    EXPECT_EQ(doc["changed"][0].GetInt(), theme);
    EXPECT_TRUE(doc["opened"].IsNull());

    const auto textOf = [&](int id) {
        // The document as the stack shows it: its revision, through the documents list.
        const auto all = expect(client_->Get("/api/documents", withToken()), 200);
        for (const auto& d : all["documents"].GetArray())
            if (d["id"].GetInt() == id) return std::make_pair(d["revision"].GetInt(), d["undo"].GetInt() * 10 + d["redo"].GetInt());
        return std::make_pair(-1, -1);
    };
    EXPECT_EQ(textOf(theme), std::make_pair(2, 10));
    expect(post("/api/undo", served_->atRevision(theme)), 200);
    EXPECT_EQ(textOf(theme), std::make_pair(3, 1));
    // Saved after the undo: the file as it was.
    expect(post("/api/save", served_->atRevision(theme)), 200);
    const ObjectRef saved = corvena::test::parseDocument(readFile(docsPath("theme.json")));
    const ObjectRef original = corvena::test::parseDocument(before);
    ASSERT_TRUE(saved && original);
    EXPECT_TRUE(saved->isEqualTo(*original));
    expect(post("/api/redo", served_->atRevision(theme)), 200);
    EXPECT_EQ(textOf(theme), std::make_pair(4, 10));
    expect(post("/api/redo", served_->atRevision(theme)), 400);
    expect(post("/api/save", served_->atRevision(theme)), 200);
    const ObjectRef changed = corvena::test::parseDocument(readFile(docsPath("theme.json")));
    ASSERT_TRUE(changed);
    EXPECT_FALSE(changed->isEqualTo(*original));
}

// A function that makes a new document leaves its source as it was: not modified, no step to
// undo. An edit undone back to the text last saved has nothing to save; each step is labelled.
TEST_F(ServeTest, OnlyWhatChangedIsModifiedAndUndoBackToTheSavedTextClearsIt) {
    const int theme = open("theme.json");
    const auto state = [&](int id) {
        const auto all = expect(client_->Get("/api/documents", withToken()), 200);
        for (const auto& d : all["documents"].GetArray())
            if (d["id"].GetInt() == id)
                return std::make_tuple(d["modified"].GetBool(), d["undo"].GetInt(), std::string(d["undoLabel"].GetString()),
                                       std::string(d["redoLabel"].GetString()));
        return std::make_tuple(true, -1, std::string("?"), std::string("?"));
    };
    // The function puts its source in time order to read it: a source in time order already, and
    // one whose events are written latest first, are each left as they were.
    writeFile(docsPath("reversed.json"), R"({"name": "Reversed", "subObjects": [
  {"start": 1.0, "duration": 1.0, "volume": -12.0, "pitchF": 67.0},
  {"start": 0.5, "duration": 0.5, "volume": -6.0, "pitchF": 64.0},
  {"start": 0.0, "duration": 0.5, "volume": -12.0, "pitchF": 60.0}]})");
    for (const int source : {theme, open("reversed.json")}) {
        SCOPED_TRACE(source);
        const auto doc = expect(post("/api/run", R"({"function": "Monody_Strongest", "inputs": {"source": )" + std::to_string(source) +
                                                     "}, " + served_->revisions({source}) + "}"),
                                200);
        ASSERT_STREQ(doc["state"].GetString(), "done");
        EXPECT_EQ(doc["changed"].Size(), 0u);
        ASSERT_TRUE(doc["opened"].IsObject());
        EXPECT_TRUE(doc["opened"]["modified"].GetBool());  // made here, never saved
        EXPECT_EQ(state(source), std::make_tuple(false, 0, std::string(), std::string()));
    }
    rapidjson::Document doc;

    // A run in place: one step, its label the function's; undone back to the file's text, nothing to save.
    const int envelope = open("bare-envelope.json");
    doc = expect(post("/api/run", R"({"function": "ImposeLoudnessCurve", "inputs": {"target": )" + std::to_string(theme) +
                                      R"(, "envelope": )" + std::to_string(envelope) + "}, " + served_->revisions({theme, envelope}) + "}"),
                 200);
    ASSERT_STREQ(doc["state"].GetString(), "dialog");
    doc = expect(post("/api/answer", R"({"run": )" + std::to_string(doc["run"].GetInt()) +
                                         R"(, "fields": {"windowDurationField": "0.25"}, "button": "apply:"})"),
                 200);
    ASSERT_STREQ(doc["state"].GetString(), "done");
    EXPECT_EQ(state(theme), std::make_tuple(true, 1, std::string("run ImposeLoudnessCurve"), std::string()));
    EXPECT_EQ(state(envelope), std::make_tuple(false, 0, std::string(), std::string()));
    expect(post("/api/undo", served_->atRevision(theme)), 200);
    EXPECT_EQ(state(theme), std::make_tuple(false, 0, std::string(), std::string("run ImposeLoudnessCurve")));
    expect(post("/api/redo", served_->atRevision(theme)), 200);
    EXPECT_EQ(state(theme), std::make_tuple(true, 1, std::string("run ImposeLoudnessCurve"), std::string()));
    // Saved there: that text is the saved one now, and undoing away from it marks it again.
    expect(post("/api/save", served_->atRevision(theme)), 200);
    EXPECT_EQ(state(theme), std::make_tuple(false, 1, std::string("run ImposeLoudnessCurve"), std::string()));
    expect(post("/api/undo", served_->atRevision(theme)), 200);
    EXPECT_EQ(state(theme), std::make_tuple(true, 0, std::string(), std::string("run ImposeLoudnessCurve")));
    expect(post("/api/redo", served_->atRevision(theme)), 200);
    EXPECT_EQ(std::get<0>(state(theme)), false);
}

TEST_F(ServeTest, ASaveOverAFileChangedOnDiskAsksFirst) {
    const int theme = open("theme.json");
    writeFile(docsPath("theme.json"), kTheme + "\n\n");  // another program's edit
    auto doc = expect(post("/api/save", served_->atRevision(theme)), 409);
    EXPECT_NE(std::string(doc["error"].GetString()).find("changed on disk"), std::string::npos);
    EXPECT_EQ(readFile(docsPath("theme.json")), kTheme + "\n\n");
    expect(post("/api/save", served_->atRevision(theme, R"(, "force": true)")), 200);
    EXPECT_EQ(readFile(docsPath("theme.json")), writeDocument(*corvena::test::parseDocument(kTheme), true));
    // Saved under another name that is taken: asked too; a new name is written.
    expect(post("/api/save", served_->atRevision(theme, R"(, "path": "sub/inner.json")")), 409);
    expect(post("/api/save", served_->atRevision(theme, R"(, "path": "sub/copy.json")")), 200);
    EXPECT_TRUE(fs::exists(root_ / "docs" / "sub" / "copy.json"));
    // A link inside the folder is not written through.
    expect(post("/api/save", served_->atRevision(theme, R"(, "path": "link.json", "force": true)")), 400);
    EXPECT_EQ(readFile((root_ / "outside.json").string()), kTheme);
}

}  // namespace
}  // namespace corvena::host::serve
