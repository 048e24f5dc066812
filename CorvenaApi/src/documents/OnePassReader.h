#pragma once
// The document reader proper: the text in one pass over simdjson's On-Demand iterator, into the
// object model or the first fault, with its place.

#include <cstddef>
#include <string>

#include <simdjson.h>

#include "CorvenaApi/CorvenaObject.h"

namespace corvena::document {

// What a reading gives: the model, or why there is none.
struct Reading {
    ObjectRef object;                               // the document, when the text reads
    simdjson::error_code syntax = simdjson::SUCCESS;  // else the text is no JSON (or nests too deep)
    std::size_t offset = 0;                         // or it is, and a fault stands at offset
    std::string reason;                             // saying this
};

// Told now and then, while a list of objects is read, that the bytes from `from` to `to` (the
// list's elements read so far) will not be read again by this reading: neither simdjson nor the
// reader looks back at them (the keys kept for the duplicate check are those of the objects still
// open, which lie before the list). Calls come in text order. Why: a large document's text can
// be let go as its model grows; a fault is then placed on the text read again.
struct TextConsumed {
    virtual void bytes(const char* from, const char* to) = 0;

protected:
    ~TextConsumed() = default;
};

// Reads the length bytes at data, followed by simdjson's padding (SIMDJSON_PADDING readable
// bytes). Each thread reads with a parser of its own, kept for the next call unless it grew
// beyond a small document's. Memory running out throws std::bad_alloc. consumed, when given,
// hears of the text read (TextConsumed).
Reading readInOnePass(const char* data, std::size_t length, TextConsumed* consumed = nullptr);

}  // namespace corvena::document
