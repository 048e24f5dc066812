#include "NoteRollView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "CorvenaApi/CorvenaObjectController.h"
#include "CorvenaTesting/Testing.h"
#include "platform/dialogs/Event.h"
#include "platform/graphics/Graphics.h"
#include "platform/text/Log.h"

using namespace corvena;
using namespace corvena::test;
using ns::NSMakePoint;
using ns::NSMakeRect;

namespace {

double frequencyOf(double pitch) { return 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0); }

// A roll of 400 × 300 with pitch 56 at y 0, 10 pixels a semitone and 100 a second: a bar is
// 7 pixels high (0.35 of a semitone each side of its pitch).
struct Roll : DrawnLayer<NoteRollView> {
    explicit Roll(const std::vector<Params>& notes, float width = 400, float height = 300)
        : DrawnLayer(makeObject(notes), NSMakeRect(0, 0, width, height),
                     {.settings = {{"minYValue", 56.0}, {"pixelsPerUnitY", 10.0}, {"pixelsPerUnitX", 100.0}}}) {}
    ns::NSRect frameOf(std::size_t index) const {
        const auto frame = view->frameOfSubObjectAtIndex(index);
        EXPECT_TRUE(frame) << "no frame for " << index;
        return frame.value_or(ns::NSZeroRect);
    }
    std::optional<std::size_t> at(float x, float y) const { return view->subObjectIndexAtPoint(NSMakePoint(x, y)); }
    void press(float x, float y, int count) { view->mouseDown(ns::NSEvent::mouseEventWithLocationClickCount(NSMakePoint(x, y), count)); }
};

bool isNoteColor(const ns::NSColor& c) {
    for (double db = -60; db <= 0; db += 1)
        if (c == NoteRollView::colorForVolume(db)) return true;
    return c == NoteRollView::selectedNoteColor();
}

std::vector<ns::DrawRecord> noteFills(const std::vector<ns::DrawRecord>& records) {
    std::vector<ns::DrawRecord> out;
    for (const auto& r : records)
        if (r.isFill() && isNoteColor(r.color)) out.push_back(r);
    return out;
}

}  // namespace

TEST(NoteRollView, PlacesEachNoteAtItsFractionalPitchOverItsDuration) {
    struct Case {
        const char* what;
        Params note;
        ns::NSRect frame;
        std::optional<ns::NSRect> drawn{};  // where it differs from the frame: within the layer
    } cases[] = {
        {"pitchF 60.37: 37 cents above C4, not rounded", {{"start", 1.0}, {"duration", 0.5}, {"pitchF", 60.37}},
         NSMakeRect(100, 43.7f - 3.5f, 50, 7)},
        {"a frequency alone, through fToMD", {{"start", 1.0}, {"duration", 0.5}, {"frequency", frequencyOf(60.37)}},
         NSMakeRect(100, 43.7f - 3.5f, 50, 7)},
        {"pitchF before frequency", {{"start", 0.0}, {"duration", 2.0}, {"pitchF", 57.5}, {"frequency", 440.0}},
         NSMakeRect(0, 15 - 3.5f, 200, 7)},
        {"a note a hundredth of a pixel long is a pixel wide", {{"start", 2.0}, {"duration", 0.0001}, {"pitchF", 57.0}},
         NSMakeRect(200, 6.5f, 1, 7)},
        {"at the foot of the layer: drawn within it", {{"start", 3.0}, {"duration", 2.0}, {"pitchF", 56.0}},
         NSMakeRect(300, -3.5f, 200, 7), NSMakeRect(300, 0, 100, 3.5f)},
    };
    for (const auto& c : cases) {
        Roll roll({c.note});
        const ns::NSRect f = roll.frameOf(0);
        EXPECT_NEAR(f.origin.x, c.frame.origin.x, 1e-3) << c.what;
        EXPECT_NEAR(f.origin.y, c.frame.origin.y, 1e-3) << c.what;
        EXPECT_NEAR(f.size.width, c.frame.size.width, 1e-3) << c.what;
        EXPECT_NEAR(f.size.height, c.frame.size.height, 1e-3) << c.what;
        // Drawn there, in the loudest shade (no "volume" reads 0 dB).
        const auto fills = noteFills(roll.draw());
        ASSERT_EQ(fills.size(), 1u) << c.what;
        EXPECT_EQ(fills[0].bounds(), c.drawn.value_or(f)) << c.what;
        EXPECT_EQ(fills[0].color, NoteRollView::loudNoteColor()) << c.what;
    }
}

