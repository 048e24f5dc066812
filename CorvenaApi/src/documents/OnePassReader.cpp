// The document in one pass over simdjson's On-Demand iterator: the values are taken from the
// text as they come, without a tape of the whole document (less memory, one walk).
//
// Depth. Objects and arrays nest as deep as simdjson's own reading allows: a container holding
// anything stands at most kMaxDepth - 1 levels deep (the document is level 1), an empty one at
// kMaxDepth. Deeper stops the reading as a fault of the text.
//
// Faults. A text that is no JSON stops the reading (its fault is placed by syntaxFault, which
// judges the whole text). A fault of the document's own grammar (a duplicate key, an unknown
// class, a malformed form) is kept with its place and the reading goes on to the end, so that a
// text that is also no JSON reports that instead. Of several such faults the one reported is
// the first in this order: the document depth first, and within each object its "class" members
// before everything else in it (an object is made of its class before its members are read).
#include "documents/OnePassReader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "CorvenaApi/ModelClasses.h"
#include "CorvenaApi/Names.h"
#include "documents/DocumentFaults.h"
#include "documents/DocumentForms.h"
#include "model/InternedKeys.h"
#include "model/ParameterStore.h"

namespace corvena {

// The reader's way into a new object: parameters appended without setValueForKey's lookup (the
// reader refuses duplicate keys itself) and the sub-object list filled in place.
struct DocumentAccess {
    static void appendParameterUnchecked(CorvenaObject& o, const detail::InternedKey* key, Value&& value) {
        o.store().append(key, std::move(value));
    }
    static ObjectList& subObjects(CorvenaObject& o) { return *o.subObjects(); }
    // Moves the parameters and sub-objects of from, in order, into to (new and empty).
    static void moveContent(CorvenaObject& from, CorvenaObject& to) {
        auto& store = from.store();
        for (std::size_t i = 0; i < store.size(); ++i) to.store().append(store.keys()[i], store.take(i));
        if (from.subObjectsCount() > 0) subObjects(to) = std::move(subObjects(from));
    }
};

namespace document {
namespace {

namespace od = simdjson::ondemand;

std::string_view typeName(od::json_type t) {
    switch (t) {
    case od::json_type::array: return "an array";
    case od::json_type::object: return "an object";
    case od::json_type::number: return "a number";
    case od::json_type::string: return "a string";
    case od::json_type::boolean: return "a boolean";
    case od::json_type::null: return "null";
    }
    return "a value";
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

// The number at the start of token (which runs on to the next token) when it is a JSON number:
// -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?, then only blanks.
std::optional<std::string_view> jsonNumber(std::string_view token) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i;
        return i > from;
    };
    if (i < token.size() && token[i] == '-') ++i;
    if (i < token.size() && token[i] == '0') ++i;
    else if (!digits()) return std::nullopt;
    if (i < token.size() && token[i] == '.' && (++i, !digits())) return std::nullopt;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
        if (!digits()) return std::nullopt;
    }
    for (std::size_t j = i; j < token.size(); ++j)
        if (token[j] != ' ' && token[j] != '\t' && token[j] != '\n' && token[j] != '\r') return std::nullopt;
    return token.substr(0, i);
}

// The nearest double to a JSON number of any length (as strtod rounds), or nothing when it is
// beyond a double's range.
std::optional<double> nearestDouble(std::string_view number) {
    double d = 0;
    const auto r = std::from_chars(number.data(), number.data() + number.size(), d);
    if (r.ec == std::errc() && r.ptr == number.data() + number.size()) return d;
    // Out of range: beyond the largest double (refused), or below the smallest (0 or a
    // subnormal, as strtod gives it). The locale is the program's: the text has no '.' to spare.
    d = std::strtod(std::string(number).c_str(), nullptr);
    if (std::isinf(d)) return std::nullopt;
    return d;
}

// simdjson's parser keeps its index of the text (the offset of each token, four bytes a token)
// in its implementation, which it does not show: this names that member through an explicit
// instantiation, where the language lets a private member be named.
using ImplementationMember = std::unique_ptr<simdjson::internal::dom_parser_implementation> od::parser::*;
ImplementationMember implementationMember();
template <ImplementationMember member>
struct NameImplementation {
    friend ImplementationMember implementationMember() { return member; }
};
template struct NameImplementation<&od::parser::implementation>;

// Gives the pages of simdjson's index behind the reader back to the system as it goes (their
// entries then read as zeros), so that a large document's index and its model are not held whole
// together. On-Demand reads the index forward only: the tokens of the value at hand and the next
// ones; the reader never goes back (no lookup of a key out of order, no rewind), so an entry
// before the element being read is never read again. Only whole pages inside the index go.
class IndexLetGo {
public:
    IndexLetGo(od::parser& parser, const char* text) : text_(text) {
        const auto& implementation = parser.*implementationMember();
        if (!implementation) return;
        index_ = implementation->structural_indexes.get();
        count_ = implementation->n_structural_indexes;
        done_ = reinterpret_cast<std::uintptr_t>(index_);
    }
    // The reader is at the token that starts at `at`: the entries before it are done with.
    void before(const char* at) {
        if (!index_) return;
        static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        const auto offset = static_cast<std::uint32_t>(at - text_);
        // Searched from the pages kept (those given back read as zeros).
        const std::uint32_t* from = reinterpret_cast<const std::uint32_t*>(done_);
        const std::uint32_t* position = std::lower_bound(from, index_ + count_, offset);
        const std::uintptr_t start = (done_ + page - 1) / page * page;
        const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(position) / page * page;
        // Batches of a megabyte or more: one call of the system's for many pages.
        if (end < start + (std::uintptr_t{1} << 20)) return;
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
        done_ = end;
    }

private:
    const char* text_;
    const std::uint32_t* index_ = nullptr;
    std::size_t count_ = 0;
    std::uintptr_t done_ = 0;  // the end of the pages given back so far
};

class OnePassReader {
public:
    OnePassReader(const char* text, TextConsumed* consumed, IndexLetGo& index)
        : text_(text), consumed_(consumed), index_(index) {}

