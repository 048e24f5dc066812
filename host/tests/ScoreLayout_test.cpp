// The layout of events as a score (seconds to ticks, bars, chords, voices, staves, note values)
// and the spelling of a pitch as a letter, an alter and an accidental.

#include <gtest/gtest.h>

#include <cmath>

#include "media/MusicXml.h"
#include "media/ScoreLayout.h"

using namespace corvena::host;

namespace {

score::SourceNote note(double start, double duration, double pitch, const std::string& part = {}) {
    score::SourceNote n;
    n.start = start;
    n.duration = duration;
    n.pitch = n.endPitch = pitch;
    n.part = part;
    return n;
}

std::string valuesText(const std::vector<score::NoteValue>& values) {
    std::string text;
    for (const auto& v : values) {
        if (!text.empty()) text += " ";
        text += v.type;
        text += std::string(static_cast<std::size_t>(v.dots), '.');
        if (v.triplet) text += "/3";
    }
    return text;
}

}  // namespace

TEST(ScoreLayout, GridsAndTimeSignaturesAreReadOrRefused) {
    EXPECT_EQ(score::gridOf("1/16")->denominator, 16);
    EXPECT_EQ(score::gridOf("1/12")->denominator, 12);
    EXPECT_EQ(score::gridOf("1/192")->denominator, 192);
    for (const char* bad : {"1/5", "2/16", "1/0", "1/512", "1/384", "16", "1/16x", ""}) EXPECT_FALSE(score::gridOf(bad)) << bad;
    EXPECT_EQ(score::timeSignatureOf("6/8")->beats, 6);
    for (const char* bad : {"4/3", "0/4", "65/4", "4/128", "4"}) EXPECT_FALSE(score::timeSignatureOf(bad)) << bad;
}

TEST(ScoreLayout, DivisionsHoldTheGridAndTheBar) {
    struct Case {
        const char* grid;
        const char* time;
        int divisions;
        std::int64_t step, bar;
    };
    for (const Case& c : {Case{"1/16", "4/4", 4, 1, 16}, Case{"1/12", "4/4", 3, 1, 12}, Case{"1/6", "3/4", 3, 2, 9},
                          Case{"1/4", "3/16", 4, 4, 3}, Case{"1/48", "6/8", 12, 1, 36}, Case{"1/2", "2/2", 1, 2, 4}}) {
        const auto layout = score::layOut({note(0, 1, 60)}, score::TempoMap({}), *score::timeSignatureOf(c.time), *score::gridOf(c.grid));
        EXPECT_EQ(layout.divisions, c.divisions) << c.grid << " " << c.time;
        EXPECT_EQ(layout.step, c.step) << c.grid << " " << c.time;
        EXPECT_EQ(layout.measureTicks, c.bar) << c.grid << " " << c.time;
    }
}

TEST(ScoreLayout, NoteValuesTiePlainValuesFirstAndTripletsWhereTheGridAsks) {
    struct Case {
        std::int64_t ticks;
        int divisions;
        const char* values;
    };
    for (const Case& c : {Case{4, 4, "quarter"}, Case{6, 4, "quarter."}, Case{7, 4, "quarter.."}, Case{5, 4, "quarter 16th"},
                          Case{16, 4, "whole"}, Case{15, 4, "half.. 16th"}, Case{1, 4, "16th"}, Case{1, 3, "eighth/3"},
                          Case{2, 3, "quarter/3"}, Case{4, 3, "quarter eighth/3"}, Case{5, 3, "quarter quarter/3"},
                          Case{32, 4, "breve"}, Case{1, 64, "256th"}}) {
        EXPECT_EQ(valuesText(score::noteValuesOf(c.ticks, c.divisions)), c.values) << c.ticks << " at " << c.divisions;
        std::int64_t sum = 0;
        for (const auto& v : score::noteValuesOf(c.ticks, c.divisions)) sum += v.ticks;
        EXPECT_EQ(sum, c.ticks);
    }
}

TEST(ScoreLayout, TempoMapGoesBothWays) {
    const score::TempoMap map({{0, 120}, {2, 60}, {5, 90}});
    for (const auto& [seconds, quarters] : {std::pair{0.0, 0.0}, {1.0, 2.0}, {2.0, 4.0}, {4.0, 6.0}, {5.0, 7.0}, {7.0, 10.0}}) {
        EXPECT_NEAR(map.quartersAt(seconds), quarters, 1e-12) << seconds;
        EXPECT_NEAR(map.secondsAt(quarters), seconds, 1e-12) << quarters;
    }
    EXPECT_NEAR(score::TempoMap({}).quartersAt(3), 3, 1e-12);  // none: 60 a minute
}