TEST(NoteRollView, AGlissandoRunsFromItsPitchToThePitchOfFrequencyBAtSlideGradientsSlope) {
    struct Case {
        const char* what;
        Params note;
        double pitchA, pitchB;
    } cases[] = {
        {"rising to A4", {{"start", 0.5}, {"duration", 2.0}, {"pitchF", 60.0}, {"frequency", frequencyOf(60)}, {"frequencyB", 440.0}}, 60, 69},
        {"falling a fraction", {{"start", 0.0}, {"duration", 1.0}, {"pitchF", 64.25}, {"frequencyB", frequencyOf(61.5)}}, 64.25, 61.5},
        {"from a frequency alone", {{"start", 1.0}, {"duration", 0.5}, {"frequency", frequencyOf(58)}, {"frequencyB", frequencyOf(70)}}, 58, 70},
    };
    for (const auto& c : cases) {
        Roll roll({c.note});
        const auto fills = noteFills(roll.draw());
        ASSERT_EQ(fills.size(), 1u) << c.what;
        const auto p = fills[0].points();
        ASSERT_EQ(p.size(), 4u) << c.what;
        const double start = c.note[0].second.doubleValue(), duration = c.note[1].second.doubleValue();
        // The lower edge from (start, pitchA) to (end, pitchB), 3.5 pixels under the pitch.
        EXPECT_NEAR(p[0].x, start * 100, 1e-3) << c.what;
        EXPECT_NEAR(p[0].y, (c.pitchA - 56) * 10 - 3.5, 1e-3) << c.what;
        EXPECT_NEAR(p[1].x, (start + duration) * 100, 1e-3) << c.what;
        EXPECT_NEAR(p[1].y, (c.pitchB - 56) * 10 - 3.5, 1e-3) << c.what;
        // The slope in semitones a second, as SlideGradient gives a rising glissando's.
        const double semitonesPerSecond = ((p[1].y - p[0].y) / 10) / ((p[1].x - p[0].x) / 100);
        EXPECT_NEAR(semitonesPerSecond, (c.pitchB - c.pitchA) / duration, 1e-3) << c.what;
        EXPECT_TRUE(fills[0].antialias) << c.what;
    }
}

TEST(NoteRollView, LeavesOutNotesWithoutADurationOrAPitchAndCountsThemInOneLine) {
    const Params good{{"start", 0.0}, {"duration", 1.0}, {"pitchF", 60.0}};
    struct Case {
        const char* what;
        std::vector<Params> notes;
        std::size_t drawn, skipped;
        const char* logged;  // nullptr: nothing
    } cases[] = {
        {"all drawn", {good, good}, 2, 0, nullptr},
        {"no duration", {good, {{"start", 1.0}, {"pitchF", 60.0}}}, 1, 1,
         "NoteRollView: 1 event of 2 left out: no duration above 0, or no pitch (\"pitchF\" or \"frequency\")"},
        {"zero, negative and NaN durations, no pitch, a frequency of 0",
         {{{"start", 1.0}, {"duration", 0.0}, {"pitchF", 60.0}},
          {{"start", 1.0}, {"duration", -1.0}, {"pitchF", 60.0}},
          {{"start", 1.0}, {"duration", std::nan("")}, {"pitchF", 60.0}},
          {{"start", 1.0}, {"duration", 1.0}},
          {{"start", 1.0}, {"duration", 1.0}, {"frequency", 0.0}},
          good},
         1, 5, "NoteRollView: 5 events of 6 left out: no duration above 0, or no pitch (\"pitchF\" or \"frequency\")"},
        {"a pitch that is text, then the frequency", {{{"start", 1.0}, {"duration", 1.0}, {"pitchF", "high"}, {"frequency", 440.0}}}, 1, 0,
         nullptr},
    };
    for (const auto& c : cases) {
        ns::LogCapture log;
        Roll roll(c.notes);
        EXPECT_EQ(roll.view->noteCount(), c.drawn) << c.what;
        EXPECT_EQ(roll.view->skippedCount(), c.skipped) << c.what;
        EXPECT_EQ(noteFills(roll.draw()).size(), c.drawn) << c.what;
        if (c.logged) {
            ASSERT_EQ(log.lines().size(), 1u) << c.what << ": one line for the whole bind";
            EXPECT_EQ(log.lines()[0], c.logged) << c.what;
        } else {
            EXPECT_TRUE(log.lines().empty()) << c.what;
        }
    }
}

