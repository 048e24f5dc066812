#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "CorvenaApi/Document.h"
#include "CorvenaApi/ModelClasses.h"
#include "CorvenaTesting/Testing.h"

namespace corvena {
namespace {

using test::makeEvent;
using test::Params;
using test::TemporaryFolder;

// The keys of the object and its sub-objects (and of object values), depth first, with the
// class, so that two trees with the same keys in another order differ.
void keyOrder(const CorvenaObject& o, std::string& out) {
    // The braces mark where an object begins and ends, so nesting shows as well as order: an
    // object of class X with key a and an object value o of the same class holding b gives
    // "X{a,o,X{b,}}". Values are left out, since isEqualTo compares those.
    out += o.className() + "{";
    for (const auto& p : o.parameters()) {
        out += p.first + ",";
        if (auto child = p.second.objectValue()) keyOrder(*child, out);
        if (auto list = p.second.listValue())
            for (const auto& c : *list) keyOrder(*c, out);
    }
    // Sub-objects come after the parameters and have no key of their own, only their class and
    // braces. Each reference is followed without a check, so a tree with a null sub-object, such
    // as NullReferencesAreLeftOut builds, must not be passed here.
    for (const auto& c : *o.subObjects()) keyOrder(*c, out);
    out += "}";
}
std::string keyOrder(const CorvenaObject& o) {
    std::string out;
    keyOrder(o, out);
    return out;
}

// Uses EXPECT because an ASSERT needs a function that returns void. After a failed read the test
// goes on and gets a null reference, so callers put their own ASSERT_TRUE before they follow it.
ObjectRef read(std::string_view text) {
    Error error;
    auto o = readDocument(text, "t.json", &error);
    EXPECT_TRUE(o) << error.message() << "\n" << text;
    return o;
}

// Returns the whole message, so a test compares name, line, column and reason in one string. If
// the text reads after all, the EXPECT records that and the message comes from an Error that
// reported no refusal.
std::string readError(std::string_view text) {
    Error error;
    auto o = readDocument(text, "t.json", &error);
    EXPECT_FALSE(o) << text;
    return error.message();
}

// -- Round trips -----------------------------------------------------------------------------

struct RoundTrip {
    // Becomes part of the test's name once each character that is not a letter or digit is turned
    // into an underscore, so two names must not differ in such characters alone.
    const char* name;
    // A function rather than a finished object, so the model is built when its test runs and no
    // two tests share one.
    std::function<ObjectRef()> make;
};

// Lets a tree be written as one nested expression, since addSubObject has to be called on an
// object that already exists. The children are added in the order given, which the round trip then
// checks.
ObjectRef withSubObjects(Params params, std::vector<ObjectRef> children) {
    auto o = makeEvent(params);
    for (auto& c : children) o->addSubObject(c);
    return o;
}

// The table is built on the first call and kept, so an index means the same case in the
// instantiation, in the name generator and in the test body.
const std::vector<RoundTrip>& roundTrips() {
    // The numbers sit at the edges of their types: both ends of 64-bit integers, negative zero,
    // the smallest denormals, and 16777217.0f, which no float can hold and which becomes 16777216.
    // Strings with a NUL or with control characters are given a length, because a plain literal
    // would end at the NUL. The last character of the unicode case is U+2028, a line separator
    // that JSON lets stand unescaped.
    static const std::vector<RoundTrip> cases = {
        {"empty", [] { return CorvenaObject::make(); }},
        {"integers", [] { return makeEvent({{"a", 0}, {"b", -7}, {"c", std::numeric_limits<long long>::max()},
                                            {"d", std::numeric_limits<long long>::min()}}); }},
        {"doubles", [] { return makeEvent({{"a", 0.1}, {"b", 1.0}, {"c", -0.0}, {"d", 1e300}, {"e", 5e-324},
                                           {"f", 123456789.123456789}, {"g", 1e16}, {"h", -2.5e-7}}); }},
        {"floats", [] { return makeEvent({{"a", 0.1f}, {"b", 1.0f / 3.0f}, {"c", std::numeric_limits<float>::max()},
                                          {"d", std::numeric_limits<float>::denorm_min()}, {"e", 16777217.0f}}); }},
        {"booleans", [] { return makeEvent({{"yes", true}, {"no", false}}); }},
        {"strings", [] { return makeEvent({{"empty", ""}, {"quote", "say \"hi\""}, {"backslash", "a\\b\\"},
                                           {"controls", std::string("\b\f\n\r\t\x01\x1f\x7f", 8)},
                                           {"nul", std::string("a\0b", 3)}, {"slash", "</script>"},
                                           {"unicode", "caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb5 \xe2\x80\xa8"}}); }},
        {"non-finite", [] { return makeEvent({{"nan", std::nan("")}, {"inf", std::numeric_limits<double>::infinity()},
                                              {"-inf", -std::numeric_limits<double>::infinity()},
                                              {"fnan", std::numeric_limits<float>::quiet_NaN()},
                                              {"finf", -std::numeric_limits<float>::infinity()}}); }},
        {"arrays", [] { return makeEvent({{"numbers", ValueArray{Value(1), Value(2.5), Value(0.25f)}},
                                          {"strings", ValueArray{Value("a"), Value("b\n")}},
                                          {"mixed", ValueArray{Value(1), Value("x"), Value(true), Value(),
                                                               Value(ValueArray{Value(1), Value(2)}),
                                                               Value(std::nan(""))}},
                                          {"empty", ValueArray{}}}); }},
        {"colour", [] { return makeEvent({{"color", Color{0.1f, 0.5f, 1.0f, 0.25f}}}); }},
        {"object value", [] {
             // The inner object has a sub-object of its own, so an object held as a value must
             // carry its whole tree. The key "after" shows that reading goes on in the outer
             // object once the inner one ends.
             auto inner = makeEvent({{"x", 1}, {"y", "two"}});
             inner->addSubObject(makeEvent({{"z", 3.5}}));
             return makeEvent({{"inner", inner}, {"after", 1}});
         }},
        {"list value", [] {
             // The empty list is the hard half: a JSON array without elements shows no object from
             // which a reader could tell a list from a plain array.
             auto list = std::make_shared<ObjectList>(ObjectList{makeEvent({{"a", 1}}), makeEvent({{"b", 2}})});
             auto empty = std::make_shared<ObjectList>();
             return makeEvent({{"list", list}, {"emptyList", empty}});
         }},
        {"array of objects", [] {
             // The same objects as in the list case, but held as elements of a ValueArray instead
             // of an ObjectList.
             return makeEvent({{"objects", ValueArray{Value(makeEvent({{"a", 1}})), Value(makeEvent({{"b", 2}}))}}});
         }},
        {"nested sub-objects", [] {
             // Mixes leaves with branches at several depths, and has objects with no parameters at
             // all whose one content is a sub-object.
             return withSubObjects({{"name", "piece"}},
                                   {withSubObjects({{"start", 0.0}, {"duration", 1.5}},
                                                   {makeEvent({{"start", 0.0}}), makeEvent({{"start", 0.5}})}),
                                    makeEvent({{"start", 2}, {"volume", -6.0}}),
                                    withSubObjects({}, {withSubObjects({{"deep", true}}, {makeEvent({{"leaf", 1}})})})});
         }},
        {"key order", [] { return makeEvent({{"zeta", 1}, {"alpha", 2}, {"mid", 3}, {"subObjectsX", 4}, {"$x", 5}}); }},
        // An object whose one parameter is named like an extended-JSON form is no such form.
        {"parameters named like forms", [] {
             // The contents would also suit the real forms: three numbers make a valid color and
             // "NaN" a valid number. A mix-up would therefore read without an error and show only
             // when the models are compared.
             auto colorLike = makeEvent({{"$color", ValueArray{Value(1), Value(2), Value(3)}}});
             auto listLike = makeEvent({{"$list", ValueArray{}}});
             auto list = std::make_shared<ObjectList>(ObjectList{makeEvent({{"$numberDouble", "NaN"}})});
             return makeEvent({{"c", colorLike}, {"l", listLike}, {"objects", list},
                               {"array", ValueArray{Value(makeEvent({{"$array", ValueArray{Value(1)}}}))}}});
         }},
        {"envelope class", [] {
             // Two subclasses stand below a plain root, so their class names have to be written
             // and the right types made again on reading. The quotation marks in the file path
             // must be escaped on the way.
             auto e = Envelope::make();
             e->setValueForKey(Value(ValueArray{Value(0.0), Value(0.5), Value(1.0), Value(0.25)}), "envelope");
             e->setValueForKey(Value(0.01), "windowDuration");
             e->setValueForKey(Value(0.04), "duration");
             auto root = makeEvent({{"name", "with envelope"}});
             root->addSubObject(e);
             root->addSubObject(DataFile::make("/tmp/a \"b\".wav"));
             return root;
         }},
        {"envelope root", [] {
             // Here the root itself has a class other than the plain one, and the array mixes an
             // integer with a float.
             auto e = Envelope::make();
             e->setValueForKey(Value(ValueArray{Value(1), Value(0.5f)}), "envelope");
             return ObjectRef(e);
         }},
    };
    return cases;
}

// The model written, pretty and compact, reads back as an equal model with its keys in the same
// order, and that written again is the same text.
void expectReadsBackTheSame(const CorvenaObject& original) {
    for (bool pretty : {true, false}) {
        SCOPED_TRACE(pretty ? "pretty" : "compact");
        const std::string text = writeDocument(original, pretty);
        // Must stop here on an empty text, because back() on an empty string is undefined.
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        if (!pretty) {
            // The first newline being the last character proves that the compact form is a single
            // line. Newlines inside strings don't disturb this, as they are written as a backslash
            // and an n.
            EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
        }
        // The name t.json plays no part here unless the read fails, when read() prints the message
        // along with the text.
        const auto back = read(text);
        ASSERT_TRUE(back);
        EXPECT_TRUE(original.isEqualTo(*back)) << text;
        // Asked apart from equality, since keyOrder sees the order and the classes but no values.
        EXPECT_EQ(keyOrder(original), keyOrder(*back)) << text;
        // Writing what was read gives the same text again.
        EXPECT_EQ(writeDocument(*back, pretty), text);
    }
}

// The parameter is an index into roundTrips(), not the case itself, so a failure prints a plain
// number instead of the bytes of a struct holding a std::function.
class DocumentRoundTrip : public ::testing::TestWithParam<std::size_t> {};

TEST_P(DocumentRoundTrip, WritesThenReadsAnEqualDocumentInTheSameOrder) {
    // The reference that make() returns is a temporary that lives until the whole statement ends,
    // so the object outlasts the call that uses it.
    expectReadsBackTheSame(*roundTrips()[GetParam()].make());
}

// Range leaves out its end, so the indexes run from 0 to size() - 1 and a case added to the table
// is picked up without a change here.
INSTANTIATE_TEST_SUITE_P(Document, DocumentRoundTrip, ::testing::Range<std::size_t>(0, roundTrips().size()),
                         [](const auto& info) {
                             std::string n = roundTrips()[info.param].name;
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter's name: "nested sub-objects" becomes
                             // "nested_sub_objects".
                             for (auto& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// The fuzz target's seeds, hand-made texts at the edges of the grammar: each reads as what the
// written document reads back as (the reader and its round trip agree), or is refused as it
// always was. What a seed answers is held here, so that no change of the reader goes unseen.
struct Seed {
    // The file's name within seedFolder(), with its extension. TheTableHoldsEverySeed compares it
    // with the folder's entries as it stands.
    const char* file;
    const char* refusal;  // "" when the seed reads
};

const std::vector<Seed>& seeds() {
    static const std::vector<Seed> table = {
        {"arrays.json", "t.json:1:113: duplicate key \"class\""},
        {"bom.json", ""},
        {"class-late.json", ""},
        {"comment.json", "t.json:1:18: missing a comma or '}' after an object member"},
        {"deep.json", ""},
        {"duplicate.json", "t.json:1:10: duplicate key \"a\""},
        {"envelope.json", ""},
        {"escapes.json", "t.json:1:55: duplicate key \"n\""},
        {"events.json", ""},
        {"forms-edge.json", ""},
        {"forms.json", ""},
        {"not-an-object.json", "t.json:1:47: a sub-object must be an object, not a number"},
        {"nul.json", "t.json:2:1: a NUL byte after the document"},
        {"numbers-edge.json", ""},
        {"text-and-numbers.json", ""},
    };
    return table;
}

std::string seedFolder() { return test::sourceDirectory() + "/fuzz/corpus/Document_fuzz"; }

class DocumentSeed : public ::testing::TestWithParam<Seed> {};

TEST_P(DocumentSeed, ReadsAsItsRoundTripOrIsRefusedAsBefore) {
    const std::string path = seedFolder() + "/" + GetParam().file;
    const std::string text = test::readFile(path);
    // Stops on an empty text and prints the path, where the reader would merely say that the
    // document is empty.
    ASSERT_FALSE(text.empty()) << path;
    Error error;
    const auto o = readDocument(text, "t.json", &error);
    // A refused seed gives no model, so the test ends after comparing the complete message. A
    // change of wording or of place by one column fails it.
    if (*GetParam().refusal != '\0') {
        EXPECT_FALSE(o);
        EXPECT_EQ(error.message(), GetParam().refusal);
        return;
    }
    ASSERT_TRUE(o) << error.message();
    // The round trip starts from the model and not from the seed's text, because a hand-made text
    // need not have the writer's spacing, escapes or number forms.
    expectReadsBackTheSame(*o);
}

INSTANTIATE_TEST_SUITE_P(Document, DocumentSeed, ::testing::ValuesIn(seeds()), [](const auto& info) {
    std::string n = info.param.file;
    // Cuts the name at its first dot, so "class-late.json" becomes "class-late" and then
    // "class_late". Two seeds that differ only after the dot would clash.
    n = n.substr(0, n.find('.'));
    for (auto& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

// A seed added to the folder is added to the table too.
TEST(DocumentSeed, TheTableHoldsEverySeed) {
    // Goes from the folder to the table and not the other way. A folder that can't be opened makes
    // the iterator throw, which GoogleTest reports as a failure, so the test can't pass by finding
    // nothing.
    for (const auto& entry : std::filesystem::directory_iterator(seedFolder())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(std::any_of(seeds().begin(), seeds().end(), [&](const Seed& s) { return name == s.file; })) << name;
    }
}

TEST(DocumentRead, NumbersKeepTheirKind) {
    const auto o = read(R"({"i": 3, "neg": -4, "d": 3.0, "e": 1e2, "big": 18446744073709551615, "f": 0.5})");
    ASSERT_TRUE(o);
    // The way a number is written decides its kind: 3 has neither fraction nor exponent and fits
    // 64 signed bits, so it is an Integer, while 3.0 and 1e2 are Doubles although their values are
    // whole. 18446744073709551615 is 2^64 - 1, above the largest signed value 2^63 - 1, and so
    // becomes a Double too.
    EXPECT_EQ(o->valueForKey("i").kind(), Value::Kind::Integer);
    EXPECT_EQ(o->valueForKey("neg").integerValue(), -4);
    EXPECT_EQ(o->valueForKey("d").kind(), Value::Kind::Double);
    EXPECT_EQ(o->valueForKey("e").kind(), Value::Kind::Double);
    EXPECT_EQ(o->valueForKey("e").doubleValue(), 100.0);
    EXPECT_EQ(o->valueForKey("big").kind(), Value::Kind::Double);  // beyond 64-bit signed
    EXPECT_EQ(o->valueForKey("f").doubleValue(), 0.5);
}

TEST(DocumentRead, IntegersBeyond64BitsReadAsTheNearestDouble) {
    // "down" is one below the smallest 64-bit integer and "edge" is 2^64, one above the largest
    // unsigned one. The digits in "s" are inside a string and must stay text.
    const std::string text = "{\n  \"name\": \"big\",\n  \"up\": 123456789012345678901234567890,\n"
                             "  \"down\": -9223372036854775809, \"edge\": 18446744073709551616,\n"
                             "  \"list\": [1, 100000000000000000000000000000000000000000000000000], \"s\": \"99999999999999999999\"}";
    const auto o = read(text);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->valueForKey("up").kind(), Value::Kind::Double);
    EXPECT_EQ(o->valueForKey("up").doubleValue(), 123456789012345678901234567890.0);
    EXPECT_EQ(o->valueForKey("down").doubleValue(), -9223372036854775809.0);
    EXPECT_EQ(o->valueForKey("edge").doubleValue(), 18446744073709551616.0);
    // The long number beside it must not change how the 1 is read: kinds are settled for each
    // element, not for the array.
    EXPECT_EQ(o->valueForKey("list").arrayValue()->at(0).kind(), Value::Kind::Integer);
    EXPECT_EQ(o->valueForKey("list").arrayValue()->at(1).doubleValue(), 1e50);
    EXPECT_EQ(o->valueForKey("s").string(), "99999999999999999999");
    // A fault after one still stands at its own place.
    EXPECT_EQ(readError("{\"a\": 123456789012345678901234567890,\n \"b\": 1,}"),
              "t.json:2:9: missing a name for object member");
    EXPECT_EQ(readError("{\"a\": 123456789012345678901234567890,\n \"a\": 1}"), "t.json:2:2: duplicate key \"a\"");
    // A leading zero stays a fault, however long the number.
    EXPECT_EQ(readError("{\"a\": 0123456789012345678901234567890}"), "t.json:1:8: missing a comma or '}' after an object member");
}

// The nearest double, however many digits a number has (the text's own rounding, as strtod's).
TEST(DocumentRead, LongNumbersReadAsTheNearestDouble) {
    // The long ones have more digits than the 17 that are enough to tell any two doubles apart.
    // Cutting a number off there, or rounding it twice, can land on a neighbour of the nearest
    // double.
    const char* const numbers[] = {"0.95957412337998496844", "-0.42652906078752097341031", "0.60081671468082953307E95",
                                   "1844674407370.95516164001", "0.1707219837984942603234839e00", "0.1", "-0.0"};
    for (const char* number : numbers) {
        const auto o = read(std::string("{\"a\": ") + number + "}");
        ASSERT_TRUE(o);
        EXPECT_EQ(o->valueForKey("a").kind(), Value::Kind::Double) << number;
        // Bit for bit: -0.0 keeps its sign.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(o->valueForKey("a").doubleValue()),
                  std::bit_cast<std::uint64_t>(std::strtod(number, nullptr)))
            << number;
    }
}

TEST(DocumentWrite, NumbersInTheShortestTextThatReadsBack) {
    // A whole number keeps ".0", because without it the text would read back as an Integer. The
    // exponent form starts at 1e16 on the large side and below 1e-4 on the small one: 1e15 is
    // still written out in full, while 1.25e-5 is not. With an exponent no ".0" is needed, since
    // that already makes it a Double.
    const std::pair<double, const char*> cases[] = {
        {0.0, "0.0"}, {-0.0, "-0.0"}, {1.0, "1.0"}, {0.1, "0.1"}, {1234.5, "1234.5"}, {100000.0, "100000.0"},
        {1e15, "1000000000000000.0"}, {1e16, "1e+16"}, {1.5e16, "1.5e+16"}, {1e-4, "0.0001"}, {1.25e-5, "1.25e-05"},
        {5e-324, "5e-324"}, {1.7976931348623157e308, "1.7976931348623157e+308"}, {-2.5e-100, "-2.5e-100"},
        {123456789.125, "123456789.125"}, {0.30000000000000004, "0.30000000000000004"}};
    for (const auto& [number, text] : cases) {
        // Comparing the text is what catches a lost sign on zero; the numeric comparison after it
        // takes -0.0 and 0.0 as equal.
        EXPECT_EQ(writeDocument(*makeEvent({{"a", number}}), false), std::string("{\"a\":") + text + "}\n");
        EXPECT_EQ(read(std::string("{\"a\": ") + text + "}")->valueForKey("a").doubleValue(), number) << text;
    }
}

TEST(DocumentRead, AByteOrderMarkIsSkipped) {
    const auto o = read("\xEF\xBB\xBF{\"name\": \"marked\"}");
    ASSERT_TRUE(o);
    EXPECT_EQ(o->valueForKey("name").string(), "marked");
    // Places count from after the mark, as an editor shows them.
    EXPECT_EQ(readError("\xEF\xBB\xBF{\"a\": tru}"), "t.json:1:10: invalid value");
    // With the mark skipped nothing is left, so the message is the same as for an empty text, at
    // column 1.
    EXPECT_EQ(readError("\xEF\xBB\xBF"), "t.json:1:1: the document is empty");
}

TEST(DocumentRefusal, ANulByteStandsAtItsPlace) {
    using namespace std::string_literals;
    EXPECT_EQ(readError("{\"a\": 1}\n\n  \0"s), "t.json:3:3: a NUL byte after the document");
    // The messages differ by position: inside the document the NUL is called out of place, after
    // the closing brace it is named as something following the document. Here the string opens in
    // column 7 and x is in column 8, so the NUL stands in column 9.
    EXPECT_EQ(readError("{\"a\": \"x\0y\"}"s), "t.json:1:9: a NUL byte, which JSON allows only as \\u0000 in a string");
    EXPECT_EQ(readError("{\"a\":\n \0 1}"s), "t.json:2:2: a NUL byte, which JSON allows only as \\u0000 in a string");
}

TEST(DocumentRead, AFloatIsWrittenAsItsExactDouble) {
    const auto o = makeEvent({{"f", 0.1f}});
    const std::string text = writeDocument(*o, false);
    // The double equal to 0.1f is not the double nearest to 0.1, so writing "0.1" would change the
    // value. The longer text reads back as the exact double, and narrowing that gives 0.1f again.
    EXPECT_EQ(text, "{\"f\":0.10000000149011612}\n");
    const auto back = read(text);
    EXPECT_EQ(back->valueForKey("f").doubleValue(), static_cast<double>(0.1f));
    EXPECT_EQ(back->valueForKey("f").floatValue(), 0.1f);
}

TEST(DocumentRead, ValuesOfEveryKind) {
    const auto o = read(R"({
        "class": "CorvenaObject", "yes": true, "gone": null, "s": "a\u00e9\n",
        "arr": [1, "two", null], "c": {"$color": [1, 0, 0]},
        "nan": {"$numberDouble": "NaN"}, "inf": {"$numberDouble": "-Infinity"}, "num": {"$numberDouble": "2.5"},
        "obj": {"class": "DataFile", "filePath": "/a"}, "list": [{"a": 1}, {"b": 2}],
        "subObjects": [{"start": 1}, {"class": "Envelope", "envelope": [0, 0.5]}]
    })");
    ASSERT_TRUE(o);
    EXPECT_EQ(o->className(), "CorvenaObject");
    EXPECT_EQ(o->valueForKey("yes").kind(), Value::Kind::Boolean);
    // A null member is dropped and leaves no key, whereas the null in "arr" is kept as an empty
    // value, so that the elements after it would keep their indexes.
    EXPECT_FALSE(o->hasValueForKey("gone"));
    EXPECT_EQ(o->valueForKey("s").string(), "a\xc3\xa9\n");
    const auto arr = o->valueForKey("arr").arrayValue();
    ASSERT_TRUE(arr);
    ASSERT_EQ(arr->size(), 3u);
    EXPECT_EQ((*arr)[1].string(), "two");
    EXPECT_TRUE((*arr)[2].isNone());
    // The form gives three components, and the missing fourth is read as 1.
    EXPECT_EQ(o->valueForKey("c").colorValue(), (Color{1, 0, 0, 1}));
    EXPECT_TRUE(std::isnan(o->valueForKey("nan").doubleValue()));
    EXPECT_EQ(o->valueForKey("inf").doubleValue(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(o->valueForKey("num").doubleValue(), 2.5);
    const auto file = o->valueForKey("obj").objectValue();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->className(), "DataFile");
    // An array holding nothing but objects becomes a List, unlike "arr", which mixes kinds and is
    // an array.
    EXPECT_EQ(o->valueForKey("list").kind(), Value::Kind::List);
    ASSERT_EQ(o->subObjectsCount(), 2);
    // The cast succeeds only if the reader made a real Envelope from the class name, not a plain
    // object that remembers the name.
    const auto env = std::dynamic_pointer_cast<Envelope>((*o->subObjects())[1]);
    ASSERT_TRUE(env);
    ASSERT_TRUE(env->envelope());
    EXPECT_EQ(env->envelope()->size(), 2u);
    std::vector<std::string> keys;
    for (const auto& p : o->parameters()) keys.push_back(p.first);
    // The keys stand in the order of the text. "class" and "subObjects" are missing because they
    // are structure and not parameters, and "gone" because it was null.
    EXPECT_EQ(keys, (std::vector<std::string>{"yes", "s", "arr", "c", "nan", "inf", "num", "obj", "list"}));
}

TEST(DocumentRead, TheClassMayStandAnywhere) {
    const auto o = read(R"({"duration": 1, "class": "Envelope"})");
    ASSERT_TRUE(o);
    EXPECT_EQ(o->className(), "Envelope");
    // One parameter is left, as "class" is not counted. "duration" came first, so it had to reach
    // the Envelope although the class was not yet known when it was read.
    EXPECT_EQ(o->parameters().size(), 1u);
}

TEST(DocumentWrite, PrettyLayout) {
    auto root = makeEvent({{"name", "piece"}, {"tempo", 120}});
    root->addSubObject(makeEvent({{"start", 0.0}, {"duration", 0.5}, {"name", "a"}}));
    auto group = makeEvent({{"start", 1.0}});
    group->addSubObject(makeEvent({{"start", 1.0}, {"color", Color{1, 0, 0, 1}}}));
    root->addSubObject(group);
    auto env = Envelope::make();
    env->setValueForKey(Value(ValueArray{Value(0.0), Value(1.0)}), "envelope");
    root->addSubObject(env);
    // An object without sub-objects takes one line, and one with them is spread out, two more
    // spaces for each level of braces or brackets. A color stays within its line. The class is
    // written first, and only for the Envelope: the plain objects go without.
    EXPECT_EQ(writeDocument(*root),
              "{\n"
              "  \"name\": \"piece\",\n"
              "  \"tempo\": 120,\n"
              "  \"subObjects\": [\n"
              "    {\"start\": 0.0, \"duration\": 0.5, \"name\": \"a\"},\n"
              "    {\n"
              "      \"start\": 1.0,\n"
              "      \"subObjects\": [\n"
              "        {\"start\": 1.0, \"color\": {\"$color\": [1.0, 0.0, 0.0, 1.0]}}\n"
              "      ]\n"
              "    },\n"
              "    {\"class\": \"Envelope\", \"envelope\": [0.0, 1.0]}\n"
              "  ]\n"
              "}\n");
    // The same content in the same order without any space between tokens, and with one newline at
    // the end.
    EXPECT_EQ(writeDocument(*root, false),
              R"({"name":"piece","tempo":120,"subObjects":[{"start":0.0,"duration":0.5,"name":"a"},)"
              R"({"start":1.0,"subObjects":[{"start":1.0,"color":{"$color":[1.0,0.0,0.0,1.0]}}]},)"
              R"({"class":"Envelope","envelope":[0.0,1.0]}]})"
              "\n");
    // With neither parameters nor sub-objects there is no "subObjects" key, and even the pretty
    // form stays on one line.
    EXPECT_EQ(writeDocument(*CorvenaObject::make()), "{}\n");
}

// Streamed: a document far beyond one block arrives in several, which joined are the text
// writeDocument makes whole; a sink that refuses stops the writing at once.
TEST(DocumentWrite, StreamsInBlocksThatJoinToTheWholeText) {
    std::vector<ObjectRef> events;
    for (int i = 0; i < 20000; ++i) {
        auto child = makeEvent({{"start", i * 0.5}, {"duration", 0.25}, {"name", "note " + std::to_string(i)}});
        // Gives 20 of the 20,000 events a child, so that the pretty text has spread-out objects
        // among the one-line ones and block ends can fall near either.
        if (i % 1000 == 0) child->addSubObject(makeEvent({{"start", 1.0}}));
        events.push_back(child);
    }
    const auto root = corvena::test::makeObject(events, "many");
    for (bool pretty : {true, false}) {
        SCOPED_TRACE(pretty ? "pretty" : "compact");
        std::string joined;
        std::size_t blocks = 0, largest = 0;
        writeDocument(*root, pretty, [&](std::string_view block) {
            joined.append(block);
            ++blocks;
            largest = std::max(largest, block.size());
            return true;
        });
        EXPECT_EQ(joined, writeDocument(*root, pretty));
        // More than five blocks are also what gives the refusal check below its meaning: a writer
        // that stops after two has stopped early, not run out of text.
        EXPECT_GT(blocks, 5u);
        EXPECT_LT(largest, std::size_t{1} << 17) << "a block is bounded, not the whole text";
        std::size_t offered = 0;
        // The sink takes the first block, as 1 < 2, and refuses the second, as 2 < 2 is false. A
        // third call would raise the count to 3.
        writeDocument(*root, pretty, [&](std::string_view) { return ++offered < 2; });
        EXPECT_EQ(offered, 2u) << "nothing more after the sink refused";
    }
}

TEST(DocumentWrite, EscapesStringsPerRfc8259) {
    const auto o = makeEvent({{"s", std::string("\"\\/\b\f\n\r\t\x01\x1f\xc3\xa9", 12)}});
    EXPECT_EQ(writeDocument(*o, false), "{\"s\":\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\xc3\xa9\"}\n");
}

TEST(DocumentWrite, IllFormedUtf8IsReplaced) {
    // The literal is split because b is a hexadecimal digit and would otherwise be taken into the
    // escape \xff. The final \xc3 opens a two-byte character that never comes.
    const auto o = makeEvent({{"s", std::string("a\xff" "b\xc3", 4)}});
    const std::string text = writeDocument(*o, false);
    EXPECT_EQ(text, "{\"s\":\"a\xef\xbf\xbd" "b\xef\xbf\xbd\"}\n");
    // The reader refuses ill-formed UTF-8 with "invalid encoding in string", so without the
    // replacement the writer could make a document that can't be read again.
    EXPECT_TRUE(read(text));
}

// -- Refusals --------------------------------------------------------------------------------

struct Refusal {
    // A plain C string, so a case here can't hold a NUL; those have their own test,
    // ANulByteStandsAtItsPlace.
    const char* text;
    const char* error;
};

// GoogleTest finds this by the argument's type when it prints a parameter. Without it a failure
// would show the raw bytes of the two pointers, while this shows the text quoted and with its
// newlines escaped.
void PrintTo(const Refusal& r, std::ostream* os) { *os << ::testing::PrintToString(std::string(r.text)); }

// A case's name: its reason in camel case, then its line and column ("UnknownClassX_1_27").
std::string refusalName(const Refusal& r) {
    const std::string error = r.error;
    // In "t.json:1:27: unknown class" the first colon is at 6, so the place starts at 7. The first
    // colon followed by a space is at 11, so the reason starts at 13, and the place is 13 - 2 - 7
    // = 4 characters, "1:27".
    const auto placeStart = error.find(':') + 1, reasonStart = error.find(": ") + 2;
    std::string name;
    bool upper = true;
    for (const char c : error.substr(reasonStart)) {
        // Whatever is no letter or digit is dropped and makes the next kept character a capital,
        // which is how the words run together.
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    // The place is added after the cut to 40 characters, so it is kept whole and tells apart cases
    // with the same reason. Names must be unique within the suite: two cases that share both the
    // reason's beginning and the place would clash.
    name = name.substr(0, 40) + "_" + error.substr(placeStart, reasonStart - 2 - placeStart);
    for (auto& c : name)
        if (c == ':') c = '_';
    return name;
}

class DocumentRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(DocumentRefusal, NamesTheLineAndColumn) {
    EXPECT_EQ(readError(GetParam().text), GetParam().error);
}

// A text that ends too soon is faulted one column past its end: {"a": [1, 2 has 11 characters and
// the place is 1:12. Columns count characters, not bytes: before the \xff in the case with two é
// stand 9 characters in 11 bytes, and the fault is in column 10. A value of the wrong kind is
// placed at the value, a duplicate at the opening quote of the second key.
INSTANTIATE_TEST_SUITE_P(
    Document, DocumentRefusal,
    ::testing::Values(
        Refusal{"", "t.json:1:1: the document is empty"},
        Refusal{"  \n ", "t.json:2:2: the document is empty"},
        Refusal{"{\"a\": 1,}", "t.json:1:9: missing a name for object member"},
        Refusal{"{\n  \"a\" 1\n}", "t.json:2:7: missing a colon after a name of object member"},
        Refusal{"{\n  \"a\": 1\n  \"b\": 2\n}", "t.json:3:3: missing a comma or '}' after an object member"},
        Refusal{"{\"a\": tru}", "t.json:1:10: invalid value"},
        Refusal{"{\"a\": [1, 2", "t.json:1:12: missing a comma or ']' after an array element"},
        Refusal{"{\"a\": \"x}", "t.json:1:10: missing a closing quotation mark in string"},
        Refusal{"{\"a\": 1e400}", "t.json:1:7: number too big to be stored in double"},
        Refusal{"{\"a\": NaN}", "t.json:1:7: invalid value"},
        Refusal{"{} {}", "t.json:1:4: the document root must not be followed by other values"},
        Refusal{"{\"\xc3\xa9t\xc3\xa9\": \"\xff\"}", "t.json:1:10: invalid encoding in string"},
        Refusal{"[1, 2]", "t.json:1:1: a document must be a JSON object"},
        Refusal{"\n  \"text\"", "t.json:2:3: a document must be a JSON object"},
        Refusal{"{\"subObjects\": 3}", "t.json:1:16: \"subObjects\" must be an array of objects"},
        Refusal{"{\"name\": \"x\",\n \"subObjects\": {\"a\": 1}}", "t.json:2:16: \"subObjects\" must be an array of objects"},
        Refusal{"{\"subObjects\": [\n  {},\n  [1],\n  {}]}", "t.json:3:3: a sub-object must be an object, not an array"},
        Refusal{"{\"subObjects\": [{\"subObjects\": [{}, 7]}]}", "t.json:1:37: a sub-object must be an object, not a number"},
        Refusal{"{\"class\": \"Nope\"}", "t.json:1:11: unknown class \"Nope\""},
        Refusal{"{\"subObjects\": [\n  {\"start\": 0},\n  {\"start\": 1, \"class\": \"Envelop\"}\n]}",
                "t.json:3:25: unknown class \"Envelop\""},
        Refusal{"{\"class\": 3}", "t.json:1:11: \"class\" must be a string"},
        Refusal{"{\"a\": 1, \"b\": 2, \"a\": 3}", "t.json:1:18: duplicate key \"a\""},
        Refusal{"{\"subObjects\": [], \"subObjects\": []}", "t.json:1:20: duplicate key \"subObjects\""},
        Refusal{"{\"class\": \"Envelope\", \"class\": \"Envelope\"}", "t.json:1:23: duplicate key \"class\""},
        Refusal{"{\"é\": {\"$numberDouble\": \"inf\"}}", "t.json:1:25: \"$numberDouble\" must be \"NaN\", \"Infinity\", \"-Infinity\" or a number in a string"},
        Refusal{"{\"c\": {\"$color\": [1, \"red\", 0]}}", "t.json:1:18: \"$color\" must be an array of 3 or 4 numbers"},
        // Found by the fuzz target: a component beyond a float's range read as an infinite one.
        Refusal{"{\"c\": {\"$color\": [1, 8.9e120, 0]}}", "t.json:1:22: a \"$color\" component must be a number within a float's range"},
        Refusal{"{\"l\": {\"$list\": [{}, 1]}}", "t.json:1:22: an element of \"$list\" must be an object, not a number"},
        Refusal{"{\"o\": {\"p\": [0, {\"class\": \"X\"}]}}", "t.json:1:27: unknown class \"X\""}),
    [](const auto& info) { return refusalName(info.param); });

TEST(DocumentRefusal, NestingDeeperThanTheLimit) {
    std::string text = "{\"a\": ";
    for (int i = 0; i < 2000; ++i) text += '[';
    for (int i = 0; i < 2000; ++i) text += ']';
    text += '}';
    // The object is level 1 and the brackets start in column 7, so bracket n stands in column 6 +
    // n at level n + 1. The first one beyond the limit is n = 1024, in column 1030.
    EXPECT_EQ(readError(text), "t.json:1:1030: nesting deeper than 1024 levels");
}

TEST(DocumentRefusal, DuplicateKeysInALongObject) {
    std::string text = "{";
    for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
    text += "\"k7\": 0}";
    // The tail "k7": 0} has 8 characters, so its opening quote is at index size - 8, which is
    // column size - 7. The 32 other keys between the two show that the search is not limited to
    // near neighbours.
    EXPECT_EQ(readError(text), "t.json:1:" + std::to_string(text.size() - 7) + ": duplicate key \"k7\"");
}

TEST(DocumentRead, NestingUpToTheLimit) {
    std::string text;  // 1,000 levels: 500 objects, each in an array
    for (int i = 0; i < 500; ++i) text += "{\"subObjects\": [";
    for (int i = 0; i < 500; ++i) text += "]}";
    const auto o = read(text);
    ASSERT_TRUE(o);
    // Goes through the writer and isEqualTo as well, so these too have to manage 500 objects
    // inside one another.
    const auto back = read(writeDocument(*o));
    ASSERT_TRUE(back);
    EXPECT_TRUE(o->isEqualTo(*back));
}

// The limit in the shapes a document nests by: a container that holds something stands at most
// 1023 levels deep (the document is level 1), an empty one at 1024. Read to the limit, a deep
// document must not exhaust the stack either (a sanitizer's build included).
TEST(DocumentRead, NestingToTheLimitInArraysAndObjects) {
    for (const std::string open : {"[", "{\"b\": "}) {
        const std::string close = open == "[" ? "]" : "}";
        SCOPED_TRACE(open);
        const auto nest = [&](const std::string& inner) {  // inner's first container at level 1023
            // The outer object is level 1 and the 1021 openings are levels 2 to 1022, which puts
            // the first container of inner at 1023.
            std::string text = "{\"a\": ";
            for (int i = 0; i < 1021; ++i) text += open;
            text += inner;
            for (int i = 0; i < 1021; ++i) text += close;
            return text + "}";
        };
        EXPECT_TRUE(read(nest("[1]")));
        EXPECT_TRUE(read(nest("[[]]")));
        EXPECT_TRUE(read(nest("{\"c\": {}}")));
        // Refused at the first container deeper than the limit, or where there is none, at the
        // value or key that a container at the last level holds.
        const std::size_t at = 7 + 1021 * open.size();  // the column of inner
        // Each offset is counted from the start of inner. In [[1]] the second bracket is level
        // 1024 and may not hold anything, so the 1 at offset 2 is refused. In [[2, []]] the 2 is
        // passed over, because there is a container at level 1025 to name, at offset 5.
        for (const auto& [inner, offset] : {std::pair<const char*, std::size_t>{"[[1]]", 2}, {"[{\"c\": [1]}]", 7},
                                            {"[[[]]]", 2}, {"[[2, []]]", 5}}) {
            EXPECT_EQ(readError(nest(inner)), "t.json:1:" + std::to_string(at + offset) + ": nesting deeper than 1024 levels")
                << inner;
        }
    }
}

TEST(DocumentWrite, NullReferencesAreLeftOut) {
    // A null reference can sit in two places, as a parameter's value and among the sub-objects. In
    // both it must vanish with its key or comma, or the output would not be valid JSON.
    auto o = makeEvent({{"a", 1}, {"nothing", ObjectRef()}});
    o->subObjects()->push_back(nullptr);
    o->addSubObject(makeEvent({{"b", 2}}));
    EXPECT_EQ(writeDocument(*o, false), "{\"a\":1,\"subObjects\":[{\"b\":2}]}\n");
}

// A caller that wants no reason passes null, and the refusal must then show in the empty result
// alone.
TEST(DocumentRefusal, NoErrorPointerIsFine) { EXPECT_FALSE(readDocument("{", "t.json", nullptr)); }

// -- Files -----------------------------------------------------------------------------------

class DocumentFile : public ::testing::Test {
protected:
    // Must be declared before dir, because members are initialized in that order and dir takes its
    // path from this one. GoogleTest makes a new fixture for each test, so files of one test are
    // not seen by another.
    const TemporaryFolder folder{"corvena-document-test"};
    const std::filesystem::path dir = folder.path();
    std::string write(const std::string& name, const std::string& text) {
        const auto path = (dir / name).string();
        // The stream is a temporary, closed and flushed at the end of this statement, so the file
        // is complete when its path is returned. Binary mode keeps the bytes as given.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
};

TEST_F(DocumentFile, ReadsAFile) {
    auto o = makeEvent({{"name", "file"}});
    o->addSubObject(makeEvent({{"start", 1}}));
    const auto path = write("a.json", writeDocument(*o));
    Error error;
    const auto back = readDocumentFile(path, &error);
    ASSERT_TRUE(back) << error.message();
    EXPECT_TRUE(o->isEqualTo(*back));
}

TEST_F(DocumentFile, AFaultNamesTheFile) {
    const auto path = write("bad.json", "{\n  \"a\": [1,\n}");
    Error error;
    EXPECT_FALSE(readDocumentFile(path, &error));
    // The parts stand apart, and the message joins them as the command prints it.
    EXPECT_EQ(error.kind, ErrorKind::Input);
    EXPECT_EQ(error.subject, path);
    EXPECT_EQ(error.place, "3:1");
    EXPECT_EQ(error.reason, "invalid value");
    EXPECT_EQ(error.message(), path + ":3:1: invalid value");
}

// A large file's text is let go while it is read, and simdjson's index of it behind the reader
// (in memory too): the model, and a fault late in it (placed on the text read again), are those
// of the same text read whole in memory, and every event is the one its text says.
TEST_F(DocumentFile, ALargeFileReadsAsItsTextInMemory) {
    std::string events;
    for (int i = 0; i < 40000; ++i)
        events += "    {\"start\": " + std::to_string(i) + ".25, \"duration\": 0.5, \"name\": \"note " + std::to_string(i) + "\"},\n";
    const auto document = [&](const std::string& last, const std::string& after) {
        return "{\n  \"name\": \"large\",\n  \"subObjects\": [\n" + events + last + "\n  ],\n  \"" + after + "\": \"t\"\n}\n";
    };
    struct Case {
        const char* what;
        std::string last;   // the list's last element
        std::string after;  // the key after the list
        bool reads;
    } cases[] = {
        {"reads", "    {\"start\": 1}", "track", true},
        {"a syntax fault at the end", "    {\"start\": 1.2.3}", "track", false},
        {"a duplicate key at the end", "    {\"start\": 1, \"start\": 2}", "track", false},
        {"a number where an object goes", "    7", "track", false},
        {"the document's key before the list stands again after it", "    {\"start\": 1}", "name", false},
    };
    for (const auto& c : cases) {
        const std::string text = document(c.last, c.after);
        ASSERT_GT(text.size(), 2u << 20) << "enough text for pages to be let go";
        const auto path = write("large.json", text);
        Error inMemory, fromFile;
        const auto expected = readDocument(text, path, &inMemory);
        const auto read = readDocumentFile(path, &fromFile);
        ASSERT_EQ(static_cast<bool>(read), c.reads) << c.what << ": " << fromFile.message();
        ASSERT_EQ(static_cast<bool>(expected), c.reads) << c.what;
        if (c.reads) {
            const auto& list = *read->subObjects();
            ASSERT_EQ(list.size(), 40001u);
            for (int i = 0; i < 40000; ++i) {
                ASSERT_EQ(list[i]->doubleForKey("start"), i + 0.25) << "event " << i;
                ASSERT_EQ(list[i]->valueForKey("name").string(), "note " + std::to_string(i)) << "event " << i;
            }
            EXPECT_EQ(read->valueForKey("track").string(), "t");
            EXPECT_TRUE(read->isEqualTo(*expected)) << c.what;
            EXPECT_EQ(writeDocument(*read), writeDocument(*expected)) << c.what;
        } else {
            EXPECT_EQ(fromFile.message(), inMemory.message()) << c.what;
            EXPECT_NE(fromFile.place.substr(0, 2), "1:") << c.what << ": placed late in the text";
        }
    }
}

TEST_F(DocumentFile, AMissingFileIsRefused) {
    const auto path = (dir / "missing.json").string();
    Error error;
    EXPECT_FALSE(readDocumentFile(path, &error));
    EXPECT_EQ(error.kind, ErrorKind::Input);
    EXPECT_EQ(error.subject, path);
    // There is no line or column for a file that could not be opened, and the message then goes
    // straight from the path to the reason.
    EXPECT_EQ(error.place, "");
    EXPECT_EQ(error.message(), path + ": cannot read: No such file or directory");
}

TEST_F(DocumentFile, ADirectoryOrADeviceIsRefusedUnread) {
    Error error;
    EXPECT_FALSE(readDocumentFile(dir.string(), &error));
    EXPECT_EQ(error.message(), dir.string() + ": cannot read: Is a directory");
    // /dev/zero has no end: read, it would fill memory.
    EXPECT_FALSE(readDocumentFile("/dev/zero", &error));
    // The same Error is used for both calls, so the second refusal must replace what the first one
    // left.
    EXPECT_EQ(error.message(), "/dev/zero: cannot read: is a device, not a file to read whole");
}

TEST_F(DocumentFile, AFifoIsReadToItsEnd) {
    const auto path = (dir / "fifo").string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Opening a FIFO for writing waits until someone opens it for reading, so on the test's own
    // thread this would block for good. When the temporary stream closes, the reader gets its end
    // of file. A FIFO has no size to ask for, so that end is the one sign that the text is
    // complete.
    std::thread writer([&] { std::ofstream(path, std::ios::binary) << "{\"from\": \"fifo\"}"; });
    Error error;
    const auto o = readDocumentFile(path, &error);
    // Joined before the ASSERT, since a failing ASSERT returns at once and destroying a thread
    // that is still joinable ends the whole program.
    writer.join();
    ASSERT_TRUE(o) << error.message();
    EXPECT_EQ(o->valueForKey("from").string(), "fifo");
}

TEST_F(DocumentFile, DashReadsStandardInput) {
    const auto path = write("in.json", "{\"from\": \"stdin\"}");
    // Keeps a second descriptor for the real standard input, from which it is put back after the
    // read.
    const int saved = ::dup(STDIN_FILENO);
    const int fd = ::open(path.c_str(), O_RDONLY);
    // Checked before standard input is replaced, so a return here leaves it as it was.
    ASSERT_GE(fd, 0);
    ::dup2(fd, STDIN_FILENO);
    ::close(fd);
    Error error;
    const auto o = readDocumentFile("-", &error);
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    // Standard input has been put back by now. With the ASSERT any earlier, a failure would leave
    // the later tests in this process with in.json as their input.
    ASSERT_TRUE(o) << error.message();
    EXPECT_EQ(o->valueForKey("from").string(), "stdin");
}

}  // namespace
}  // namespace corvena
