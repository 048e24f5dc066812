// corvena serve's note edits, through its HTTP API against an in-process server: each edit of a
// table is one step of the document's history, named, whose saved events are checked (found by
// their names: the pitch grid puts the events in order of frequency as it binds them), and whose
// undo brings back the text as it was; an edit naming a revision left behind is refused as stale.

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include "CorvenaTesting/Testing.h"
#include "Host.h"
#include "ServerFixture.h"
#include "serve/workspace/Notes.h"

namespace corvena::host::serve {
namespace {

namespace fs = std::filesystem;

// Three notes and a glissando (g: G3 up to C4), n0 with "pitchF" alone.
const std::string kNotes = R"({"name": "Theme", "subObjects": [
  {"start": 0.0, "duration": 0.5, "volume": -12.0, "pitchF": 60.0, "name": "n0"},
  {"start": 0.5, "duration": 0.5, "volume": -10.0, "frequency": 293.6647679174076, "pitchF": 62.0, "name": "n1"},
  {"start": 1.0, "duration": 0.5, "volume": -8.0, "frequency": 329.6275569128699, "pitchF": 64.0, "name": "n2"},
  {"start": 1.5, "duration": 1.0, "volume": -6.0, "frequency": 195.99771799087463, "pitchF": 55.0,
   "frequencyB": 261.6255653005986, "glissandoDirection": 1, "name": "g"}]})";

double frequencyOf(double pitch) { return 440.0 * std::exp2((pitch - 69.0) / 12.0); }

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// An event of a saved document, its numbers by key.
using Event = std::map<std::string, double>;
// The saved document's events by their names ("" for one without), in its order.
std::multimap<std::string, Event> eventsOf(const std::string& text) {
    std::multimap<std::string, Event> events;
    const auto doc = test::parsedJson(text);
    for (const auto& e : doc["subObjects"].GetArray()) {
        Event numbers;
        for (const auto& m : e.GetObject())
            if (m.value.IsNumber()) numbers[m.name.GetString()] = m.value.GetDouble();
        events.emplace(e.HasMember("name") ? e["name"].GetString() : "", numbers);
    }
    return events;
}

class NotesTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(corvena::test::temporaryDirectory()) / ("notes-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        const ServeOptions options = test::freshFolder(root_, {{"theme.json", kNotes}});
        host_ = std::make_unique<Host>(std::string(CORVENA_BINARY_DIR) + "/bin/corvena");
        served_ = std::make_unique<test::ServerFixture>(*host_, options);
        served_->onMismatch = [](const std::string& what) { ADD_FAILURE() << what; };
        id_ = served_->open("theme.json");
        const auto layout = served_->post("/api/stack", R"({"documents": "1", "zoom": 0})");
        for (rapidjson::SizeType r = 0; r < layout["rows"].Size(); ++r)
            if (std::string(layout["rows"][r]["parameter"].GetString()) == "pitchF") row_ = static_cast<int>(r);
        ASSERT_GE(row_, 0) << "no row shows pitch";
        // A pitch row's scale is a straight line: the page places notes by its range.
        ASSERT_TRUE(layout["rows"][row_]["yRange"].IsObject());
        EXPECT_LT(layout["rows"][row_]["yRange"]["low"].GetDouble(), 55.0);
        EXPECT_GT(layout["rows"][row_]["yRange"]["high"].GetDouble(), 64.0);
    }
    void TearDown() override { served_.reset(); }

    // The document's text as saved now, under name.
    std::string saved(const std::string& name) {
        served_->post("/api/save", served_->atRevision(id_, fmt::format(R"(, "path": "{}", "force": true)", name)));
        return readFile(root_ / "docs" / name);
    }
    // The indices of the events named, as the server has them now.
    std::string indicesOf(const std::vector<std::string>& names) {
        const auto list = served_->get(fmt::format("/api/notes?stack=1&row={}&objects=0,1,2,3", row_));
        std::vector<int> found;
        for (rapidjson::SizeType i = 0; i < list["objects"].Size(); ++i) {
            const auto& o = list["objects"][i];
            for (const auto& name : names)
                if (o.HasMember("name") && name == o["name"].GetString()) found.push_back(list["notes"][i]["index"].GetInt());
        }
        EXPECT_EQ(found.size(), names.size());
        return fmt::format("[{}]", fmt::join(found, ","));
    }
    // The body of an edit of the notes named at the revision now, more members after.
    std::string body(const std::vector<std::string>& names, const std::string& more) {
        return fmt::format(R"({{"documents": "1", "row": {}, "revision": {}, "indices": {}{}}})", row_, served_->revisionOf(id_),
                           indicesOf(names), more);
    }

    fs::path root_;
    std::unique_ptr<Host> host_;
    std::unique_ptr<test::ServerFixture> served_;
    int id_ = -1;
    int row_ = -1;
};

