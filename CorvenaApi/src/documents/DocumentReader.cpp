// The document reader: JSON text (simdjson) into the object model, and where a fault lies.
#include "CorvenaApi/Document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <unordered_set>

#include <fmt/format.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>
#include <simdjson.h>

#include "CorvenaApi/ModelClasses.h"
#include "documents/DocumentForms.h"
#include "model/InternedKeys.h"
#include "model/ParameterStore.h"

namespace corvena {

// The reader's way into a new object: parameters appended without setValueForKey's lookup (the
// reader refuses duplicate keys itself) and the sub-object list filled in place.
struct DocumentAccess {
    static void reserveParameters(CorvenaObject& o, std::size_t n) { o.store().reserve(n); }
    static void appendParameterUnchecked(CorvenaObject& o, const detail::InternedKey* key, Value&& value) {
        o.store().append(key, std::move(value));
    }
    static ObjectList& subObjects(CorvenaObject& o) { return *o.subObjects(); }
};

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

using namespace document;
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
                if (c == '"') { p = skipString(p); continue; }
                if (c == '{' || c == '[') ++depth;
                else if ((c == '}' || c == ']') && --depth == 0) return p + 1;
                ++p;
            }
            return p;
        }
        while (p < text.size() && text[p] != ',' && text[p] != '}' && text[p] != ']' && text[p] != ' ' &&
               text[p] != '\t' && text[p] != '\n' && text[p] != '\r')
            ++p;
        return p;
    }
    // The offset of the value (or key) that the path leads to.
    std::size_t locate(const std::vector<Step>& path) const {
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
    offset = std::min(offset, text.size());
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++column;
        }
    }
    return {line, column};
}

Error positioned(const std::string& name, std::string_view text, std::size_t offset, std::string reason) {
    const auto [line, column] = lineAndColumn(text, offset);
    return Error{ErrorKind::Input, name, fmt::format("{}:{}", line, column), std::move(reason)};
}

// The fault of a text simdjson refused: RapidJSON's reader (strict, validating UTF-8) gives
// its offset and reason. Where RapidJSON accepts what simdjson refused (nesting deeper than
// simdjson's limit), the position is found here.
// RapidJSON's memory stream takes a NUL byte for the end of the text, so a NUL is found here:
// where RapidJSON stopped at one, or after a document it accepted.
Error syntaxError(const std::string& name, std::string_view text, simdjson::error_code code) {
    rapidjson::Reader reader;
    rapidjson::BaseReaderHandler<> handler;
    rapidjson::MemoryStream stream(text.data(), text.size());
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(stream);
    const auto result = reader.Parse<rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag>(input, handler);
    if (result.IsError()) {
        if (result.Offset() < text.size() && text[result.Offset()] == '\0')
            return positioned(name, text, result.Offset(), "a NUL byte, which JSON allows only as \\u0000 in a string");
        std::string reason = rapidjson::GetParseError_En(result.Code());
        if (!reason.empty() && reason.back() == '.') reason.pop_back();
        if (!reason.empty() && reason[0] >= 'A' && reason[0] <= 'Z' && !(reason.size() > 1 && reason[1] >= 'A' && reason[1] <= 'Z'))
            reason[0] = static_cast<char>(reason[0] - 'A' + 'a');
        return positioned(name, text, result.Offset(), reason);
    }
    if (const auto nul = text.find('\0'); nul != std::string_view::npos)
        return positioned(name, text, nul, "a NUL byte after the document");
    std::size_t offset = 0;
    if (code == simdjson::DEPTH_ERROR) {
        const Scanner scanner{text};
        std::size_t depth = 0;
        for (std::size_t p = 0; p < text.size(); ++p) {
            const char c = text[p];
            if (c == '"') { p = scanner.skipString(p) - 1; continue; }
            if (c == '{' || c == '[') {
                if (++depth > kMaxDepth) { offset = p; break; }
            } else if (c == '}' || c == ']') {
                --depth;
            }
        }
        return positioned(name, text, offset, fmt::format("nesting deeper than {} levels", kMaxDepth));
    }
    // A fault only simdjson sees (a document beyond its 4 GB, say): no place rather than a
    // made-up one.
    std::string reason = simdjson::error_message(code);
    if (!reason.empty() && reason.back() == '.') reason.pop_back();
    return Error{ErrorKind::Input, name, {}, reason};
}

