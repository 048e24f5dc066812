// The document writer: the object model as JSON text, pretty or compact.
#include "CorvenaApi/Document.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include <fmt/compile.h>
#include <fmt/format.h>
#include <simdjson.h>

#include "DocumentForms.h"

namespace corvena {
namespace {

using namespace document;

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

class Writer {
public:
    // sink: null keeps the whole text (take()); else it is handed the text in blocks.
    Writer(bool pretty, const DocumentSink* sink) : pretty_(pretty), sink_(sink) {
        if (sink_) out_.reserve(kBlock + kBlock / 4);
    }

    std::string take() { return std::move(out_); }

    void document(const CorvenaObject& object) {
        writeObject(object, 0, !pretty_);
        out_ += '\n';
        if (sink_) flush();
    }

private:
    // A block handed to the sink: large enough that a write costs little, small enough to stay
    // in the cache.
    static constexpr std::size_t kBlock = 1 << 16;
    bool pretty_;
    const DocumentSink* sink_;
    bool failed_ = false;  // the sink refused a block: the rest is not made
    std::string out_;

    void flush() {
        if (!failed_ && !out_.empty() && !(*sink_)(out_)) failed_ = true;
        out_.clear();
    }
    // Between objects of a list: hands on a full block.
    void maybeFlush() {
        if (sink_ && out_.size() >= kBlock) flush();
    }

    void newline(int indent) {
        out_ += '\n';
        out_.append(static_cast<std::size_t>(indent) * 2, ' ');
    }
    void colon() { out_.append(pretty_ ? ": " : ":"); }
    void comma(bool oneLine) { out_.append(pretty_ && oneLine ? ", " : ","); }

    void string(std::string_view s) {
        bool ascii = true;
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
        char* end = fmt::format_to(buffer, FMT_COMPILE("{}"), d);
        bool integral = true;
        for (char* p = buffer; p < end; ++p)
            if (*p == '.' || *p == 'e' || *p == 'E') integral = false;
        out_.append(buffer, end);
        if (integral) out_ += ".0";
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

    void key(std::string_view k, bool& first, int indent, bool oneLine) {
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
        if (className != types::corvenaObject) {
            key(kClass, first, indent, oneLine);
            string(className);
        }
        for (const auto& p : object.parameters()) {
            if (p.second.isNone() || p.first == kClass) continue;  // "class" names the model class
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
            maybeFlush();
            if (failed_) return;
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
        case Value::Kind::None: out_ += "null"; return;
        case Value::Kind::Double: number(v.doubleValue()); return;
        case Value::Kind::Float: number(static_cast<double>(v.floatValue())); return;
        case Value::Kind::Integer: integer(v.integerValue()); return;
        case Value::Kind::Boolean: out_ += v.boolValue() ? "true" : "false"; return;
        case Value::Kind::String: string(v.string()); return;
        case Value::Kind::Color: {
            const auto c = v.colorValue();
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
            if (o) writeObject(*o, indent, oneLine || isLeaf(*o));
            else out_ += "null";
            return;
        }
        case Value::Kind::List: {
            const auto& list = *v.listValue();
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
            for (const auto& e : array)
                if (e.kind() != Value::Kind::Object || !e.objectValue()) allObjects = false;
            if (allObjects) special(kArray);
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

}  // namespace

std::string writeDocument(const CorvenaObject& object, bool pretty) {
    Writer writer(pretty, nullptr);
    writer.document(object);
    return writer.take();
}

void writeDocument(const CorvenaObject& object, bool pretty, const DocumentSink& sink) {
    Writer writer(pretty, &sink);
    writer.document(object);
}

}  // namespace corvena
