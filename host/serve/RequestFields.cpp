#include "RequestFields.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/core/Error.h"

namespace corvena::host::serve {

namespace {

[[noreturn]] void refuse(std::string message) { throw Failure(ErrorKind::Usage, "request", std::move(message)); }

const rapidjson::Value* find(const rapidjson::Document& doc, const char* name) {
    const auto it = doc.FindMember(name);
    return it == doc.MemberEnd() ? nullptr : &it->value;
}

std::string textOf(const rapidjson::Value& value) { return std::string(value.GetString(), value.GetStringLength()); }

// text as a whole number from..to: optional "-" then digits, nothing else (no space, no sign of
// plus, no NUL), or none.
std::optional<long long> strictWhole(std::string_view text, long long from, long long to) {
    std::size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
    if (i == text.size() || text.size() - i > 18) return std::nullopt;
    long long n = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        n = n * 10 + (text[i] - '0');
    }
    if (text[0] == '-') n = -n;
    if (n < from || n > to) return std::nullopt;
    return n;
}

// The offset of the first container opened deeper than depth, outside strings; npos when none.
std::size_t tooDeep(std::string_view text, std::size_t depth) {
    std::size_t open = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++open > depth) return i;
        } else if ((c == '}' || c == ']') && open > 0) {
            --open;
        }
    }
    return std::string_view::npos;
}

}  // namespace

std::vector<int> idsOf(const std::string& text) {
    std::vector<int> ids;
    std::size_t begin = 0;
    while (begin <= text.size()) {
        const std::size_t comma = text.find(',', begin);
        const std::string part = text.substr(begin, comma == std::string::npos ? std::string::npos : comma - begin);
        const auto id = strictWhole(part, 1, INT32_MAX);
        if (!id) refuse(fmt::format("\"{}\" names no documents (write ids as 1,2)", text));
        ids.push_back(static_cast<int>(*id));
        if (comma == std::string::npos) break;
        begin = comma + 1;
    }
    return ids;
}

Body::Body() {
    auto doc = std::make_shared<rapidjson::Document>();
    doc->SetObject();
    doc_ = std::move(doc);
}

Body Body::parse(std::string_view text) {
    // rapidjson's reader recurses once a level: a body nested without end would take the stack.
    if (const std::size_t at = tooDeep(text, kMaxDepth); at != std::string_view::npos)
        refuse(fmt::format("its body nests deeper than {} levels (at byte {})", kMaxDepth, at));
    auto doc = std::make_shared<rapidjson::Document>();
    doc->Parse(text.data(), text.size());
    if (doc->HasParseError())
        refuse(fmt::format("its body is no JSON: {} (at byte {})", rapidjson::GetParseError_En(doc->GetParseError()), doc->GetErrorOffset()));
    if (!doc->IsObject()) refuse("its body is no JSON object");
    Body body;
    body.doc_ = std::move(doc);
    return body;
}

bool Body::has(const char* name) const { return doc_->HasMember(name); }

std::string Body::text(const char* name) const {
    const rapidjson::Value* value = find(*doc_, name);
    if (!value || value->IsNull()) refuse(fmt::format("\"{}\" is missing", name));
    if (!value->IsString()) refuse(fmt::format("\"{}\" is no text", name));
    return textOf(*value);
}

std::string Body::optionalText(const char* name) const {
    const rapidjson::Value* value = find(*doc_, name);
    return !value || value->IsNull() ? std::string() : text(name);
}

int Body::whole(const char* name) const {
    const rapidjson::Value* value = find(*doc_, name);
    if (!value) refuse(fmt::format("\"{}\" is missing", name));
    if (!value->IsInt()) refuse(fmt::format("\"{}\" is no whole number", name));
    return value->GetInt();
}

std::optional<int> Body::optionalWhole(const char* name) const {
    if (!has(name)) return std::nullopt;
    return whole(name);
}

int Body::wholeWithin(const char* name, int from, int to, int otherwise) const {
    const int value = optionalWhole(name).value_or(otherwise);
    if (value < from || value > to) refuse(fmt::format("\"{}\" is a whole number from {} to {}", name, from, to));
    return value;
}

bool Body::flag(const char* name) const {
    const rapidjson::Value* value = find(*doc_, name);
    return value && value->IsBool() && value->GetBool();
}

double Body::number(const char* name) const {
    const rapidjson::Value* value = find(*doc_, name);
    if (!value) refuse(fmt::format("\"{}\" is missing", name));
    if (!value->IsNumber() || !std::isfinite(value->GetDouble())) refuse(fmt::format("\"{}\" is no finite number", name));
    return value->GetDouble();
}

std::uint64_t Body::revision() const {
    const rapidjson::Value* value = find(*doc_, "revision");
    if (!value) refuse("\"revision\" is missing (the document's revision the page shows)");
    if (!value->IsUint64()) refuse("\"revision\" is no whole number");
    return value->GetUint64();
}

std::map<int, std::uint64_t> Body::revisions() const {
    std::map<int, std::uint64_t> revisions;
    const rapidjson::Value* value = find(*doc_, "revisions");
    if (!value) return revisions;
    if (!value->IsObject()) refuse("\"revisions\" is no object (a document id to the revision the page shows)");
    for (const auto& m : value->GetObject()) {
        const auto id = strictWhole(textOf(m.name), 1, INT32_MAX);
        if (!id) refuse(fmt::format("\"revisions\" names \"{}\", no document id", textOf(m.name)));
        if (!m.value.IsUint64()) refuse(fmt::format("the revision of document {} is no whole number", *id));
        revisions[static_cast<int>(*id)] = m.value.GetUint64();
    }
    return revisions;
}