TEST(ScoreLayout, ChordsVoicesAndStaves) {
    // Two notes together, one overlapping them, then six at once: voices from 1, staves of four.
    std::vector<score::SourceNote> notes{note(0, 1, 60), note(0, 1, 64), note(0.5, 1, 40)};
    for (int i = 0; i < 6; ++i) notes.push_back(note(4 + 0.25 * i, 2, 40 + i));
    const auto layout = score::layOut(notes, score::TempoMap({}), {}, {});
    ASSERT_EQ(layout.parts.size(), 1u);
    const auto& part = layout.parts[0];
    ASSERT_EQ(part.chords.size(), 8u);
    EXPECT_EQ(part.chords[0].notes.size(), 2u);
    EXPECT_EQ(part.chords[0].notes[0].pitch, 60);
    EXPECT_EQ(part.chords[0].voice, 0);
    EXPECT_EQ(part.chords[1].voice, 1);  // overlaps the chord
    for (int i = 0; i < 6; ++i) EXPECT_EQ(part.chords[static_cast<std::size_t>(2 + i)].voice, i);
    EXPECT_EQ(part.voices, 6);
    EXPECT_EQ(part.staves, 2);
    ASSERT_EQ(part.bassClef.size(), 2u);
    EXPECT_TRUE(part.bassClef[1]);
    EXPECT_EQ(layout.measures, 2);  // the last note ends at 7.25 quarters, in the second bar
    EXPECT_EQ(layout.movedTimes, 0u);
}

TEST(ScoreLayout, SaysWhatTheGridMovedAndByHowMuch) {
    // At 120 a minute a sixteenth is 0.125 s: 0.3 goes to 0.25 (50 ms), 0.01 s long becomes a step.
    const auto layout = score::layOut({note(0.3, 0.2, 60), note(1, 0.01, 62), note(2, 0.5, 64)}, score::TempoMap({{0, 120}}), {}, {});
    EXPECT_EQ(layout.parts[0].chords[0].start, 2);  // 0.25 s = half a quarter = 2 sixteenths
    EXPECT_EQ(layout.parts[0].chords[1].end - layout.parts[0].chords[1].start, 1);
    EXPECT_EQ(layout.lengthened, 1u);
    EXPECT_EQ(layout.movedTimes, 2u);  // 0.3 to 0.25, and 1.01 to 1.125
    EXPECT_NEAR(layout.maxMovedSeconds, 0.115, 1e-9);
    const std::string line = score::movedLine(layout, 3);
    EXPECT_NE(line.find("moved 2 of 6 starts and ends, by 115.0 ms"), std::string::npos) << line;
    EXPECT_NE(line.find("1 note shorter than a step made a step long"), std::string::npos) << line;
    EXPECT_EQ(score::movedLine(score::layOut({note(0, 1, 60)}, score::TempoMap({}), {}, {}), 1), "");
}

TEST(ScoreLayout, PartsInTheOrderTheyComeAndTempoMarksOnTheGrid) {
    const auto empty = score::layOut({}, score::TempoMap({}), {}, {});
    ASSERT_EQ(empty.parts.size(), 1u);  // a bar's rest in a part of its own
    EXPECT_EQ(empty.measures, 1);
    ASSERT_EQ(empty.parts[0].bassClef.size(), 1u);

    const auto layout = score::layOut({note(0, 1, 60, "b"), note(0, 1, 60, "a"), note(1, 1, 62, "b")},
                                      score::TempoMap({{0, 60}, {1.5, 90}}), {}, {});
    ASSERT_EQ(layout.parts.size(), 2u);
    EXPECT_EQ(layout.parts[0].name, "b");
    EXPECT_EQ(layout.parts[0].chords.size(), 2u);
    ASSERT_EQ(layout.tempi.size(), 2u);
    EXPECT_EQ(layout.tempi[1].tick, 6);
    EXPECT_EQ(layout.tempi[1].bpm, 90);
}

