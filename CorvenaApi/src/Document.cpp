/*
 * Turns JSON text into model objects and back. Reading parses with simdjson, then Reader walks the
 * tree and builds the objects; when it refuses something it gathers a path of indexes on the way
 * out, which Scanner follows through the original text to find line and column. Text that simdjson
 * refuses is parsed again with RapidJSON to learn the position and reason. Writer goes the other
 * way, and the two must agree on the one-member "$" forms, which keep apart kinds that plain JSON
 * would merge, such as List and Array.
 */
#include "CorvenaApi/Document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

#include <fmt/compile.h>
#include <fmt/format.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <simdjson.h>

#include "CorvenaApi/ModelClasses.h"
#include "InternedKeys.h"

namespace corvena {

// The reader's way into a new object: parameters appended without setValueForKey's lookup (the
// reader refuses duplicate keys itself) and the sub-object list filled in place.
struct DocumentAccess {
    static void reserveParameters(CorvenaObject& o, std::size_t n) { o.parameters_.reserve(n); }
    static void appendParameterUnchecked(CorvenaObject& o, const detail::InternedKey* key, Value&& value) {
        o.parameters_.append(key, std::move(value));
    }
    static ObjectList& subObjects(CorvenaObject& o) { return *o.subObjects(); }
};

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

constexpr std::string_view kClass = "class";
constexpr std::string_view kNumberDouble = "$numberDouble";
constexpr std::string_view kColor = "$color";
constexpr std::string_view kArray = "$array";
constexpr std::string_view kList = "$list";
constexpr std::size_t kMaxDepth = simdjson::DEFAULT_MAX_DEPTH;

// -- Positions -------------------------------------------------------------------------------
// simdjson keeps no source positions. The reader remembers where a fault is as a path of
// member and element indexes (built while unwinding, so a good document pays nothing), and a
// small scanner walks that path over the text, which simdjson has already found well formed.

struct Step {
    std::size_t index;  // member index in an object, element index in an array
    bool key;           // the member's key rather than its value (last step only)
};

struct Scanner {
    std::string_view text;

    std::size_t ws(std::size_t p) const {
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\n' || text[p] == '\r')) ++p;
        return p;
    }
    std::size_t skipString(std::size_t p) const {  // p at the opening quote
        // The character after a backslash is jumped over, so an escaped quote does not end the
        // string.
        for (++p; p < text.size(); ++p) {
            if (text[p] == '\\') ++p;
            else if (text[p] == '"') return p + 1;
        }
        return p;
    }
    std::size_t skipValue(std::size_t p) const {
        if (p >= text.size()) return p;
        if (text[p] == '"') return skipString(p);
        if (text[p] == '{' || text[p] == '[') {
            int depth = 0;
            while (p < text.size()) {
                const char c = text[p];
                // Strings are skipped whole, since a bracket inside one must not change the depth.
                if (c == '"') { p = skipString(p); continue; }
                if (c == '{' || c == '[') ++depth;
                else if ((c == '}' || c == ']') && --depth == 0) return p + 1;
                ++p;
            }
            return p;
        }
        // A number, true, false or null has no closing mark of its own and ends at the next comma,
        // closing bracket or blank.
        while (p < text.size() && text[p] != ',' && text[p] != '}' && text[p] != ']' && text[p] != ' ' &&
               text[p] != '\t' && text[p] != '\n' && text[p] != '\r')
            ++p;
        return p;
    }
    // The offset of the value (or key) that the path leads to.
    std::size_t locate(const std::vector<Step>& path) const {
        // Take {"a": 1, "b": [2, "x"]} and the value steps 1, 1. The first passes "a" and its
        // value to the key at offset 9, then key and colon to the bracket at 14; the second passes
        // the 2 and stops at "x", offset 18. An empty path gives the first non-blank character.
        std::size_t p = ws(0);
        for (const auto& step : path) {
            if (p >= text.size()) break;
            const bool object = text[p] == '{';
            p = ws(p + 1);
            for (std::size_t i = 0; i < step.index && p < text.size(); ++i) {
                if (object) p = ws(ws(skipString(p)) + 1);  // the key and the colon
                p = ws(skipValue(p));
                if (p < text.size() && text[p] == ',') p = ws(p + 1);
            }
            if (object && !step.key) p = ws(ws(skipString(p)) + 1);
        }
        return p;
    }
};

// Line and column (from 1) of a byte offset; the column counts characters, not bytes.
std::pair<std::size_t, std::size_t> lineAndColumn(std::string_view text, std::size_t offset) {
    // Clamped so that an offset past the end cannot take the loop outside the text.
    offset = std::min(offset, text.size());
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            // UTF-8 continuation bytes start with the bits 10 and add no column: é is C3 A9, and
            // just the C3 counts.
            ++column;
        }
    }
    return {line, column};
}