TEST_F(NotesTest, EachEditIsOneNamedStepSavedAsAskedAndUndoneToTheTextBefore) {
    using Events = std::multimap<std::string, Event>;
    struct Case {
        const char* what;
        const char* edit;
        std::vector<std::string> notes;
        std::string more;
        const char* label;
        std::function<void(const Events&)> check;
    };
    const auto one = [](const Events& e, const std::string& name) { return e.find(name)->second; };
    const std::vector<Case> cases = {
        {"up a semitone and later: both pitches move, frequency with pitchF", "move", {"n1"}, R"(, "seconds": 0.25, "semitones": 1)",
         "move note",
         [&](const Events& e) {
             const Event n1 = one(e, "n1");
             EXPECT_DOUBLE_EQ(n1.at("start"), 0.75);
             EXPECT_DOUBLE_EQ(n1.at("pitchF"), 63.0);
             EXPECT_NEAR(n1.at("frequency"), frequencyOf(63), 1e-9);
             EXPECT_DOUBLE_EQ(one(e, "n0").at("start"), 0.0);  // the others stay
         }},
        {"a glissando down 12 cents: its end moves with it", "move", {"g"}, R"(, "cents": -12)", "move note",
         [&](const Events& e) {
             const Event g = one(e, "g");
             EXPECT_NEAR(g.at("pitchF"), 54.88, 1e-12);
             EXPECT_NEAR(g.at("frequency"), frequencyOf(54.88), 1e-9);
             EXPECT_NEAR(g.at("frequencyB"), frequencyOf(59.88), 1e-9);
             EXPECT_DOUBLE_EQ(g.at("start"), 1.5);
         }},
        {"two notes earlier than 0: the earliest stops at 0, the other keeps its distance", "move", {"n1", "n2"},
         R"(, "seconds": -5)", "move notes",
         [&](const Events& e) {
             EXPECT_DOUBLE_EQ(one(e, "n1").at("start"), 0.0);
             EXPECT_DOUBLE_EQ(one(e, "n2").at("start"), 0.5);
         }},
        {"a note with pitchF alone gets no frequency", "move", {"n0"}, R"(, "semitones": -2)", "move note",
         [&](const Events& e) {
             EXPECT_DOUBLE_EQ(one(e, "n0").at("pitchF"), 58.0);
             EXPECT_EQ(one(e, "n0").count("frequency"), 0u);
         }},
        {"stretched", "stretch", {"n2"}, R"(, "seconds": 0.5)", "stretch note",
         [&](const Events& e) { EXPECT_DOUBLE_EQ(one(e, "n2").at("duration"), 1.0); }},
        {"shrunk past nothing: the shortest note", "stretch", {"n2", "g"}, R"(, "seconds": -10)", "stretch notes",
         [&](const Events& e) {
             EXPECT_DOUBLE_EQ(one(e, "n2").at("duration"), kShortestNote);
             EXPECT_DOUBLE_EQ(one(e, "g").at("duration"), kShortestNote);
         }},
        {"added, at the default volume, with both pitches", "add", {}, R"(, "start": 3, "pitch": 66.37, "duration": 0.5)", "add note",
         [&](const Events& e) {
             ASSERT_EQ(e.count(""), 1u);
             const Event added = one(e, "");
             EXPECT_DOUBLE_EQ(added.at("start"), 3.0);
             EXPECT_DOUBLE_EQ(added.at("pitchF"), 66.37);
             EXPECT_NEAR(added.at("frequency"), frequencyOf(66.37), 1e-9);
             EXPECT_DOUBLE_EQ(added.at("volume"), kNewNoteVolume);
             EXPECT_EQ(e.size(), 5u);
         }},
        {"deleted", "delete", {"n0", "g"}, "", "delete notes",
         [&](const Events& e) {
             EXPECT_EQ(e.size(), 2u);
             EXPECT_EQ(e.count("n0") + e.count("g"), 0u);
         }},
        {"duplicated at a time", "duplicate", {"n1", "n2"}, R"(, "at": 4)", "duplicate notes",
         [&](const Events& e) {
             ASSERT_EQ(e.count("n1"), 2u);
             ASSERT_EQ(e.count("n2"), 2u);
             EXPECT_DOUBLE_EQ(std::prev(e.upper_bound("n1"))->second.at("start") + e.lower_bound("n1")->second.at("start"), 0.5 + 4.0);
             EXPECT_DOUBLE_EQ(std::prev(e.upper_bound("n2"))->second.at("start") + e.lower_bound("n2")->second.at("start"), 1.0 + 4.5);
         }},
        {"duplicated right after itself", "duplicate", {"g"}, "", "duplicate note",
         [&](const Events& e) {
             ASSERT_EQ(e.count("g"), 2u);
             EXPECT_DOUBLE_EQ(std::prev(e.upper_bound("g"))->second.at("start") + e.lower_bound("g")->second.at("start"), 1.5 + 2.5);
         }},
        {"pasted at a time, keeping their distance and every key", "paste", {},
         R"(, "at": 2, "events": [{"start": 7, "duration": 0.25, "pitchF": 70, "volume": -3, "name": "p"},
                                  {"start": 7.5, "duration": 0.25, "frequency": 440, "name": "q"}])",
         "paste notes",
         [&](const Events& e) {
             EXPECT_DOUBLE_EQ(one(e, "p").at("start"), 2.0);
             EXPECT_DOUBLE_EQ(one(e, "p").at("volume"), -3.0);
             EXPECT_DOUBLE_EQ(one(e, "q").at("start"), 2.5);
             EXPECT_DOUBLE_EQ(one(e, "q").at("frequency"), 440.0);
         }},
        {"a pitch typed with cents, on two notes: exact, both pitches", "set", {"n0", "g"},
         R"(, "fields": {"pitch": "F#4 +37.125¢"})", "set notes",
         [&](const Events& e) {
             EXPECT_NEAR(one(e, "n0").at("pitchF"), 66.37125, 1e-11);
             EXPECT_NEAR(one(e, "g").at("pitchF"), 66.37125, 1e-11);
             EXPECT_NEAR(one(e, "g").at("frequency"), frequencyOf(66.37125), 1e-9);
             EXPECT_NEAR(one(e, "g").at("frequencyB"), frequencyOf(66.37125 + 5), 1e-9);  // the glissando keeps its interval
         }},
        {"offsets typed: each note from its own values", "set", {"n1", "n2"},
         R"(, "fields": {"start": "+0.5 s", "duration": "-100 ms", "pitch": "-12 cents", "volume": "+=3"})", "set notes",
         [&](const Events& e) {
             EXPECT_DOUBLE_EQ(one(e, "n1").at("start"), 1.0);
             EXPECT_DOUBLE_EQ(one(e, "n2").at("start"), 1.5);
             EXPECT_NEAR(one(e, "n2").at("duration"), 0.4, 1e-12);
             EXPECT_NEAR(one(e, "n1").at("pitchF"), 61.88, 1e-12);
             EXPECT_NEAR(one(e, "n2").at("frequency"), frequencyOf(63.88), 1e-9);
             EXPECT_DOUBLE_EQ(one(e, "n1").at("volume"), -7.0);
             EXPECT_DOUBLE_EQ(one(e, "n2").at("volume"), -5.0);
         }},
        {"absolute values typed, a number for the pitch", "set", {"n2"},
         R"(, "fields": {"start": "2.35", "duration": "350 ms", "pitch": "60.37", "volume": "-20 dB"})", "set note",
         [&](const Events& e) {
             const Event n2 = one(e, "n2");
             EXPECT_DOUBLE_EQ(n2.at("start"), 2.35);
             EXPECT_DOUBLE_EQ(n2.at("duration"), 0.35);
             EXPECT_DOUBLE_EQ(n2.at("pitchF"), 60.37);
             EXPECT_DOUBLE_EQ(n2.at("volume"), -20.0);
         }},
    };
    const std::string opened = saved("opened.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto answer = served_->post(std::string("/api/notes/") + c.edit, body(c.notes, c.more));
        ASSERT_TRUE(answer.IsObject() && answer.HasMember("changed"));
        EXPECT_TRUE(answer["changed"].GetBool());
        EXPECT_EQ(std::string(answer["document"]["undoLabel"].GetString()), c.label);
        EXPECT_EQ(answer["document"]["undo"].GetInt(), 1);
        // The notes touched, by their indices after the edit: each a note of the answer's list.
        const std::size_t touched = std::string(c.edit) == "delete" ? 0 : std::string(c.edit) == "add" ? 1
                                    : std::string(c.edit) == "paste" ? 2 : c.notes.size();
        EXPECT_EQ(answer["selected"].Size(), touched);
        c.check(eventsOf(saved("edited.json")));
        served_->post("/api/undo", served_->atRevision(id_));
        EXPECT_EQ(saved("undone.json"), opened);
    }
}

