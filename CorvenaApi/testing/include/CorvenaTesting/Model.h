#pragma once
// Model objects for tests: events built from a list of parameters, objects holding them, and
// what a result holds read back as plain lists; documents and fixture files.

#include <cstddef>
#include <random>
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

// count events drawn from a pool of poolSize contents (the same pool for every call), so that
// two lists drawn alike share many events: each drawn afresh in a form that keeps its content (its keys in a random order, each
// number as a double, an integer, a float or a boolean where that kind holds it exactly, 0 as
// -0, NaN among them), and some a near miss of a pooled event (one number moved, a number as
// text, a key more, sub-objects in another order). For tests of equality by content.
std::vector<ObjectRef> lookalikeEvents(std::mt19937& random, std::size_t count, std::size_t poolSize = 24);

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
