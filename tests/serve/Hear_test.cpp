// corvena serve's sound and downloads, through its HTTP API in process: a document's WAV is the
// file `corvena render` (notes) or `corvena play --output` (regions) writes of it, kept per
// revision; the exports read back as MIDI, and a PNG made of `corvena draw`'s pictures of the rows.

#include <cairo.h>
#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <rapidjson/document.h>

#include "CorvenaTesting/Testing.h"
#include "Host.h"
#include "../WavFile.h"
#include "ServerFixture.h"
#include "platform/midi/MidiFile.h"

namespace corvena::host::serve {
namespace {

namespace fs = std::filesystem;
using corvena::test::readFile;
using corvena::test::Wav;
using corvena::test::writeFile;

// Rate of the tones written here and the one expected of the WAVs that come back. Seconds become
// frames through it, so a tolerance of 1.0 / kRate is one frame.
constexpr int kRate = 44100;

// Three notes end to end, the last ending at 1.0 + 1.0 = 2 s. Several expectations hang on these
// numbers: a render of 3 s, MIDI keys 60, 64 and 67, and a third note that starts at 1.0. Change
// them together.
const std::string kNotes = R"({"name": "Theme", "subObjects": [
  {"start": 0.0, "duration": 0.5, "volume": -12.0, "pitchF": 60.0},
  {"start": 0.5, "duration": 0.5, "volume": -12.0, "pitchF": 64.0},
  {"start": 1.0, "duration": 1.0, "volume": -12.0, "pitchF": 67.0}]})";
// Two regions of media/tone.wav (2 s, mono), the second half as loud, overlapping the first.
const std::string kRegions = R"({"name": "Clips", "subObjects": [
  {"start": 0.0, "duration": 1.0, "volume": 0.0, "mediaFileStart": 0.0, "mediaFile": {"filePath": "media/tone.wav"}},
  {"start": 0.5, "duration": 1.0, "volume": -6.0, "mediaFileStart": 1.0, "mediaFile": {"filePath": "media/tone.wav"}}]})";
// A region and a note after it.
const std::string kBoth = R"({"name": "Both", "subObjects": [
  {"start": 0.0, "duration": 0.5, "volume": 0.0, "mediaFileStart": 0.0, "mediaFile": {"filePath": "media/tone.wav"}},
  {"start": 1.0, "duration": 1.0, "volume": -6.0, "pitchF": 69.0}]})";
// One event with neither a media file nor a pitch, so the document opens but its sound is refused.
const std::string kSilent = R"({"name": "Silent", "subObjects": [{"start": 0.0, "duration": 1.0, "volume": 0.0}]})";
// Used twice: as a document with nothing to play, and as the envelope input of the edit that makes
// a new revision. It has no window duration, so the test has to answer windowDurationField.
const std::string kEnvelope = R"({"class": "Envelope", "name": "Bare", "duration": 2.0,
  "envelope": [0.1, 0.2, 0.4, 0.8, 0.4, 0.2, 0.1, 0.05]})";
// The file it names does exist, since SetUp writes it beside docs; the refusal is therefore about
// where it lies and not about a failed read.
const std::string kOutside = R"({"name": "Out", "subObjects": [
  {"start": 0.0, "duration": 1.0, "mediaFileStart": 0.0, "mediaFile": {"filePath": "../tone-outside.wav"}}]})";
// The path stays inside the folder, but SetUp writes no such file, so this one gets past the
// folder check and fails at the media file itself.
const std::string kMissing = R"({"name": "Missing", "subObjects": [
  {"start": 0.0, "duration": 1.0, "mediaFileStart": 0.0, "mediaFile": {"filePath": "media/none.wav"}}]})";

// The shared reader opens a path, so the bytes of the answer go through a scratch file first,
// replacing what was there. Bytes that are no sound file give a Wav with no channels and no
// samples.
Wav readWav(const std::string& bytes, const std::string& scratch) {
    writeFile(scratch, bytes);
    return corvena::test::readWav(scratch);
}