// An integer beyond 64 bits is valid JSON, which simdjson refuses as a number fault. Each one
// is written into a copy of text as the nearest double in the same number of bytes
// ("18446744073709551616" becomes "18446744073709552e3 "), so that every place in the copy
// is the same as in text. Answers false, copy untouched, when text holds none.
bool integersBeyond64BitsAsDoubles(std::string_view text, std::string& copy) {
    bool changed = false;
    for (std::size_t p = 0; p < text.size();) {
        const char c = text[p];
        if (c == '"') {
            p = Scanner{text}.skipString(p);
            continue;
        }
        if (c != '-' && (c < '0' || c > '9')) {
            ++p;
            continue;
        }
        std::size_t end = p;
        while (end < text.size() && (text[end] == '-' || text[end] == '+' || text[end] == '.' || text[end] == 'e' ||
                                     text[end] == 'E' || (text[end] >= '0' && text[end] <= '9')))
            ++end;
        const std::string_view token = text.substr(p, end - p);
        const std::size_t sign = token[0] == '-' ? 1 : 0;
        // Digits only, and no leading zero, which JSON forbids (left for the reader to refuse).
        const bool integer = token.size() > sign + 1 && token[sign] != '0' &&
                             token.find_first_not_of("0123456789", sign) == std::string_view::npos;
        std::int64_t asSigned = 0;
        std::uint64_t asUnsigned = 0;
        const bool fits = std::from_chars(token.data(), token.data() + token.size(), asSigned).ec == std::errc() ||
                          (token[0] != '-' &&
                           std::from_chars(token.data(), token.data() + token.size(), asUnsigned).ec == std::errc());
        if (integer && !fits) {
            double value = 0;
            const auto parsed = std::from_chars(token.data(), token.data() + token.size(), value);
            char shortest[64];
            const auto printed = std::to_chars(shortest, shortest + sizeof shortest, value, std::chars_format::scientific);
            if (parsed.ec == std::errc() && printed.ec == std::errc() && std::isfinite(value)) {
                // "-1.8446744073709552e+19" -> "-18446744073709552e3"
                const std::string_view sci(shortest, static_cast<std::size_t>(printed.ptr - shortest));
                const auto e = sci.find('e');
                std::string mantissa;
                for (const char m : sci.substr(0, e))
                    if (m != '.') mantissa += m;
                int exponent = 0;
                std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
                const std::size_t fraction = sci.substr(0, e).find('.') == std::string_view::npos
                                                 ? 0
                                                 : e - sci.substr(0, e).find('.') - 1;
                const std::string replacement = fmt::format("{}e{}", mantissa, exponent - static_cast<int>(fraction));
                if (replacement.size() <= token.size()) {
                    if (!changed) copy.assign(text);
                    changed = true;
                    copy.replace(p, token.size(), replacement + std::string(token.size() - replacement.size(), ' '));
                }
            }
        }
        p = end;
    }
    return changed;
}

// -- Reading ---------------------------------------------------------------------------------

class Reader {
public:
    ObjectRef readDocument(element root) {
        if (root.type() != element_type::OBJECT) return fail("a document must be a JSON object");
        return readObject(root.get_object().value_unsafe());
    }