TEST(NoteRollView, APressFindsTheNoteUnderItAtEveryZoom) {
    // 0: C4 from 0 to 1 s; 1: E4 from 0.5 to 1.5 s over it at 60 too (later start: on top);
    // 2: a glissando from 57 to 65 over 2 to 3 s; 3: left out (no duration).
    const std::vector<Params> notes{{{"start", 0.0}, {"duration", 1.0}, {"pitchF", 60.0}},
                                    {{"start", 0.5}, {"duration", 1.0}, {"pitchF", 60.2}},
                                    {{"start", 2.0}, {"duration", 1.0}, {"pitchF", 57.0}, {"frequencyB", frequencyOf(65)}},
                                    {{"start", 0.2}, {"pitchF", 60.0}}};
    struct Case {
        const char* what;
        float zoomX, zoomY;
        double time, pitch;  // the point, in seconds and semitones
        float dy;            // pixels off that pitch
        std::optional<std::size_t> hit;
    } cases[] = {
        {"the first note alone", 1, 1, 0.25, 60, 0, 0},
        {"where both are, the later start", 1, 1, 0.75, 60, 0, 1},
        {"past the first's end", 1, 1, 1.25, 60, 0, 1},
        {"within the grab margin above a bar", 1, 1, 0.25, 60, 3.5f + 1.9f, 0},
        {"beyond it", 1, 1, 0.25, 60, 3.5f + 2.1f, std::nullopt},
        {"zoomed 8 x 4: on the bar", 8, 4, 0.25, 60, 0, 0},
        {"zoomed 8 x 4: the margin stays 2 pixels", 8, 4, 0.25, 60, 14 + 2.1f, std::nullopt},
        {"zoomed 8 x 4: bar half height is 14 px now", 8, 4, 0.25, 60, 13.5f, 0},
        {"zoomed 64 x 1, between two notes' times", 64, 1, 1.6, 60.2, 0, std::nullopt},
        {"the glissando's middle, on its slant", 1, 1, 2.5, 61, 0, 2},
        {"the glissando's start pitch, halfway along", 1, 1, 2.5, 57, 0, std::nullopt},
        {"zoomed 16 x 2 on the slant near its end", 16, 2, 2.9, 57 + 8 * 0.9, 0, 2},
        {"a note left out takes no press", 1, 1, 0.21, 58, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        Roll roll(notes);
        roll.view->scaleByXAndY(c.zoomX, c.zoomY);
        const float x = static_cast<float>(c.time * 100 * c.zoomX);
        const float y = static_cast<float>((c.pitch - 56) * 10 * c.zoomY) + c.dy;
        EXPECT_EQ(roll.at(x, y), c.hit) << c.what;
    }
    // The right edge, for a stretch: where the note ends, at the zoom.
    Roll roll(notes);
    roll.view->scaleByXAndY(4, 1);
    EXPECT_FLOAT_EQ(ns::NSMaxX(roll.frameOf(1)), 1.5f * 100 * 4);
    EXPECT_EQ(roll.view->frameOfSubObjectAtIndex(3), std::nullopt) << "left out";
    EXPECT_EQ(roll.view->frameOfSubObjectAtIndex(9), std::nullopt) << "no such place";
}

TEST(NoteRollView, ADoubleClickOnNoNoteAddsOneThereAndAPressSelects) {
    const std::vector<Params> notes{{{"start", 0.0}, {"duration", 1.0}, {"pitchF", 60.0}}};
    struct Case {
        const char* what;
        float zoomX, zoomY;
        float x, y;
        int count;
        std::size_t events;
        std::vector<std::size_t> selected;
        double start, pitch;  // of the note added
    } cases[] = {
        {"a press on the note selects it", 1, 1, 50, 40, 1, 1, {0}, 0, 0},
        {"a double click on it selects it, adds nothing", 1, 1, 50, 40, 2, 1, {0}, 0, 0},
        {"a single press on no note adds nothing", 1, 1, 250, 40, 1, 1, {}, 0, 0},
        {"a double click on no note adds one at the nearest semitone", 1, 1, 250, 73, 2, 2, {1}, 2.5, 63},
        {"likewise zoomed 4 x 2", 4, 2, 1000, 146, 2, 2, {1}, 2.5, 63},
        {"rounded down below the half", 1, 1, 120, 84.9f, 2, 2, {1}, 1.2, 64},
    };
    for (const auto& c : cases) {
        Roll roll(notes);
        roll.view->scaleByXAndY(c.zoomX, c.zoomY);
        roll.press(c.x, c.y, c.count);
        const ObjectList& events = *roll.document->subObjects();
        ASSERT_EQ(events.size(), c.events) << c.what;
        EXPECT_EQ(roll.view->selectedSubObjectIndices(), c.selected) << c.what;
        if (c.events == 2) {
            const CorvenaObject& added = *events[1];
            EXPECT_NEAR(added.doubleForKey("start"), c.start, 1e-6) << c.what;
            EXPECT_EQ(added.doubleForKey("pitchF"), c.pitch) << c.what;
            EXPECT_EQ(added.doubleForKey("duration"), NoteRollView::kDefaultDuration) << c.what;
            EXPECT_EQ(roll.view->noteCount(), 2u) << c.what << ": drawn at once";
            EXPECT_EQ(roll.at(c.x + 10, c.y), std::optional<std::size_t>(1)) << c.what;
        }
    }
}

TEST(NoteRollView, TheSelectionIsDrawnOrangeWithAnOutlineAndSurvivesDeleteAndDuplicate) {
    Roll roll({{{"start", 0.0}, {"duration", 1.0}, {"pitchF", 60.0}, {"volume", -60.0}},
               {{"start", 1.0}, {"duration", 1.0}, {"pitchF", 62.0}, {"volume", -30.0}},
               {{"start", 2.0}, {"duration", 1.0}, {"pitchF", 64.0}}});
    auto fills = noteFills(roll.draw());
    ASSERT_EQ(fills.size(), 3u);
    EXPECT_EQ(fills[0].color, NoteRollView::quietNoteColor()) << "-60 dB: the palest";
    EXPECT_NE(fills[1].color, fills[0].color);
    EXPECT_NE(fills[1].color, fills[2].color);

    roll.view->setSelectedSubObjectIndices({1, 7});
    EXPECT_EQ(roll.view->selectedSubObjectIndices(), std::vector<std::size_t>{1}) << "a place that is no note is passed over";
    const auto records = roll.draw();
    fills = noteFills(records);
    EXPECT_EQ(fills[1].color, NoteRollView::selectedNoteColor());
    EXPECT_TRUE(std::any_of(records.begin(), records.end(),
                            [&](const ns::DrawRecord& r) { return r.isStroke() && r.bounds() == fills[1].bounds(); }))
        << "outlined";

    roll.view->duplicateSelection();
    ASSERT_EQ(roll.document->subObjects()->size(), 4u);
    EXPECT_TRUE((*roll.document->subObjects())[3]->isEqualTo((*roll.document->subObjects())[1]));
    EXPECT_EQ(roll.view->selectedSubObjectIndices(), std::vector<std::size_t>{3}) << "the copy, not the original";
    roll.view->setSelectedSubObjectIndices({0, 3});
    roll.view->deleteBackward(nullptr);
    ASSERT_EQ(roll.document->subObjects()->size(), 2u);
    EXPECT_EQ((*roll.document->subObjects())[0]->doubleForKey("pitchF"), 62.0);
    EXPECT_EQ((*roll.document->subObjects())[1]->doubleForKey("pitchF"), 64.0);
    EXPECT_TRUE(roll.view->selectedSubObjectIndices().empty());
    EXPECT_EQ(roll.view->noteCount(), 2u);
}

TEST(NoteRollView, ShadesTheSemitoneRowsLikeAKeyboardAndNamesTheCRows) {
    // Pitches 56 to 86 over 300 pixels: rows 56 to 86, C5 (72) and C6 (84) among them.
    Roll roll({});
    const auto records = roll.draw(NSMakeRect(0, 0, 100, 300));
    std::vector<float> blackRows;
    for (const auto& r : records)
        if (r.isFill() && r.color == NoteRollView::blackRowColor()) blackRows.push_back(r.bounds().origin.y / 10 + 56 + 0.5f);
    // The black keys: G#3 A#3, C#4 D#4, F#4 G#4 A#4, ...
    const std::vector<float> expected{56, 58, 61, 63, 66, 68, 70, 73, 75, 78, 80, 82, 85};
    EXPECT_EQ(blackRows, expected);
    const std::size_t strokes = std::count_if(records.begin(), records.end(), [](const ns::DrawRecord& r) { return r.isStroke(); });
    EXPECT_GT(strokes, 4u) << "the names of C4 (60), C5 (72) and C6 (84) in stroke text";
    // A tile right of the first label draws no label: tiles and the whole picture agree.
    const auto right = roll.draw(NSMakeRect(200, 0, 100, 300));
    EXPECT_EQ(std::count_if(right.begin(), right.end(), [](const ns::DrawRecord& r) { return r.isStroke(); }), 0);
}

TEST(NoteRollView, AnAreaFindsTheNotesItMeetsInDrawingOrder) {
    std::vector<Params> notes;
    for (int i = 0; i < 1000; ++i)  // out of order in the list; 0.01 s apart on twelve pitches
        notes.push_back({{"start", ((i * 379) % 1000) * 0.01}, {"duration", 0.05}, {"pitchF", 56.0 + (i % 12)}});
    Roll roll(notes, 1000, 300);
    // 3.005 to 3.405 s, pitches 58 to 61; a bar at least a pixel wide may reach it from a pixel before.
    const ns::NSRect area = NSMakeRect(300.5f, 20.5f, 40, 30);
    std::vector<std::size_t> expected;
    std::vector<std::pair<double, std::size_t>> byStart;
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const double start = notes[i][0].second.doubleValue(), pitch = notes[i][2].second.doubleValue();
        const double x0 = start * 100, x1 = (start + 0.05) * 100, y = (pitch - 56) * 10;
        if (x1 >= 299.5 && x0 <= 340.5 && y + 3.5 >= 20.5 && y - 3.5 <= 50.5) byStart.push_back({start, i});
    }
    std::sort(byStart.begin(), byStart.end());
    for (const auto& [s, i] : byStart) expected.push_back(i);
    EXPECT_EQ(roll.view->subObjectIndicesInRect(area), expected);
    EXPECT_FALSE(expected.empty());
}

