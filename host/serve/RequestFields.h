#pragma once
// What a request of the page names, read member by member: the body (a JSON object) of a POST,
// the parameters of a GET's query. Every reader throws Failure (Usage, "request") with the
// message the page shows when the member is missing or of the wrong kind.
//
//     const Body body = Body::parse(R"({"documents": "1,2", "row": 0, "x": 3.5, "y": 1})");
//     const std::vector<int> ids = body.ids("documents");   // {1, 2}
//     const std::size_t row = body.row();                    // below 0 is refused
//     const ns::NSPoint at = body.point();                   // "x" and "y", finite numbers
//
//     const Query query({{"stack", "1"}, {"zoom", "-2"}});
//     const int zoom = query.whole("zoom");                  // -2

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <rapidjson/fwd.h>

#include "platform/graphics/Geometry.h"

namespace corvena::host::serve {

// "1,2,3" as document ids (each from 1 up).
std::vector<int> idsOf(const std::string& text);

class Body {
public:
    // An object without members (a request without a body).
    Body();
    // text as a JSON object, nested at most kMaxDepth deep (as documents are).
    static Body parse(std::string_view text);
    static constexpr std::size_t kMaxDepth = 1024;

    bool has(const char* name) const;
    // Text; missing or null is refused.
    std::string text(const char* name) const;
    // Text; "" when missing or null.
    std::string optionalText(const char* name) const;
    // A whole number (32 bits).
    int whole(const char* name) const;
    // A whole number, or none when the member is not there.
    std::optional<int> optionalWhole(const char* name) const;
    // A whole number from..to, otherwise when the member is not there.
    int wholeWithin(const char* name, int from, int to, int otherwise) const;
    // true only for the member true.
    bool flag(const char* name) const;
    // A finite number.
    double number(const char* name) const;
    // The document's revision the page shows (a whole number from 0).
    std::uint64_t revision() const;
    // "revisions": each document id (a key of digits) to the revision the page shows of it; empty
    // when the member is not there.
    std::map<int, std::uint64_t> revisions() const;
    // "row", a whole number from 0.
    std::size_t row() const;
    // Text naming documents, as idsOf reads it.
    std::vector<int> ids(const char* name) const;
    // "x" and "y".
    ns::NSPoint point() const;
    // "x" and "y" when either is there.
    std::optional<ns::NSPoint> optionalPoint() const;
    // A list of whole numbers, or none when the member is not there.
    std::optional<std::vector<int>> indices(const char* name) const;
    // [x, y, width, height], or none when the member is not there. A band dragged leftwards or
    // downwards has a negative width or height: the rectangle answered has none.
    std::optional<ns::NSRect> rect(const char* name) const;
    // The place of the member's text among choices; 0 (the first) when it is missing or empty.
    std::size_t choice(const char* name, std::initializer_list<const char*> choices) const;
    // The member as JSON text (compact), or none when it is not there or null.
    std::optional<std::string> json(const char* name) const;
    // A dialog's "fields": its outlets' values, each text.
    std::map<std::string, std::string> fields() const;
    // A run's "inputs": each purpose a document id (a whole number) or a file of the folder (text).
    struct Inputs {
        std::map<std::string, int> documents;
        std::map<std::string, std::string> files;
    };
    Inputs inputs() const;

private:
    std::shared_ptr<const rapidjson::Document> doc_;
};

class Query {
public:
    Query() = default;
    explicit Query(std::multimap<std::string, std::string> parameters) : parameters_(std::move(parameters)) {}

    bool has(const char* name) const { return parameters_.count(name) > 0; }
    // The parameter's text (the first given); "" when missing.
    std::string text(const char* name) const;
    // A whole number (32 bits).
    int whole(const char* name) const;
    // value, the parameter name's, from 0.
    std::size_t notBelowZero(const char* name, int value) const;
    // Text naming documents, as idsOf reads it.
    std::vector<int> ids(const char* name) const { return idsOf(text(name)); }
    // Indices from 0 written as 0,2,5; none when the parameter is missing or empty.
    std::vector<int> indices(const char* name) const;

private:
    std::multimap<std::string, std::string> parameters_;
};

}  // namespace corvena::host::serve
