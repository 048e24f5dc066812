// The model's behaviours the plug-ins rely on: kinds kept, the live sub-object list, stable
// sorts, deep copies, content equality, key order.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "CorvenaApi/ContentSet.h"
#include "CorvenaApi/CorvenaObjectController.h"
#include "CorvenaApi/Function.h"
#include "CorvenaApi/MainController.h"
#include "CorvenaApi/ModelClasses.h"
#include "CorvenaTesting/Testing.h"

using namespace corvena;
using corvena::test::lookalikeEvents;
using corvena::test::makeEvent;
using corvena::test::makeObject;
using corvena::test::numbersOf;
using Params = corvena::test::Params;

// Exercises the keyed objects that plug-ins work on: values that remember their kind, ordered
// parameters, live sub-object lists, sorting, copying and equality by content. Tests build objects
// from lists of keys and values, change them directly or through a controller, and read them back
// by key. Sub-objects are shared by reference, so a change made through a fetched list shows in
// the parent, while a copy must cut that tie at every depth. The last tests come from outside,
// through the controller's selection path, the main controller's copies and a small plug-in taken
// from input to reset.
TEST(Value, KeepsItsKind) {
    const float f = 0.1f;
    // asDouble is what each kind must read as. A text gives the number it begins with, so "12.5
    // dB" reads 12.5; a text without one, a colour and the none value read 0.
    struct Case {
        Value value;
        Value::Kind kind;
        double asDouble;
    } cases[] = {
        {Value(), Value::Kind::None, 0.0},
        {Value(2.5), Value::Kind::Double, 2.5},
        {Value(f), Value::Kind::Float, static_cast<double>(f)},
        {Value(7), Value::Kind::Integer, 7.0},
        {Value(true), Value::Kind::Boolean, 1.0},
        {Value("12.5 dB"), Value::Kind::String, 12.5},
        {Value("no number"), Value::Kind::String, 0.0},
        {Value(Color{1, 0, 0, 1}), Value::Kind::Color, 0.0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.kind(), c.kind);
        EXPECT_EQ(c.value.doubleValue(), c.asDouble);
    }
    // A float reads back with a float's precision, not as the decimal 0.1.
    EXPECT_NE(Value(f).doubleValue(), 0.1);
    EXPECT_EQ(Value(f).floatValue(), f);
    // The fraction is cut off towards zero; rounding down would give -3.
    EXPECT_EQ(Value(-2.7).intValue(), -2);
    // Converting a double outside the range of int is undefined in C++, so the value has to be
    // limited before the cast. NaN has no nearest integer and reads 0.
    EXPECT_EQ(Value(1e300).intValue(), std::numeric_limits<int>::max());
    EXPECT_EQ(Value(std::nan("")).intValue(), 0);
}

TEST(CorvenaObject, AbsentValuesReadAsZeroAndKeysKeepTheirOrder) {
    auto e = makeEvent({{"start", 1.0}, {"volume", -6.0}, {"name", "a"}});
    EXPECT_TRUE(e->valueForKey("frequency").isNone());
    EXPECT_EQ(e->doubleForKey("frequency"), 0.0);
    e->setValueForKey(Value(2.0), "start");  // a known key keeps its place
    e->setValueForKey(Value(440.0), "frequency");
    std::vector<std::string> keys;
    for (const auto& p : e->parameters()) keys.push_back(p.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"start", "volume", "name", "frequency"}));
    e->setValueForKey(Value(), "volume");  // none removes
    EXPECT_FALSE(e->hasValueForKey("volume"));
    // The end is start plus duration, and the absent duration counts as 0: 2 + 0 here, 2 + 0.5
    // once it is set.
    EXPECT_EQ(e->end().doubleValue(), 2.0);
    e->setValueForKey(Value(0.5), "duration");
    EXPECT_EQ(e->end().doubleValue(), 2.5);
}