// Writes a mono float WAV of a sine with amplitude 0.4, the level the mixing test looks for. At
// 0.05 radians a sample that is about 351 Hz; 2.0 seconds make 88200 frames.
void writeTone(const std::string& path, double seconds) {
    std::vector<float> tone;
    for (int i = 0; i < static_cast<int>(seconds * kRate); ++i) tone.push_back(0.4f * std::sin(static_cast<float>(i) * 0.05f));
    SF_INFO info{};
    // For writing, libsndfile takes rate, channels and format from the caller, so all three must
    // be set before sf_open.
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    // The count is in frames, not samples; the two are equal only because the tone is mono.
    sf_writef_float(f, tone.data(), static_cast<sf_count_t>(tone.size()));
    sf_close(f);
}

class HearTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::path(corvena::test::temporaryDirectory()) / ("hear-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        ServeOptions options = test::freshFolder(root_, {{"notes.json", kNotes}, {"regions.json", kRegions}, {"both.json", kBoth},
                                                         {"silent.json", kSilent}, {"envelope.json", kEnvelope},
                                                         {"outside.json", kOutside}, {"missing.json", kMissing}});
        fs::create_directories(root_ / "docs" / "media");
        writeTone((root_ / "docs" / "media" / "tone.wav").string(), 2.0);
        writeTone((root_ / "tone-outside.wav").string(), 1.0);
        host_ = std::make_unique<Host>(command());
        options.workspace.rowSize = ns::NSMakeSize(1200, 150);
        served_ = std::make_unique<test::ServerFixture>(*host_, options, 60);
        served_->onMismatch = [](const std::string& what) { ADD_FAILURE() << what; };
        server_ = &served_->server();
        client_ = &served_->http();
    }
    void TearDown() override { served_.reset(); }

    static std::string command() { return std::string(CORVENA_BINARY_DIR) + "/bin/corvena"; }
    httplib::Headers token(httplib::Headers more = {}) const { return served_->withToken(std::move(more)); }
    rapidjson::Document json(const httplib::Result& result, int status) { return served_->expect(result, status); }
    httplib::Result post(const std::string& path, const std::string& body) {
        return client_->Post(path.c_str(), token(), body, "application/json");
    }
    int open(const std::string& path) { return served_->open(path); }
    httplib::Result sound(int id, httplib::Headers more = {}) { return client_->Get(fmt::format("/api/sound?document={}", id).c_str(), token(more)); }
    // The bytes command writes: runCommandLine of args, then its output file.
    std::string madeBy(std::vector<std::string> args, const std::string& output) {
        Host commandHost(command());
        args.insert(args.begin(), "--quiet");
        EXPECT_EQ(runCommandLine(commandHost, args), 0) << fmt::format("{}", fmt::join(args, " "));
        return readFile(output);
    }
    std::string docs(const std::string& name) const { return (root_ / "docs" / name).string(); }
    std::string scratch(const std::string& name) const { return (root_ / name).string(); }

    fs::path root_;
    std::unique_ptr<Host> host_;
    std::unique_ptr<test::ServerFixture> served_;
    Server* server_ = nullptr;
    httplib::Client* client_ = nullptr;
};