std::string positioned(const std::string& name, std::string_view text, std::size_t offset, std::string_view reason) {
    const auto [line, column] = lineAndColumn(text, offset);
    return fmt::format("{}:{}:{}: {}", name, line, column, reason);
}

// The fault of a text simdjson refused: RapidJSON's reader (strict, validating UTF-8) gives
// its offset and reason. Where RapidJSON accepts what simdjson refused (nesting deeper than
// simdjson's limit), the position is found here.
std::string syntaxError(const std::string& name, std::string_view text, simdjson::error_code code) {
    rapidjson::Reader reader;
    rapidjson::BaseReaderHandler<> handler;
    rapidjson::MemoryStream stream(text.data(), text.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(stream);
    // The iterative flag keeps RapidJSON from recursing, so deep nesting does not use up the call
    // stack.
    const auto result = reader.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(input, handler);
    if (result.IsError()) {
        std::string reason = rapidjson::GetParseError_En(result.Code());
        if (!reason.empty() && reason.back() == '.') reason.pop_back();
        // The reason follows a colon, so its first capital is lowered, unless the second letter is
        // a capital too, as in an abbreviation.
        if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' && !(reason.size() > 1 && reason[1] >= 'A' && reason[1] <= 'Z'))
            reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
        return positioned(name, text, result.Offset(), reason);
    }
    // Codes other than DEPTH_ERROR keep offset 0 and are reported at 1:1.
    std::size_t offset = 0;
    if (code == simdjson::DEPTH_ERROR) {
        const Scanner scanner{text};
        std::size_t depth = 0;
        for (std::size_t p = 0; p < text.size(); ++p) {
            const char c = text[p];
            // skipString() returns the offset after the closing quote; one less lets the loop's
            // ++p land there.
            if (c == '"') { p = scanner.skipString(p) - 1; continue; }
            if (c == '{' || c == '[') {
                // The fault is the first bracket that opens level kMaxDepth + 1.
                if (++depth > kMaxDepth) { offset = p; break; }
            } else if (c == '}' || c == ']') {
                --depth;
            }
        }
        return positioned(name, text, offset, fmt::format("nesting deeper than {} levels", kMaxDepth));
    }
    return positioned(name, text, offset, simdjson::error_message(code));
}

// -- Reading ---------------------------------------------------------------------------------

class Reader {
public:
    ObjectRef readDocument(element root) {
        // The path is still empty here, so the message points at the first non-blank character.
        if (root.type() != element_type::OBJECT) return fail("a document must be a JSON object");
        return readObject(root.get_object().value_unsafe());
    }

    std::string reason;       // the fault, when reading failed
    std::vector<Step> path;   // where it is, innermost step first

private:
    interned::RecentKeys keys_;  // a document repeats a few keys: interned without a lock
    // Returning nullptr_t lets functions that give an ObjectRef write "return fail(...)"; the bool
    // ones call it and return false themselves.
    std::nullptr_t fail(std::string why) {
        reason = std::move(why);
        return nullptr;
    }
    // Starts the path at the faulty member or element. Callers add their own steps with inside()
    // as they return, which is why the path ends up innermost first.
    std::nullptr_t failAt(std::size_t index, bool key, std::string why) {
        path.push_back({index, key});
        return fail(std::move(why));
    }
    std::nullptr_t inside(std::size_t index) {  // a fault deeper down: add this step
        path.push_back({index, false});
        return nullptr;
    }

    static std::string_view typeName(element_type t) {
        switch (t) {
        case element_type::ARRAY: return "an array";
        case element_type::OBJECT: return "an object";
        case element_type::INT64: case element_type::UINT64: case element_type::DOUBLE: return "a number";
        case element_type::STRING: return "a string";
        case element_type::BOOL: return "a boolean";
        case element_type::NULL_VALUE: return "null";
        }
        return "a value";
    }

    // A one-member object of the extended-JSON forms: {"$numberDouble": "NaN"}, {"$color": [...]},
    // {"$array": [...]}, {"$list": [...]}. Answers false for any other object.
    static bool isSpecial(simdjson::dom::object object) {
        // The payload is not looked at: {"$color": 5} counts as special and is then refused with a
        // message, rather than read as an ordinary object.
        if (object.size() != 1) return false;
        const std::string_view key = (*object.begin()).key;
        return key == kNumberDouble || key == kColor || key == kArray || key == kList;
    }

    ObjectRef readObject(simdjson::dom::object object) {
        // The class first, wherever it stands; the object is made of that class.
        ObjectRef result;
        std::size_t index = 0;
        for (const auto field : object) {
            if (field.key == kClass) {
                std::string_view className;
                if (field.value.get(className) != simdjson::SUCCESS) return failAt(index, false, "\"class\" must be a string");
                // The base class named outright leaves result null and falls through to make()
                // below, the same as no class at all.
                if (className != "CorvenaObject") {
                    if (result) return failAt(index, true, "duplicate key \"class\"");
                    result = newModelObject(className);
                    if (!result) return failAt(index, false, fmt::format("unknown class \"{}\"", className));
                }
            }
            ++index;
        }
        if (!result) result = CorvenaObject::make();

        // An upper bound: class, subObjects and null members are counted but take no parameter
        // slot.
        const std::size_t count = object.size();
        DocumentAccess::reserveParameters(*result, count);
        // Duplicate keys are refused: a short object compares its keys pairwise (by length
        // first), a long one keeps a set.
        constexpr std::size_t kShort = 16;
        std::array<std::string_view, kShort> seen;
        std::unordered_set<std::string_view> seenSet;
        if (count > kShort) seenSet.reserve(count);
        bool sawClass = false;

        // The index counts skipped members too, because Scanner counts every member it passes in
        // the text.
        index = 0;
        for (const auto field : object) {
            const std::string_view key = field.key;
            if (count <= kShort) {
                for (std::size_t i = 0; i < index; ++i)
                    if (seen[i].size() == key.size() && seen[i] == key)
                        return failAt(index, true, fmt::format("duplicate key \"{}\"", key));
                seen[index] = key;
            } else if (!seenSet.insert(key).second) {
                return failAt(index, true, fmt::format("duplicate key \"{}\"", key));
            }

            if (key == kClass) {
                if (sawClass) return failAt(index, true, "duplicate key \"class\"");
                sawClass = true;
            } else if (key == keys::subObjects) {
                simdjson::dom::array array;
                // A null here is refused, unlike a null parameter below, which is dropped.
                if (field.value.get(array) != simdjson::SUCCESS)
                    return failAt(index, false, "\"subObjects\" must be an array of objects");
                if (!readSubObjects(array, DocumentAccess::subObjects(*result))) return inside(index);
            } else if (!field.value.is_null()) {
                // A null member is left out, just as setValueForKey() takes none for removal. Its
                // key has still gone through the duplicate check.
                Value value;
                if (!readValue(field.value, value)) return inside(index);
                DocumentAccess::appendParameterUnchecked(*result, keys_.key(key), std::move(value));
            }
            ++index;
        }
        return result;
    }

    bool readSubObjects(simdjson::dom::array array, ObjectList& list) { return readObjects(array, list, "a sub-object"); }

    // Appends each element of array, read as an object, to list; what names an element in the
    // message when one is not an object.
    bool readObjects(simdjson::dom::array array, ObjectList& list, std::string_view what) {
        list.reserve(list.size() + array.size());
        std::size_t index = 0;
        for (const auto item : array) {
            simdjson::dom::object object;
            if (item.get(object) != simdjson::SUCCESS) {
                failAt(index, false, fmt::format("{} must be an object, not {}", what, typeName(item.type())));
                return false;
            }
            auto child = readObject(object);
            if (!child) {
                // readObject() has recorded the place within the child; this adds which child it
                // was.
                inside(index);
                return false;
            }
            list.push_back(std::move(child));
            ++index;
        }
        return true;
    }

    bool readValue(element e, Value& out) {
        switch (e.type()) {
        case element_type::INT64: out = Value(e.get_int64().value_unsafe()); return true;
        // simdjson gives UINT64 just for integers too big for int64: 9223372036854775807 stays an
        // integer, while 9223372036854775808 becomes the double 2^63.
        case element_type::UINT64: out = Value(static_cast<double>(e.get_uint64().value_unsafe())); return true;
        case element_type::DOUBLE: out = Value(e.get_double().value_unsafe()); return true;
        case element_type::STRING: out = Value(e.get_string().value_unsafe()); return true;
        case element_type::BOOL: out = Value(e.get_bool().value_unsafe()); return true;
        // Serves array elements, where a null must keep its place; null members were already
        // dropped in readObject().
        case element_type::NULL_VALUE: out = Value(); return true;
        case element_type::ARRAY: return readArray(e.get_array().value_unsafe(), out);
        case element_type::OBJECT: return readObjectValue(e.get_object().value_unsafe(), out);
        }
        return false;
    }

    // An array of objects (none of them an extended-JSON form) reads as a List; any other
    // array, the empty one included, as an Array.
    bool readArray(simdjson::dom::array array, Value& out) {
        // [{"start": 1}] becomes a List, while [], [1, {"start": 1}] and [{"$color": [1, 0, 0]}]
        // become Arrays. The first element that is not a plain object settles it.
        bool objects = array.size() > 0;
        for (const auto item : array) {
            simdjson::dom::object object;
            if (item.get(object) != simdjson::SUCCESS || isSpecial(object)) {
                objects = false;
                break;
            }
        }
        if (objects) return readList(array, out);
        return readValues(array, out);
    }

    bool readList(simdjson::dom::array array, Value& out) {
        auto list = std::make_shared<ObjectList>();
        // The message can name "$list" because a plain array gets here after readArray() has found
        // objects throughout; just the explicit form can still hold something else.
        if (!readObjects(array, *list, "an element of \"$list\"")) return false;
        out = Value(std::move(list));
        return true;
    }

    bool readValues(simdjson::dom::array array, Value& out) {
        ValueArray values;
        values.reserve(array.size());
        std::size_t index = 0;
        for (const auto item : array) {
            Value v;
            if (!readValue(item, v)) {
                // Adds the element's position to the path that the failed readValue() began.
                inside(index);
                return false;
            }
            values.push_back(std::move(v));
            ++index;
        }
        out = Value(std::move(values));
        return true;
    }

    bool readObjectValue(simdjson::dom::object object, Value& out) {
        if (!isSpecial(object)) {
            auto child = readObject(object);
            // No step is added: the object is the value itself, and the caller adds the index that
            // led to it.
            if (!child) return false;
            out = Value(std::move(child));
            return true;
        }
        const auto field = *object.begin();
        if (field.key == kNumberDouble) {
            std::string_view text;
            if (field.value.get(text) == simdjson::SUCCESS) {
                if (text == "NaN") { out = Value(std::numeric_limits<double>::quiet_NaN()); return true; }
                if (text == "Infinity") { out = Value(std::numeric_limits<double>::infinity()); return true; }
                if (text == "-Infinity") { out = Value(-std::numeric_limits<double>::infinity()); return true; }
                // Else a number in decimal, not from_chars' "nan" or "inf".
                double d = 0;
                // The character test bars "inf" and "nan", and the r.ptr test below bars a partial
                // read. "1.5" passes, "1-2" stops after the 1 and is refused, and "1e999" fails as
                // out of range.
                const bool decimal = !text.empty() && text.find_first_not_of("0123456789+-.eE") == std::string_view::npos;
                const auto r = std::from_chars(text.data(), text.data() + text.size(), d);
                if (decimal && r.ec == std::errc() && r.ptr == text.data() + text.size()) {
                    out = Value(d);
                    return true;
                }
            }
            failAt(0, false, "\"$numberDouble\" must be \"NaN\", \"Infinity\", \"-Infinity\" or a number in a string");
            return false;
        }
        if (field.key == kColor) {
            simdjson::dom::array array;
            // Alpha stays 1 when three numbers are given. The array's size is checked before the
            // loop, so c[i++] cannot pass the fourth element.
            float c[4] = {0, 0, 0, 1};
            bool good = field.value.get(array) == simdjson::SUCCESS && (array.size() == 3 || array.size() == 4);
            if (good) {
                std::size_t i = 0;
                for (const auto item : array) {
                    double d = 0;
                    if (item.get(d) != simdjson::SUCCESS) { good = false; break; }
                    c[i++] = static_cast<float>(d);
                }
            }
            if (!good) {
                failAt(0, false, "\"$color\" must be an array of 3 or 4 numbers");
                return false;
            }
            out = Value(Color{c[0], c[1], c[2], c[3]});
            return true;
        }
        // What is left is "$array" or "$list". "$array" goes straight to readValues(), past the
        // test in readArray(), so an array of nothing but objects stays an Array.
        simdjson::dom::array array;
        if (field.value.get(array) != simdjson::SUCCESS) {
            failAt(0, false, fmt::format("\"{}\" must be an array", field.key));
            return false;
        }
        const bool ok = field.key == kList ? readList(array, out) : readValues(array, out);
        // The path so far begins at an element of the inner array; step 0 leads from the form's
        // object to that array.
        if (!ok) inside(0);
        return ok;
    }
};

// One parser per thread, reused for small documents; a large one's buffers are let go after.
simdjson::dom::parser& threadParser() {
    // A parsed tree lives in this parser's buffers and the next parse on the thread overwrites it,
    // so one document must be read to the end before another is parsed.
    thread_local simdjson::dom::parser parser;
    return parser;
}
// 16 << 20 is 16777216 bytes, compared with the parser's capacity after success and failure alike.
constexpr std::size_t kKeepParserBelow = std::size_t{16} << 20;

// On failure returns null and fills error if the caller gave one; on success error is left
// untouched. The text must outlive the call's last step, since positions are worked out from it.
ObjectRef readText(const char* data, std::size_t length, bool padded, const std::string& name, std::string* error) {
    const std::string_view text(data, length);
    auto& parser = threadParser();
    element root;
    // The last argument tells simdjson to copy the text into a padded buffer of its own. It reads
    // past the end in wide steps, so padded may be true only when that many bytes after the text
    // really belong to the caller.
    const auto code = parser.parse(data, length, !padded).get(root);
    if (code != simdjson::SUCCESS) {
        if (error) *error = syntaxError(name, text, code);
        if (parser.capacity() > kKeepParserBelow) parser = simdjson::dom::parser();
        return nullptr;
    }
    Reader reader;
    ObjectRef result = reader.readDocument(root);
    if (!result && error) {
        // The scanner starts at the root, so the steps are turned round to run outermost first.
        std::vector<Step> path(reader.path.rbegin(), reader.path.rend());
        *error = positioned(name, text, Scanner{text}.locate(path), reader.reason);
    }
    // root points into the parser, so the buffers may go only now that the objects are built.
    if (parser.capacity() > kKeepParserBelow) parser = simdjson::dom::parser();
    return result;
}

// -- Writing ---------------------------------------------------------------------------------

// Characters a JSON string must escape: the quote, the backslash and the controls.
constexpr std::array<bool, 256> kEscape = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = true;
    t['"'] = t['\\'] = true;
    return t;
}();