    std::string reason;       // the fault, when reading failed
    std::vector<Step> path;   // where it is, innermost step first

private:
    std::nullptr_t fail(std::string why) {
        reason = std::move(why);
        return nullptr;
    }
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
                if (className != types::corvenaObject) {
                    if (result) return failAt(index, true, "duplicate key \"class\"");
                    result = newModelObject(className);
                    if (!result) return failAt(index, false, fmt::format("unknown class \"{}\"", className));
                }
            }
            ++index;
        }
        if (!result) result = CorvenaObject::make();

        const std::size_t count = object.size();
        DocumentAccess::reserveParameters(*result, count);
        // Duplicate keys are refused: a short object compares its keys pairwise (by length
        // first), a long one keeps a set.
        constexpr std::size_t kShort = 16;
        std::array<std::string_view, kShort> seen;
        std::unordered_set<std::string_view> seenSet;
        if (count > kShort) seenSet.reserve(count);
        bool sawClass = false;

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
                if (field.value.get(array) != simdjson::SUCCESS)
                    return failAt(index, false, "\"subObjects\" must be an array of objects");
                if (!readSubObjects(array, DocumentAccess::subObjects(*result))) return inside(index);
            } else if (!field.value.is_null()) {
                Value value;
                if (!readValue(field.value, value)) return inside(index);
                DocumentAccess::appendParameterUnchecked(*result, interned::key(key), std::move(value));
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
        case element_type::UINT64: out = Value(static_cast<double>(e.get_uint64().value_unsafe())); return true;
        case element_type::DOUBLE: out = Value(e.get_double().value_unsafe()); return true;
        case element_type::STRING: out = Value(e.get_string().value_unsafe()); return true;
        case element_type::BOOL: out = Value(e.get_bool().value_unsafe()); return true;
        case element_type::NULL_VALUE: out = Value(); return true;
        case element_type::ARRAY: return readArray(e.get_array().value_unsafe(), out);
        case element_type::OBJECT: return readObjectValue(e.get_object().value_unsafe(), out);
        }
        return false;
    }

    // An array of objects (none of them an extended-JSON form) reads as a List; any other
    // array, the empty one included, as an Array.
    bool readArray(simdjson::dom::array array, Value& out) {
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
            float c[4] = {0, 0, 0, 1};
            bool good = field.value.get(array) == simdjson::SUCCESS && (array.size() == 3 || array.size() == 4);
            if (good) {
                std::size_t i = 0;
                for (const auto item : array) {
                    double d = 0;
                    if (item.get(d) != simdjson::SUCCESS) { good = false; break; }
                    // A component is a float: one beyond its range would become infinite, which
                    // no colour holds (and a written document could not say).
                    if (!(std::fabs(d) <= std::numeric_limits<float>::max())) {
                        path.push_back({i, false});
                        failAt(0, false, "a \"$color\" component must be a number within a float's range");
                        return false;
                    }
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
        simdjson::dom::array array;
        if (field.value.get(array) != simdjson::SUCCESS) {
            failAt(0, false, fmt::format("\"{}\" must be an array", field.key));
            return false;
        }
        const bool ok = field.key == kList ? readList(array, out) : readValues(array, out);
        if (!ok) inside(0);
        return ok;
    }
};

// -- Reading in one pass ---------------------------------------------------------------------
// A document is read in one pass over simdjson's On-Demand iterator: the values are taken from
// the text as they come, without a tape of the whole document (less memory, one walk). This
// reader reads what Reader reads, to the same model, or gives up: on any fault, and on the
// rare forms it leaves to Reader (a "class" after other members, an integer beyond 64 bits,
// a "$list" whose elements look like extended-JSON forms, nesting beyond kOnePassDepth).
// Reader then reads the text again and answers the model or the fault with its place. Giving
// up costs time, never a different answer.

namespace od = simdjson::ondemand;

// Deeper documents go to Reader (which refuses what is deeper than kMaxDepth): an event document
// nests a few levels, and the one-pass frames are larger (a sanitizer's build of 1,000 levels
// overflows a stack of 8 MB).
constexpr std::size_t kOnePassDepth = 100;

bool isFormKey(std::string_view key) {
    return key == kNumberDouble || key == kColor || key == kArray || key == kList;
}

// The value of the extended-JSON form key as Reader reads {key: value}, value read as a plain
// value; false where Reader would refuse it or reads it otherwise.
bool formValue(std::string_view key, Value&& value, Value& out) {
    if (key == kNumberDouble) {
        if (!value.isString()) return false;
        const std::string& text = value.string();
        if (text == "NaN") out = Value(std::numeric_limits<double>::quiet_NaN());
        else if (text == "Infinity") out = Value(std::numeric_limits<double>::infinity());
        else if (text == "-Infinity") out = Value(-std::numeric_limits<double>::infinity());
        else {
            double d = 0;
            const bool decimal = !text.empty() && text.find_first_not_of("0123456789+-.eE") == std::string::npos;
            const auto r = std::from_chars(text.data(), text.data() + text.size(), d);
            if (!decimal || r.ec != std::errc() || r.ptr != text.data() + text.size()) return false;
            out = Value(d);
        }
        return true;
    }
    if (key == kColor) {
        if (value.kind() != Value::Kind::Array) return false;
        const ValueArray& parts = *value.arrayValue();
        if (parts.size() != 3 && parts.size() != 4) return false;
        float c[4] = {0, 0, 0, 1};
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (parts[i].kind() != Value::Kind::Double && parts[i].kind() != Value::Kind::Integer) return false;
            const double d = parts[i].doubleValue();
            if (!(std::fabs(d) <= std::numeric_limits<float>::max())) return false;
            c[i] = static_cast<float>(d);
        }
        out = Value(Color{c[0], c[1], c[2], c[3]});
        return true;
    }
    if (key == kArray) {
        if (value.kind() == Value::Kind::Array) {
            out = std::move(value);
            return true;
        }
        if (value.kind() != Value::Kind::List) return false;
        ValueArray values;
        values.reserve(value.listValue()->size());
        for (const auto& o : *value.listValue()) values.emplace_back(o);
        out = Value(std::move(values));
        return true;
    }
    // kList: a List as read, or an empty array
    if (value.kind() == Value::Kind::List) {
        out = std::move(value);
        return true;
    }
    if (value.kind() != Value::Kind::Array || !value.arrayValue()->empty()) return false;
    out = Value(std::make_shared<ObjectList>());
    return true;
}