// Checks the format of each WAV first and then its bytes against the command's file. Notes are
// expected as 16-bit stereo and regions as mono float, so the table also pins down which command a
// document's content selects.
TEST_F(HearTest, NotesSoundAsRenderWritesThemAndRegionsAsPlayDoes) {
    struct Case {
        std::string document;
        std::vector<std::string> command;  // what writes the same file, its output last
        int channels, subtype;
        double seconds;                    // the length the WAV has
    };
    // In frames at 44100 Hz, the notes make 3 * 44100 = 132300, and the regions 2.5 * 44100 + 1000
    // = 111250.
    const std::vector<Case> cases = {
        // 2 s of notes and the second of release.
        {"notes.json", {"render", docs("notes.json"), "--output", scratch("render.wav")}, 2, SF_FORMAT_PCM_16, 3.0},
        // The last region ends at 1.5 s; the player's lead of 1000 frames and its second after it.
        {"regions.json", {"play", docs("regions.json"), "--output", scratch("play.wav")}, 1, SF_FORMAT_FLOAT, 2.5 + 1000.0 / kRate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        // Each case opens its own document, so its first sound has to be "rendered" and not
        // "cached".
        const int id = open(c.document);
        const auto result = sound(id);
        ASSERT_TRUE(result);
        ASSERT_EQ(result->status, 200) << result->body;
        EXPECT_EQ(result->get_header_value("Content-Type"), "audio/wav");
        EXPECT_EQ(result->get_header_value("X-Corvena-Render"), "rendered");
        const Wav wav = readWav(result->body, scratch("heard.wav"));
        EXPECT_EQ(wav.rate, kRate);
        EXPECT_EQ(wav.channels, c.channels);
        EXPECT_EQ(wav.subtype, c.subtype);
        EXPECT_NEAR(static_cast<double>(wav.frames()) / kRate, c.seconds, 1.0 / kRate);
        EXPECT_GT(wav.peak(), 0.01f);  // notes at -12 dB peak near 0.035
        // Compared inside EXPECT_TRUE so that a failure does not print the WAV itself, about half
        // a megabyte for the notes.
        EXPECT_TRUE(result->body == madeBy(c.command, c.command.back())) << "not the bytes corvena " << c.command.front() << " writes";
    }
}

// The region fills 0 to 0.5 s and the note 1 to 2 s, with a gap between them, so each can be heard
// alone in the mix and the gap shows that neither spreads into the other.
TEST_F(HearTest, ADocumentOfRegionsAndNotesSoundsBothMixed) {
    const auto result = sound(open("both.json"));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->status, 200) << result->body;
    const Wav wav = readWav(result->body, scratch("both.wav"));
    // Has to stop the test here: loudest steps two samples a frame and would misread any other
    // layout.
    ASSERT_EQ(wav.channels, 2);
    // Float like regions alone, although notes alone come out as 16-bit.
    EXPECT_EQ(wav.subtype, SF_FORMAT_FLOAT);
    // The note's 1 + 1 s and its release: longer than the region's 0.5 s and the player's second.
    EXPECT_NEAR(static_cast<double>(wav.frames()) / kRate, 3.0, 1.0 / kRate);
    // The region in both channels at first (the tone is mono), the note after 1 s.
    const auto loudest = [&](double from, double to, int channel) {
        // Takes the peak of one channel over the frames from "from" up to but not including "to":
        // 0.1 to 0.4 s is frames 4410 to 17639.
        float p = 0;
        for (auto f = static_cast<std::size_t>(from * kRate); f < static_cast<std::size_t>(to * kRate); ++f)
            p = std::max(p, std::fabs(wav.samples[f * 2 + static_cast<std::size_t>(channel)]));
        return p;
    };
    // The windows keep 0.05 s or more away from where the region and the note begin and end, so
    // attacks, cuts and rounding do not decide the result.
    for (const int channel : {0, 1}) {
        // The tone's full 0.4 in both channels: the mono region is copied to each side at its own
        // level, not shared out between them.
        EXPECT_NEAR(loudest(0.1, 0.4, channel), 0.4f, 0.01f) << channel;
        EXPECT_LT(loudest(0.6, 0.95, channel), 0.01f) << channel;
        EXPECT_GT(loudest(1.1, 1.9, channel), 0.05f) << channel;
    }
}