TEST(NoteRollView, LoadsAsAContainerViewOfPitchOnY) {
    Error error;
    auto view = bundles().createAs<ContainerView>("NoteRollView", &error);
    ASSERT_TRUE(view) << error.message();
    EXPECT_EQ(view->parameterOnY(), "pitchF");
    EXPECT_EQ(view->defaultChildViewClassName(), std::nullopt);
    EXPECT_EQ(view->minimumYValue(), 0.0);
    EXPECT_EQ(view->maximumYValue(), 127.0);
    // Through the base's calls alone, as a host reaches it.
    ASSERT_TRUE(view->initWithFrame(NSMakeRect(0, 0, 400, 300)));
    view->setValueForKey(Value(100.0), "pixelsPerUnitX");
    view->setValueForKey(Value(10.0), "pixelsPerUnitY");
    view->setValueForKey(Value(56.0), "minYValue");
    const ObjectRef document = makeObject(std::vector<Params>{{{"start", 1.0}, {"duration", 1.0}, {"pitchF", 60.0}}});
    view->prepareToDisplayObjectWithController(document->controller());
    view->createViewsForCorvenaObjectController(document->controller());
    EXPECT_EQ(view->subObjectIndexAtPoint(NSMakePoint(150, 40)), std::optional<std::size_t>(0));
    view->setSelectedSubObjectIndices({0});
    EXPECT_EQ(view->selectedSubObjectIndices(), std::vector<std::size_t>{0});
}