    Reading read(od::document& document) {
        Reading reading;
        od::json_type type;
        if (const auto e = document.type().get(type)) return stopped(e);
        ObjectRef result;
        if (type == od::json_type::object) {
            od::object root;
            if (const auto e = document.get_object().get(root)) return stopped(e);
            if (!readObject(root, result, nullptr, 1)) return stopped(syntax_);
        } else {
            fault(0, firstNonBlank(), kNotAnObject);
            if (!readRoot(document, type)) return stopped(syntax_);
        }
        // Nothing after the document: the iterator is at the end of the text.
        if (document.current_location().error() != simdjson::OUT_OF_BOUNDS) return stopped(simdjson::TRAILING_CONTENT);
        if (faulted()) {
            reading.offset = faultOffset_;
            reading.reason = std::move(faultReason_);
        } else {
            reading.object = std::move(result);
        }
        return reading;
    }

private:
    const char* text_;
    TextConsumed* consumed_;
    IndexLetGo& index_;
    KeyFrames keys_;
    simdjson::error_code syntax_ = simdjson::SUCCESS;
    // The first fault of the document's grammar, in the order of the header comment: its time
    // is twice the objects entered before it, a "class" fault's twice its object's entry less one.
    static constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t faultTime_ = kNone;
    std::size_t faultOffset_ = 0;
    std::string faultReason_;
    std::uint64_t objects_ = 0;

    static Reading stopped(simdjson::error_code code) {
        Reading reading;
        reading.syntax = code == simdjson::SUCCESS ? simdjson::TAPE_ERROR : code;
        return reading;
    }
    bool stop(simdjson::error_code code) {
        syntax_ = code;
        return false;
    }

    bool faulted() const { return faultTime_ != kNone; }
    std::uint64_t now() const { return 2 * objects_; }
    static std::uint64_t classTime(std::uint64_t entry) { return 2 * entry - 1; }
    void fault(std::uint64_t time, const char* at, std::string_view reason) {
        if (time >= faultTime_) return;
        faultTime_ = time;
        faultOffset_ = static_cast<std::size_t>(at - text_);
        faultReason_.assign(reason);
    }
    const char* firstNonBlank() const {
        const char* p = text_;
        while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
        return p;
    }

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

    // Whether the value that starts at p is the last member of its object (the text after it,
    // scanned as well-formed JSON, closes the object). Why: a one-member object whose key names
    // a form is read as that form, and the reader must know it before it reads the value.
    static bool closesAfter(const char* p) {
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
        if (*p == '"' || *p == '{' || *p == '[') {
            int depth = 0;
            for (;; ++p) {
                const char c = *p;
                if (c == '\0') return false;  // the padding: the text ends inside the value
                if (c == '"') {
                    for (++p; *p != '"'; ++p) {
                        if (*p == '\0') return false;
                        if (*p == '\\' && p[1] != '\0') ++p;
                    }
                    if (depth == 0) break;
                } else if (c == '{' || c == '[') {
                    ++depth;
                } else if ((c == '}' || c == ']') && --depth == 0) {
                    break;
                }
            }
            ++p;
        } else {
            while (*p != '\0' && *p != ',' && *p != '}' && *p != ']' && !blank(*p)) ++p;
        }
        while (blank(*p)) ++p;
        return *p == '}';
    }

