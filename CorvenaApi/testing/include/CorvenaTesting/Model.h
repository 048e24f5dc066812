#pragma once
// Model objects for tests: events built from a list of parameters, objects holding them, and
// what a result holds read back as plain lists; documents and fixture files.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "CorvenaApi/CorvenaObject.h"
#include "platform/graphics/BezierPath.h"

namespace corvena::test {

using Params = std::vector<std::pair<std::string, Value>>;

// A new event with the parameters, in order.
ObjectRef makeEvent(const Params& params);
// A new object holding the events as sub-objects (and name when not empty).
ObjectRef makeObject(const std::vector<ObjectRef>& events, const std::string& name = {});
// A new object with one event per entry.
ObjectRef makeObject(const std::vector<Params>& events, const std::string& name = {});

// The "start"s (or any number key) of the object's sub-objects, in order.
std::vector<double> numbersOf(const ObjectRef& object, std::string_view key);
// The texts under key ("name", say) of the object's sub-objects, in order.
std::vector<std::string> stringsOf(const ObjectRef& object, std::string_view key);
// The bounds of each path, in order.
std::vector<ns::NSRect> boundsOf(const std::vector<ns::NSBezierPathRef>& paths);

// Writes text to path (a test fixture); fails the test when it cannot.
void writeFile(const std::string& path, const std::string& text);
std::string readFile(const std::string& path);
// Writes text to NAME in temporaryDirectory() and answers its path.
std::string fixtureFile(const std::string& name, const std::string& text);
// The document in text (a command's output); fails the test, answering null, when it does not read.
ObjectRef parseDocument(const std::string& text);

}  // namespace corvena::test