// Past the few parameters an object keeps inline, with keys longer than a short string and keys
// that share a prefix or a length: order, last-set values, removal and copies stay as for few.
TEST(CorvenaObject, ManyParametersKeepOrderValuesRemovalsAndCopies) {
    auto e = CorvenaObject::make();
    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i) {
        // The seven multiples of 3 from 0 to 18 get the long name, the other thirteen become k1,
        // k2, k4 and so on up to k19.
        std::string key = i % 3 == 0 ? "aRatherLongParameterName" : "k";
        key += std::to_string(i);
        e->setValueForKey(Value(static_cast<double>(i)), key);
        expected.push_back(key);
    }
    e->setValueForKey(Value(100.0), "k1");  // last set wins, the key keeps its place
    e->setValueForKey(Value(), "k2");       // removed from the inline part
    e->removeValueForKey("k17");            // and from the part beyond
    e->removeValueForKey("k");              // a prefix of every short key: nothing to remove
    std::erase(expected, "k2");
    std::erase(expected, "k17");
    std::vector<std::string> keys;
    for (const auto& [key, value] : e->parameters()) keys.push_back(key);
    EXPECT_EQ(keys, expected);
    // 20 keys were set and two removed; setting k1 again must not have added an entry, so 18
    // remain.
    EXPECT_EQ(e->parameters().size(), expected.size());
    EXPECT_EQ(e->doubleForKey("k1"), 100.0);
    EXPECT_EQ(e->doubleForKey("k19"), 19.0);
    EXPECT_EQ(e->doubleForKey("aRatherLongParameterName18"), 18.0);
    EXPECT_FALSE(e->hasValueForKey("k2"));
    EXPECT_FALSE(e->hasValueForKey("k17"));
    EXPECT_FALSE(e->hasValueForKey("k12")) << "same length as k11, never set (i = 12 has the long name)";

    const auto copy = e->copyWithZone(nullptr);
    EXPECT_TRUE(copy->isEqualTo(e));
    // Equal content must give equal fingerprints, or the two ways of comparing objects would
    // contradict each other.
    EXPECT_EQ(copy->contentFingerprint(), e->contentFingerprint());
    copy->setValueForKey(Value(-1.0), "k19");
    EXPECT_FALSE(copy->isEqualTo(e));
    EXPECT_EQ(e->doubleForKey("k19"), 19.0) << "the copy owns its values";

    // The same content set in the opposite order is equal.
    auto reversed = CorvenaObject::make();
    // Walks the expected keys backwards, so the parameters match but are stored in the opposite
    // order.
    for (auto it = expected.rbegin(); it != expected.rend(); ++it) reversed->setValueForKey(e->valueForKey(*it), *it);
    EXPECT_TRUE(reversed->isEqualTo(e));
}

// Shared values (texts, arrays, objects) kept as parameters hold their content exactly as long as
// a Value would, through everything the store does to them: inline, moved to the heap as the
// object grows, replaced, removed from either part, read, walked, copied and freed.
TEST(CorvenaObject, SharedValuesAreHeldAsLongAsTheirParameters) {
    const auto array = std::make_shared<const ValueArray>(ValueArray{Value(1.0), Value("two")});
    const ObjectRef inner = CorvenaObject::make();
    {
        auto e = CorvenaObject::make();
        for (int i = 0; i < 12; ++i) {
            const std::string key = "p" + std::to_string(i);
            if (i % 3 == 0) e->setValueForKey(Value(array), key);
            else if (i % 3 == 1) e->setValueForKey(Value("text " + std::to_string(i)), key);
            else e->setValueForKey(Value(inner), key);
        }
        EXPECT_EQ(array.use_count(), 5) << "held by each of its four parameters";
        EXPECT_EQ(inner.use_count(), 5);
        e->setValueForKey(Value(2.0), "p0");   // replaced inline
        e->setValueForKey(Value("new"), "p9"); // replaced beyond
        e->removeValueForKey("p2");            // removed inline
        e->removeValueForKey("p11");           // and beyond
        EXPECT_EQ(array.use_count(), 3);
        EXPECT_EQ(inner.use_count(), 3);
        EXPECT_EQ(e->valueForKey("p9").string(), "new");
        EXPECT_EQ(e->valueForKey("p4").string(), "text 4");
        EXPECT_EQ(e->valueForKey("p3").arrayValue(), array);
        EXPECT_EQ(e->valueForKey("p5").objectValue(), inner);
        EXPECT_EQ(e->doubleForKey("p0"), 2.0);
        EXPECT_EQ(e->doubleForKey("p1"), 0.0) << "a text that holds no number reads 0";
        std::size_t texts = 0;
        for (const auto& [key, value] : e->parameters()) texts += value.isString();
        EXPECT_EQ(texts, 5u);
        const auto copy = e->copyWithZone(nullptr);
        EXPECT_TRUE(copy->isEqualTo(e));
        EXPECT_EQ(inner.use_count(), 3) << "a copy copies objects deeply";
        EXPECT_EQ(array.use_count(), 3) << "and shares an array's value";
    }
    EXPECT_EQ(array.use_count(), 1);
    EXPECT_EQ(inner.use_count(), 1);
}