    ObjectRef& target(ObjectRef& made) {
        if (!made) made = CorvenaObject::make();
        return made;
    }

    // The members of object into made (a new model object); with form not null, a one-member
    // object of an extended-JSON form gives its value in *form instead, made left null.
    bool readObject(od::object object, ObjectRef& made, Value* form, std::size_t depth) {
        const std::uint64_t entry = ++objects_;
        const std::size_t mark = keys_.open();
        bool first = true, wasForm = false, classMade = false;
        for (auto member : object) {
            od::field field;
            std::string_view key;
            if (const auto e = std::move(member).get(field)) return stop(e);
            if (depth >= kMaxDepth) return stop(simdjson::DEPTH_ERROR);
            if (wasForm) return stop(simdjson::TAPE_ERROR);  // the scan saw the object close
            const char* const keyAt = field.key().raw() - 1;  // at the opening quote
            if (!keyOf(field, key)) return stop(simdjson::STRING_ERROR);
            if (!keys_.offer(mark, key)) fault(now(), keyAt, duplicateKey(key));
            od::value value = field.value();
            if (first) {
                first = false;
                if (form) {
                    const Form named = formNamed(key);
                    if (named != Form::None && closesAfter(value.raw_json_token().data())) {
                        if (!readForm(named, value, *form, depth)) return false;
                        wasForm = true;
                        continue;
                    }
                }
            }
            if (key == kClass) {
                if (!readClass(value, made, classMade, entry, keyAt, depth)) return false;
            } else if (key == keys::subObjects) {
                const char* const at = value.raw_json_token().data();
                od::json_type type;
                if (const auto e = value.type().get(type)) return stop(e);
                if (type != od::json_type::array) {
                    fault(now(), at, kSubObjectsNotAnArray);
                    if (!skip(value, depth)) return false;
                    continue;
                }
                od::array array;
                if (const auto e = value.get_array().get(array)) return stop(e);
                if (!readObjects(array, DocumentAccess::subObjects(*target(made)), kSubObject, depth + 1)) return false;
            } else {
                Value v;
                if (!readValue(value, v, nullptr, depth)) return false;
                if (!v.isNone()) DocumentAccess::appendParameterUnchecked(*target(made), interned::key(key), std::move(v));
            }
        }
        keys_.close(mark);
        if (!wasForm) target(made);
        return true;
    }

    // A "class" member: the object is made of that class ("CorvenaObject" is the default, and
    // says nothing), with the members read before it moved in.
    bool readClass(od::value value, ObjectRef& made, bool& classMade, std::uint64_t entry, const char* keyAt,
                   std::size_t depth) {
        const char* const at = value.raw_json_token().data();
        od::json_type type;
        if (const auto e = value.type().get(type)) return stop(e);
        if (type != od::json_type::string) {
            fault(classTime(entry), at, kClassNotAString);
            return skip(value, depth);
        }
        std::string_view className;
        if (const auto e = value.get_string().get(className)) return stop(e);
        if (className == types::corvenaObject) return true;
        if (classMade) {
            fault(classTime(entry), keyAt, duplicateKey(kClass));
            return true;
        }
        ObjectRef made2 = newModelObject(className);
        if (!made2) {
            fault(classTime(entry), at, unknownClass(className));
            return true;
        }
        classMade = true;
        if (made) DocumentAccess::moveContent(*made, *made2);
        made = std::move(made2);
        return true;
    }

