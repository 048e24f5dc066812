// A document's undo history as the editor keeps it, without a server: steps back and forward
// restoring the exact texts, a new edit clearing the steps forward, a text changed outside the
// history, the byte cap dropping the oldest steps (and saying so), and a step where there is
// none refused.

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/Error.h"
#include "serve/workspace/History.h"

namespace corvena::host::serve {
namespace {

constexpr std::size_t kMiB = 1u << 20;

TEST(History, StepsBackAndForwardThroughTheTextsBeforeEachEdit) {
    History history(kMiB, "one");
    // The document went "one" -> "two" -> "three".
    history.record("two");
    history.record("three");
    EXPECT_EQ(history.current(), "three");
    EXPECT_EQ(history.undoSteps(), 2u);
    EXPECT_EQ(history.redoSteps(), 0u);
    // Each step keeps the bytes that differ: "one"/"two" whole, "wo"/"hree" of "two"/"three".
    EXPECT_EQ(history.bytes(), 6u + 6u);

    EXPECT_EQ(history.undo("song"), "two");
    EXPECT_EQ(history.undo("song"), "one");
    EXPECT_EQ(history.current(), "one");
    EXPECT_EQ(history.undoSteps(), 0u);
    EXPECT_EQ(history.redoSteps(), 2u);
    EXPECT_EQ(history.bytes(), 12u);  // the same steps, on the redo side

    EXPECT_EQ(history.redo("song"), "two");
    EXPECT_EQ(history.redo("song"), "three");
    EXPECT_EQ(history.undoSteps(), 2u);
    EXPECT_EQ(history.redoSteps(), 0u);
    EXPECT_EQ(history.bytes(), 12u);
    EXPECT_EQ(history.note(), "");
}

// A step keeps the bytes of what the edit changed, not the text: a value changed in the middle
// of a long text costs the bytes of the value, and every text of a run of edits of all kinds
// (grown, shrunk, at either end, the whole replaced, none changed) comes back exactly.
TEST(History, AStepKeepsWhatChangedAndRestoresEveryTextExactly) {
    const std::string head(100000, 'h'), tail(100000, 't');
    History history(kMiB, head + "[1.5]" + tail);
    history.record(head + "[1.25]" + tail);
    EXPECT_LE(history.bytes(), 8u);

    std::mt19937 random(7);
    const std::string letters = "ab[],";
    std::vector<std::string> texts{history.current()};
    for (int i = 0; i < 200; ++i) {
        std::string text = texts.back();
        const auto pick = [&](std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
        switch (i % 6) {
        case 0: text.insert(pick(text.size() + 1), std::string(1 + pick(5), letters[pick(letters.size())])); break;
        case 1: if (!text.empty()) text.erase(pick(text.size()), 1 + pick(8)); break;
        case 2: text += letters[pick(letters.size())]; break;
        case 3: text = letters[pick(letters.size())] + text; break;
        case 4: text = i % 12 == 4 ? std::string() : std::string(3, letters[pick(letters.size())]); break;
        case 5: break;  // the same text: an empty step
        }
        history.record(text, "edit");
        texts.push_back(text);
    }
    for (std::size_t i = texts.size() - 1; i-- > 0;) ASSERT_EQ(history.undo("song"), texts[i]) << i;
    for (std::size_t i = 1; i < texts.size(); ++i) ASSERT_EQ(history.redo("song"), texts[i]) << i;
}

// Each step keeps the label of its edit across undo and redo: the label of the step the next
// undo (redo) takes, "" where there is none.
TEST(History, EachStepKeepsItsLabelBackAndForth) {
    History history(kMiB, "one");
    EXPECT_EQ(history.undoLabel(), "");
    EXPECT_EQ(history.redoLabel(), "");
    history.record("two", "move");
    history.record("three", "colour");
    EXPECT_EQ(history.undoLabel(), "colour");
    EXPECT_EQ(history.undo("song"), "two");
    EXPECT_EQ(history.undoLabel(), "move");
    EXPECT_EQ(history.redoLabel(), "colour");
    EXPECT_EQ(history.undo("song"), "one");
    EXPECT_EQ(history.undoLabel(), "");
    EXPECT_EQ(history.redoLabel(), "move");
    EXPECT_EQ(history.redo("song"), "two");
    EXPECT_EQ(history.undoLabel(), "move");
    EXPECT_EQ(history.redoLabel(), "colour");
    // A new edit clears the steps forward, and their labels with them.
    history.record("four", "delete");
    EXPECT_EQ(history.undoLabel(), "delete");
    EXPECT_EQ(history.redoLabel(), "");
}

TEST(History, ANewEditClearsTheStepsForward) {
    History history(kMiB, "one");
    history.record("two");
    history.record("three");
    EXPECT_EQ(history.undo("song"), "two");
    EXPECT_EQ(history.undo("song"), "one");
    ASSERT_EQ(history.redoSteps(), 2u);
    // From "one" the document is edited into "other": "two" and "three" are gone for good.
    history.record("other");
    EXPECT_EQ(history.redoSteps(), 0u);
    EXPECT_EQ(history.undoSteps(), 1u);
    EXPECT_EQ(history.bytes(), 2u + 4u);  // "ne" and "ther": the "o" they begin with kept once
    EXPECT_THROW(history.redo("song"), Failure);
    EXPECT_EQ(history.undo("song"), "one");
}

// A text changed outside the history (a layer reordered the document as it showed it): the
// next undo leads from it to the text before the last edit, the redo after that back to it,
// and the next redo (after an undo) from it to the text after its edit.
TEST(History, ATextChangedOutsideIsWhereTheNextStepsLeadFrom) {
    History history(kMiB, "a b c");
    history.record("a B c", "first");
    history.record("a B C", "second");
    history.restate("C B a");  // shown: reordered
    EXPECT_EQ(history.current(), "C B a");
    EXPECT_EQ(history.undoSteps(), 2u);
    EXPECT_EQ(history.undo("song"), "a B c");
    EXPECT_EQ(history.redo("song"), "C B a");
    EXPECT_EQ(history.undo("song"), "a B c");
    history.restate("c B a");  // shown again, after the undo
    EXPECT_EQ(history.undo("song"), "a b c");
    EXPECT_EQ(history.redo("song"), "c B a");
    EXPECT_EQ(history.redo("song"), "C B a");
    EXPECT_EQ(history.undoLabel(), "second");
    history.restate("C B a");  // the same text: nothing changes
    EXPECT_EQ(history.undoSteps(), 2u);
    EXPECT_EQ(history.undo("song"), "c B a");
}

TEST(History, TheCapDropsTheOldestStepsAndTheNoteSaysHowMany) {
    History history(kMiB);
    // Each edit appends 300 KiB: each step keeps those bytes.
    const std::string a(300 * 1024, 'a'), b(300 * 1024, 'b'), c(300 * 1024, 'c'), d(300 * 1024, 'd');
    history.record(a);
    history.record(a + b);
    history.record(a + b + c);
    EXPECT_EQ(history.note(), "");
    EXPECT_EQ(history.bytes(), 3 * a.size());
    history.record(a + b + c + d);  // 1.2 MiB: the oldest goes
    EXPECT_EQ(history.undoSteps(), 3u);
    EXPECT_EQ(history.bytes(), 3 * a.size());
    EXPECT_EQ(history.note(), "undo keeps at most 1 MiB of changes per document: the oldest step was dropped");

    const std::string whole(kMiB / 2, 'w');  // the whole text replaced: 1.2 MiB and 0.5 MiB, all others go
    history.record(whole);
    EXPECT_EQ(history.undoSteps(), 0u);
    EXPECT_EQ(history.bytes(), 0u);
    EXPECT_EQ(history.note(), "undo keeps at most 1 MiB of changes per document: the oldest 4 steps were dropped");
    EXPECT_THROW(history.undo("song"), Failure);  // what was dropped is not there to undo
    EXPECT_EQ(history.current(), whole);

    history.record(whole + "x");
    EXPECT_EQ(history.undoSteps(), 1u);
    EXPECT_EQ(history.undo("song"), whole);
}

TEST(History, AStepWhereThereIsNoneIsRefusedAndChangesNothing) {
    struct Case {
        const char* what;
        bool undo;
    };
    for (const Case& c : {Case{"undo", true}, Case{"redo", false}}) {
        SCOPED_TRACE(c.what);
        History history(kMiB, "one");
        if (!c.undo) history.record("two");  // a step back there is, none forward
        const std::size_t undoSteps = history.undoSteps(), bytes = history.bytes();
        const std::string before = history.current();
        try {
            c.undo ? history.undo("song.json") : history.redo("song.json");
            FAIL() << "a step was taken";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.error().kind, ErrorKind::Usage);
            EXPECT_EQ(failure.error().message(), std::string("song.json: nothing to ") + c.what);
        }
        EXPECT_EQ(history.undoSteps(), undoSteps);
        EXPECT_EQ(history.redoSteps(), 0u);
        EXPECT_EQ(history.bytes(), bytes);
        EXPECT_EQ(history.current(), before);
    }
}

}  // namespace
}  // namespace corvena::host::serve