// Keys are found by their text whatever its length (the lookup compares a text's first and last
// words, then the middle of a long one) and wherever the text lives: one buffer holding one key
// after another finds each, never the one it held before.
TEST(CorvenaObject, KeysAreFoundByTheirWholeText) {
    // The lengths lie on both sides of 8 and 16 characters. Of the three keys with 17, one differs
    // from the first at index 8, which neither the first eight nor the last eight characters
    // cover, so only a look at the middle tells them apart. The other differs at index 15, within
    // the last eight.
    const std::vector<std::string> keys = {"a", "ab", "abc", "abcd", "abcdefg", "abcdefgh", "abcdefghi",
                                           "abcdefghijklmnop", "abcdefghijklmnopq", "abcdefghXjklmnopq",
                                           "abcdefghijklmnoXq", "abcdefghijklmnopqrstuvwxyz0123456789"};
    auto e = CorvenaObject::make();
    for (std::size_t i = 0; i < keys.size(); ++i) e->setValueForKey(Value(static_cast<double>(i)), keys[i]);
    std::string buffer;
    buffer.reserve(64);  // one address for every text below
    for (std::size_t i = 0; i < keys.size(); ++i) {
        buffer.assign(keys[i]);
        EXPECT_EQ(e->doubleForKey(buffer), static_cast<double>(i)) << keys[i];
        buffer.back() = '!';  // same length, same first word: another key
        EXPECT_FALSE(e->hasValueForKey(buffer)) << buffer;
    }
    // The empty text is a key like the others: absent until it is set, then found and counted as
    // one more parameter.
    EXPECT_FALSE(e->hasValueForKey(""));
    e->setValueForKey(Value(-1.0), "");
    EXPECT_EQ(e->doubleForKey(""), -1.0);
    EXPECT_EQ(e->parameters().size(), keys.size() + 1);
}

// One controller while someone holds it; once the last holder lets it go it is gone, and the
// object makes a new one when asked.
TEST(CorvenaObject, KeepsOneControllerWhileItIsHeld) {
    auto e = makeEvent({{"start", 1.0}});
    // The returned pointer is a temporary that dies at the end of this statement. The weak pointer
    // would stay valid only if the object itself held on to its controller.
    std::weak_ptr<CorvenaObjectController> first = e->controller();
    EXPECT_TRUE(first.expired()) << "nobody held it";
    auto held = e->controller();
    EXPECT_EQ(e->controller(), held);
    // The note is kept by the controller and not by the object, which is what makes a replaced
    // controller recognisable further down.
    held->setValueForKey(Value("kept"), "note");
    EXPECT_EQ(e->controller()->valueForKey("note").string(), "kept");
    held.reset();
    auto again = e->controller();
    // The new controller stands for the same object, but whatever the former one held for itself
    // is gone with it.
    EXPECT_EQ(again->content(), e);
    EXPECT_TRUE(again->valueForKey("note").isNone()) << "a new controller";
}