TEST_F(NotesTest, AnEditOfARevisionLeftBehindIsStaleAndChangesNothing) {
    const std::string opened = saved("opened.json");
    const std::string at = body({"n1"}, R"(, "semitones": 1)");
    served_->post("/api/notes/move", at);
    const std::string moved = saved("moved.json");
    // The same body again: its revision is the one before the move.
    const auto stale = served_->post("/api/notes/move", at, 409);
    EXPECT_EQ(std::string(stale["kind"].GetString()), "stale");
    EXPECT_EQ(saved("again.json"), moved);
    served_->post("/api/undo", served_->atRevision(id_));
    EXPECT_EQ(saved("undone.json"), opened);
}

TEST_F(NotesTest, WhatCannotBeReadIsRefusedAndChangesNothing) {
    const std::uint64_t before = served_->revisionOf(id_);
    struct Case {
        const char* path;
        std::string more;
        int status;
    };
    const auto revision = [&] { return fmt::format(R"("documents": "1", "row": {}, "revision": {})", row_, before); };
    for (const Case& c : {
             Case{"/api/notes/move", R"(, "indices": [9], "semitones": 1)", 400},               // no such event
             Case{"/api/notes/move", R"(, "semitones": 1)", 400},                               // no indices
             Case{"/api/notes/set", R"(, "indices": [0], "fields": {"pitch": "H4"})", 400},
             Case{"/api/notes/set", R"(, "indices": [0], "fields": {"start": "soon"})", 400},
             Case{"/api/notes/set", R"(, "indices": [0], "fields": {"colour": "red"})", 400},
             Case{"/api/notes/paste", R"(, "at": 1, "events": [{"start": 1}])", 400},           // no pitch: no note
             Case{"/api/notes/paste", R"(, "at": 1, "events": {"start": 1})", 400},
             Case{"/api/notes/fold", R"(, "indices": [0])", 404},
         }) {
        SCOPED_TRACE(c.path + c.more);
        served_->post(c.path, "{" + revision() + c.more + "}", c.status);
    }
    EXPECT_EQ(served_->revisionOf(id_), before);
}