TEST_F(HearTest, ARevisionIsRenderedOnceAndAnEditOrUndoRendersAgain) {
    const int notes = open("notes.json"), envelope = open("envelope.json");
    const auto first = sound(notes);
    ASSERT_TRUE(first && first->status == 200);
    EXPECT_EQ(first->get_header_value("X-Corvena-Render"), "rendered");
    const auto again = sound(notes);
    ASSERT_TRUE(again && again->status == 200);
    EXPECT_EQ(again->get_header_value("X-Corvena-Render"), "cached");
    EXPECT_EQ(again->get_header_value("X-Corvena-Revision"), first->get_header_value("X-Corvena-Revision"));
    EXPECT_TRUE(again->body == first->body);

    // An edit: each note's volume from the envelope.
    auto run = json(post("/api/run", fmt::format(R"({{"function": "ImposeLoudnessCurve", "inputs": {{"target": {}, "envelope": {}}}, {}}})", notes, envelope, served_->revisions({notes, envelope}))), 200);
    ASSERT_TRUE(run.IsObject() && run.HasMember("run"));
    json(post("/api/answer", fmt::format(R"({{"run": {}, "fields": {{"windowDurationField": "0.25"}}}})", run["run"].GetInt())), 200);
    const auto edited = sound(notes);
    ASSERT_TRUE(edited && edited->status == 200);
    EXPECT_EQ(edited->get_header_value("X-Corvena-Render"), "rendered");
    EXPECT_NE(edited->get_header_value("X-Corvena-Revision"), first->get_header_value("X-Corvena-Revision"));
    EXPECT_FALSE(edited->body == first->body);
    // Undone: a new revision, rendered again, sounding as at first.
    json(post("/api/undo", served_->atRevision(notes)), 200);
    const auto undone = sound(notes);
    ASSERT_TRUE(undone && undone->status == 200);
    EXPECT_EQ(undone->get_header_value("X-Corvena-Render"), "rendered");
    EXPECT_TRUE(undone->body == first->body);
}