TEST(CorvenaObject, SubObjectListFetchedBeforeASortIsInOrderAfterIt) {
    auto line = makeObject(std::vector<Params>{{{"start", 3.0}}, {{"start", 1.0}}, {{"start", 2.0}}});
    // The value refers to the live list rather than to a snapshot, so the sort below must show
    // through it. A sort that built a new list would leave this one in the order 3, 1, 2.
    const Value list = line->valueForKey("subObjects");
    ASSERT_EQ(list.kind(), Value::Kind::List);
    line->sortChronologically();
    std::vector<double> starts;
    for (const auto& e : *list.listValue()) starts.push_back(e->doubleForKey("start"));
    EXPECT_EQ(starts, (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_EQ(line->subObjectsCount(), 3);
}

TEST(CorvenaObject, SettingTheSubObjectsKeepsTheLiveListAndSurvivesItsOwnList) {
    auto line = makeObject(std::vector<Params>{{{"start", 1.0}}, {{"start", 2.0}}});
    const auto live = line->subObjects();
    // Source and target are the same list here. Emptying the target before reading the source
    // would lose both events.
    line->setValueForKey(line->valueForKey("subObjects"), "subObjects");
    EXPECT_EQ(line->subObjectsCount(), 2) << "handing an object its own list keeps its events";
    // A plain array of object values is accepted too, and its contents replace what the list held.
    line->setValueForKey(Value(ValueArray{Value(makeEvent({{"start", 5.0}}))}), "subObjects");
    // Compares the pointers: whoever fetched the list earlier must see the new contents, so it is
    // refilled and not exchanged.
    EXPECT_EQ(line->subObjects(), live) << "the list stays the same object";
    EXPECT_EQ(numbersOf(line, "start"), (std::vector<double>{5.0}));
}

TEST(CorvenaObject, SortsAreStableNumbersBeforeTextsAbsentAsZero) {
    // Each id is the event's position in the input, so the id lists below can be read as the new
    // order.
    auto object = makeObject(std::vector<Params>{
        {{"k", 2.0}, {"id", 0}},
        {{"k", "b"}, {"id", 1}},
        {{"id", 2}},  // absent: 0
        {{"k", 1}, {"id", 3}},
        {{"k", "a"}, {"id", 4}},
        {{"k", 2.0f}, {"id", 5}},  // equal to the first: stays after it
        {{"k", -1.0}, {"id", 6}},
        {{"k", std::nan("")}, {"id", 7}},
    });
    object->sortByKeyAscending("k", true);
    // In order of k this is -1, absent as 0, 1, 2.0, 2.0f, NaN, "a", "b". NaN gets a fixed place
    // after the other numbers and before the texts, because a comparison that is false both ways
    // would give the sort no consistent order.
    EXPECT_EQ(numbersOf(object, "id"), (std::vector<double>{6, 2, 3, 0, 5, 7, 4, 1}));
    object->sortByKeyAscending("k", false);
    // Not the ascending list read backwards: events 0 and 5 are equal and keep their order in this
    // direction as well.
    EXPECT_EQ(numbersOf(object, "id"), (std::vector<double>{1, 4, 7, 0, 5, 3, 2, 6}));
}

TEST(CorvenaObject, EqualityIsEqualityOfContent) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        Params a, b;
        bool equal;
    } cases[] = {
        {"same values", {{"start", 1.0}, {"name", "x"}}, {{"start", 1.0}, {"name", "x"}}, true},
        {"key order does not matter", {{"start", 1.0}, {"name", "x"}}, {{"name", "x"}, {"start", 1.0}}, true},
        {"integer against double", {{"start", 1}}, {{"start", 1.0}}, true},
        {"float against its double", {{"v", 0.5f}}, {{"v", 0.5}}, true},
        {"float against the decimal", {{"v", 0.1f}}, {{"v", 0.1}}, false},
        {"boolean against 1", {{"v", true}}, {{"v", 1}}, true},
        {"NaN equals NaN", {{"v", nan}}, {{"v", nan}}, true},
        {"minus zero equals zero", {{"v", -0.0}}, {{"v", 0.0}}, true},
        {"different number", {{"start", 1.0}}, {{"start", 1.5}}, false},
        {"text against number", {{"v", "1"}}, {{"v", 1}}, false},
        {"texts exactly", {{"name", "a"}}, {{"name", "A"}}, false},
        {"a key more", {{"start", 1.0}}, {{"start", 1.0}, {"volume", 0.0}}, false},
        {"absent against zero", {{"start", 1.0}}, {{"start", 1.0}, {"volume", 0}}, false},
    };
    for (const auto& c : cases) {
        auto a = makeEvent(c.a), b = makeEvent(c.b);
        EXPECT_EQ(a->isEqualTo(b), c.equal) << c.what;
        // Asked from both sides, since a comparison that walks the keys of one object only would
        // miss a key that just the other has.
        EXPECT_EQ(b->isEqualTo(a), c.equal) << c.what;
        // Only equal pairs are checked, as different contents may share a fingerprint. The pairs
        // -0.0 and 0.0, or 1 and 1.0, have different bits, so the fingerprint cannot be taken from
        // the raw bytes.
        if (c.equal) {
            EXPECT_EQ(a->contentFingerprint(), b->contentFingerprint()) << c.what;
        }
    }
}