// Whether the number token (at most 20 bytes, in a padded text) holds '.', 'e' or 'E': eight
// bytes at a time, those beyond the token masked off.
bool hasFractionOrExponent(std::string_view token) {
    if constexpr (std::endian::native != std::endian::little)
        return token.find_first_of(".eE") != std::string_view::npos;
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    for (std::size_t at = 0; at < token.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, token.data() + at, 8);
        const std::size_t left = token.size() - at;
        // A byte that equals c shows as its high bit in (v - ones) & ~v & highs, v = word ^ c.
        const auto equal = [&](std::uint64_t v) { return (v - ones) & ~v & highs; };
        std::uint64_t found = equal(word ^ (ones * '.')) | equal((word | (ones * 0x20)) ^ (ones * 'e'));
        if (left < 8) found &= (std::uint64_t{1} << (left * 8)) - 1;  // little-endian: the first bytes
        if (found) return true;
    }
    return false;
}

class OnePassReader {
public:
    ObjectRef readDocument(od::document& document) {
        od::object root;
        if (document.get_object().get(root) != simdjson::SUCCESS) return nullptr;
        ObjectRef result;
        if (!readObject(root, result, nullptr, 1)) return nullptr;
        // Nothing after the document: the iterator is at the end of the text.
        if (document.current_location().error() != simdjson::OUT_OF_BOUNDS) return nullptr;
        return result;
    }

private:
    // The key's text: the raw bytes when it holds no escape (simdjson has checked them), else
    // the unescaped text.
    static bool keyOf(od::field& field, std::string_view& key) {
        const char* const raw = field.key().raw();
        const char* p = raw;
        while (*p != '"' && *p != '\\') ++p;
        if (*p == '"') {
            key = std::string_view(raw, static_cast<std::size_t>(p - raw));
            return true;
        }
        return field.unescaped_key().get(key) == simdjson::SUCCESS;
    }