// The UTF-8 text with every ill-formed sequence replaced by U+FFFD (a JSON text is UTF-8).
std::string validUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 8);
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length; a stray continuation byte, or F8 and above, gives 0.
        // validate_utf8() then judges the whole sequence, which also catches overlong forms.
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool good = n > 0 && i + n <= s.size() && simdjson::validate_utf8(s.data() + i, n);
        if (good) {
            out.append(s.data() + i, n);
            i += n;
        } else {
            // One mark for each bad byte, then a fresh try at the next one: 41 FF 42 gives A,
            // U+FFFD, B, and a cut-off E2 82 at the end gives two marks.
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

// Appends a document to one string. pretty_ is fixed for the whole text and adds blanks after
// colons and commas; oneLine is passed down and turns off line breaks for a part. Once oneLine is
// true it holds for everything nested inside, so a single-line object never contains a break.
class Writer {
public:
    explicit Writer(bool pretty) : pretty_(pretty) {}

    // Moves the text out, so it belongs after document() and leaves nothing to take a second time.
    std::string take() { return std::move(out_); }

    void document(const CorvenaObject& object) {
        // Compact output is one line from the root down. In the pretty layout isLeaf() is not
        // asked about the root, so its members get lines of their own even when it would fit on
        // one.
        writeObject(object, 0, !pretty_);
        out_ += '\n';
    }

private:
    bool pretty_;
    std::string out_;

    void newline(int indent) {
        out_ += '\n';
        out_.append(static_cast<std::size_t>(indent) * 2, ' ');
    }
    void colon() { out_.append(pretty_ ? ": " : ":"); }
    // In a spread-out part the comma stands alone, because a line break follows and the line
    // should not end in a blank.
    void comma(bool oneLine) { out_.append(pretty_ && oneLine ? ", " : ","); }

    void string(std::string_view s) {
        bool ascii = true;
        // Pure ASCII skips validation, and valid text is written without a copy; ill-formed text
        // is repaired first.
        for (const char c : s) ascii &= static_cast<unsigned char>(c) < 0x80;
        if (!ascii && !simdjson::validate_utf8(s.data(), s.size())) {
            const std::string fixed = validUtf8(s);
            escaped(fixed);
        } else {
            escaped(s);
        }
    }
    void escaped(std::string_view s) {
        out_ += '"';
        // run marks the start of the stretch not yet copied. For a"b, the quote at 1 flushes the
        // a, writes the escape and sets run to 2; the b is added after the loop.
        std::size_t run = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            if (!kEscape[c]) continue;
            out_.append(s.data() + run, i - run);
            run = i + 1;
            switch (c) {
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            case '\b': out_ += "\\b"; break;
            case '\f': out_ += "\\f"; break;
            case '\n': out_ += "\\n"; break;
            case '\r': out_ += "\\r"; break;
            case '\t': out_ += "\\t"; break;
            default: fmt::format_to(std::back_inserter(out_), "\\u{:04x}", c); break;
            }
        }
        out_.append(s.data() + run, s.size() - run);
        out_ += '"';
    }

    void integer(std::int64_t v) {
        // The longest value, -9223372036854775808, has 20 characters, so to_chars cannot run out
        // of room.
        char buffer[24];
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
        out_.append(buffer, r.ptr);
    }

    // The shortest text that reads back as d, with ".0" added where it would read as an integer;
    // a non-finite number in its extended-JSON form.
    void number(double d) {
        if (!std::isfinite(d)) {
            out_ += pretty_ ? "{\"$numberDouble\": \"" : "{\"$numberDouble\":\"";
            out_ += std::isnan(d) ? "NaN" : d > 0 ? "Infinity" : "-Infinity";
            out_ += "\"}";
            return;
        }
        char buffer[40];
        // The buffer has room to spare: a long case such as -2.2250738585072014e-308 takes 24
        // characters.
        char* end = fmt::format_to(buffer, FMT_COMPILE("{}"), d);
        // A double 2 comes out as 2 and gets ".0", since a bare 2 would read back as an integer;
        // 0.5 and 1e+20 already show that they are not integers.
        bool integral = true;
        for (char* p = buffer; p < end; ++p)
            if (*p == '.' || *p == 'e' || *p == 'E') integral = false;
        out_.append(buffer, end);
        if (integral) out_ += ".0";
    }

    // Whether the object fits on one line in the pretty layout: it has no sub-objects and no
    // value that holds objects.
    static bool holdsObjects(const Value& v) {
        // A List counts even when it is empty, and nested Arrays are searched to any depth.
        switch (v.kind()) {
        case Value::Kind::Object: case Value::Kind::List: return true;
        case Value::Kind::Array:
            for (const auto& e : *v.arrayValue())
                if (holdsObjects(e)) return true;
            return false;
        default: return false;
        }
    }
    static bool isLeaf(const CorvenaObject& object) {
        if (object.subObjectsCount() > 0) return false;
        for (const auto& p : object.parameters())
            if (holdsObjects(p.second)) return false;
        return true;
    }

    void key(std::string_view k, bool& first, int indent, bool oneLine) {
        // first stays true until something is written. The caller tests it before the closing
        // brace, so an object with no members prints as {} without a break.
        if (!first) comma(oneLine);
        first = false;
        if (pretty_ && !oneLine) newline(indent + 1);
        string(k);
        colon();
    }

    void writeObject(const CorvenaObject& object, int indent, bool oneLine) {
        out_ += '{';
        bool first = true;
        const std::string className = object.className();
        // Left out for the base class, which the reader assumes when no class is given.
        if (className != "CorvenaObject") {
            key(kClass, first, indent, oneLine);
            string(className);
        }
        for (const auto& p : object.parameters()) {
            if (p.second.isNone() || p.first == kClass) continue;  // "class" names the model class
            // Skipped because a null member would be dropped on reading anyway.
            if (p.second.kind() == Value::Kind::Object && !p.second.objectValue()) continue;
            key(p.first, first, indent, oneLine);
            value(p.second, indent + 1, oneLine);
        }
        if (object.subObjectsCount() > 0) {
            key(keys::subObjects, first, indent, oneLine);
            objects(*object.subObjects(), indent + 1, oneLine);
        }
        if (pretty_ && !oneLine && !first) newline(indent);
        out_ += '}';
    }

    // A list of objects: one per line, each on one line when it is a leaf.
    void objects(const ObjectList& list, int indent, bool oneLine) {
        out_ += '[';
        bool first = true;
        for (const auto& o : list) {
            if (!o) continue;  // a null reference is no event: left out
            if (!first) comma(oneLine);
            first = false;
            if (pretty_ && !oneLine) newline(indent + 1);
            writeObject(*o, indent + 1, oneLine || isLeaf(*o));
        }
        if (pretty_ && !oneLine && !first) newline(indent);
        out_ += ']';
    }

    // The opening of an extended-JSON form: {"$name":
    void special(std::string_view name) {
        out_ += '{';
        string(name);
        colon();
    }

    void value(const Value& v, int indent, bool oneLine) {
        switch (v.kind()) {
        // Serves array elements, whose places must be kept; writeObject() has already left out
        // members that are none.
        case Value::Kind::None: out_ += "null"; return;
        case Value::Kind::Double: number(v.doubleValue()); return;
        // Widening to double is exact, so the digits shown are the double's: 0.1f prints as
        // 0.10000000149011612 and reads back as a Double.
        case Value::Kind::Float: number(static_cast<double>(v.floatValue())); return;
        case Value::Kind::Integer: integer(v.integerValue()); return;
        case Value::Kind::Boolean: out_ += v.boolValue() ? "true" : "false"; return;
        case Value::Kind::String: string(v.string()); return;
        case Value::Kind::Color: {
            const auto c = v.colorValue();
            // All four parts are written, alpha included, and they stay on one line in either
            // layout.
            special(kColor);
            out_ += '[';
            const float parts[4] = {c.red, c.green, c.blue, c.alpha};
            for (int i = 0; i < 4; ++i) {
                if (i) comma(true);
                number(static_cast<double>(parts[i]));
            }
            out_ += "]}";
            return;
        }
        case Value::Kind::Object: {
            const auto o = v.objectValue();
            // A null reference inside an array is written as null, so later elements keep their
            // positions; it reads back as none.
            if (o) writeObject(*o, indent, oneLine || isLeaf(*o));
            else out_ += "null";
            return;
        }
        case Value::Kind::List: {
            const auto& list = *v.listValue();
            // objects() leaves nulls out, so a list of nothing but nulls would also print as []
            // and needs the same form as an empty one.
            if (std::none_of(list.begin(), list.end(), [](const ObjectRef& o) { return o != nullptr; })) {
                // an empty JSON array reads as an Array: say it is a List
                special(kList);
                out_ += "[]}";
                return;
            }
            objects(list, indent, oneLine);
            return;
        }
        case Value::Kind::Array: {
            const auto& array = *v.arrayValue();
            // An array of objects only would read as a List: say it is an Array.
            bool allObjects = !array.empty();
            // A null reference prints as null, which already makes the text read as an Array, so
            // the form is needed just when each element is a real object: one such element gives
            // {"$array": [{...}]}.
            for (const auto& e : array)
                if (e.kind() != Value::Kind::Object || !e.objectValue()) allObjects = false;
            if (allObjects) special(kArray);
            // An array of plain values stays on one line, as [1, 2, 3]; one that holds objects at
            // some depth gets a line for each element.
            const bool inner = oneLine || !holdsObjects(v);
            out_ += '[';
            bool first = true;
            for (const auto& e : array) {
                if (!first) comma(inner);
                first = false;
                if (pretty_ && !inner) newline(indent + 1);
                value(e, indent + 1, inner);
            }
            if (pretty_ && !inner && !first) newline(indent);
            out_ += ']';
            if (allObjects) out_ += '}';
            return;
        }
        }
    }
};

