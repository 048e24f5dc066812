// The document reader's public functions: a text or a file into the object model, or the fault
// with its place.
#include "CorvenaApi/Document.h"

#include <unistd.h>

#include <cstring>

#include <simdjson.h>

#include "documents/DocumentFaults.h"
#include "documents/OnePassReader.h"
#include "platform/text/Files.h"

namespace corvena {
namespace {

// data is followed by simdjson's padding when padded is true.
ObjectRef readText(const char* data, std::size_t length, bool padded, const std::string& name, Error* error) {
    // A UTF-8 byte-order mark is skipped; places count from after it, as editors show them.
    if (length >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
        data += 3;
        length -= 3;
    }
    simdjson::padded_string copy;
    if (!padded) {
        copy = simdjson::padded_string(data, length);
        if (copy.data() == nullptr) throw std::bad_alloc();
        data = copy.data();
    }
    document::Reading reading = document::readInOnePass(data, length);
    if (reading.object) return std::move(reading.object);
    if (error) {
        const std::string_view text(data, length);
        *error = reading.syntax != simdjson::SUCCESS ? document::syntaxFault(name, text, reading.syntax)
                                                     : document::faultAt(name, text, reading.offset, std::move(reading.reason));
    }
    return nullptr;
}

}  // namespace

ObjectRef readDocument(std::string_view text, const std::string& name, Error* error) {
    return readText(text.data(), text.size(), false, name, error);
}

ObjectRef readDocumentFile(const std::string& path, Error* error) {
    // Read with simdjson's padding after the bytes, so that they are never copied again.
    ns::FileBytes text;
    Error failure;
    const bool read = path == "-" ? ns::readWhole(STDIN_FILENO, path, text, simdjson::SIMDJSON_PADDING, &failure)
                                  : ns::readWholeFile(path, text, simdjson::SIMDJSON_PADDING, &failure);
    if (!read) {
        if (error) *error = Error{ErrorKind::Input, path, {}, "cannot read: " + failure.reason};
        return nullptr;
    }
    return readText(text.data(), text.size(), true, path, error);
}

}  // namespace corvena
