#pragma once
// Event documents: JSON text <-> the object model.
//
// A document is one JSON object: "class" (optional, default "CorvenaObject"; a model class
// name), then the parameters in file order, and "subObjects", an array of such objects.
// Numbers: a JSON integer reads as an integer value, any other number as a double; a 32-bit
// float is written as the double that holds its exact value; a non-finite number is written as
// {"$numberDouble": "NaN"} ("Infinity", "-Infinity") and reads back as that number. Strings,
// booleans and arrays of numbers or strings read as such; a colour is written as
// {"$color": [r, g, b, a]}; null reads as an absent value. Writing then reading any document
// gives an equal document with its keys in the same order.

#include <cstdio>
#include <string>
#include <string_view>

#include "CorvenaApi/CorvenaObject.h"

namespace corvena {

// Reads the document in text. name (a file name, "-" for standard input) heads the message.
// On failure: null, and *error is "NAME:LINE:COLUMN: reason" (the line and column of the
// fault, both counted from 1).
ObjectRef readDocument(std::string_view text, const std::string& name, std::string* error);
// Reads the file at path ("-" reads standard input); on failure null with the reason, which
// names the file.
ObjectRef readDocumentFile(const std::string& path, std::string* error);

// The object as a document: compact JSON on one line when pretty is false, else one key per
// line with two-space indents. Ends with a line feed.
std::string writeDocument(const CorvenaObject& object, bool pretty = true);

}  // namespace corvena
