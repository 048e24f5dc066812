// The document writer: the object model as JSON text, pretty or compact.
#include "CorvenaApi/Document.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <fmt/format.h>
#include <simdjson.h>

#include "documents/DocumentForms.h"

namespace corvena {
namespace {

using namespace document;

// -- Writing ---------------------------------------------------------------------------------

// Bytes a string copies as they are: not the quote, the backslash, a control, nor a byte of a
// multi-byte sequence (which is checked first).
constexpr std::array<bool, 256> kPlain = [] {
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x80; ++c) t[c] = true;
    t['"'] = t['\\'] = false;
    return t;
}();

// Whether any of the eight bytes in x is not plain (kPlain), in a few operations.
inline bool anyNotPlain(std::uint64_t x) {
    constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    const auto zeroByte = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    const std::uint64_t control = (x - ones * 0x20) & ~x & highs;  // a byte below 0x20
    return ((control | zeroByte(x ^ (ones * '"')) | zeroByte(x ^ (ones * '\\'))) | (x & highs)) != 0;
}

// The UTF-8 text with every ill-formed sequence replaced by U+FFFD (a JSON text is UTF-8).
std::string validUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 8);
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool good = n > 0 && i + n <= s.size() && simdjson::validate_utf8(s.data() + i, n);
        if (good) {
            out.append(s.data() + i, n);
            i += n;
        } else {
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out;
}

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The decimal digits of v at the end of [.., end); answers where they start. Eight digits at a
// time in 32-bit steps (a significand has up to 17).
char* digitsBackwards(char* end, std::uint64_t v) {
    const auto pairs = [](char* at, std::uint32_t n, int count) {  // count digits of n, n < 10^count
        for (; count > 0; count -= 2) {
            at -= 2;
            std::memcpy(at, kDigitPairs + (n % 100) * 2, 2);
            n /= 100;
        }
    };
    while (v >= 100000000) {
        end -= 8;
        pairs(end + 8, static_cast<std::uint32_t>(v % 100000000), 8);
        v /= 100000000;
    }
    auto n = static_cast<std::uint32_t>(v);
    while (n >= 100) {
        end -= 2;
        std::memcpy(end, kDigitPairs + (n % 100) * 2, 2);
        n /= 100;
    }
    if (n >= 10) {
        end -= 2;
        std::memcpy(end, kDigitPairs + n * 2, 2);
    } else {
        *--end = static_cast<char>('0' + n);
    }
    return end;
}

// A finite d as its shortest round-trip text, laid out as fmt's "{}" lays it out (fixed for a
// decimal exponent from -5 to 15, else "1.5e+16"), with ".0" where the text would read as an
// integer. At most 26 characters. Why not fmt::format_to: its layout step (specifications,
// grouping, padding) costs twice the digits themselves, and a million events have millions of
// numbers; the digits are fmt's own (Dragonbox).
char* shortest(char* out, double d) {
    if (std::signbit(d)) {
        *out++ = '-';
        d = -d;
    }
    const auto decimal = fmt::detail::dragonbox::to_decimal(d);
    char buffer[24];
    char* const digitsEnd = buffer + sizeof buffer;
    const char* const digits = digitsBackwards(digitsEnd, decimal.significand);
    const int count = static_cast<int>(digitsEnd - digits);
    const int exponent = decimal.exponent;
    const int outputExponent = exponent + count - 1;
    if (outputExponent < -4 || outputExponent >= 16) {
        *out++ = digits[0];
        if (count > 1) {
            *out++ = '.';
            std::memcpy(out, digits + 1, static_cast<std::size_t>(count - 1));
            out += count - 1;
        }
        *out++ = 'e';
        int e = outputExponent;
        if (e < 0) {
            *out++ = '-';
            e = -e;
        } else {
            *out++ = '+';
        }
        if (e >= 100) {
            if (e >= 1000) *out++ = static_cast<char>('0' + e / 1000);
            *out++ = static_cast<char>('0' + e / 100 % 10);
            e %= 100;
        }
        std::memcpy(out, kDigitPairs + e * 2, 2);
        return out + 2;
    }
    if (exponent >= 0) {  // 1234e2 -> 123400.0
        std::memcpy(out, digits, static_cast<std::size_t>(count));
        out += count;
        std::memset(out, '0', static_cast<std::size_t>(exponent));
        out += exponent;
        std::memcpy(out, ".0", 2);
        return out + 2;
    }
    if (count + exponent > 0) {  // 1234e-2 -> 12.34
        const int whole = count + exponent;
        std::memcpy(out, digits, static_cast<std::size_t>(whole));
        out += whole;
        *out++ = '.';
        std::memcpy(out, digits + whole, static_cast<std::size_t>(count - whole));
        return out + (count - whole);
    }
    // 1234e-6 -> 0.001234
    *out++ = '0';
    *out++ = '.';
    const int zeros = -(count + exponent);
    std::memset(out, '0', static_cast<std::size_t>(zeros));
    out += zeros;
    std::memcpy(out, digits, static_cast<std::size_t>(count));
    return out + count;
}

