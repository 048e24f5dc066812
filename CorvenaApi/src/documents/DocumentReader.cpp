// The document reader's public functions: a text or a file into the object model, or the fault
// with its place.
#include "CorvenaApi/Document.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <simdjson.h>

#include "documents/DocumentFaults.h"
#include "documents/OnePassReader.h"
#include "platform/text/Files.h"

namespace corvena {
namespace {

// Gives the pages of text the reader has done with back to the system as it goes (their bytes
// then read as zeros), so that a large document's text and its model are not held whole together.
// Only whole pages inside the text are given back.
struct PagesLetGo final : document::TextConsumed {
    std::uintptr_t done = 0;  // the end of the pages given back so far
    bool any = false;
    void bytes(const char* from, const char* to) override {
        static const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        const std::uintptr_t start = std::max(done, (reinterpret_cast<std::uintptr_t>(from) + page - 1) / page * page);
        const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(to) / page * page;
        // Batches of a megabyte or more: one call of the system's for many pages.
        if (end < start + (std::uintptr_t{1} << 20)) return;
        if (::madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED) == 0) any = true;
        done = end;
    }
};

// data is followed by simdjson's padding when padded is true. consumed, when given, hears of
// the text the reader has done with.
ObjectRef readText(const char* data, std::size_t length, bool padded, const std::string& name, Error* error,
                   document::TextConsumed* consumed = nullptr) {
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
    document::Reading reading = document::readInOnePass(data, length, consumed);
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

namespace {
// The file read whole and kept whole while it is read.
ObjectRef readDocumentFileWhole(const std::string& path, Error* error) {
    ns::FileBytes text;
    Error failure;
    if (!ns::readWholeFile(path, text, simdjson::SIMDJSON_PADDING, &failure)) {
        if (error) *error = Error{ErrorKind::Input, path, {}, "cannot read: " + failure.reason};
        return nullptr;
    }
    return readText(text.data(), text.size(), true, path, error);
}
}  // namespace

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
    // A regular file's text is let go as it is read (the model of a large document is about
    // twice its text): the file can be read again to place a fault.
    struct stat st{};
    if (path == "-" || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return readText(text.data(), text.size(), true, path, error);
    PagesLetGo pages;
    Error fault;
    if (auto object = readText(text.data(), text.size(), true, path, &fault, &pages)) return object;
    if (!pages.any) {
        if (error) *error = std::move(fault);
        return nullptr;
    }
    text = ns::FileBytes();
    return readDocumentFileWhole(path, error);
}

}  // namespace corvena