TEST(CorvenaObject, EqualityFollowsChangesAndSubObjects) {
    auto a = makeObject(std::vector<Params>{{{"start", 0.0}}, {{"start", 1.0}}});
    auto b = makeObject(std::vector<Params>{{{"start", 0.0}}, {{"start", 1.0}}});
    EXPECT_TRUE(a->isEqualTo(b));
    (*b->subObjects())[1]->setValueForKey(Value(2.0), "start");  // a change deep inside
    // The objects have already been compared once. Anything remembered from that comparison must
    // not hide a change made on a sub-object, of which the parent was not told.
    EXPECT_FALSE(a->isEqualTo(b));
    (*b->subObjects())[1]->setValueForKey(Value(1.0), "start");
    EXPECT_TRUE(a->isEqualTo(b));
    // The order of sub-objects is part of the content, unlike the order of keys.
    b->sortByKeyAscending("start", false);  // same events, other order
    EXPECT_FALSE(a->isEqualTo(b));
    EXPECT_FALSE(a->isEqualTo(Envelope::make()));
    EXPECT_FALSE(CorvenaObject::make()->isEqualTo(Envelope::make())) << "classes differ";
}

// A ContentSet answers what a scan asking each element isEqualTo answers: on lists of lookalike
// events (keys in any order, numbers of every kind, near misses, copies, sub-objects), small
// lists from a few contents and a large one of many.
TEST(ContentSet, AnswersAsTheScanDoes) {
    struct Case {
        const char* what;
        std::size_t elements, questions, pool;
    } cases[] = {
        {"one element", 1, 60, 4},
        {"few contents, many copies", 30, 300, 6},
        {"many contents", 3000, 3000, 2000},
    };
    std::mt19937 random(5);
    for (const auto& c : cases) {
        for (int round = 0; round < 3; ++round) {
            const auto list = std::make_shared<ObjectList>(lookalikeEvents(random, c.elements, c.pool));
            const ContentSet set(list);
            int held = 0;
            for (const auto& q : lookalikeEvents(random, c.questions, c.pool)) {
                bool scan = false;
                for (const auto& e : *list) scan = scan || e->isEqualTo(*q);
                held += scan;
                ASSERT_EQ(set.contains(q), scan) << c.what << ", round " << round;
                ASSERT_EQ(listHoldsEqualObject(list, q), scan) << c.what << ", round " << round;
            }
            EXPECT_GT(held, 0) << c.what << ": the questions should find some";
            EXPECT_LT(held, static_cast<int>(c.questions)) << c.what << ": and miss some";
            for (const auto& e : *list) ASSERT_TRUE(set.contains(e)) << c.what;
        }
    }
}