class Writer {
public:
    // sink: null keeps the whole text (take()); else it is handed the text in blocks.
    Writer(bool pretty, const DocumentSink* sink) : pretty_(pretty), sink_(sink) {
        out_.resize(sink_ ? kBlock + kBlock / 4 : std::size_t{1} << 12);
        p_ = out_.data();
        end_ = out_.data() + out_.size();
    }

    std::string take() {
        out_.resize(used());
        return std::move(out_);
    }

    // eventList: a document of events, which says so when it holds none ({"subObjects": []}).
    void document(const CorvenaObject& object, bool eventList = false) {
        if (eventList && object.className() == types::corvenaObject) eventList_ = &object;
        writeObject(object, 0, !pretty_);
        put('\n');
        if (sink_) flush();
    }

private:
    // A block handed to the sink: large enough that a write costs little, small enough to stay
    // in the cache.
    static constexpr std::size_t kBlock = 1 << 16;
    bool pretty_;
    const DocumentSink* sink_;
    bool failed_ = false;  // the sink refused a block: the rest is not made
    const CorvenaObject* eventList_ = nullptr;  // the document's top object when it is a list of events
    // The text not yet handed on: out_ holds [out_.data(), p_), room up to end_.
    std::string out_;
    char* p_;
    char* end_;
    // A parameter's key as written (quoted, escaped, with its colon), by the key's address: the
    // keys of the model live as long as the process, and a document repeats a few of them.
    struct KeyText {
        const std::string* key = nullptr;
        std::string text;
    };
    std::array<KeyText, 64> keyTexts_;

    std::size_t used() const { return static_cast<std::size_t>(p_ - out_.data()); }
    // Room for n more bytes at p_.
    char* room(std::size_t n) {
        if (static_cast<std::size_t>(end_ - p_) < n) {
            const std::size_t at = used();
            out_.resize(std::max(out_.size() * 2, at + n));
            p_ = out_.data() + at;
            end_ = out_.data() + out_.size();
        }
        return p_;
    }
    void put(char c) {
        *room(1) = c;
        ++p_;
    }
    void put(std::string_view s) {
        std::memcpy(room(s.size()), s.data(), s.size());
        p_ += s.size();
    }

    void flush() {
        if (!failed_ && used() > 0 && !(*sink_)(std::string_view(out_.data(), used()))) failed_ = true;
        p_ = out_.data();
    }
    // Between objects of a list: hands on a full block.
    void maybeFlush() {
        if (sink_ && used() >= kBlock) flush();
    }

    void newline(int indent) {
        const auto n = static_cast<std::size_t>(indent) * 2;
        char* out = room(n + 1);
        *out = '\n';
        std::memset(out + 1, ' ', n);
        p_ += n + 1;
    }
    void colon() { put(pretty_ ? std::string_view(": ") : std::string_view(":")); }
    void comma(bool oneLine) { put(pretty_ && oneLine ? std::string_view(", ") : std::string_view(",")); }