std::size_t Body::row() const {
    const int row = whole("row");
    if (row < 0) refuse("\"row\" is below 0");
    return static_cast<std::size_t>(row);
}

std::vector<int> Body::ids(const char* name) const { return idsOf(text(name)); }

ns::NSPoint Body::point() const {
    const double x = number("x");
    const double y = number("y");
    return ns::NSMakePoint(static_cast<float>(x), static_cast<float>(y));
}

std::optional<ns::NSPoint> Body::optionalPoint() const {
    if (!has("x") && !has("y")) return std::nullopt;
    return point();
}

std::optional<std::vector<int>> Body::indices(const char* name) const {
    const rapidjson::Value* value = find(*doc_, name);
    if (!value) return std::nullopt;
    if (!value->IsArray()) refuse(fmt::format("\"{}\" is no list", name));
    std::vector<int> indices;
    for (const auto& i : value->GetArray()) {
        if (!i.IsInt()) refuse("an index is no whole number");
        indices.push_back(i.GetInt());
    }
    return indices;
}

std::optional<ns::NSRect> Body::rect(const char* name) const {
    const rapidjson::Value* value = find(*doc_, name);
    if (!value) return std::nullopt;
    if (!value->IsArray() || value->Size() != 4) refuse(fmt::format("\"{}\" is no list of x, y, width, height", name));
    float r[4];
    for (rapidjson::SizeType k = 0; k < 4; ++k) {
        const rapidjson::Value& v = (*value)[k];
        if (!v.IsNumber() || !std::isfinite(v.GetDouble())) refuse(fmt::format("\"{}\" holds a value that is no finite number", name));
        r[k] = static_cast<float>(v.GetDouble());
    }
    return ns::NSMakeRect(std::min(r[0], r[0] + r[2]), std::min(r[1], r[1] + r[3]), std::abs(r[2]), std::abs(r[3]));
}

std::size_t Body::choice(const char* name, std::initializer_list<const char*> choices) const {
    const std::string given = optionalText(name);
    if (given.empty()) return 0;
    std::size_t index = 0;
    for (const char* c : choices) {
        if (given == c) return index;
        ++index;
    }
    std::string all;
    index = 0;
    for (const char* c : choices) {
        all += index == 0 ? "" : index + 1 == choices.size() ? " or " : ", ";
        all += c;
        ++index;
    }
    refuse(fmt::format("\"{}\" is {}, not \"{}\"", name, all, given));
}

std::map<std::string, std::string> Body::fields() const {
    std::map<std::string, std::string> fields;
    const rapidjson::Value* value = find(*doc_, "fields");
    if (!value) return fields;
    if (!value->IsObject()) refuse("\"fields\" is no object");
    for (const auto& m : value->GetObject()) {
        if (!m.value.IsString()) refuse("a field's value is no text");
        fields[textOf(m.name)] = textOf(m.value);
    }
    return fields;
}

Body::Inputs Body::inputs() const {
    Inputs inputs;
    const rapidjson::Value* value = find(*doc_, "inputs");
    if (!value) return inputs;
    if (!value->IsObject()) refuse("\"inputs\" is no object");
    for (const auto& m : value->GetObject()) {
        const std::string purpose = textOf(m.name);
        if (m.value.IsInt()) inputs.documents[purpose] = m.value.GetInt();
        else if (m.value.IsString()) inputs.files[purpose] = textOf(m.value);
        else refuse(fmt::format("input \"{}\" is no document id or file", purpose));
    }
    return inputs;
}

std::string Query::text(const char* name) const {
    const auto [first, last] = parameters_.equal_range(name);
    return first == last ? std::string() : first->second;
}

int Query::whole(const char* name) const {
    const auto n = strictWhole(text(name), INT32_MIN, INT32_MAX);
    if (!n) refuse(fmt::format("parameter \"{}\" is no whole number", name));
    return static_cast<int>(*n);
}

std::vector<int> Query::indices(const char* name) const {
    const std::string value = text(name);
    std::vector<int> indices;
    for (std::size_t begin = 0; !value.empty() && begin <= value.size();) {
        const std::size_t comma = std::min(value.find(',', begin), value.size());
        const std::string part = value.substr(begin, comma - begin);
        char* end = nullptr;
        errno = 0;
        const long n = std::strtol(part.c_str(), &end, 10);
        if (part.empty() || *end != '\0' || errno == ERANGE || n < 0 || n > INT32_MAX)
            refuse(fmt::format("parameter \"{}\" is no list of indices from 0 (write them as 0,2)", name));
        indices.push_back(static_cast<int>(n));
        begin = comma + 1;
    }
    return indices;
}

std::size_t Query::notBelowZero(const char* name, int value) const {
    if (value < 0) refuse(fmt::format("parameter \"{}\" is below 0", name));
    return static_cast<std::size_t>(value);
}

std::optional<std::string> Body::json(const char* name) const {
    const rapidjson::Value* value = find(*doc_, name);
    if (!value || value->IsNull()) return std::nullopt;
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    value->Accept(writer);
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace corvena::host::serve