    // The members of object into made (a new model object); with form not null, a one-member
    // object of an extended-JSON form gives its value in *form instead, made left null.
    bool readObject(od::object object, ObjectRef& made, Value* form, std::size_t depth) {
        if (depth > kOnePassDepth) return false;
        constexpr std::size_t kShort = 16;
        std::array<std::string_view, kShort> seen;
        std::unordered_set<std::string_view> seenSet;
        std::size_t count = 0;
        // The first member when its key names a form, held until the object shows whether it
        // has others (then it is a parameter like any).
        std::string_view firstKey;
        Value firstValue;
        bool held = false;
        const auto flushHeld = [&] {
            if (held && !firstValue.isNone())
                DocumentAccess::appendParameterUnchecked(*made, interned::key(firstKey), std::move(firstValue));
            held = false;
        };
        const auto target = [&]() -> CorvenaObject& {
            if (!made) {
                made = CorvenaObject::make();
                flushHeld();
            }
            return *made;
        };

        for (auto member : object) {
            od::field field;
            std::string_view key;
            if (std::move(member).get(field) != simdjson::SUCCESS || !keyOf(field, key)) return false;
            // Duplicate keys are refused (by Reader): a short object compares its keys
            // pairwise, by length first; a long one keeps a set.
            if (count < kShort) {
                for (std::size_t i = 0; i < count; ++i)
                    if (seen[i].size() == key.size() && seen[i] == key) return false;
                seen[count] = key;
            } else {
                if (count == kShort) seenSet.insert(seen.begin(), seen.end());
                if (!seenSet.insert(key).second) return false;
            }
            ++count;
            od::value value = field.value();

            if (count == 1 && form && isFormKey(key)) {
                if (!readValue(value, firstValue, nullptr, depth)) return false;
                firstKey = key;
                held = true;
            } else if (key == kClass) {
                std::string_view className;
                if (value.get_string().get(className) != simdjson::SUCCESS) return false;
                if (className != types::corvenaObject) {
                    if (made) return false;  // after other members: Reader's
                    made = newModelObject(className);
                    if (!made) return false;
                    flushHeld();
                }
            } else if (key == keys::subObjects) {
                od::array array;
                if (value.get_array().get(array) != simdjson::SUCCESS) return false;
                if (!readObjects(array, DocumentAccess::subObjects(target()), depth + 1)) return false;
            } else {
                Value v;
                if (!readValue(value, v, nullptr, depth)) return false;
                if (!v.isNone()) DocumentAccess::appendParameterUnchecked(target(), interned::key(key), std::move(v));
            }
        }
        if (held && count == 1) return formValue(firstKey, std::move(firstValue), *form);
        target();
        return true;
    }

    // Each element of array, an object, read into list.
    bool readObjects(od::array array, ObjectList& list, std::size_t depth) {
        for (auto item : array) {
            od::object object;
            if (item.get_object().get(object) != simdjson::SUCCESS) return false;
            ObjectRef child;
            if (!readObject(object, child, nullptr, depth + 1)) return false;
            list.push_back(std::move(child));
        }
        return true;
    }

    // An array of objects (none of them an extended-JSON form) reads as a List; any other
    // array, the empty one included, as an Array.
    bool readArray(od::array array, Value& out, std::size_t depth) {
        if (++depth > kOnePassDepth) return false;
        ValueArray values;
        bool objects = true;
        for (auto item : array) {
            od::value element;
            if (std::move(item).get(element) != simdjson::SUCCESS) return false;
            Value v;
            bool plain = false;
            if (!readValue(element, v, &plain, depth)) return false;
            objects = objects && plain;
            values.push_back(std::move(v));
        }
        if (!objects || values.empty()) {
            out = Value(std::move(values));
            return true;
        }
        auto list = std::make_shared<ObjectList>();
        list->reserve(values.size());
        for (const auto& v : values) list->push_back(v.objectValue());
        out = Value(std::move(list));
        return true;
    }