    void string(std::string_view s) {
        // The plain bytes at the front are copied as they are, eight at a time.
        char* out = room(s.size() + 2);
        *out++ = '"';
        std::size_t i = 0;
        for (std::uint64_t word; i + 8 <= s.size(); i += 8) {
            std::memcpy(&word, s.data() + i, 8);
            if (anyNotPlain(word)) break;
            std::memcpy(out + i, &word, 8);
        }
        while (i < s.size() && kPlain[static_cast<unsigned char>(s[i])]) {
            out[i] = s[i];
            ++i;
        }
        p_ = out + i;
        if (i == s.size()) {
            *p_++ = '"';
            return;
        }
        // The rest from its first byte that is not plain (a sequence's start: the front is ASCII).
        const std::string_view rest = s.substr(i);
        bool ascii = true;
        for (const char c : rest) ascii &= static_cast<unsigned char>(c) < 0x80;
        if (!ascii && !simdjson::validate_utf8(rest.data(), rest.size())) escaped(validUtf8(rest));
        else escaped(rest);
        put('"');
    }
    // s with the quote, the backslash and the controls escaped.
    void escaped(std::string_view s) {
        std::size_t run = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            if (c >= 0x20 && c != '"' && c != '\\') continue;
            put(s.substr(run, i - run));
            run = i + 1;
            switch (c) {
            case '"': put("\\\""); break;
            case '\\': put("\\\\"); break;
            case '\b': put("\\b"); break;
            case '\f': put("\\f"); break;
            case '\n': put("\\n"); break;
            case '\r': put("\\r"); break;
            case '\t': put("\\t"); break;
            default: {
                constexpr char hex[] = "0123456789abcdef";
                const char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                put(std::string_view(u, 6));
                break;
            }
            }
        }
        put(s.substr(run));
    }

    void integer(std::int64_t v) {
        char* out = room(24);
        p_ = std::to_chars(out, out + 24, v).ptr;
    }

    // The shortest text that reads back as d, with ".0" added where it would read as an integer;
    // a non-finite number in its extended-JSON form.
    void number(double d) {
        if (!std::isfinite(d)) {
            special(kNumberDouble);
            string(numberDoubleText(d));
            put('}');
            return;
        }
        p_ = shortest(room(32), d);
    }

    // Whether the object fits on one line in the pretty layout: it has no sub-objects and no
    // value that holds objects.
    static bool holdsObjects(const Value& v) {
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
    static bool written(const CorvenaObject::Parameter& p) {
        if (p.second.isNone() || p.first == kClass) return false;  // "class" names the model class
        return !(p.second.kind() == Value::Kind::Object && !p.second.objectValue());
    }
    // Whether a plain object would be written as one member named like an extended-JSON form
    // ({"$color": [1, 2, 3]}), which reads back as that form: such an object says its class.
    static bool looksLikeAForm(const CorvenaObject& object) {
        if (object.subObjectsCount() > 0) return false;
        std::size_t count = 0;
        bool form = false;
        for (const auto& p : object.parameters()) {
            if (!written(p)) continue;
            if (++count > 1) return false;
            form = isFormKey(p.first);
        }
        return form;
    }

    void key(std::string_view k, bool& first, int indent, bool oneLine) {
        if (!first) comma(oneLine);
        first = false;
        if (pretty_ && !oneLine) newline(indent + 1);
        string(k);
        colon();
    }
    // A parameter's key, from keyTexts_.
    void parameterKey(const std::string& k, bool& first, int indent, bool oneLine) {
        if (!first) comma(oneLine);
        first = false;
        if (pretty_ && !oneLine) newline(indent + 1);
        KeyText& cached = keyTexts_[(reinterpret_cast<std::uintptr_t>(&k) >> 5) % keyTexts_.size()];
        if (cached.key != &k) {
            // Made once through the same string(), so the text is the same.
            const std::size_t at = used();
            string(k);
            colon();
            cached.text.assign(out_.data() + at, used() - at);
            cached.key = &k;
            return;
        }
        put(cached.text);
    }

    void writeObject(const CorvenaObject& object, int indent, bool oneLine) {
        put('{');
        bool first = true;
        const std::string className = object.className();
        if (className != types::corvenaObject || looksLikeAForm(object)) {
            key(kClass, first, indent, oneLine);
            string(className);
        }
        for (const auto& p : object.parameters()) {
            if (!written(p)) continue;
            parameterKey(p.first, first, indent, oneLine);
            value(p.second, indent + 1, oneLine);
        }
        if (object.subObjectsCount() > 0) {
            key(keys::subObjects, first, indent, oneLine);
            objects(*object.subObjects(), indent + 1, oneLine);
        } else if (&object == eventList_) {
            key(keys::subObjects, first, indent, oneLine);
            put("[]");
        }
        if (pretty_ && !oneLine && !first) newline(indent);
        put('}');
    }

    // A list of objects: one per line, each on one line when it is a leaf.
    void objects(const ObjectList& list, int indent, bool oneLine) {
        put('[');
        bool first = true;
        for (const auto& o : list) {
            if (!o) continue;  // a null reference is no event: left out
            maybeFlush();
            if (failed_) return;
            if (!first) comma(oneLine);
            first = false;
            if (pretty_ && !oneLine) newline(indent + 1);
            writeObject(*o, indent + 1, oneLine || isLeaf(*o));
        }
        if (pretty_ && !oneLine && !first) newline(indent);
        put(']');
    }

    // The opening of an extended-JSON form: {"$name":
    void special(std::string_view name) {
        put('{');
        string(name);
        colon();
    }

    void value(const Value& v, int indent, bool oneLine) {
        switch (v.kind()) {
        case Value::Kind::None: put("null"); return;
        case Value::Kind::Double: number(v.doubleValue()); return;
        case Value::Kind::Float: number(static_cast<double>(v.floatValue())); return;
        case Value::Kind::Integer: integer(v.integerValue()); return;
        case Value::Kind::Boolean: put(v.boolValue() ? std::string_view("true") : std::string_view("false")); return;
        case Value::Kind::String: string(v.string()); return;
        case Value::Kind::Color: {
            const auto c = v.colorValue();
            special(kColor);
            put('[');
            const float parts[4] = {c.red, c.green, c.blue, c.alpha};
            for (int i = 0; i < 4; ++i) {
                if (i) comma(true);
                number(static_cast<double>(parts[i]));
            }
            put("]}");
            return;
        }
        case Value::Kind::Object: {
            const auto o = v.objectValue();
            if (o) writeObject(*o, indent, oneLine || isLeaf(*o));
            else put("null");
            return;
        }
        case Value::Kind::List: {
            const auto& list = *v.listValue();
            if (std::none_of(list.begin(), list.end(), [](const ObjectRef& o) { return o != nullptr; })) {
                // an empty JSON array reads as an Array: say it is a List
                special(kList);
                put("[]}");
                return;
            }
            objects(list, indent, oneLine);
            return;
        }
        case Value::Kind::Array: {
            const auto& array = *v.arrayValue();
            // An array of objects only would read as a List: say it is an Array.
            bool allObjects = !array.empty();
            for (const auto& e : array)
                if (e.kind() != Value::Kind::Object || !e.objectValue()) allObjects = false;
            if (allObjects) special(kArray);
            const bool inner = oneLine || !holdsObjects(v);
            put('[');
            bool first = true;
            for (const auto& e : array) {
                if (!first) comma(inner);
                first = false;
                if (pretty_ && !inner) newline(indent + 1);
                value(e, indent + 1, inner);
            }
            if (pretty_ && !inner && !first) newline(indent);
            put(']');
            if (allObjects) put('}');
            return;
        }
        }
    }
};

}  // namespace

std::string writeDocument(const CorvenaObject& object, bool pretty) {
    Writer writer(pretty, nullptr);
    writer.document(object);
    return writer.take();
}

void writeDocument(const CorvenaObject& object, bool pretty, const DocumentSink& sink, bool eventList) {
    Writer writer(pretty, &sink);
    writer.document(object, eventList);
}

}  // namespace corvena