// The note roll, first of the document's rows, marks the notes selected itself: by index, at a
// point, in a band; the roll's marking (its tiles drawn anew) is the one a note edit leaves, and
// stays through a rebuild of the stack (an undo).
TEST_F(NotesTest, TheNoteRollMarksTheSelectionANoteEditLeavesAndKeepsItAcrossRebuilds) {
    const auto layout = served_->post("/api/stack", R"({"documents": "1", "zoom": 0})");
    ASSERT_EQ(std::string(layout["rows"][0]["view"].GetString()), "NoteRollView") << "the roll on top of the document's rows";
    const double pps = layout["pixelsPerSecond"].GetDouble(), height = layout["height"].GetDouble();
    const double low = layout["rows"][0]["yRange"]["low"].GetDouble(), high = layout["rows"][0]["yRange"]["high"].GetDouble();
    const auto y = [&](double pitch) { return (pitch - low) / (high - low) * height; };
    const auto tile = [&] {
        const auto stack = served_->post("/api/stack", R"({"documents": "1", "zoom": 0})");
        const auto png = served_->http().Get("/api/tile?stack=1&row=0&zoom=0&index=0", served_->withToken());
        EXPECT_TRUE(png && png->status == 200);
        return png ? png->body : std::string();
    };
    // What the roll marks now (a selection adding nothing answers it).
    const auto marked = [&] {
        const auto answer = served_->post("/api/select", R"({"documents": "1", "row": 0, "zoom": 0, "mode": "add", "indices": []})");
        std::vector<int> out;
        for (const auto& i : answer["selected"].GetArray()) out.push_back(i.GetInt());
        return fmt::format("[{}]", fmt::join(out, ","));
    };
    const std::string plain = tile();
    struct Case {
        const char* what;
        std::string target;
        std::string selected;
    };
    for (const Case& c : {
             Case{"by index", fmt::format(R"("mode": "replace", "indices": {})", indicesOf({"n1", "g"})), indicesOf({"n1", "g"})},
             Case{"a point toggles the note drawn there", fmt::format(R"("mode": "toggle", "x": {}, "y": {})", 1.25 * pps, y(64)),
                  indicesOf({"n1", "n2", "g"})},
             Case{"a band on the first 0.9 s replaces it", fmt::format(R"("mode": "replace", "rect": [0, 0, {}, {}])", 0.9 * pps, height),
                  indicesOf({"n0", "n1"})},
             Case{"a point on no note selects none", fmt::format(R"("mode": "replace", "x": {}, "y": {})", 3.5 * pps, y(70)), "[]"},
         }) {
        SCOPED_TRACE(c.what);
        const auto answer = served_->post("/api/select", fmt::format(R"({{"documents": "1", "row": 0, "zoom": 0, {}}})", c.target));
        EXPECT_TRUE(answer["changed"].GetBool());
        EXPECT_EQ(marked(), c.selected);
    }
    EXPECT_EQ(tile(), plain) << "no note marked: the tile as before";
    served_->post("/api/select", fmt::format(R"({{"documents": "1", "row": 0, "zoom": 0, "mode": "replace", "indices": {}}})", indicesOf({"n2"})));
    EXPECT_NE(tile(), plain) << "the roll's tile drawn anew with its marking";
    served_->post("/api/select", R"({"documents": "1", "row": 0, "zoom": 0, "indices": [9]})", 400);

    // A note edit on the roll: the roll marks the note it touched, not what was marked before.
    row_ = 0;
    const auto moved = served_->post("/api/notes/move", body({"n0"}, R"(, "seconds": 0.1)"));
    ASSERT_EQ(moved["selected"].Size(), 1u);
    const std::string n0 = fmt::format("[{}]", moved["selected"][0].GetInt());
    EXPECT_EQ(marked(), n0);
    // An add marks the one added, once.
    const auto added = served_->post("/api/notes/add", fmt::format(R"({{"documents": "1", "row": 0, "revision": {}, "start": 3, "pitch": 61, "duration": 0.5}})",
                                                                   served_->revisionOf(id_)));
    EXPECT_EQ(marked(), fmt::format("[{}]", added["selected"][0].GetInt()));
    // Its answer lists the note it touched alone, not the row's every note.
    ASSERT_EQ(added["notes"].Size(), 1u);
    EXPECT_EQ(added["notes"][0]["index"].GetInt(), added["selected"][0].GetInt());
    EXPECT_EQ(added["notes"][0]["pitch"].GetDouble(), 61.0);
    // An undo rebuilds the stack: the marking stays (the page, which knows the places may name
    // other notes now, clears it).
    served_->post("/api/select", fmt::format(R"({{"documents": "1", "row": 0, "zoom": 0, "mode": "replace", "indices": {}}})", n0));
    served_->post("/api/undo", served_->atRevision(id_));
    EXPECT_EQ(marked(), n0);
}