TEST(MusicXmlSpelling, NearestLetterExactAlterNearestSign) {
    struct Case {
        double pitch;
        char step;
        int octave;
        double alter;
        const char* accidental;
    };
    for (const Case& c : {Case{62.37, 'D', 4, 0.37, "natural-up"}, Case{61.5, 'D', 4, -0.5, "quarter-flat"},
                          Case{61, 'C', 4, 1, "sharp"}, Case{60.7, 'C', 4, 0.7, "sharp-down"}, Case{71.6, 'C', 5, -0.4, "quarter-flat"},
                          Case{59.86, 'C', 4, -0.14, "natural-down"}, Case{64.5, 'E', 4, 0.5, "quarter-sharp"},
                          Case{65.9, 'F', 4, 0.9, "sharp"}, Case{70.2, 'B', 4, -0.8, "flat-up"}, Case{12, 'C', 0, 0, "natural"},
                          Case{11.6, 'C', 0, -0.4, "quarter-flat"}, Case{127, 'G', 9, 0, "natural"}, Case{60.06, 'C', 4, 0.06, "natural"}}) {
        const auto s = musicxml::spell(c.pitch);
        EXPECT_EQ(s.step, c.step) << c.pitch;
        EXPECT_EQ(s.octave, c.octave) << c.pitch;
        EXPECT_NEAR(s.alter, c.alter, 1e-9) << c.pitch;
        EXPECT_STREQ(s.accidental, c.accidental) << c.pitch;
    }
    EXPECT_EQ(musicxml::alterOfAccidental("three-quarters-sharp"), 1.5);
    EXPECT_TRUE(std::isnan(musicxml::alterOfAccidental("koron")));
}

// In a key: the key's letters first, naturals next, then flats in flat keys and sharps in sharp
// keys; the alter still the exact rest from the letter's natural.
TEST(MusicXmlSpelling, ByTheKey) {
    struct Case {
        double pitch;
        int fifths;
        char step;
        int octave;
        double alter;
        const char* accidental;
    };
    for (const Case& c : {Case{63, -3, 'E', 4, -1, "flat"}, Case{63, 4, 'D', 4, 1, "sharp"}, Case{63, 0, 'D', 4, 1, "sharp"},
                          Case{63.3, -3, 'E', 4, -0.7, "flat-up"}, Case{62.7, -3, 'E', 4, -1.3, "flat-down"},
                          Case{64, -3, 'E', 4, 0, "natural"}, Case{66, -3, 'G', 4, -1, "flat"}, Case{66, 2, 'F', 4, 1, "sharp"},
                          Case{68, 3, 'G', 4, 1, "sharp"}, Case{70, 4, 'A', 4, 1, "sharp"}, Case{61, -1, 'D', 4, -1, "flat"},
                          Case{71, -7, 'C', 5, -1, "flat"},  // C-flat: the octave of its letter
                          Case{60, 7, 'B', 3, 1, "sharp"}, Case{65, 6, 'E', 4, 1, "sharp"}, Case{59.9, 6, 'C', 4, -0.1, "natural"}}) {
        const auto s = musicxml::spell(c.pitch, c.fifths);
        SCOPED_TRACE(testing::Message() << c.pitch << " in " << c.fifths);
        EXPECT_EQ(s.step, c.step);
        EXPECT_EQ(s.octave, c.octave);
        EXPECT_NEAR(s.alter, c.alter, 1e-9);
        EXPECT_STREQ(s.accidental, c.accidental);
    }
    EXPECT_EQ(musicxml::keyAlter('B', -1), -1);
    EXPECT_EQ(musicxml::keyAlter('E', -1), 0);
    EXPECT_EQ(musicxml::keyAlter('F', 1), 1);
    EXPECT_EQ(musicxml::keyAlter('B', 6), 0);
    // Keys by fifths or by name.
    const std::pair<const char*, score::Key> keys[] = {{"-3", {-3, false}}, {"7", {7, false}}, {"Eb", {-3, false}},
                                                       {"F#", {6, false}}, {"Cb", {-7, false}}, {"Cm", {-3, true}},
                                                       {"f#m", {3, true}}, {"C", {0, false}}, {"Bbm", {-5, true}}};
    for (const auto& [text, key] : keys) {
        const auto k = score::keyOf(text);
        ASSERT_TRUE(k) << text;
        EXPECT_EQ(k->fifths, key.fifths) << text;
        EXPECT_EQ(k->minor, key.minor) << text;
    }
    for (const char* bad : {"8", "-8", "H", "Fb", "G#", "Dbm", "E minor", "", "Ebb"}) EXPECT_FALSE(score::keyOf(bad)) << bad;
}