// Reads all of a descriptor into text, leaving room for simdjson's padding.
bool readAll(int fd, std::string& text, std::string& reason) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    // open() accepts a directory for reading, so it is refused here with the system's own wording.
    if (S_ISDIR(st.st_mode)) {
        reason = std::strerror(EISDIR);
        return false;
    }
    // A regular file is read in one go (with room for the padding, so it is never copied); a
    // pipe in growing steps.
    std::size_t size = 0;
    // The extra byte and the padding leave space for the read() that returns 0 at the end. A
    // 100-byte file fills 100 bytes and the next call still has room, so the buffer is not
    // doubled.
    text.resize(S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) + 1 + simdjson::SIMDJSON_PADDING
                                    : std::size_t{1} << 16);
    for (;;) {
        // A read() of length 0 returns 0, which would pass for the end of the input, so a full
        // buffer must grow first.
        if (size == text.size()) text.resize(text.size() * 2);
        const ssize_t n = ::read(fd, text.data() + size, text.size() - size);
        if (n < 0) {
            // A signal interrupted the call before data came, so it is simply tried again.
            if (errno == EINTR) continue;
            reason = std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        size += static_cast<std::size_t>(n);
    }
    // Cut to what was read rather than to what fstat() reported, as a file can change size in
    // between.
    text.resize(size);
    // Matters for piped input, which may have filled its buffer nearly to the end.
    text.reserve(size + simdjson::SIMDJSON_PADDING);
    return true;
}

}  // namespace

ObjectRef readDocument(std::string_view text, const std::string& name, std::string* error) {
    // A string_view says nothing about the memory after it, so the text is passed as not padded
    // and simdjson makes its own copy.
    return readText(text.data(), text.size(), false, name, error);
}

ObjectRef readDocumentFile(const std::string& path, std::string* error) {
    std::string text, reason;
    bool read = false;
    if (path == "-") {
        read = readAll(STDIN_FILENO, text, reason);
    } else {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            // errno is taken at once, before another call can change it; readAll() likewise stores
            // its reason before the descriptor is closed.
            reason = std::strerror(errno);
        } else {
            read = readAll(fd, text, reason);
            ::close(fd);
        }
    }
    if (!read) {
        if (error) *error = fmt::format("{}: cannot read: {}", path, reason);
        return nullptr;
    }
    // Measured from the real spare capacity rather than assumed, since it decides whether the
    // parser may read the string in place.
    const bool padded = text.capacity() - text.size() >= simdjson::SIMDJSON_PADDING;
    return readText(text.data(), text.size(), padded, path, error);
}

std::string writeDocument(const CorvenaObject& object, bool pretty) {
    Writer writer(pretty);
    writer.document(object);
    return writer.take();
}

}  // namespace corvena