    // *plainObject (when given) says whether the value was an object read as a model object.
    bool readValue(od::value value, Value& out, bool* plainObject, std::size_t depth) {
        od::json_type type;
        if (value.type().get(type) != simdjson::SUCCESS) return false;
        switch (type) {
        case od::json_type::number: {
            // simdjson's On-Demand numbers are exact up to 19 significant digits (beyond, its
            // portable build rounds some wrongly: those go to Reader). The token runs to the
            // next structural character: one of at most 20 bytes cannot hold more.
            const std::string_view token = value.raw_json_token();
            bool integer = true;
            int integers = 0;  // the digits of an integer
            if (token.size() <= 20) {
                integer = !hasFractionOrExponent(token);
                integers = static_cast<int>(token.size());
            } else {
                int digits = 0;  // the significant ones, from the first that is not 0
                for (const char* p = token.data();; ++p) {
                    if (*p >= '0' && *p <= '9') {
                        ++integers;
                        if (digits > 0 || *p != '0') ++digits;
                    } else if (*p == '.') {
                        integer = false;
                    } else if (*p != '-') {
                        integer = integer && *p != 'e' && *p != 'E';
                        break;
                    }
                }
                if (digits > 19) return false;
            }
            if (!integer) {
                double d = 0;
                if (value.get_double().get(d) != simdjson::SUCCESS) return false;
                out = Value(d);
                return true;
            }
            od::number_type numberType = od::number_type::signed_integer;
            if (integers > 18 && value.get_number_type().get(numberType) != simdjson::SUCCESS) return false;
            if (numberType == od::number_type::unsigned_integer) {
                std::uint64_t u = 0;
                if (value.get_uint64().get(u) != simdjson::SUCCESS) return false;
                out = Value(static_cast<double>(u));
                return true;
            }
            if (numberType != od::number_type::signed_integer) return false;
            std::int64_t i = 0;
            if (value.get_int64().get(i) != simdjson::SUCCESS) return false;
            out = Value(i);
            return true;
        }
        case od::json_type::string: {
            // The raw bytes when they hold no escape (simdjson has checked them), without a copy
            // into the parser's buffer.
            const std::string_view token = value.raw_json_token();
            const char* const raw = token.data() + 1;
            const char* p = raw;
            while (*p != '"' && *p != '\\') ++p;
            if (*p == '"') {
                od::raw_json_string skipped;
                if (value.get_raw_json_string().get(skipped) != simdjson::SUCCESS) return false;
                out = Value(std::string_view(raw, static_cast<std::size_t>(p - raw)));
                return true;
            }
            std::string_view text;
            if (value.get_string().get(text) != simdjson::SUCCESS) return false;
            out = Value(text);
            return true;
        }
        case od::json_type::boolean: {
            bool b = false;
            if (value.get_bool().get(b) != simdjson::SUCCESS) return false;
            out = Value(b);
            return true;
        }
        case od::json_type::null: {
            bool null = false;
            if (value.is_null().get(null) != simdjson::SUCCESS || !null) return false;
            out = Value();
            return true;
        }
        case od::json_type::array: {
            od::array array;
            if (value.get_array().get(array) != simdjson::SUCCESS) return false;
            return readArray(array, out, depth);
        }
        case od::json_type::object: {
            od::object object;
            if (value.get_object().get(object) != simdjson::SUCCESS) return false;
            ObjectRef made;
            if (!readObject(object, made, &out, depth + 1)) return false;
            if (plainObject) *plainObject = made != nullptr;
            if (made) out = Value(std::move(made));  // else out holds the form's value
            return true;
        }
        }
        return false;
    }
};

// One parser per thread, reused for small documents; a large one's buffers are let go after.
simdjson::dom::parser& threadParser() {
    thread_local simdjson::dom::parser parser;
    return parser;
}
constexpr std::size_t kKeepParserBelow = std::size_t{16} << 20;

// Reads text (after its byte-order mark) with Reader, which says where a fault is.
ObjectRef readFully(const char* data, std::size_t length, bool padded, const std::string& name, Error* error) {
    const std::string_view text(data, length);
    auto& parser = threadParser();
    element root;
    auto code = parser.parse(data, length, !padded).get(root);
    std::string withDoubles;
    if (code == simdjson::NUMBER_ERROR && integersBeyond64BitsAsDoubles(text, withDoubles))
        code = parser.parse(withDoubles).get(root);
    if (code == simdjson::MEMALLOC) {
        parser = simdjson::dom::parser();
        throw std::bad_alloc();
    }
    if (code != simdjson::SUCCESS) {
        if (error) *error = syntaxError(name, text, code);
        if (parser.capacity() > kKeepParserBelow) parser = simdjson::dom::parser();
        return nullptr;
    }
    Reader reader;
    ObjectRef result = reader.readDocument(root);
    if (!result && error) {
        std::vector<Step> path(reader.path.rbegin(), reader.path.rend());
        *error = positioned(name, text, Scanner{text}.locate(path), reader.reason);
    }
    if (parser.capacity() > kKeepParserBelow) parser = simdjson::dom::parser();
    return result;
}

od::parser& threadOnePassParser() {
    thread_local od::parser parser;
    return parser;
}

