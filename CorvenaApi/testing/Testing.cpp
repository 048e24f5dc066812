#include "CorvenaTesting/Testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "CorvenaApi/CorvenaObjectController.h"
#include "CorvenaApi/Document.h"

namespace corvena::test {

ObjectRef makeEvent(const Params& params) {
    auto event = CorvenaObject::make();
    for (const auto& [key, value] : params) event->setValueForKey(value, key);
    return event;
}

ObjectRef makeObject(const std::vector<ObjectRef>& events, const std::string& name) {
    auto object = CorvenaObject::make();
    if (!name.empty()) object->setValueForKey(Value(name), keys::name);
    for (const auto& e : events) object->addSubObject(e);
    return object;
}

namespace {

// A number in one of the kinds that hold it exactly (so the content stays the same).
Value numberInSomeKind(std::mt19937& random, double d) {
    std::vector<Value> forms{Value(d)};
    if (d == 0.0) forms.emplace_back(-0.0);
    if (std::isnan(d)) forms.emplace_back(std::numeric_limits<float>::quiet_NaN());
    if (!(std::abs(d) > 1e30) && static_cast<double>(static_cast<float>(d)) == d) forms.emplace_back(static_cast<float>(d));
    if (std::trunc(d) == d && std::abs(d) < 1e15) forms.emplace_back(static_cast<long long>(d));
    if (d == 0.0 || d == 1.0) forms.emplace_back(d == 1.0);
    return forms[random() % forms.size()];
}

struct Pooled {
    std::vector<std::pair<std::string, double>> numbers;
    std::string name;  // "" for none
    int children = 0;  // sub-objects, each a one-number event
};

ObjectRef drawn(std::mt19937& random, const Pooled& p, int miss) {
    std::vector<std::pair<std::string, Value>> params;
    for (const auto& [key, d] : p.numbers) params.emplace_back(key, numberInSomeKind(random, d));
    if (!p.name.empty()) params.emplace_back("name", Value(p.name));
    if (miss == 1 && !params.empty()) params[0].second = Value(params[0].second.doubleValue() + 0.25);
    if (miss == 2 && !p.numbers.empty()) params[0].second = Value(p.numbers[0].second == 0.0 ? "0" : "1");
    if (miss == 3) params.emplace_back("extra", Value(1));
    std::shuffle(params.begin(), params.end(), random);
    auto event = CorvenaObject::make();
    for (const auto& [key, value] : params) event->setValueForKey(value, key);
    std::vector<ObjectRef> children;
    for (int i = 0; i < p.children; ++i) children.push_back(makeEvent({{"start", numberInSomeKind(random, i)}}));
    if (miss == 4 && children.size() > 1) std::swap(children.front(), children.back());
    for (auto& c : children) event->addSubObject(c);
    event->update();
    return event;
}

}  // namespace

std::vector<ObjectRef> lookalikeEvents(std::mt19937& random, std::size_t count, std::size_t poolSize) {
    // The pool is the same for every call (its own seed): the lists of one test share contents.
    std::mt19937 poolRandom(20270103);
    const double numbers[] = {0.0, 1.0, 0.5, 2.0, -3.0, 0.1, 440.0, 1e300, std::numeric_limits<double>::quiet_NaN()};
    const char* keys[] = {"start", "duration", "volume", "frequency", "glissandoDirection"};
    std::vector<Pooled> pool(std::max<std::size_t>(poolSize, 1));
    for (std::size_t i = 0; i < pool.size(); ++i) {
        Pooled& p = pool[i];
        for (const char* key : keys)
            if (poolRandom() % 3 != 0) p.numbers.emplace_back(key, numbers[poolRandom() % std::size(numbers)]);
        if (poolRandom() % 4 == 0) p.name = "note " + std::to_string(i);
        if (poolRandom() % 5 == 0) p.children = 1 + static_cast<int>(poolRandom() % 3);
    }
    std::vector<ObjectRef> events;
    events.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const int miss = random() % 4 == 0 ? 1 + static_cast<int>(random() % 4) : 0;
        events.push_back(drawn(random, pool[random() % pool.size()], miss));
    }
    return events;
}

