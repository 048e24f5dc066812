// The document reader on any bytes: it either refuses them with a fault that names its place,
// or reads a document that, written and read again, is the same document; written once more,
// the same text.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "CorvenaApi/Document.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail) {
    std::fprintf(stderr, "Document_fuzz: %s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// "" or "LINE:COLUMN", both from 1, the line one of text's.
bool wellFormedPlace(const std::string& place, std::string_view text) {
    if (place.empty()) return true;
    const auto colon = place.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == place.size()) return false;
    if (place.find_first_not_of("0123456789:") != std::string::npos || place[0] == '0' || place[colon + 1] == '0' ||
        place.find(':', colon + 1) != std::string::npos || colon > 9)
        return false;
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    return std::stoul(place.substr(0, colon)) <= lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    corvena::Error error;
    const auto first = corvena::readDocument(text, "input", &error);
    if (!first) {
        if (error.kind != corvena::ErrorKind::Input || error.subject != "input" || error.reason.empty())
            fail("a refusal without its kind, subject or reason", error.message());
        if (!wellFormedPlace(error.place, text)) fail("a refusal at a malformed place", error.message());
        return 0;
    }
    for (const bool pretty : {true, false}) {
        const std::string written = corvena::writeDocument(*first, pretty);
        const auto second = corvena::readDocument(written, "written", &error);
        if (!second) fail("the written document does not read", error.message() + "\n" + written);
        if (!first->isEqualTo(*second)) fail("the written document reads as another", written);
        if (corvena::writeDocument(*second, pretty) != written) fail("writing it again gives other text", written);
    }
    return 0;
}