TEST(ContentSet, NullsClassesAndChildren) {
    const auto note = makeEvent({{"start", 1.0}});
    const auto list = std::make_shared<ObjectList>(ObjectList{nullptr, note, nullptr, note->copyWithZone(nullptr)});
    const ContentSet set(list);
    EXPECT_EQ(set.size(), 1u) << "nulls add nothing, equal contents count once";
    EXPECT_FALSE(set.contains(nullptr));
    EXPECT_TRUE(set.contains(makeEvent({{"start", 1}})));
    EXPECT_FALSE(ContentSet().contains(note));
    EXPECT_FALSE(ContentSet(ObjectListRef()).contains(note));
    EXPECT_TRUE(ContentSet(std::make_shared<ObjectList>()).empty());
    // Another class with the same parameters is another content.
    auto envelope = Envelope::make();
    envelope->setValueForKey(Value(1.0), "start");
    EXPECT_FALSE(set.contains(envelope));
    // Containers by their sub-objects, in order.
    const auto pair = makeObject(std::vector<Params>{{{"start", 0.0}}, {{"start", 1.0}}});
    const ContentSet pairs(std::make_shared<ObjectList>(ObjectList{pair}));
    EXPECT_TRUE(pairs.contains(makeObject(std::vector<Params>{{{"start", 0}}, {{"start", 1.0f}}})));
    EXPECT_FALSE(pairs.contains(makeObject(std::vector<Params>{{{"start", 1.0}}, {{"start", 0.0}}})));
    EXPECT_FALSE(pairs.contains(makeObject(std::vector<Params>{{{"start", 0.0}}})));
}

TEST(CorvenaObject, CopiesAreDeep) {
    auto inner = makeObject(std::vector<Params>{{{"start", 0.5}, {"name", "leaf"}}});
    auto original = makeObject(std::vector<ObjectRef>{inner}, "outer");
    // An object held as a parameter value, outside the sub-object list; it has to be copied as
    // well and not shared.
    original->setValueForKey(Value(makeEvent({{"filePath", "a.wav"}})), "mediaFile");
    auto copy = original->copyWithZone(nullptr);
    EXPECT_TRUE(copy->isEqualTo(original));
    ASSERT_EQ(copy->subObjectsCount(), 1);
    // Pointers are compared here and below: content is equal, but the objects must be different
    // ones at both levels.
    EXPECT_NE((*copy->subObjects())[0], inner);
    EXPECT_NE((*(*copy->subObjects())[0]->subObjects())[0], (*inner->subObjects())[0]);
    EXPECT_NE(copy->valueForKey("mediaFile").objectValue(), original->valueForKey("mediaFile").objectValue());
    EXPECT_NE(copy->controller(), original->controller());
    (*(*copy->subObjects())[0]->subObjects())[0]->setValueForKey(Value(9.0), "start");
    // The copy's leaf now starts at 9, and the original leaf must still read 0.5.
    EXPECT_EQ((*inner->subObjects())[0]->doubleForKey("start"), 0.5);

    auto envelope = Envelope::make();
    envelope->setValueForKey(Value(0.01), "windowDuration");
    auto envelopeCopy = envelope->copyWithZone(nullptr);
    // copyWithZone has to keep the class of the object it is called on, or the copy would turn
    // into a plain CorvenaObject.
    EXPECT_EQ(envelopeCopy->className(), "Envelope");
    EXPECT_TRUE(envelopeCopy->isEqualTo(envelope));
}

TEST(CorvenaObject, AllKeysRecursivelyInFirstSeenOrder) {
    auto deep = makeEvent({{"pitchF", 60.0}, {"start", 0.0}});
    auto child = makeObject(std::vector<ObjectRef>{deep});
    child->setValueForKey(Value(1.0), "date");
    auto object = makeObject(std::vector<ObjectRef>{makeEvent({{"start", 0.0}, {"duration", 1.0}}), child});
    object->setValueForKey(Value("x"), "name");
    // The object's own parameters come first, then subObjects, then the sub-objects in depth. The
    // first event adds start and duration, the child adds date, and the innermost event adds only
    // pitchF because its start is already listed.
    EXPECT_EQ(object->allKeysRecursively(),
              (std::vector<std::string>{"name", "subObjects", "start", "duration", "date", "pitchF"}));
}