// The page asks the notes of its window and its selection alone: those sounding within the time
// asked (its ends included) and those at the indices, whatever their time; "count" is every note.
TEST_F(NotesTest, AListingNamesTheNotesOfATimeAndThoseAtIndicesAlone) {
    const auto names = [&](const std::string& query) {
        const auto list = served_->get(fmt::format("/api/notes?stack=1&row={}{}", row_, query));
        EXPECT_EQ(list["count"].GetInt(), 4);
        std::vector<int> indices;
        for (const auto& n : list["notes"].GetArray()) indices.push_back(n["index"].GetInt());
        return fmt::format("[{}]", fmt::join(indices, ","));
    };
    const std::string g = indicesOf({"g"});
    struct Case {
        const char* what;
        std::string query, notes;
    };
    for (const Case& c : {
             Case{"all, when nothing is asked", "", indicesOf({"n0", "n1", "n2", "g"})},
             Case{"a time within one note", "&fromMs=1100&toMs=1200", indicesOf({"n2"})},
             Case{"a time from one's end to the next's start", "&fromMs=500&toMs=500", indicesOf({"n0", "n1"})},
             Case{"a time after them all", "&fromMs=3000&toMs=9000", "[]"},
             Case{"a time and a note outside it", "&fromMs=0&toMs=100&indices=" + g.substr(1, g.size() - 2), indicesOf({"n0", "g"})},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(names(c.query), c.notes);
    }
    served_->get(fmt::format("/api/notes?stack=1&row={}&fromMs=1.5&toMs=2", row_), 400);
}

// A press sent to the roll (POST /api/press, as a client other than the page may send one) reaches
// its mouseDown: a double click on an empty place adds a note there, one step of the history with
// a new revision, undone to the text before; a press that changes nothing (a click on an empty
// place, a double click on a note, which selects it) makes no step. What the press selected is
// the row's selection, the note added among it.
TEST_F(NotesTest, APressThatChangesTheDocumentIsOneStepAndOneThatChangesNothingNone) {
    const auto layout = served_->post("/api/stack", R"({"documents": "1", "zoom": 0})");
    ASSERT_EQ(std::string(layout["rows"][0]["view"].GetString()), "NoteRollView");
    const double pps = layout["pixelsPerSecond"].GetDouble(), height = layout["height"].GetDouble();
    const double low = layout["rows"][0]["yRange"]["low"].GetDouble(), high = layout["rows"][0]["yRange"]["high"].GetDouble();
    const auto y = [&](double pitch) { return (pitch - low) / (high - low) * height; };
    const auto marked = [&] {
        const auto answer = served_->post("/api/select", R"({"documents": "1", "row": 0, "zoom": 0, "mode": "add", "indices": []})");
        std::vector<int> out;
        for (const auto& i : answer["selected"].GetArray()) out.push_back(i.GetInt());
        return fmt::format("[{}]", fmt::join(out, ","));
    };
    const auto press = [&](double seconds, double pitch, int clicks) {
        return served_->post("/api/press", fmt::format(R"({{"documents": "1", "row": 0, "zoom": 0, "x": {}, "y": {}, "clickCount": {}}})",
                                                       std::lround(seconds * pps), std::lround(y(pitch)), clicks));
    };
    const std::string original = saved("original.json");
    struct Case {
        const char* what;
        double seconds, pitch;
        int clicks;
        std::string selected;
    };
    for (const Case& c : {Case{"a click on an empty place", 3.5, 70, 1, "[]"},
                          Case{"a double click on a note", 1.25, 64, 2, indicesOf({"n2"})},
                          Case{"a click on a note", 0.75, 62, 1, indicesOf({"n1"})}}) {
        SCOPED_TRACE(c.what);
        const std::uint64_t revision = served_->revisionOf(id_);
        const auto answer = press(c.seconds, c.pitch, c.clicks);
        EXPECT_FALSE(answer["changed"].GetBool());
        EXPECT_EQ(answer["document"]["revision"].GetUint64(), revision);
        EXPECT_EQ(served_->revisionOf(id_), revision);
        EXPECT_EQ(answer["document"]["undo"].GetInt(), 0) << "no step";
        EXPECT_EQ(marked(), c.selected);
    }
    const std::uint64_t revision = served_->revisionOf(id_);
    const auto added = press(3.5, 70, 2);
    EXPECT_TRUE(added["changed"].GetBool());
    EXPECT_EQ(added["document"]["revision"].GetUint64(), revision + 1);
    EXPECT_EQ(added["document"]["undo"].GetInt(), 1);
    EXPECT_STREQ(added["document"]["undoLabel"].GetString(), "add note");
    EXPECT_TRUE(added["document"]["modified"].GetBool());
    const auto events = eventsOf(saved("added.json"));
    ASSERT_EQ(events.size(), 5u);
    const auto note = events.find("");
    ASSERT_NE(note, events.end()) << "the note added, without a name";
    EXPECT_NEAR(note->second.at("start"), 3.5, 1.5 / pps);
    EXPECT_EQ(note->second.at("pitchF"), 70.0);
    // The roll marks the note added, by its place after the rebuild.
    const auto list = served_->get("/api/notes?stack=1&row=0");
    int addedIndex = -1;
    for (const auto& n : list["notes"].GetArray())
        if (n["pitch"].GetDouble() == 70.0) addedIndex = n["index"].GetInt();
    EXPECT_EQ(marked(), fmt::format("[{}]", addedIndex));
    // A stale revision cannot undo it; one undo gives the text back, a redo the note again.
    served_->post("/api/undo", fmt::format(R"({{"document": {}, "revision": {}}})", id_, revision), 409);
    served_->post("/api/undo", served_->atRevision(id_));
    EXPECT_EQ(eventsOf(saved("undone.json")), eventsOf(original));
    served_->post("/api/redo", served_->atRevision(id_));
    EXPECT_EQ(eventsOf(saved("redone.json")).size(), 5u);
}

TEST(TypedValue, TimesPitchesAndVolumesAbsoluteOrOffsets) {
    struct Case {
        const char* field;
        const char* text;
        std::optional<TypedValue> value;
    };
    for (const Case& c : {
             Case{"start", "2.35", TypedValue{2.35, false}},
             Case{"start", "2.35 s", TypedValue{2.35, false}},
             Case{"start", "+0.5 s", TypedValue{0.5, true}},
             Case{"start", "-10 ms", TypedValue{-0.01, true}},
             Case{"duration", "350ms", TypedValue{0.35, false}},
             Case{"duration", "3 min", std::nullopt},
             Case{"pitch", "F#4 +37\u00a2", TypedValue{66.37, false}},
             Case{"pitch", "-12 cents", TypedValue{-0.12, true}},
             Case{"pitch", "+1", TypedValue{1, true}},
             Case{"pitch", "60.37", TypedValue{60.37, false}},
             Case{"volume", "-12", TypedValue{-12, false}},   // a volume is mostly below 0: a sign is no offset
             Case{"volume", "-12 dB", TypedValue{-12, false}},
             Case{"volume", "+=3", TypedValue{3, true}},
             Case{"volume", "-=3 dB", TypedValue{-3, true}},
             Case{"volume", "loud", std::nullopt},
             Case{"colour", "1", std::nullopt},
         }) {
        const auto got = parseTypedValue(c.field, c.text);
        ASSERT_EQ(got.has_value(), c.value.has_value()) << c.field << " " << c.text;
        if (!got) continue;
        EXPECT_NEAR(got->value, c.value->value, 1e-12) << c.text;
        EXPECT_EQ(got->offset, c.value->offset) << c.text;
    }
}

}  // namespace
}  // namespace corvena::host::serve
