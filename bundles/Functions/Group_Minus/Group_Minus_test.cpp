#include "Group_Minus.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>

#include "CorvenaTesting/Testing.h"

using namespace corvena;
using namespace corvena::test;

namespace {

ObjectRef note(double start, double frequency) { return makeEvent({{"start", start}, {"frequency", frequency}}); }

using Minus = FunctionRun<Group_Minus>;

}  // namespace

TEST(Group_Minus, DeclaresMinuendThenSubstrahend) {
    EXPECT_EQ(makePlugin<Group_Minus>("Group_Minus")->inputDescriptors(),
              (InputDescriptors{{"minuend", "CorvenaObject"}, {"substrahend", "CorvenaObject"}}));
}

TEST(Group_Minus, KeepsTheMinuendsOrderAndCopiesEveryLeftover) {
    // The starts 0, 1 and 2 identify the notes, so a list of starts is enough to describe an
    // expected output. For the minuend a, b, a less b, both copies of a remain and give 0, 0.
    const auto a = note(0, 100), b = note(1, 200), c = note(2, 300);
    struct Case {
        const char* what;
        std::vector<ObjectRef> minuend, substrahend;
        std::vector<double> starts;  // of the output
    } cases[] = {
        {"empty minuend", {}, {a, b}, {}},
        {"empty subtrahend", {c, a, b}, {}, {2, 0, 1}},
        {"subtrahend holds all", {a, b}, {b, a, c}, {}},
        {"a twin stands twice and is copied twice", {a, b, a}, {b}, {0, 0}},
        {"equal content counts, not identity", {a, b, c}, {note(1, 200)}, {0, 2}},
        {"near miss is no match", {a}, {note(0, 100.0001)}, {0}},
    };
    // Inside this loop c is the case and hides the note c declared above.
    for (const auto& c : cases) {
        const auto minuend = makeObject(c.minuend), substrahend = makeObject(c.substrahend);
        // Copies taken before the run serve as the reference for the checks that neither input
        // changed.
        const auto before = minuend->copyWithZone(nullptr), beforeSub = substrahend->copyWithZone(nullptr);
        const Minus run({{"minuend", minuend}, {"substrahend", substrahend}});
        ASSERT_TRUE(run.done()) << c.what;
        EXPECT_EQ(numbersOf(run.output(), "start"), c.starts) << c.what;
        EXPECT_FALSE(run.output()->hasValueForKey("name")) << c.what;
        for (const auto& out : *run.output()->subObjects()) {
            // References are compared here, not contents: an equal copy passes, the input event
            // itself would fail.
            for (const auto& in : *minuend->subObjects()) EXPECT_NE(out, in) << c.what << ": an input event in the output";
        }
        EXPECT_TRUE(minuend->isEqualTo(before)) << c.what;
        EXPECT_TRUE(substrahend->isEqualTo(beforeSub)) << c.what;
    }
}

// Against the definition, pair by pair: random lists of lookalike events (keys in any order,
// numbers of every kind, near misses, copies, sub-objects), small and large.
TEST(Group_Minus, KeepsWhatAPairwiseScanKeeps) {
    std::mt19937 random(11);
    for (const auto& [n, pool] : {std::pair<std::size_t, std::size_t>{40, 8}, {400, 30}, {4000, 3000}}) {
        const auto minuend = makeObject(lookalikeEvents(random, n, pool));
        const auto substrahend = makeObject(lookalikeEvents(random, n, pool));
        std::vector<ObjectRef> expected;
        for (const auto& e : *minuend->subObjects()) {
            bool held = false;
            for (const auto& s : *substrahend->subObjects()) held = held || s->isEqualTo(*e);
            if (!held) expected.push_back(e);
        }
        const Minus run({{"minuend", minuend}, {"substrahend", substrahend}});
        ASSERT_TRUE(run.done());
        const auto& out = *run.output()->subObjects();
        ASSERT_EQ(out.size(), expected.size()) << n;
        EXPECT_GT(out.size(), 0u) << n;
        EXPECT_LT(out.size(), n) << n;
        for (std::size_t i = 0; i < out.size(); ++i) {
            ASSERT_TRUE(out[i]->isEqualTo(*expected[i])) << n << ": event " << i;
            ASSERT_NE(out[i], expected[i]) << n << ": a copy, not the input's event";
        }
    }
}

// Without a second input both events are kept; without a first one there is nothing to walk, and
// the output is still made and done() still reached.
TEST(Group_Minus, MissingInputsCountAsEmptySets) {
    const auto line = makeObject(std::vector<ObjectRef>{note(0, 100), note(1, 200)});
    const Minus noSubtrahend({{"minuend", line}, {"substrahend", nullptr}});
    EXPECT_TRUE(noSubtrahend.done());
    EXPECT_EQ(noSubtrahend.output()->subObjectsCount(), 2);
    const Minus noMinuend({{"minuend", nullptr}, {"substrahend", line}});
    EXPECT_TRUE(noMinuend.done());
    EXPECT_EQ(noMinuend.output()->subObjectsCount(), 0);
}

TEST(Group_Minus, RunsThroughTheLoadedModule) {
    auto f = bundles().createAs<Function>("Group_Minus");
    ASSERT_TRUE(f);
    RecordingMainController mc;
    // The controller must be set before perform(), because the copies are made through
    // mainController().
    f->setMainController(mc);
    f->setInputForPurpose(makeObject(std::vector<ObjectRef>{note(0, 100), note(1, 200)}), "minuend");
    f->setInputForPurpose(makeObject(std::vector<ObjectRef>{note(1, 200)}), "substrahend");
    f->perform();
    ASSERT_TRUE(f->isDone());
    EXPECT_EQ(numbersOf(f->outputObject(), "frequency"), (std::vector<double>{100}));
    EXPECT_TRUE(mc.calls.empty()) << "no progress and no alert";
}