// The one-pass reading: the model, or null where OnePassReader gives up.
ObjectRef readInOnePass(const char* data, std::size_t length, bool padded) {
    simdjson::padded_string copy;
    if (!padded) {
        copy = simdjson::padded_string(data, length);
        if (copy.data() == nullptr) throw std::bad_alloc();
        data = copy.data();
    }
    auto& parser = threadOnePassParser();
    // A large document's buffers are let go after, whatever happens.
    struct Release {
        od::parser& parser;
        ~Release() {
            if (parser.capacity() > kKeepParserBelow) parser = od::parser();
        }
    } release{parser};
    od::document document;
    const auto code = parser.iterate(simdjson::padded_string_view(data, length, length + simdjson::SIMDJSON_PADDING))
                          .get(document);
    if (code == simdjson::MEMALLOC) throw std::bad_alloc();
    if (code != simdjson::SUCCESS) return nullptr;
    return OnePassReader().readDocument(document);
}

ObjectRef readText(const char* data, std::size_t length, bool padded, const std::string& name, Error* error) {
    // A UTF-8 byte-order mark is skipped; places count from after it, as editors show them.
    if (length >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
        data += 3;
        length -= 3;
    }
#ifdef CORVENA_DOCUMENT_CROSSCHECK
    // Fuzzing builds: every text is read both ways, and the one-pass model must be Reader's.
    ObjectRef onePass = readInOnePass(data, length, padded);
    ObjectRef full = readFully(data, length, padded, name, error);
    if (onePass && (!full || writeDocument(*onePass) != writeDocument(*full))) {
        std::fprintf(stderr, "the one-pass reading differs from the full one:\n%s\n%s\n",
                     writeDocument(*onePass).c_str(), full ? writeDocument(*full).c_str() : "(refused)");
        std::abort();
    }
    return full;
#else
    if (auto result = readInOnePass(data, length, padded)) return result;
    return readFully(data, length, padded, name, error);
#endif
}

// The bytes of a document as read, with room for simdjson's padding after them, so that they
// are never copied again. new char[] leaves the bytes as they are: read() is their first touch.
struct Text {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    std::size_t capacity = 0;

    void reserve(std::size_t n) {
        if (n <= capacity) return;
        std::unique_ptr<char[]> more(new char[n]);
        if (size > 0) std::memcpy(more.get(), bytes.get(), size);
        bytes = std::move(more);
        capacity = n;
    }
};

bool readAll(int fd, Text& text, std::string& reason) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        reason = std::strerror(EISDIR);
        return false;
    }
    // A device other than a terminal (/dev/zero, /dev/urandom, a disk) has no end to read to.
    if ((S_ISCHR(st.st_mode) && !::isatty(fd)) || S_ISBLK(st.st_mode)) {
        reason = "a device, not a document";
        return false;
    }
    // A regular file is read in one go; a pipe in growing steps.
    constexpr std::size_t kPadding = simdjson::SIMDJSON_PADDING;
    text.reserve(S_ISREG(st.st_mode) ? static_cast<std::size_t>(st.st_size) + 1 + kPadding : (std::size_t{1} << 16));
    for (;;) {
        if (text.size + kPadding >= text.capacity) text.reserve(text.capacity * 2);
        const ssize_t n = ::read(fd, text.bytes.get() + text.size, text.capacity - kPadding - text.size);
        if (n < 0) {
            if (errno == EINTR) continue;
            reason = std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        text.size += static_cast<std::size_t>(n);
    }
    std::memset(text.bytes.get() + text.size, 0, kPadding);
    return true;
}

}  // namespace

ObjectRef readDocument(std::string_view text, const std::string& name, Error* error) {
    return readText(text.data(), text.size(), false, name, error);
}

ObjectRef readDocumentFile(const std::string& path, Error* error) {
    Text text;
    std::string reason;
    bool read = false;
    if (path == "-") {
        read = readAll(STDIN_FILENO, text, reason);
    } else {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            reason = std::strerror(errno);
        } else {
            read = readAll(fd, text, reason);
            ::close(fd);
        }
    }
    if (!read) {
        if (error) *error = Error{ErrorKind::Input, path, {}, "cannot read: " + reason};
        return nullptr;
    }
    return readText(text.bytes.get(), text.size, true, path, error);
}

}  // namespace corvena