ObjectRef makeObject(const std::vector<Params>& events, const std::string& name) {
    std::vector<ObjectRef> made;
    for (const auto& p : events) made.push_back(makeEvent(p));
    // made holds ObjectRefs, so this picks the overload above and does not call itself.
    return makeObject(made, name);
}

std::string bundleDirectory() { return CORVENA_BUNDLE_DIR; }

std::string sourceDirectory() { return CORVENA_SOURCE_DIR; }

Registry& bundles() {
    static Registry registry;
    static bool loaded = false;
    if (!loaded) {
        // Set before loading, so later calls neither load again nor repeat the refusals; those
        // show up in whichever test called first.
        loaded = true;
        for (const auto& refusal : registry.loadBundleDirectory(bundleDirectory())) ADD_FAILURE() << refusal;
    }
    return registry;
}

std::vector<double> numbersOf(const ObjectRef& object, std::string_view key) {
    std::vector<double> out;
    // A null object reads as an empty list, so a function that gave no output fails the caller's
    // comparison instead of crashing the test program.
    if (!object) return out;
    for (const auto& e : *object->subObjects()) out.push_back(e->doubleForKey(key));
    return out;
}

std::vector<std::string> stringsOf(const ObjectRef& object, std::string_view key) {
    std::vector<std::string> out;
    if (!object) return out;
    for (const auto& e : *object->subObjects()) out.push_back(e->valueForKey(key).stringValue());
    return out;
}

std::vector<ns::DrawRecord> recordDrawRect(ContainerView& view, ns::NSRect rect) {
    ns::RecordingContext context;
    // Declared after context, so it is destroyed first and never outlives the context it refers
    // to.
    ns::ContextScope scope(context);
    view.drawRect(rect);
    return context.records();
}

std::vector<ns::NSRect> boundsOf(const std::vector<ns::NSBezierPathRef>& paths) {
    std::vector<ns::NSRect> out;
    for (const auto& p : paths) out.push_back(p->bounds());
    return out;
}

void writeFile(const std::string& path, const std::string& text) {
    // Binary mode keeps line ends exactly as given; opening empties a file that is already there.
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out) ADD_FAILURE() << "cannot write " << path;
}

// A file that cannot be opened reads as an empty string and does not fail the test.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string fixtureFile(const std::string& name, const std::string& text) {
    // The folder is shared by the whole test program, so a second fixture of the same name
    // overwrites the first.
    const std::string path = temporaryDirectory() + "/" + name;
    writeFile(path, text);
    return path;
}

ObjectRef parseDocument(const std::string& text) {
    Error failure;
    auto object = readDocument(text, "output", &failure);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(object) << failure.message();
    return object;
}

namespace detail {

std::shared_ptr<ns::NSWindow> firstWindow(const ns::NibOwner& owner) {
    if (owner.ownedWindows().empty()) {
        ADD_FAILURE() << "the function owns no window";
        return nullptr;
    }
    return owner.ownedWindows().front();
}

void answerControl(ns::NSWindow& window, const std::string& outlet, const std::string& text) {
    const auto control = window.controlWithOutletName(outlet);
    // A null control, like one of another type, fails each cast and ends in the failure below.
    if (auto field = std::dynamic_pointer_cast<ns::NSTextField>(control)) {
        field->setStringValue(text);
    } else if (auto box = std::dynamic_pointer_cast<ns::NSButton>(control)) {
        // A text other than "on" or "mixed" clears the box, a misspelt one included.
        box->setState(text == "on" ? ns::NSOnState : text == "mixed" ? ns::NSMixedState : ns::NSOffState);
    } else if (auto pop = std::dynamic_pointer_cast<ns::NSPopUpButton>(control)) {
        pop->selectItemWithTitle(text);
    } else {
        ADD_FAILURE() << "the dialog has no control \"" << outlet << "\" to answer";
    }
}

void pressDefaultButton(ns::NSWindow& window) {
    if (auto button = window.defaultButton()) {
        button->performClick(nullptr);
    } else {
        ADD_FAILURE() << "the dialog has no default button";
    }
}

}  // namespace detail

}  // namespace corvena::test
