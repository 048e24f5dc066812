#include "Group_Xor.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>

#include "CorvenaTesting/Testing.h"

using namespace corvena;
using namespace corvena::test;

namespace {

ObjectRef note(double start, double frequency) { return makeEvent({{"start", start}, {"frequency", frequency}}); }

ObjectRef xorOf(const ObjectRef& a, const ObjectRef& b) {
    const FunctionRun<Group_Xor> run({{"a", a}, {"b", b}});
    EXPECT_TRUE(run.done());
    return run.output();
}

}  // namespace

TEST(Group_Xor, DeclaresAThenB) {
    EXPECT_EQ(makePlugin<Group_Xor>("Group_Xor")->inputDescriptors(),
              (InputDescriptors{{"a", "CorvenaObject"}, {"b", "CorvenaObject"}}));
}

TEST(Group_Xor, SurvivorsOfAThenSurvivorsOfB) {
    // The starts 0 to 3 number the notes, so the expected list {2, 0, 3, 1} spells r, p, s, q.
    const auto p = note(0, 100), q = note(1, 200), r = note(2, 300), s = note(3, 400);
    struct Case {
        const char* what;
        std::vector<ObjectRef> a, b;
        std::vector<double> starts;
    } cases[] = {
        {"with itself", {p, q, r}, {p, q, r}, {}},
        {"with an empty b", {r, p, q}, {}, {2, 0, 1}},
        {"with an empty a", {}, {q, p}, {1, 0}},
        {"shared events go, the others stay once", {s, p, q}, {q, r, p}, {3, 2}},
        {"order: a's survivors, then b's", {r, p}, {s, q}, {2, 0, 3, 1}},
    };
    for (const auto& c : cases) {
        const auto a = makeObject(c.a), b = makeObject(c.b);
        const auto output = xorOf(a, b);
        EXPECT_EQ(numbersOf(output, "start"), c.starts) << c.what;
        // The references are compared here, not the contents: a copy equals its source in content
        // but must be another object.
        for (const auto& out : *output->subObjects())
            for (const auto& in : {p, q, r, s}) EXPECT_NE(out, in) << c.what << ": an input event in the output";
    }
}

// Against the definition, pair by pair: random lists of lookalike events (keys in any order,
// numbers of every kind, near misses, copies, sub-objects), small and large.
TEST(Group_Xor, KeepsWhatAPairwiseScanKeeps) {
    std::mt19937 random(12);
    for (const auto& [n, pool] : {std::pair<std::size_t, std::size_t>{40, 8}, {400, 30}, {4000, 3000}}) {
        const auto a = makeObject(lookalikeEvents(random, n, pool));
        const auto b = makeObject(lookalikeEvents(random, n, pool));
        std::vector<ObjectRef> expected;
        for (const auto& [from, other] : {std::pair{a, b}, std::pair{b, a}}) {
            for (const auto& e : *from->subObjects()) {
                bool held = false;
                for (const auto& o : *other->subObjects()) held = held || o->isEqualTo(*e);
                if (!held) expected.push_back(e);
            }
        }
        const auto output = xorOf(a, b);
        const auto& out = *output->subObjects();
        ASSERT_EQ(out.size(), expected.size()) << n;
        EXPECT_GT(out.size(), 0u) << n;
        EXPECT_LT(out.size(), 2 * n) << n;
        for (std::size_t i = 0; i < out.size(); ++i) {
            ASSERT_TRUE(out[i]->isEqualTo(*expected[i])) << n << ": event " << i;
            ASSERT_NE(out[i], expected[i]) << n << ": a copy, not the input's event";
        }
    }
}

TEST(Group_Xor, MissingInputsCountAsEmptySets) {
    const auto line = makeObject(std::vector<ObjectRef>{note(0, 100), note(1, 200)});
    // A null b filters nothing out, so both notes of a survive; a null a is skipped before its
    // events are read.
    EXPECT_EQ(xorOf(line, nullptr)->subObjectsCount(), 2);
    EXPECT_EQ(xorOf(nullptr, line)->subObjectsCount(), 2);
    EXPECT_EQ(xorOf(nullptr, nullptr)->subObjectsCount(), 0);
}

TEST(Group_Xor, RunsThroughTheLoadedModule) {
    auto f = bundles().createAs<Function>("Group_Xor");
    ASSERT_TRUE(f);
    // Each input gets its own note(1, 200), so the pair cancels by content and not by identity,
    // leaving 100 from a and 500 from b.
    f->setInputForPurpose(makeObject(std::vector<ObjectRef>{note(0, 100), note(1, 200)}), "a");
    f->setInputForPurpose(makeObject(std::vector<ObjectRef>{note(1, 200), note(5, 500)}), "b");
    f->perform();
    ASSERT_TRUE(f->isDone());
    EXPECT_EQ(numbersOf(f->outputObject(), "frequency"), (std::vector<double>{100, 500}));
}
