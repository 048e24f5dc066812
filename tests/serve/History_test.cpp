// A document's undo history as the editor keeps it, without a server: steps back and forward,
// a new edit clearing the steps forward, the byte cap dropping the oldest steps (and saying so),
// and a step where there is none refused.

#include <string>

#include <gtest/gtest.h>

#include "platform/core/Error.h"
#include "serve/workspace/History.h"

namespace corvena::host::serve {
namespace {

constexpr std::size_t kMiB = 1u << 20;

TEST(History, StepsBackAndForwardThroughTheTextsBeforeEachEdit) {
    History history(kMiB);
    // The document went "one" -> "two" -> "three".
    history.record("one");
    history.record("two");
    EXPECT_EQ(history.undoSteps(), 2u);
    EXPECT_EQ(history.redoSteps(), 0u);
    EXPECT_EQ(history.bytes(), 6u);

    EXPECT_EQ(history.undo("song", "three"), "two");
    EXPECT_EQ(history.undo("song", "two"), "one");
    EXPECT_EQ(history.undoSteps(), 0u);
    EXPECT_EQ(history.redoSteps(), 2u);
    EXPECT_EQ(history.bytes(), 8u);  // "two" and "three" on the redo side

    EXPECT_EQ(history.redo("song", "one"), "two");
    EXPECT_EQ(history.redo("song", "two"), "three");
    EXPECT_EQ(history.undoSteps(), 2u);
    EXPECT_EQ(history.redoSteps(), 0u);
    EXPECT_EQ(history.bytes(), 6u);
    EXPECT_EQ(history.note(), "");
}

// Each step keeps the label of its edit across undo and redo: the label of the step the next
// undo (redo) takes, "" where there is none.
TEST(History, EachStepKeepsItsLabelBackAndForth) {
    History history(kMiB);
    EXPECT_EQ(history.undoLabel(), "");
    EXPECT_EQ(history.redoLabel(), "");
    history.record("one", "move");
    history.record("two", "colour");
    EXPECT_EQ(history.undoLabel(), "colour");
    EXPECT_EQ(history.undo("song", "three"), "two");
    EXPECT_EQ(history.undoLabel(), "move");
    EXPECT_EQ(history.redoLabel(), "colour");
    EXPECT_EQ(history.undo("song", "two"), "one");
    EXPECT_EQ(history.undoLabel(), "");
    EXPECT_EQ(history.redoLabel(), "move");
    EXPECT_EQ(history.redo("song", "one"), "two");
    EXPECT_EQ(history.undoLabel(), "move");
    EXPECT_EQ(history.redoLabel(), "colour");
    // A new edit clears the steps forward, and their labels with them.
    history.record("two", "delete");
    EXPECT_EQ(history.undoLabel(), "delete");
    EXPECT_EQ(history.redoLabel(), "");
}

TEST(History, ANewEditClearsTheStepsForward) {
    History history(kMiB);
    history.record("one");
    history.record("two");
    EXPECT_EQ(history.undo("song", "three"), "two");
    EXPECT_EQ(history.undo("song", "two"), "one");
    ASSERT_EQ(history.redoSteps(), 2u);
    // From "one" the document is edited into "other": "two" and "three" are gone for good.
    history.record("one");
    EXPECT_EQ(history.redoSteps(), 0u);
    EXPECT_EQ(history.undoSteps(), 1u);
    EXPECT_EQ(history.bytes(), 3u);
    EXPECT_THROW(history.redo("song", "other"), Failure);
    EXPECT_EQ(history.undo("song", "other"), "one");
}

TEST(History, TheCapDropsTheOldestStepsAndTheNoteSaysHowMany) {
    History history(kMiB);
    const std::string a(400 * 1024, 'a'), b(400 * 1024, 'b'), c(400 * 1024, 'c');
    history.record(a);
    history.record(b);
    EXPECT_EQ(history.note(), "");
    history.record(c);  // 1.2 MiB: the oldest goes
    EXPECT_EQ(history.undoSteps(), 2u);
    EXPECT_EQ(history.bytes(), b.size() + c.size());
    EXPECT_EQ(history.note(), "undo keeps at most 1 MiB of snapshots per document: the oldest step was dropped");

    const std::string whole(kMiB, 'w');  // as much as the cap: both others go
    history.record(whole);
    EXPECT_EQ(history.undoSteps(), 1u);
    EXPECT_EQ(history.bytes(), kMiB);
    EXPECT_EQ(history.note(), "undo keeps at most 1 MiB of snapshots per document: the oldest 2 steps were dropped");
    EXPECT_EQ(history.undo("song", "now"), whole);
    EXPECT_THROW(history.undo("song", whole), Failure);  // what was dropped is not there to undo

    // A step larger than the cap is not kept at all.
    History small(kMiB);
    small.record(std::string(kMiB + 1, 'x'));
    EXPECT_EQ(small.undoSteps(), 0u);
    EXPECT_EQ(small.bytes(), 0u);
    EXPECT_EQ(small.note(), "undo keeps at most 1 MiB of snapshots per document: the oldest step was dropped");
}

TEST(History, AStepWhereThereIsNoneIsRefusedAndChangesNothing) {
    struct Case {
        const char* what;
        bool undo;
    };
    for (const Case& c : {Case{"undo", true}, Case{"redo", false}}) {
        SCOPED_TRACE(c.what);
        History history(kMiB);
        if (!c.undo) history.record("one");  // a step back there is, none forward
        const std::size_t undoSteps = history.undoSteps(), bytes = history.bytes();
        try {
            c.undo ? history.undo("song.json", "now") : history.redo("song.json", "now");
            FAIL() << "a step was taken";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.error().kind, ErrorKind::Usage);
            EXPECT_EQ(failure.error().message(), std::string("song.json: nothing to ") + c.what);
        }
        EXPECT_EQ(history.undoSteps(), undoSteps);
        EXPECT_EQ(history.redoSteps(), 0u);
        EXPECT_EQ(history.bytes(), bytes);
    }
}

}  // namespace
}  // namespace corvena::host::serve
