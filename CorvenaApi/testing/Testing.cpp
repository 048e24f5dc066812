/*
 * Builds model objects from plain lists, reads results back as plain lists, records drawing and
 * answers dialogs for the plug-in tests. Trouble is mostly reported with ADD_FAILURE, which marks
 * the running test as failed but lets it go on. A helper therefore still returns after a failure,
 * sometimes with null, and its caller has to allow for that.
 */
#include "CorvenaTesting/Testing.h"

#include <gtest/gtest.h>

#include <fstream>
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