TEST_F(HearTest, TheProgressOfARenderReachesTheProgressAsked) {
    const int id = open("notes.json");
    // The page asks for the progress while it waits (a second at a time, from the version seen).
    std::atomic<bool> asking{false}, heard{false}, done{false};
    httplib::Client progress("127.0.0.1", server_->port());
    std::thread reader([&] {
        std::string seen = "0";
        while (!heard && !done) {
            asking = true;
            const auto r = progress.Get(("/api/progress?seen=" + seen).c_str(), token());
            if (!r) break;
            if (r->body.find("hear: rendering notes.json") != std::string::npos) heard = true;
            const auto at = r->body.find("\"seen\":");
            if (at != std::string::npos) seen = r->body.substr(at + 7, r->body.find_first_of(",}", at) - at - 7);
        }
    });
    for (int i = 0; i < 200 && !asking; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const auto result = sound(id);
    ASSERT_TRUE(result && result->status == 200);
    for (int i = 0; i < 300 && !heard; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(heard);
    done = true;
    server_->stop();
    reader.join();
}

TEST_F(HearTest, ARangeOfTheSoundIsThoseBytes) {
    const int id = open("notes.json");
    const auto whole = sound(id);
    ASSERT_TRUE(whole && whole->status == 200);
    const auto part = sound(id, {{"Range", "bytes=1000-1999"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->get_header_value("Content-Range"), fmt::format("bytes 1000-1999/{}", whole->body.size()));
    EXPECT_TRUE(part->body == whole->body.substr(1000, 1000));

    // Ranges that overlap are merged, and past a handful the whole is answered: never the sound
    // many times over (a thousand "0-" were once 922 MiB for a sound of 944 KiB).
    const auto repeated = [](const std::string& range, int times) {
        std::string header = "bytes=";
        for (int k = 0; k < times; ++k) header += (k ? "," : "") + range;
        return header;
    };
    std::string many = "bytes=";
    for (int k = 0; k < 40; ++k) many += fmt::format("{}{}-{}", k ? "," : "", k * 100, k * 100 + 9);
    struct Case {
        std::string what, range;
        int status;
        std::string body;  // the bytes answered; empty: a multipart answer, checked for its size alone
    };
    const std::vector<Case> cases = {
        {"a thousand times the whole", repeated("0-", 1000), 206, whole->body},
        {"2,600 times the whole", repeated("0-", 2600), 206, whole->body},
        {"a thousand times one part", repeated("10-19", 1000), 206, whole->body.substr(10, 10)},
        {"parts that overlap and touch", "bytes=0-99,50-149,150-199", 206, whole->body.substr(0, 200)},
        {"forty parts apart", many, 200, whole->body},
        {"a suffix among others", "bytes=-100,0-9", 200, whole->body},
        {"two parts apart", "bytes=0-9,100-109", 206, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto answer = sound(id, {{"Range", c.range}});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, c.status);
        if (!c.body.empty()) {
            EXPECT_TRUE(answer->body == c.body) << answer->body.size() << " bytes";
        }
        EXPECT_LT(answer->body.size(), whole->body.size() + 1024);
    }
}

// Every document here opens with status 200, which open() checks, so the refusals come from asking
// for the sound. Each expected text is a fragment looked for in the error.
TEST_F(HearTest, WhatCannotBePlayedSaysWhy) {
    struct Case {
        std::string document;
        int status;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"silent.json", 400, "silent.json: nothing to play: no event with a media file, and no note"},
        {"envelope.json", 400, "envelope.json: nothing to play"},
        {"outside.json", 400, "it lies outside the folder"},
        {"missing.json", 400, "missing.json: event 1 of 1 (start 0): media file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        const auto doc = json(sound(open(c.document)), c.status);
        ASSERT_TRUE(doc.IsObject() && doc.HasMember("error"));
        EXPECT_NE(std::string(doc["error"].GetString()).find(c.says), std::string::npos) << doc["error"].GetString();
    }
    EXPECT_EQ(json(sound(99), 404)["error"].GetString(), std::string("no open document 99"));
    // Sent directly and not through sound(), which would add the token.
    const auto noToken = client_->Get("/api/sound?document=1");
    ASSERT_TRUE(noToken);
    EXPECT_EQ(noToken->status, 401);
}

// The media file a sound plays is opened once, through the folder's descriptor, and the player
// reads it through that descriptor: while a thread swaps media/tone.wav (2 s) for a link to the
// tone outside the folder (1 s), each render that is answered is the file inside's (a few hundred
// tries).
TEST_F(HearTest, AMediaFileSwappedForALinkOutIsNeverRead) {
    const auto reloaded = [&](int round) {
        writeFile(docs("swap.json"), std::string(kRegions).replace(kRegions.find("Clips"), 5, fmt::format("Clips {}", round)));
        return json(post("/api/open", R"({"path": "swap.json", "reload": true})"), 200)["id"].GetInt();
    };
    const int id = reloaded(0);
    const auto inside = sound(id);
    ASSERT_TRUE(inside && inside->status == 200);
    const fs::path media = root_ / "docs" / "media";
    fs::rename(media / "tone.wav", media / "tone.real");
    fs::create_symlink(root_ / "tone-outside.wav", media / "tone.link");
    std::atomic<bool> stop{false};
    std::thread swapper([&] {
        std::error_code e;
        while (!stop) {
            fs::rename(media / "tone.real", media / "tone.wav", e);
            std::this_thread::sleep_for(std::chrono::microseconds(500));  // a render may begin meanwhile
            fs::rename(media / "tone.wav", media / "tone.real", e);
            fs::rename(media / "tone.link", media / "tone.wav", e);
            fs::rename(media / "tone.wav", media / "tone.link", e);
        }
    });
    int heard = 0, outside = 0;
    for (int round = 1; round <= 300; ++round) {
        ASSERT_EQ(reloaded(round), id);
        const auto answer = sound(id);
        if (!answer || answer->status != 200) continue;
        ++heard;
        if (answer->body != inside->body) ++outside;
    }
    stop = true;
    swapper.join();
    EXPECT_EQ(outside, 0) << "renders of the file outside the folder";
    RecordProperty("heard", heard);
}

// The pixels of a PNG, rows from the top.
struct Pixels {
    int width = 0, height = 0;
    std::vector<std::uint32_t> argb;
    // Does not check x and y, so a caller must know the size first. The casts come before the
    // product so that it is worked out in size_t.
    std::uint32_t at(int x, int y) const { return argb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)]; }
};

// A file that cannot be read gives width 0 and no pixels; the export test asserts the width before
// it reads any.
Pixels pixelsOf(const std::string& path) {
    cairo_surface_t* surface = cairo_image_surface_create_from_png(path.c_str());
    Pixels p;
    // Cairo reports failure through the status of the surface and not with a null pointer, so the
    // surface is destroyed on both paths.
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        p.width = cairo_image_surface_get_width(surface);
        p.height = cairo_image_surface_get_height(surface);
        // Rows lie stride bytes apart, which may be more than width * 4; copying row by row leaves
        // the padding out, so at() can count in widths.
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        for (int y = 0; y < p.height; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
            p.argb.insert(p.argb.end(), row, row + p.width);
        }
    }
    cairo_surface_destroy(surface);
    return p;
}

TEST_F(HearTest, ExportsAreDownloadsThatReadBack) {
    const int notes = open("notes.json"), regions = open("regions.json");
    const auto download = [&](const std::string& query) { return client_->Get(("/api/export?" + query).c_str(), token()); };

    // MIDI, as corvena export writes it.
    auto midi = download(fmt::format("documents={}&format=midi", notes));
    ASSERT_TRUE(midi && midi->status == 200) << (midi ? midi->body : "");
    EXPECT_EQ(midi->get_header_value("Content-Type"), "audio/midi");
    EXPECT_EQ(midi->get_header_value("Content-Disposition"), "attachment; filename=\"notes.mid\"");
    const midi::Sequence sequence = midi::readSequence(midi->body, "notes.mid");
    ASSERT_EQ(sequence.notes.size(), 3u);
    std::vector<int> keys;
    for (const auto& n : sequence.notes) keys.push_back(n.key);
    EXPECT_EQ(keys, (std::vector<int>{60, 64, 67}));
    EXPECT_NEAR(sequence.notes[2].start, 1.0, 1e-3);
    EXPECT_TRUE(midi->body == madeBy({"export", docs("notes.json"), "--output", scratch("export.mid")}, scratch("export.mid")));

    // The picture of the rows, each what corvena draw draws of it, in a block of its own: its
    // name over it (24 pixels), the rulers of draw --axes around it (52 left, 30 under, 26 right).
    // A row hidden in the tab is left out.
    const auto layout = json(post("/api/stack", fmt::format(R"({{"documents": "{}"}})", notes)), 200);
    ASSERT_TRUE(layout.IsObject() && layout.HasMember("rows"));
    const int rows = static_cast<int>(layout["rows"].Size());
    ASSERT_GE(rows, 2);
    constexpr int kLeft = 52, kTop = 24, kBlock = 24 + 150 + 30;
    const auto dark = [](std::uint32_t argb) { return ((argb >> 16 & 0xff) + (argb >> 8 & 0xff) + (argb & 0xff)) < 3 * 160; };
    for (const int hidden : {-1, 0}) {
        SCOPED_TRACE(hidden < 0 ? "every row" : "the first row hidden");
        const auto png = download(fmt::format("documents={}&format=png", notes) + (hidden < 0 ? "" : fmt::format("&hidden={}", hidden)));
        ASSERT_TRUE(png && png->status == 200) << (png ? png->body : "");
        EXPECT_EQ(png->get_header_value("Content-Type"), "image/png");
        EXPECT_EQ(png->get_header_value("Content-Disposition"), "attachment; filename=\"notes.png\"");
        writeFile(scratch("export.png"), png->body);
        const Pixels picture = pixelsOf(scratch("export.png"));
        const int shown = hidden < 0 ? rows : rows - 1;
        ASSERT_EQ(picture.width, kLeft + 1200 + 26);
        ASSERT_EQ(picture.height, kBlock * shown);
        for (int k = 0; k < shown; ++k) {
            const int r = hidden < 0 ? k : k + 1;
            const std::string view = layout["rows"][static_cast<rapidjson::SizeType>(r)]["view"].GetString();
            SCOPED_TRACE(view);
            madeBy({"draw", view, docs("notes.json"), "--size", "1200,150", "--output", scratch("row.png")}, scratch("row.png"));
            const Pixels drawn = pixelsOf(scratch("row.png"));
            ASSERT_EQ(drawn.width, 1200);
            int differing = 0;
            for (int y = 0; y < 150; ++y)
                for (int x = 0; x < 1200; ++x) differing += drawn.at(x, y) != picture.at(kLeft + x, k * kBlock + kTop + y);
            EXPECT_EQ(differing, 0);
            // The row's name over it, the seconds under it; y values left of it, but for the time grid.
            const auto darkIn = [&](int x0, int y0, int x1, int y1) {
                int n = 0;
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x) n += dark(picture.at(x, k * kBlock + y));
                return n;
            };
            EXPECT_GT(darkIn(kLeft, 0, kLeft + 200, kTop - 4), 20);
            EXPECT_GT(darkIn(kLeft, kTop + 150 + 2, kLeft + 1200, kBlock), 50);
            if (view == "OnsetLatticeView")
                EXPECT_EQ(darkIn(0, kTop, kLeft - 8, kTop + 150), 0);
            else
                EXPECT_GT(darkIn(0, kTop, kLeft - 8, kTop + 150), 20);
        }
    }

    // SVG and PDF of a stack of two documents, named after both.
    struct Vector {
        std::string format, type, begins;
    };
    for (const auto& v : std::vector<Vector>{{"svg", "image/svg+xml", "<?xml"}, {"pdf", "application/pdf", "%PDF-"}}) {
        SCOPED_TRACE(v.format);
        const auto file = download(fmt::format("documents={},{}&format={}", notes, regions, v.format));
        ASSERT_TRUE(file && file->status == 200) << (file ? file->body : "");
        EXPECT_EQ(file->get_header_value("Content-Type"), v.type);
        EXPECT_EQ(file->get_header_value("Content-Disposition"), fmt::format("attachment; filename=\"notes-regions.{}\"", v.format));
        EXPECT_EQ(file->body.rfind(v.begins, 0), 0u);
    }

    // Refused: in the server's words and statuses.
    struct Refusal {
        std::string query;
        int status;
        std::string says;
    };
    for (const auto& c : std::vector<Refusal>{
             {fmt::format("documents={},{}&format=midi", notes, regions), 400, "a MIDI file is made of one document, not of 2"},
             {fmt::format("documents={}&format=midi", regions), 400, "regions.json: nothing to export: no note"},
             {fmt::format("documents={}&format=gif", notes), 400, "no export to \"gif\" (midi, png, svg or pdf)"},
             {"documents=99&format=png", 404, "no open document 99"},
             {"documents=&format=png", 400, "names no documents"},
         }) {
        SCOPED_TRACE(c.query);
        const auto doc = json(download(c.query), c.status);
        ASSERT_TRUE(doc.IsObject() && doc.HasMember("error"));
        EXPECT_NE(std::string(doc["error"].GetString()).find(c.says), std::string::npos) << doc["error"].GetString();
    }
}

}  // namespace
}  // namespace corvena::host::serve