    // The value of the one-member object {name: value}, as the form reads it; a malformed one
    // is a fault at the value (a "$color" component beyond a float's range, at the component).
    bool readForm(Form name, od::value value, Value& out, std::size_t depth) {
        // The form's own faults come before those inside its value, which it does not read
        // when it is malformed.
        const std::uint64_t time = now();
        const char* const at = value.raw_json_token().data();
        od::json_type type;
        if (const auto e = value.type().get(type)) return stop(e);
        if (name == Form::NumberDouble) {
            if (type == od::json_type::string) {
                std::string_view text;
                if (const auto e = value.get_string().get(text)) return stop(e);
                if (const auto d = numberDoubleFromText(text)) {
                    out = Value(*d);
                    return true;
                }
                fault(time, at, kBadNumberDouble);
                return true;
            }
            fault(time, at, kBadNumberDouble);
            return skip(value, depth);
        }
        if (type != od::json_type::array) {
            fault(time, at, name == Form::Color ? std::string(kBadColor) : formNotAnArray(name));
            return skip(value, depth);
        }
        od::array array;
        if (const auto e = value.get_array().get(array)) return stop(e);
        if (name == Form::List) {
            auto list = std::make_shared<ObjectList>();
            if (!readObjects(array, *list, kListElement, depth + 1)) return false;
            out = Value(std::move(list));
            return true;
        }
        ValueArray values;
        const char* places[kColorMaxParts] = {};
        for (auto item : array) {
            od::value element;
            if (const auto e = std::move(item).get(element)) return stop(e);
            if (depth + 1 >= kMaxDepth) return stop(simdjson::DEPTH_ERROR);
            if (name == Form::Color && values.size() < kColorMaxParts) places[values.size()] = element.raw_json_token().data();
            Value v;
            if (!readValue(element, v, nullptr, depth + 1)) return false;
            values.push_back(std::move(v));
        }
        if (name == Form::Array) {
            out = Value(std::move(values));
            return true;
        }
        if (values.size() < kColorMinParts || values.size() > kColorMaxParts) {
            fault(time, at, kBadColor);
            return true;
        }
        float c[kColorMaxParts] = {0, 0, 0, kColorDefaultAlpha};
        for (std::size_t i = 0; i < values.size(); ++i) {
            const Value::Kind kind = values[i].kind();
            if (kind != Value::Kind::Double && kind != Value::Kind::Integer) {
                fault(time, at, kBadColor);
                return true;
            }
            const double d = values[i].doubleValue();
            if (!colorComponentFits(d)) {
                fault(time, places[i], kColorComponentBeyondAFloat);
                return true;
            }
            c[i] = static_cast<float>(d);
        }
        out = Value(Color{c[0], c[1], c[2], c[3]});
        return true;
    }

    // Each element of array, an object, read into list; what names an element in the fault
    // when one is not an object. depth is the array's.
    bool readObjects(od::array array, ObjectList& list, std::string_view what, std::size_t depth) {
        // The elements read are told to consumed_ every kConsumedEvery elements: the text from
        // the first element to the start of the current one; the index before it goes too.
        constexpr std::size_t kConsumedEvery = 4096;
        const char* first = nullptr;
        std::size_t count = 0;
        for (auto item : array) {
            od::value element;
            if (const auto e = std::move(item).get(element)) return stop(e);
            if (depth >= kMaxDepth) return stop(simdjson::DEPTH_ERROR);
            if (count++ % kConsumedEvery == 0) {
                const char* at = element.raw_json_token().data();
                index_.before(at);
                if (!first) first = at;
                else if (consumed_) consumed_->bytes(first, at);
            }
            od::json_type type;
            if (const auto e = element.type().get(type)) return stop(e);
            if (type != od::json_type::object) {
                fault(now(), element.raw_json_token().data(), notAnObject(what, typeName(type)));
                if (!skip(element, depth)) return false;
                continue;
            }
            od::object object;
            if (const auto e = element.get_object().get(object)) return stop(e);
            ObjectRef child;
            if (!readObject(object, child, nullptr, depth + 1)) return false;
            list.push_back(std::move(child));
        }
        return true;
    }