TEST(CorvenaObjectController, AddsUpdatesAndNamesThroughTheSelection) {
    auto output = CorvenaObject::make();
    auto controller = output->controller();
    EXPECT_EQ(controller->content(), output);
    EXPECT_EQ(output->controller(), controller) << "one controller while it lives";
    auto event = makeEvent({{"start", 1.0}});
    controller->addSubObjectWithControllerWithUpdate(event->controller(), false);
    // A null controller is passed over, so the count below stays at 1.
    controller->addSubObjectWithControllerWithUpdate(nullptr, false);
    ASSERT_EQ(output->subObjectsCount(), 1);
    EXPECT_EQ((*output->subObjects())[0], event);
    // The selection part of the path leads to the controller's content, so the name lands on the
    // object itself.
    controller->setValueForKeyPath(Value("line_FVrtx"), "selection.name");
    EXPECT_EQ(output->valueForKey("name").string(), "line_FVrtx");
    EXPECT_EQ(controller->valueForKeyPath("selection.name").string(), "line_FVrtx");
    // Without a selection path the value stays with the controller, and the object must not gain a
    // color key.
    controller->setValueForKey(Value(Color{0.1f, 0.2f, 0.3f, 1}), "color");
    EXPECT_EQ(controller->valueForKey("color").colorValue(), (Color{0.1f, 0.2f, 0.3f, 1}));
    EXPECT_FALSE(output->hasValueForKey("color"));
}

TEST(MainController, MakesObjectsAndDeepCopies) {
    MainController& mc = silentMainController();
    EXPECT_EQ(mc.newObjectOfClassNamedInPool("CorvenaObject", nullptr)->className(), "CorvenaObject");
    EXPECT_EQ(mc.newObjectOfClassNamedInPool("Envelope", nullptr)->className(), "Envelope");
    auto event = makeEvent({{"start", 1.0}});
    auto copy = mc.controllerForCopyOfCorvenaObjectControllerInPool(event->controller(), nullptr);
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->content(), event);
    EXPECT_TRUE(copy->content()->isEqualTo(event));
    // Copying nothing answers null instead of a controller without content.
    EXPECT_FALSE(mc.controllerForCopyOfCorvenaObjectControllerInPool(nullptr, nullptr));
}

namespace {
// The smallest plug-in that still uses input and output: it notes in its output object whether a
// source was set, so the test can tell that the input reached perform. Apart from perform it
// overrides nothing, so the rest shows the defaults of Function.
class Probe final : public Function {
public:
    void perform() override {
        auto out = outputObjectOfType("CorvenaObject");
        out->setValueForKey(objectForPurpose("source") ? Value(1) : Value(0), "hadSource");
        done();
    }
};
}  // namespace

TEST(Function, DefaultsInputsOutputsAndReset) {
    auto f = corvena::test::makePlugin<Probe>("Probe");
    EXPECT_EQ(f->className(), "Probe");
    // One input called source is what a plug-in gets when it describes none itself.
    EXPECT_EQ(f->inputDescriptors(), (InputDescriptors{{"source", "CorvenaObject"}}));
    EXPECT_TRUE(f->needsInput());
    EXPECT_FALSE(f->hasInterface());
    auto source = CorvenaObject::make();
    f->setInputForPurpose(source, "source");
    EXPECT_EQ(f->objectForPurpose("source"), source);
    EXPECT_FALSE(f->objectForPurpose("target"));
    f->setValueForKey(Value(0.01), "windowDuration");
    f->perform();
    EXPECT_TRUE(f->isDone());
    EXPECT_EQ(f->outputObject()->doubleForKey("hadSource"), 1.0);
    // The output becomes the source object itself, not a copy, and takes the place of the one
    // perform made.
    f->setOutputObjectToObjectWithPurpose("source");
    EXPECT_EQ(f->outputObject(), source);
    // Reset has to clear the done state, the output, the inputs and the parameters, so that
    // nothing of one run reaches the next.
    f->reset();
    EXPECT_FALSE(f->isDone());
    EXPECT_FALSE(f->outputObject());
    EXPECT_FALSE(f->objectForPurpose("source"));
    EXPECT_TRUE(f->valueForKey("windowDuration").isNone());
}
