// The reader of what the page's requests name (host/serve/RequestFields.h): bodies and query
// parameters that are read, and those refused with the message the page shows. No server here.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "platform/core/Error.h"
#include "serve/RequestFields.h"

namespace corvena::host::serve {
namespace {

// What a reading gives: the value written out, or "refused: MESSAGE" for a Failure of kind Usage.
std::string outcome(const std::function<std::string()>& read) {
    try {
        return read();
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.error().kind, ErrorKind::Usage);
        EXPECT_EQ(failure.error().subject, "request");
        return "refused: " + failure.error().reason;
    }
}

std::string shown(const std::optional<int>& v) { return v ? std::to_string(*v) : "none"; }
std::string shown(const std::vector<int>& v) { return fmt::format("{}", fmt::join(v, ",")); }
std::string shown(const std::optional<std::vector<int>>& v) { return v ? "[" + shown(*v) + "]" : "none"; }
std::string shown(ns::NSPoint p) { return fmt::format("({}, {})", p.x, p.y); }
std::string shown(const std::optional<ns::NSPoint>& p) { return p ? shown(*p) : "none"; }
std::string shown(const std::optional<ns::NSRect>& r) {
    return r ? fmt::format("({}, {}, {}, {})", r->origin.x, r->origin.y, r->size.width, r->size.height) : "none";
}
std::string shown(const std::map<std::string, std::string>& m) {
    std::string out;
    for (const auto& [k, v] : m) out += fmt::format("{}{}={}", out.empty() ? "" : ",", k, v);
    return out;
}
std::string shown(const std::map<std::string, int>& m) {
    std::string out;
    for (const auto& [k, v] : m) out += fmt::format("{}{}={}", out.empty() ? "" : ",", k, v);
    return out;
}

TEST(RequestFields, ABodyIsAJsonObject) {
    struct Case {
        std::string body, says;
    };
    for (const Case& c : std::vector<Case>{
             {"", "refused: its body is no JSON: The document is empty. (at byte 0)"},
             {R"({"path": )", "refused: its body is no JSON: Invalid value. (at byte 9)"},
             {R"({"path": "a"} x)", "refused: its body is no JSON: The document root must not be followed by other values. (at byte 14)"},
             {"[1, 2]", "refused: its body is no JSON object"},
             // Nested past the documents' limit: refused before the parser recurses, brackets in text not counted.
             {std::string(1025, '[') + std::string(1025, ']'), "refused: its body nests deeper than 1024 levels (at byte 1024)"},
             {"{\"a\": " + std::string(1023, '[') + std::string(1023, ']') + ", \"path\": \"ok\"}", "ok"},
             {R"({"path": "[[[[[[{{{{{{\"[[["})", "[[[[[[{{{{{{\"[[["},
             {R"("text")", "refused: its body is no JSON object"},
             {"null", "refused: its body is no JSON object"},
             {R"({"path": "a"})", "a"},
         }) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(outcome([&] { return Body::parse(c.body).text("path"); }), c.says);
    }
    // A request without a body reads as an object without members.
    EXPECT_EQ(outcome([] { return Body().text("path"); }), "refused: \"path\" is missing");
    EXPECT_FALSE(Body().flag("force"));
}

TEST(RequestFields, EachMemberReadsAsItsKindOrIsRefusedInThePagesWords) {
    using Read = std::function<std::string(const Body&)>;
    const Read text = [](const Body& b) { return b.text("path"); };
    const Read optionalText = [](const Body& b) { return "[" + b.optionalText("path") + "]"; };
    const Read whole = [](const Body& b) { return std::to_string(b.whole("run")); };
    const Read optionalWhole = [](const Body& b) { return shown(b.optionalWhole("zoom")); };
    const Read clickCount = [](const Body& b) { return std::to_string(b.wholeWithin("clickCount", 1, 100, 1)); };
    const Read flag = [](const Body& b) { return std::string(b.flag("force") ? "true" : "false"); };
    const Read number = [](const Body& b) { return fmt::format("{}", b.number("x")); };
    const Read revision = [](const Body& b) { return std::to_string(b.revision()); };
    const Read revisions = [](const Body& b) {
        std::string out;
        for (const auto& [id, r] : b.revisions()) out += fmt::format("{}{}={}", out.empty() ? "" : ",", id, r);
        return out;
    };
    const Read row = [](const Body& b) { return std::to_string(b.row()); };
    const Read ids = [](const Body& b) { return shown(b.ids("documents")); };
    const Read point = [](const Body& b) { return shown(b.point()); };
    const Read optionalPoint = [](const Body& b) { return shown(b.optionalPoint()); };
    const Read indices = [](const Body& b) { return shown(b.indices("indices")); };
    const Read rect = [](const Body& b) { return shown(b.rect("rect")); };
    const Read mode = [](const Body& b) { return std::to_string(b.choice("mode", {"replace", "add", "toggle"})); };
    const Read fields = [](const Body& b) { return shown(b.fields()); };
    const Read inputs = [](const Body& b) {
        const Body::Inputs in = b.inputs();
        return shown(in.documents) + "|" + shown(in.files);
    };
    struct Case {
        const char* what;
        Read read;
        std::string body, says;
    };
    const std::vector<Case> cases = {
        {"text", text, R"({"path": "sub/a.json"})", "sub/a.json"},
        {"text", text, R"({"path": ""})", ""},
        {"text", text, R"({})", R"(refused: "path" is missing)"},
        {"text", text, R"({"path": null})", R"(refused: "path" is missing)"},
        {"text", text, R"({"path": 3})", R"(refused: "path" is no text)"},
        {"text", text, R"({"path": ["a"]})", R"(refused: "path" is no text)"},
        {"optional text", optionalText, R"({})", "[]"},
        {"optional text", optionalText, R"({"path": null})", "[]"},
        {"optional text", optionalText, R"({"path": "b"})", "[b]"},
        {"optional text", optionalText, R"({"path": false})", R"(refused: "path" is no text)"},
        {"whole", whole, R"({"run": 7})", "7"},
        {"whole", whole, R"({"run": -2147483648})", "-2147483648"},
        {"whole", whole, R"({})", R"(refused: "run" is missing)"},
        {"whole", whole, R"({"run": null})", R"(refused: "run" is no whole number)"},
        {"whole", whole, R"({"run": 7.5})", R"(refused: "run" is no whole number)"},
        {"whole", whole, R"({"run": "7"})", R"(refused: "run" is no whole number)"},
        {"whole", whole, R"({"run": 2147483648})", R"(refused: "run" is no whole number)"},
        {"optional whole", optionalWhole, R"({})", "none"},
        {"optional whole", optionalWhole, R"({"zoom": -3})", "-3"},
        {"optional whole", optionalWhole, R"({"zoom": null})", R"(refused: "zoom" is no whole number)"},
        {"click count", clickCount, R"({})", "1"},
        {"click count", clickCount, R"({"clickCount": 100})", "100"},
        {"click count", clickCount, R"({"clickCount": 0})", R"(refused: "clickCount" is a whole number from 1 to 100)"},
        {"click count", clickCount, R"({"clickCount": 101})", R"(refused: "clickCount" is a whole number from 1 to 100)"},
        {"click count", clickCount, R"({"clickCount": 2.5})", R"(refused: "clickCount" is no whole number)"},
        {"flag", flag, R"({"force": true})", "true"},
        {"flag", flag, R"({"force": "true"})", "false"},
        {"flag", flag, R"({"force": 1})", "false"},
        {"flag", flag, R"({})", "false"},
        {"number", number, R"({"x": -1.25})", "-1.25"},
        {"number", number, R"({"x": 3})", "3"},
        {"number", number, R"({})", R"(refused: "x" is missing)"},
        {"number", number, R"({"x": "3"})", R"(refused: "x" is no finite number)"},
        {"number", number, R"({"x": null})", R"(refused: "x" is no finite number)"},
        {"revision", revision, R"({"revision": 18446744073709551615})", "18446744073709551615"},
        {"revision", revision, R"({})", R"(refused: "revision" is missing (the document's revision the page shows))"},
        {"revision", revision, R"({"revision": -1})", R"(refused: "revision" is no whole number)"},
        {"revision", revision, R"({"revision": 1.5})", R"(refused: "revision" is no whole number)"},
        {"revisions", revisions, R"({})", ""},
        {"revisions", revisions, R"({"revisions": {"1": 3, "12": 0}})", "1=3,12=0"},
        {"revisions", revisions, R"({"revisions": [1]})", R"(refused: "revisions" is no object (a document id to the revision the page shows))"},
        {"revisions", revisions, R"({"revisions": {" 1": 3}})", R"(refused: "revisions" names " 1", no document id)"},
        {"revisions", revisions, R"({"revisions": {"0": 3}})", R"(refused: "revisions" names "0", no document id)"},
        {"revisions", revisions, R"({"revisions": {"1": "3"}})", R"(refused: the revision of document 1 is no whole number)"},
        {"row", row, R"({"row": 0})", "0"},
        {"row", row, R"({"row": -1})", R"(refused: "row" is below 0)"},
        {"row", row, R"({})", R"(refused: "row" is missing)"},
        {"ids", ids, R"({"documents": "1,2,30"})", "1,2,30"},
        {"ids", ids, R"({"documents": "2147483647"})", "2147483647"},
        {"ids", ids, R"({"documents": ""})", R"(refused: "" names no documents (write ids as 1,2))"},
        {"ids", ids, R"({"documents": "1,,2"})", R"(refused: "1,,2" names no documents (write ids as 1,2))"},
        {"ids", ids, R"({"documents": "1,"})", R"(refused: "1," names no documents (write ids as 1,2))"},
        {"ids", ids, R"({"documents": "0"})", R"(refused: "0" names no documents (write ids as 1,2))"},
        {"ids", ids, R"({"documents": " 1"})", R"(refused: " 1" names no documents (write ids as 1,2))"},
        {"ids", ids, R"({"documents": "+1"})", R"(refused: "+1" names no documents (write ids as 1,2))"},
        {"ids", ids, R"({"documents": "1\u0000"})", "refused: \"1" + std::string(1, '\0') + "\" names no documents (write ids as 1,2)"},
        {"ids", ids, R"({"documents": "-1"})", R"(refused: "-1" names no documents (write ids as 1,2))"},
        {"ids", ids, R"({"documents": "1,x"})", R"(refused: "1,x" names no documents (write ids as 1,2))"},
        {"ids", ids, R"({"documents": "2147483648"})", R"(refused: "2147483648" names no documents (write ids as 1,2))"},
        {"ids", ids, R"({"documents": 1})", R"(refused: "documents" is no text)"},
        {"point", point, R"({"x": 300, "y": 40.5})", "(300, 40.5)"},
        {"point", point, R"({"x": 300})", R"(refused: "y" is missing)"},
        {"point", point, R"({"y": 40})", R"(refused: "x" is missing)"},
        {"optional point", optionalPoint, R"({})", "none"},
        {"optional point", optionalPoint, R"({"x": 1, "y": 2})", "(1, 2)"},
        {"optional point", optionalPoint, R"({"y": 2})", R"(refused: "x" is missing)"},
        {"optional point", optionalPoint, R"({"x": 1, "y": true})", R"(refused: "y" is no finite number)"},
        {"indices", indices, R"({})", "none"},
        {"indices", indices, R"({"indices": []})", "[]"},
        {"indices", indices, R"({"indices": [1, 3]})", "[1,3]"},
        {"indices", indices, R"({"indices": 1})", R"(refused: "indices" is no list)"},
        {"indices", indices, R"({"indices": [1, 1.5]})", "refused: an index is no whole number"},
        {"rect", rect, R"({})", "none"},
        {"rect", rect, R"({"rect": [10, 20, 30, 40]})", "(10, 20, 30, 40)"},
        // A band dragged leftwards and downwards.
        {"rect", rect, R"({"rect": [10, 150, -4, -150]})", "(6, 0, 4, 150)"},
        {"rect", rect, R"({"rect": [1, 2, 3]})", R"(refused: "rect" is no list of x, y, width, height)"},
        {"rect", rect, R"({"rect": {"x": 1}})", R"(refused: "rect" is no list of x, y, width, height)"},
        {"rect", rect, R"({"rect": [1, 2, "3", 4]})", R"(refused: "rect" holds a value that is no finite number)"},
        {"mode", mode, R"({})", "0"},
        {"mode", mode, R"({"mode": ""})", "0"},
        {"mode", mode, R"({"mode": "add"})", "1"},
        {"mode", mode, R"({"mode": "toggle"})", "2"},
        {"mode", mode, R"({"mode": "all"})", R"(refused: "mode" is replace, add or toggle, not "all")"},
        {"mode", mode, R"({"mode": 1})", R"(refused: "mode" is no text)"},
        {"fields", fields, R"({})", ""},
        {"fields", fields, R"({"fields": {"a": "1", "b": ""}})", "a=1,b="},
        {"fields", fields, R"({"fields": ["a"]})", R"(refused: "fields" is no object)"},
        {"fields", fields, R"({"fields": {"a": 1}})", "refused: a field's value is no text"},
        {"inputs", inputs, R"({})", "|"},
        {"inputs", inputs, R"({"inputs": {"target": 1, "envelope": 2, "data": "x.txt"}})", "envelope=2,target=1|data=x.txt"},
        {"inputs", inputs, R"({"inputs": 3})", R"(refused: "inputs" is no object)"},
        {"inputs", inputs, R"({"inputs": {"source": true}})", R"(refused: input "source" is no document id or file)"},
        {"inputs", inputs, R"({"inputs": {"source": 1.5}})", R"(refused: input "source" is no document id or file)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{} of {}", c.what, c.body));
        const Body body = Body::parse(c.body);
        EXPECT_EQ(outcome([&] { return c.read(body); }), c.says);
    }
}

TEST(RequestFields, QueryParametersReadAsWholeNumbersAndDocuments) {
    const Query query({{"row", "3"}, {"zoom", "-2"}, {"index", "3x"}, {"big", "2147483648"}, {"huge", "99999999999999999999"},
                       {"least", "-2147483648"}, {"empty", ""}, {"stack", "1,2"}, {"twice", "first"}, {"twice", "second"},
                       {"space", " 1"}, {"trailing", "1 "}, {"plus", "+1"}, {"nul", std::string(1, '\0')},
                       {"nulAfter", std::string("1\0", 2)}, {"minus", "-"}, {"spaced", " 1, 2"}});
    struct Case {
        const char* name;
        std::string says;
    };
    for (const Case& c : std::vector<Case>{
             {"row", "3"},
             {"zoom", "-2"},
             {"least", "-2147483648"},
             {"index", R"(refused: parameter "index" is no whole number)"},
             {"big", R"(refused: parameter "big" is no whole number)"},
             {"huge", R"(refused: parameter "huge" is no whole number)"},
             {"empty", R"(refused: parameter "empty" is no whole number)"},
             {"missing", R"(refused: parameter "missing" is no whole number)"},
             // Only digits (after a minus): no space, no plus, no NUL ("%00") that would read as nothing.
             {"space", R"(refused: parameter "space" is no whole number)"},
             {"trailing", R"(refused: parameter "trailing" is no whole number)"},
             {"plus", R"(refused: parameter "plus" is no whole number)"},
             {"nul", R"(refused: parameter "nul" is no whole number)"},
             {"nulAfter", R"(refused: parameter "nulAfter" is no whole number)"},
             {"minus", R"(refused: parameter "minus" is no whole number)"},
         }) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome([&] { return std::to_string(query.whole(c.name)); }), c.says);
    }
    EXPECT_EQ(outcome([&] { return std::to_string(query.notBelowZero("row", -1)); }), R"(refused: parameter "row" is below 0)");
    EXPECT_EQ(query.notBelowZero("row", 0), 0u);
    EXPECT_EQ(shown(query.ids("stack")), "1,2");
    EXPECT_EQ(outcome([&] { return shown(query.ids("spaced")); }), R"(refused: " 1, 2" names no documents (write ids as 1,2))");
    EXPECT_EQ(outcome([&] { return shown(query.ids("missing")); }), R"(refused: "" names no documents (write ids as 1,2))");
    // The first value of a parameter given twice; "" for one not given.
    EXPECT_EQ(query.text("twice"), "first");
    EXPECT_EQ(query.text("missing"), "");
    EXPECT_TRUE(query.has("empty"));
    EXPECT_FALSE(query.has("missing"));
}

// Rows by index from 0 (an export's hidden rows): none when missing or empty.
TEST(RequestFields, QueryIndicesReadFromZeroOrAreRefused) {
    struct Case {
        const char* text;
        std::string says;
    };
    for (const Case& c : std::vector<Case>{
             {"0", "0"},
             {"0,2,5", "0,2,5"},
             {"", ""},
             {"1,", R"(refused: parameter "hidden" is no list of indices from 0 (write them as 0,2))"},
             {",1", R"(refused: parameter "hidden" is no list of indices from 0 (write them as 0,2))"},
             {"-1", R"(refused: parameter "hidden" is no list of indices from 0 (write them as 0,2))"},
             {"2x", R"(refused: parameter "hidden" is no list of indices from 0 (write them as 0,2))"},
             {"2147483648", R"(refused: parameter "hidden" is no list of indices from 0 (write them as 0,2))"},
         }) {
        SCOPED_TRACE(c.text);
        const Query query(std::multimap<std::string, std::string>{{"hidden", c.text}});
        EXPECT_EQ(outcome([&] { return shown(query.indices("hidden")); }), c.says);
    }
    EXPECT_TRUE(Query().indices("hidden").empty());
}

}  // namespace
}  // namespace corvena::host::serve