    // An array of objects (none of them an extended-JSON form) reads as a List; any other
    // array, the empty one included, as an Array. depth is the array's container's.
    bool readArray(od::array array, Value& out, std::size_t depth) {
        ++depth;
        ValueArray values;
        bool objects = true;
        for (auto item : array) {
            od::value element;
            if (const auto e = std::move(item).get(element)) return stop(e);
            if (depth >= kMaxDepth) return stop(simdjson::DEPTH_ERROR);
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

    // A value read only to be judged: the text after a fault must still be JSON.
    bool skip(od::value value, std::size_t depth) {
        Value ignored;
        return readValue(value, ignored, nullptr, depth);
    }

    // A number of any length, as strtod reads it (beyond 19 significant digits simdjson's
    // portable build rounds some wrongly; an integer beyond 64 bits it does not read), or a
    // fault when it is no JSON number or beyond a double's range.
    bool readLongNumber(od::value value, std::string_view token, Value& out) {
        const auto number = jsonNumber(token);
        if (!number) return stop(simdjson::NUMBER_ERROR);
        const auto d = nearestDouble(*number);
        if (!d) return stop(simdjson::NUMBER_ERROR);
        out = Value(*d);
        // Past the number; where simdjson refuses it the iterator steps over it.
        double ignored = 0;
        [[maybe_unused]] const auto passed = value.get_double().get(ignored);
        return true;
    }

    // *plainObject (when given) says whether the value was an object read as a model object.
    // depth is the value's container's.
    bool readValue(od::value value, Value& out, bool* plainObject, std::size_t depth) {
        od::json_type type;
        if (const auto e = value.type().get(type)) return stop(e);
        switch (type) {
        case od::json_type::number: {
            // simdjson's On-Demand numbers are exact up to 19 significant digits. The token runs
            // to the next structural character: one of at most 20 bytes cannot hold more.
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
                if (digits > 19) return readLongNumber(value, token, out);
            }
            if (!integer) {
                double d = 0;
                if (const auto e = value.get_double().get(d)) return stop(e);
                out = Value(d);
                return true;
            }
            od::number_type numberType = od::number_type::signed_integer;
            if (integers > 18) {
                if (const auto e = value.get_number_type().get(numberType)) return stop(e);
            }
            // An integer beyond 64 bits (either way) reads as the nearest double.
            if (numberType == od::number_type::unsigned_integer) {
                std::uint64_t u = 0;
                if (value.get_uint64().get(u) != simdjson::SUCCESS) return readLongNumber(value, token, out);
                out = Value(static_cast<double>(u));
                return true;
            }
            if (numberType != od::number_type::signed_integer) return readLongNumber(value, token, out);
            std::int64_t i = 0;
            if (value.get_int64().get(i) != simdjson::SUCCESS) return readLongNumber(value, token, out);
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
                if (const auto e = value.get_raw_json_string().get(skipped)) return stop(e);
                out = Value(std::string_view(raw, static_cast<std::size_t>(p - raw)));
                return true;
            }
            std::string_view text;
            if (const auto e = value.get_string().get(text)) return stop(e);
            out = Value(text);
            return true;
        }
        case od::json_type::boolean: {
            bool b = false;
            if (const auto e = value.get_bool().get(b)) return stop(e);
            out = Value(b);
            return true;
        }
        case od::json_type::null: {
            bool null = false;
            if (const auto e = value.is_null().get(null)) return stop(e);
            if (!null) return stop(simdjson::N_ATOM_ERROR);
            out = Value();
            return true;
        }
        case od::json_type::array: {
            od::array array;
            if (const auto e = value.get_array().get(array)) return stop(e);
            return readArray(array, out, depth);
        }
        case od::json_type::object: {
            od::object object;
            if (const auto e = value.get_object().get(object)) return stop(e);
            ObjectRef made;
            if (!readObject(object, made, &out, depth + 1)) return false;
            if (plainObject) *plainObject = made != nullptr;
            if (made) out = Value(std::move(made));  // else out holds the form's value
            return true;
        }
        }
        return stop(simdjson::TAPE_ERROR);
    }

    // A root that is no object, read only to be judged.
    bool readRoot(od::document& document, od::json_type type) {
        switch (type) {
        case od::json_type::array: {
            od::array array;
            if (const auto e = document.get_array().get(array)) return stop(e);
            Value ignored;
            return readArray(array, ignored, 0);
        }
        case od::json_type::string: {
            std::string_view text;
            if (const auto e = document.get_string().get(text)) return stop(e);
            return true;
        }
        case od::json_type::number: {
            double d = 0;
            if (const auto e = document.get_double().get(d)) return stop(e);
            return true;
        }
        case od::json_type::boolean: {
            bool b = false;
            if (const auto e = document.get_bool().get(b)) return stop(e);
            return true;
        }
        case od::json_type::null: {
            bool null = false;
            if (const auto e = document.is_null().get(null)) return stop(e);
            return null || stop(simdjson::N_ATOM_ERROR);
        }
        case od::json_type::object: break;
        }
        return stop(simdjson::TAPE_ERROR);
    }
};

// One parser per thread, reused for small documents; a large one's buffers are let go after.
od::parser& threadParser() {
    thread_local od::parser parser;
    return parser;
}
constexpr std::size_t kKeepParserBelow = std::size_t{16} << 20;

}  // namespace

Reading readInOnePass(const char* data, std::size_t length, TextConsumed* consumed) {
    auto& parser = threadParser();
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
    if (code != simdjson::SUCCESS) {
        Reading reading;
        reading.syntax = code;
        return reading;
    }
    IndexLetGo index(parser, data);
    return OnePassReader(data, consumed, index).read(document);
}

}  // namespace document
}  // namespace corvena
