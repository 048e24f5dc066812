#pragma once
// Event documents: JSON text <-> the object model.
//
// A document is one JSON object: "class" (optional, default "CorvenaObject"; a model class
// name, see newModelObject), then the parameters in file order, and "subObjects", an array of
// such objects. Keys keep their order: writing then reading any document gives an equal
// document (CorvenaObject::isEqualTo) with its keys in the same order.
//
// Values, as read:
//   a JSON integer          an Integer (one beyond 64-bit signed, however long, reads as the
//                           nearest Double)
//   any other number        a Double
//   true, false             a Boolean
//   a string                a String
//   null                    absent (the key is left out); inside an array, a none element
//   an array of objects     a List (under "subObjects": the sub-objects)
//   any other array         an Array (the empty one included), e.g. Envelope's "envelope"
//   another object          an Object value, read as a document (with its own "class")
// and the extended-JSON forms, one-member objects:
//   {"$numberDouble": "NaN"}  ("Infinity", "-Infinity", or a decimal number in a string)
//   {"$color": [r, g, b, a]}  a Color (alpha 1 when left out)
//   {"$array": [...]}         an Array (written for an Array that holds objects only)
//   {"$list": [...]}          a List (written for an empty List)
// As written: a Float as the double that holds its exact value (so it reads back with the
// same precision, as a Double); a Double always with a "." or an exponent (so it reads back
// as a Double); a non-finite number in its "$numberDouble" form; "class" first, and only when
// it is not "CorvenaObject".
// Left out when written, so not round-tripped: a parameter named "class" (the key names the
// model class), null object references (in an Object value or a list). Text that is not
// well-formed UTF-8 is written with U+FFFD in place of each ill-formed byte.
//
// Refused (null, and *error an Input error: subject NAME, place "LINE:COLUMN", so its message is
// "NAME:LINE:COLUMN: reason"; columns count characters):
// malformed JSON (the position and reason of RapidJSON's strict reader), a top level that is
// no object, a "subObjects" that is no array, a sub-object that is no object, a "class" that
// is no string or names no model class (`unknown class "X"`, at the class's value), a key
// twice in one object (`duplicate key "k"`, at the second; last-wins would lose data without
// a word), a malformed extended-JSON form, nesting deeper than 1024 levels, a NUL byte (at its
// own place, after the document too). A UTF-8 byte-order mark at the start is skipped, and
// places count from after it. A fault only simdjson finds (a text beyond 4 GB) has no place.
// Memory running out throws std::bad_alloc, as any allocation does: never a fault with a place.
//
// Layout (pretty): one key per line, two-space indents; an object that has no sub-objects and
// holds no object (an event, an envelope) sits on one line, so a document of 1,000 events is
// about 1,000 lines, one event each. Compact: no blanks at all.
//
// Threads: each thread reads with its own parser; reading and writing take no lock.
// Why simdjson: a document of a million events is normal (a corpus of recordings).

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "CorvenaApi/CorvenaObject.h"
#include "platform/core/Error.h"

namespace corvena {

// Reads the document in text; the caller owns the object answered. On failure: null, and
// *error (when error is not null) is an Input error whose subject is name (a file name, "-"
// for standard input), whose place is "LINE:COLUMN" of the fault (both counted from 1) and
// whose reason says what is wrong.
ObjectRef readDocument(std::string_view text, const std::string& name, Error* error);
// Reads the file at path ("-" reads standard input to its end; a FIFO too). A file that cannot
// be read gives an Input error with subject PATH, no place and reason "cannot read: <why>" (e.g.
// "No such file or directory", "Is a directory", "is a device, not a file to read whole" for
// /dev/zero or a disk, which have no end: a terminal is read; ns::readWholeFile's refusals); a
// fault in it, as readDocument with the path as name.
ObjectRef readDocumentFile(const std::string& path, Error* error);

// The object as a document: compact JSON on one line when pretty is false, else the pretty
// layout above. Ends with a line feed.
std::string writeDocument(const CorvenaObject& object, bool pretty = true);
// Takes one block of a document being written; answers false to stop the writing (the rest is
// then not made).
using DocumentSink = std::function<bool(std::string_view block)>;
// The same text handed to sink in blocks of about 64 KB while it is made, so that a large
// document is never held whole; the blocks joined are writeDocument(object, pretty). Why: the
// output of a million events goes to its file without a second copy of it in memory.
// With eventList, a plain CorvenaObject is written as a document of events: its "subObjects"
// even when it holds none ({"name": "x", "subObjects": []}), so that an empty result reads as
// a list of no events, not as an event. Other classes are written as they are.
void writeDocument(const CorvenaObject& object, bool pretty, const DocumentSink& sink, bool eventList = false);

}  // namespace corvena