TEST(MusicXmlDynamics, MarksByTheirVelocitiesInDecibels) {
    EXPECT_STREQ(musicxml::nearestMark(0).name, "ff");
    EXPECT_STREQ(musicxml::nearestMark(-40).name, "pp");
    EXPECT_STREQ(musicxml::nearestMark(-4).name, "mf");   // 80 of 127 is -4.0 dB
    EXPECT_STREQ(musicxml::nearestMark(-8.3).name, "p");  // 49 of 127 is -8.3 dB
}

// Signatures after the first: each from the bar line at or after it, the bars laid out with the
// signature in force; divisions hold every bar.
TEST(ScoreLayout, TimeChangesStartWhereTheirBarsStart) {
    using score::TimeChange;
    // At 60 bpm a second is a quarter: 4/4 for a bar, 3/4 from 4 s, 6/8 from 7 s, 3/4 again from
    // 9.5 s (inside the 6/8 bar from 7 s to 10 s: from 10 s), a repeat of it at 12 s (none).
    const auto layout = score::layOut({note(0, 14, 60)}, score::TempoMap({}), {4, 4}, {16},
                                      {TimeChange{9.5, {3, 4}}, TimeChange{4, {3, 4}}, TimeChange{7, {6, 8}}, TimeChange{12, {3, 4}}});
    EXPECT_EQ(layout.divisions, 4);
    const std::vector<std::int64_t> starts{0, 16, 28, 40, 52, 64};  // 4/4, 3/4, 6/8, 3/4 and 3/4 to cover 14 quarters
    EXPECT_EQ(layout.barStarts, starts);
    EXPECT_EQ(layout.measures, 5);
    ASSERT_EQ(layout.times.size(), 4u);
    const std::pair<std::int64_t, score::TimeSignature> expected[] = {{0, {4, 4}}, {1, {3, 4}}, {2, {6, 8}}, {3, {3, 4}}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(layout.times[i].measure, expected[i].first) << i;
        EXPECT_TRUE(layout.times[i].time == expected[i].second) << i;
    }
    // A bar of 3/16 after 4/4 needs sixteenth ticks even on a quarter grid; a change at 0 replaces the first.
    const auto fine = score::layOut({note(0, 5, 60)}, score::TempoMap({}), {4, 4}, {4}, {TimeChange{0, {2, 4}}, TimeChange{2, {3, 16}}});
    EXPECT_EQ(fine.divisions, 4);
    EXPECT_EQ(fine.measureTicks, 8);
    EXPECT_TRUE(fine.time == (score::TimeSignature{2, 4}));
    const std::vector<std::int64_t> fineStarts{0, 8, 11, 14, 17, 20};
    EXPECT_EQ(fine.barStarts, fineStarts);
    ASSERT_EQ(fine.times.size(), 2u);
    EXPECT_EQ(fine.times[1].measure, 1);
}

// Keys after the first: each from the bar line at or after its time on the grid, through the tempo;
// of two that reach one bar line the later; none after the last bar.
TEST(ScoreLayout, KeyChangesStartWhereTheirBarsStart) {
    using score::KeyChange;
    // At 120 bpm a bar of 4/4 is 2 s: bars from 0, 2, 4, 6 for a note of 8 s.
    const score::TempoMap tempo({{0, 120}});
    const auto layout = score::layOut({note(0, 8, 60)}, tempo, {4, 4}, {16});
    ASSERT_EQ(layout.measures, 4);
    const auto measures = score::keyMeasures(layout, tempo,
                                             {KeyChange{4.6, {-1, false}},   // inside the third bar: from the fourth
                                              KeyChange{2, {3, true}},       // on the second bar line
                                              KeyChange{1.999, {5, false}},  // on the grid, that bar line too: before the one at 2 s
                                              KeyChange{6, {-2, false}},     // the fourth bar's again: the later holds
                                              KeyChange{0, {1, false}},      // the first bar's
                                              KeyChange{8.5, {7, false}}});  // after the last bar: none
    const std::vector<std::pair<std::int64_t, int>> expected{{0, 1}, {1, 3}, {3, -2}};
    ASSERT_EQ(measures.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(measures[i].measure, expected[i].first) << i;
        EXPECT_EQ(measures[i].key.fifths, expected[i].second) << i;
    }
    EXPECT_TRUE(measures[1].key.minor);
}
