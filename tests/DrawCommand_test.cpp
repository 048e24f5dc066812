// corvena draw end to end: pictures of real documents, and the refusals with exit code 2.

#include <gtest/gtest.h>

#include <filesystem>

#include "CorvenaTesting/Testing.h"

using namespace corvena::test;

namespace {

// Three notes end to end, 0 to 1, 1 to 2 and 2 to 4 s, so the last is twice as long as the others.
// pitchF goes with frequency as 69 + 12 * log2(f / 440): 220 Hz gives 57, 440 Hz gives 69, and 330
// Hz gives 64.02, written as 64.
const char* kLine = R"({"name": "Line", "subObjects": [
  {"start": 0.0, "duration": 1.0, "frequency": 220.0, "pitchF": 57.0},
  {"start": 1.0, "duration": 1.0, "frequency": 440.0, "pitchF": 69.0},
  {"start": 2.0, "duration": 2.0, "frequency": 330.0, "pitchF": 64.0}
]})";

// The static path is set by a lambda that runs on the first call only. Later calls, from either
// test, return the same path without writing the file again, so no test may change or remove it.
std::string fixture() {
    static const std::string path = [] {
        const std::string p = temporaryDirectory() + "/line.json";
        writeFile(p, kLine);
        return p;
    }();
    return path;
}

// Compares the whole eight-byte PNG signature. rfind with position 0 can match only at the start,
// so this is a prefix test that does not search the rest of the picture.
bool isPng(const std::string& bytes) { return bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

}  // namespace

TEST(DrawCommand, WritesPicturesOfEveryKindAloneAndStacked) {
    const std::string dir = temporaryDirectory();
    struct {
        std::vector<std::string> args;
        std::string file, head;
    } cases[] = {
        {{"draw", "ToneLatticeView", fixture(), "--output", dir + "/tone.png"}, dir + "/tone.png", "\x89PNG"},
        {{"draw", "OnsetLatticeView", fixture(), "--output", dir + "/onset.svg", "--size", "600,200"}, dir + "/onset.svg", "<?xml"},
        {{"draw", "OnsetLatticeView", fixture(), "--output", dir + "/onset-comma.png", "--size", "600,200"}, dir + "/onset-comma.png", "\x89PNG"},
        {{"draw", "OnsetLatticeView", fixture(), "--output", dir + "/onset-x.png", "--size", "600x200"}, dir + "/onset-x.png", "\x89PNG"},
        {{"draw", "ToneLatticeView", fixture(), "--layer", "OnsetLatticeView=" + fixture(), "--zoom", "1,2", "--rect",
          "0,0,300,100", "--set", "visible=true", "--output", dir + "/both.pdf"},
         dir + "/both.pdf", "%PDF"},
    };
    for (const auto& c : cases) {
        const auto r = runCorvena(c.args);
        EXPECT_EQ(r.exitCode, 0) << c.file << ": " << r.err;
        EXPECT_EQ(readFile(c.file).rfind(c.head, 0), 0u) << c.file;
    }
    EXPECT_TRUE(isPng(readFile(dir + "/tone.png")));
    EXPECT_EQ(readFile(dir + "/onset-x.png"), readFile(dir + "/onset-comma.png")) << "--size WxH, as image tools write it, is W,H";
}

TEST(DrawCommand, RefusesWhatItCannotDrawWithExitTwo) {
    const std::string dir = temporaryDirectory();
    const std::string out = dir + "/never.png";
    writeFile(dir + "/broken.json", "{\"subObjects\": [");
    struct {
        const char* what;
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {"unknown view", {"draw", "NoSuchView", fixture(), "--output", out}, "NoSuchView"},
        {"a function is no view", {"draw", "Group_Minus", fixture(), "--output", out}, "not a view"},
        {"unreadable document", {"draw", "ToneLatticeView", dir + "/missing.json", "--output", out}, "missing.json"},
        {"malformed document", {"draw", "ToneLatticeView", dir + "/broken.json", "--output", out}, "broken.json"},
        {"unknown output type", {"draw", "ToneLatticeView", fixture(), "--output", dir + "/picture.gif"}, "picture.gif"},
        {"size of one number", {"draw", "ToneLatticeView", fixture(), "--output", out, "--size", "300"}, "--size"},
        {"size not positive", {"draw", "ToneLatticeView", fixture(), "--output", out, "--size", "300,0"}, "--size"},
        {"size not numbers", {"draw", "ToneLatticeView", fixture(), "--output", out, "--size", "wide,high"}, "--size"},
        {"bad layer", {"draw", "ToneLatticeView", fixture(), "--output", out, "--layer", "OnsetLatticeView"}, "--layer"},
        {"unknown layer view", {"draw", "ToneLatticeView", fixture(), "--output", out, "--layer", "Nope=" + fixture()}, "Nope"},
        {"bad zoom", {"draw", "ToneLatticeView", fixture(), "--output", out, "--zoom", "2"}, "--zoom 2: write SX,SY"},
        {"size too wide", {"draw", "ToneLatticeView", fixture(), "--output", out, "--size", "40000,300"}, "--size: 40000 is not"},
        {"size too high, as WxH", {"draw", "ToneLatticeView", fixture(), "--output", out, "--size", "300x40000"}, "--size: 40000 is not"},
        {"size of three", {"draw", "ToneLatticeView", fixture(), "--output", out, "--size", "300x200x5"}, "write W,H or WxH"},
        {"size not finite", {"draw", "ToneLatticeView", fixture(), "--output", out, "--size", "nan,300"}, "--size: nan is not"},
        {"rect of three", {"draw", "ToneLatticeView", fixture(), "--output", out, "--rect", "0,0,10"}, "--rect 0,0,10: write X,Y,W,H"},
        {"rect not finite", {"draw", "ToneLatticeView", fixture(), "--output", out, "--rect", "0,0,inf,10"}, "--rect: inf is not"},
        {"standard input twice", {"draw", "ToneLatticeView", "-", "--layer", "OnsetLatticeView=-", "--output", out},
         "only one layer's document can come from standard input"},
        {"click count not whole", {"draw", "ToneLatticeView", fixture(), "--output", out, "--click", "1,1,1.5"}, "1.5 is not a COUNT"},
    };
    for (const auto& c : cases) {
        const auto r = runCorvena(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.what << ": " << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << c.what << ": " << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(out));
}
