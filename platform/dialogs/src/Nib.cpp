/*
 * Turns a JSON dialog description into a hidden window wired to its owner. Text is first scanned
 * for shape (syntax, depth, repeated keys), then parsed into a tree and copied into a
 * DialogResource, whose values are checked on the way. Loading compares that resource with the
 * owner's binding table and reports the mismatches together, before the owner is touched; only
 * then are controls built, outlets filled and the window handed over. Later steps lean on those
 * earlier checks and do not repeat them. Buttons hold a plain pointer to the owner, so the owner's
 * destructor must detach them.
 */
#include "platform/dialogs/Nib.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include <fmt/format.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/reader.h>

#include "platform/core/Error.h"
#include "platform/text/Files.h"

namespace ns {

namespace fs = std::filesystem;

namespace {

// Being noreturn, it lets callers use a value straight after the check that would have refused it.
[[noreturn]] void refuse(const std::string& path, std::string reason, std::string place = {}) {
    throw corvena::Failure(corvena::ErrorKind::Module, path, std::move(reason), std::move(place));
}

// Both counts start at 1 and advance by bytes, so a two-byte UTF-8 character moves the column by
// 2. Offset 4 in a brace, a newline and two spaces gives 2:3.
std::string lineAndColumn(const std::string& text, std::size_t offset) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return fmt::format("{}:{}", line, column);
}

// A resource is a few levels deep; what is deeper is refused before it is built, as documents are.
constexpr std::size_t kMaxDepth = 1024;

std::string parseReason(rapidjson::ParseErrorCode code) {
    std::string reason = rapidjson::GetParseError_En(code);
    if (!reason.empty() && reason.back() == '.') reason.pop_back();
    return reason;
}

// Counts the nesting and the keys of each object while the text is read without recursion.
class ShapeHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ShapeHandler> {
public:
    bool StartObject() {
        keys_.emplace_back();
        return deeper();
    }
    bool EndObject(rapidjson::SizeType) {
        keys_.pop_back();
        --depth_;
        return true;
    }
    bool StartArray() {
        keys_.emplace_back();  // an array has no keys; its place keeps the objects' in step
        return deeper();
    }
    bool EndArray(rapidjson::SizeType) {
        keys_.pop_back();
        --depth_;
        return true;
    }
    // Returning false stops the reader; fault_ then tells checkShape that the handler, not the
    // syntax, ended it. Only the innermost object's set is searched, so {"a":{"a":1}} passes while
    // {"a":1,"a":2} fails.
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        std::string key(text, length);
        if (keys_.back().insert(key).second) return true;
        fault_ = fmt::format("duplicate key \"{}\"", key);
        return false;
    }
    const std::string& fault() const { return fault_; }

private:
    bool deeper() {
        // Level 1024 passes and level 1025 stops the reader.
        if (++depth_ <= kMaxDepth) return true;
        fault_ = fmt::format("nesting deeper than {} levels", kMaxDepth);
        return false;
    }
    std::size_t depth_ = 0;
    // One set for each open object or array, innermost last; start and end calls must push and pop
    // in pairs, or a key would be compared with the wrong object's.
    std::vector<std::set<std::string>> keys_;
    std::string fault_;
};

// The start of the key whose closing quote ends just before offset.
std::size_t keyStart(const std::string& text, std::size_t offset) {
    // In {"a":1,"a":2} the reader stops at offset 10, after the second key; stepping back over its
    // closing quote at 9 finds the opening one at 7, reported as 1:8.
    std::size_t p = std::min(offset, text.size());
    if (p > 0) --p;  // the closing quote
    while (p > 0) {
        --p;
        if (text[p] != '"') continue;
        // A quote after an odd number of backslashes is escaped and belongs to the key; after an
        // even number the backslashes escape one another and the quote is the opening one.
        std::size_t backslashes = 0;
        while (backslashes < p && text[p - 1 - backslashes] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return p;
    }
    return p;
}

// Refuses malformed JSON, nesting deeper than kMaxDepth and a key written twice in one object
// (the first would win in silence), each with its place.
void checkShape(const std::string& path, const std::string& text) {
    rapidjson::Reader reader;
    ShapeHandler handler;
    rapidjson::StringStream stream(text.c_str());
    // The iterative mode keeps nesting off the call stack, so a very deep file reaches the depth
    // check instead of exhausting the stack.
    const rapidjson::ParseResult result = reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler);
    if (!result) {
        if (!handler.fault().empty()) {
            const bool key = handler.fault().rfind("duplicate", 0) == 0;
            refuse(path, handler.fault(), lineAndColumn(text, key ? keyStart(text, result.Offset()) : result.Offset()));
        }
        refuse(path, parseReason(result.Code()), lineAndColumn(text, result.Offset()));
    }
}

// Typed members of one JSON object, each fault refused with the object's description.
class Fields {
public:
    // The object and path are kept by reference, so both must outlive this reader; what names the
    // object in messages.
    Fields(const rapidjson::Value& object, const std::string& path, std::string what)
        : object_(object), path_(path), what_(std::move(what)) {}

    // A missing optional member and an empty text both answer empty, so callers set their default
    // on empty. The required flag proves presence only: "outlet": "" passes here and is refused by
    // read.
    std::string text(const char* key, bool required = false) const {
        const auto it = object_.FindMember(key);
        if (it == object_.MemberEnd()) {
            if (required) refuse(path_, fmt::format("{} has no \"{}\"", what_, key));
            return {};
        }
        if (!it->value.IsString()) refuse(path_, fmt::format("{}: \"{}\" is not a text", what_, key));
        return std::string(it->value.GetString(), it->value.GetStringLength());
    }

    // Missing means false, but 0, 1 or "true" in quotes is refused.
    bool flag(const char* key) const {
        const auto it = object_.FindMember(key);
        if (it == object_.MemberEnd()) return false;
        if (!it->value.IsBool()) refuse(path_, fmt::format("{}: \"{}\" is not true or false", what_, key));
        return it->value.GetBool();
    }

    std::vector<std::string> texts(const char* key) const {
        std::vector<std::string> out;
        const auto it = object_.FindMember(key);
        if (it == object_.MemberEnd()) return out;
        if (!it->value.IsArray()) refuse(path_, fmt::format("{}: \"{}\" is not a list of texts", what_, key));
        for (const auto& v : it->value.GetArray()) {
            if (!v.IsString()) refuse(path_, fmt::format("{}: \"{}\" is not a list of texts", what_, key));
            out.emplace_back(v.GetString(), v.GetStringLength());
        }
        return out;
    }

    // Null means the key is absent, as opposed to an empty list.
    const rapidjson::Value* list(const char* key) const {
        const auto it = object_.FindMember(key);
        if (it == object_.MemberEnd()) return nullptr;
        if (!it->value.IsArray()) refuse(path_, fmt::format("\"{}\" is not a list", key));
        return &it->value;
    }

    // Makes a misspelt optional key a fault: "lable" is refused here, where text would just answer
    // an empty label.
    void onlyKeys(std::initializer_list<const char*> known) const {
        for (const auto& m : object_.GetObject()) {
            const std::string key(m.name.GetString(), m.name.GetStringLength());
            if (std::none_of(known.begin(), known.end(), [&](const char* k) { return key == k; }))
                refuse(path_, fmt::format("{}: unknown key \"{}\"", what_, key));
        }
    }

private:
    const rapidjson::Value& object_;
    const std::string& path_;
    std::string what_;
};

std::string_view classMadeFor(const ControlDescription& control) {
    if (control.kind == "textField") return NSTextField::kClassName;
    if (control.kind == "checkBox") return NSButton::kClassName;
    // Relies on read having refused other kinds, so what is left is a pop-up.
    return NSPopUpButton::kClassName;
}

// Whether an outlet holding outletClass can take an object of madeClass.
bool takes(std::string_view outletClass, std::string_view madeClass) {
    // An NSWindow outlet accepts a panel, but an NSPanel outlet does not accept a plain window,
    // matching the cast that connect makes.
    return outletClass == madeClass || (outletClass == NSWindow::kClassName && madeClass == "NSPanel");
}

}  // namespace

const ButtonDescription* DialogResource::defaultButton() const {
    for (const auto& b : buttons)
        if (b.isDefault) return &b;
    return nullptr;
}

const ControlDescription* DialogResource::findControl(std::string_view outlet) const {
    for (const auto& c : controls)
        if (c.outlet == outlet) return &c;
    return nullptr;
}

DialogResource DialogResource::read(const std::string& path) {
    corvena::Error error;
    const auto text = stringWithContentsOfFileASCII(path, &error);
    if (!text) refuse(path, "cannot read the dialog resource: " + error.reason);
    checkShape(path, *text);
    rapidjson::Document document;
    document.Parse<rapidjson::kParseIterativeFlag>(text->c_str(), text->size());
    if (document.HasParseError()) refuse(path, parseReason(document.GetParseError()), lineAndColumn(*text, document.GetErrorOffset()));
    if (!document.IsObject()) refuse(path, "a dialog resource is one JSON object");

    DialogResource resource;
    resource.path = path;
    resource.name = fs::path(path).stem().string();
    const Fields top(document, path, "the dialog");
    top.onlyKeys({"title", "window", "controls", "buttons"});
    resource.title = top.text("title");
    if (const auto it = document.FindMember("window"); it != document.MemberEnd()) {
        if (!it->value.IsObject()) refuse(path, "\"window\" is not an object");
        const Fields window(it->value, path, "the window");
        window.onlyKeys({"outlet", "class"});
        resource.windowOutlet = window.text("outlet");
        resource.windowClass = window.text("class");
        // text answers empty for a missing class and has overwritten the default, so it is
        // restored here.
        if (resource.windowClass.empty()) resource.windowClass = "NSWindow";
        if (resource.windowClass != "NSWindow" && resource.windowClass != "NSPanel")
            refuse(path, fmt::format("the window's class \"{}\" is neither NSWindow nor NSPanel", resource.windowClass));
    }

    // Window, controls and buttons share one set of names, since an outlet can take just one
    // object. Unnamed buttons skip the check, so several may have no outlet.
    std::set<std::string> outlets;
    if (!resource.windowOutlet.empty()) outlets.insert(resource.windowOutlet);
    const auto claim = [&](const std::string& outlet) {
        if (outlet.empty()) return;
        if (!outlets.insert(outlet).second) refuse(path, fmt::format("outlet \"{}\" is named twice", outlet));
    };

    if (const auto* controls = top.list("controls")) {
        int n = 0;
        for (const auto& c : controls->GetArray()) {
            ++n;
            if (!c.IsObject()) refuse(path, fmt::format("control {} is not an object", n));
            const Fields f(c, path, fmt::format("control {}", n));
            f.onlyKeys({"outlet", "kind", "label", "value", "state", "reads", "items", "selected", "required", "example"});
            ControlDescription d;
            d.outlet = f.text("outlet", true);
            if (d.outlet.empty()) refuse(path, fmt::format("control {} has an empty outlet name", n));
            const Fields named(c, path, fmt::format("control \"{}\"", d.outlet));
            d.kind = named.text("kind", true);
            d.label = named.text("label");
            d.required = named.flag("required");
            d.example = named.text("example");
            if (d.kind == "textField") {
                d.value = named.text("value");
                d.reads = named.text("reads");
                if (d.reads.empty()) d.reads = "text";
                if (d.reads != "text" && d.reads != "integer" && d.reads != "double")
                    refuse(path, fmt::format("control \"{}\" reads \"{}\": text, integer or double", d.outlet, d.reads));
            } else if (d.kind == "checkBox") {
                d.value = named.text("state");
                if (d.value.empty()) d.value = "off";
                if (d.value != "on" && d.value != "off" && d.value != "mixed")
                    refuse(path, fmt::format("check box \"{}\" has state \"{}\": on, off or mixed", d.outlet, d.value));
            } else if (d.kind == "popUpButton") {
                d.items = named.texts("items");
                d.value = named.text("selected");
                // The selection is tested against the items as written; left out, it falls to the
                // first item, so C, D gives C, and an empty list keeps it empty.
                if (!d.value.empty() && std::find(d.items.begin(), d.items.end(), d.value) == d.items.end())
                    refuse(path, fmt::format("pop-up \"{}\" selects \"{}\", which is none of its items", d.outlet, d.value));
                if (d.value.empty() && !d.items.empty()) d.value = d.items.front();
            } else {
                // This refusal is what lets classMadeFor and the loader treat the third kind as
                // the remaining case.
                refuse(path, fmt::format("control \"{}\" is of unknown kind \"{}\": textField, checkBox or popUpButton",
                                         d.outlet, d.kind));
            }
            // The name is claimed before d is moved away, since a moved-from name could be empty
            // and skip the check.
            claim(d.outlet);
            resource.controls.push_back(std::move(d));
        }
    }

    bool haveDefault = false, haveCancel = false;
    if (const auto* buttons = top.list("buttons")) {
        int n = 0;
        for (const auto& b : buttons->GetArray()) {
            ++n;
            if (!b.IsObject()) refuse(path, fmt::format("button {} is not an object", n));
            const Fields f(b, path, fmt::format("button {}", n));
            f.onlyKeys({"title", "action", "outlet", "default", "cancel"});
            ButtonDescription d;
            d.title = f.text("title");
            d.action = f.text("action", true);
            if (d.action.empty()) refuse(path, fmt::format("button {} has an empty action", n));
            if (d.title.empty()) d.title = d.action;
            d.outlet = f.text("outlet");
            d.isDefault = f.flag("default");
            d.isCancel = f.flag("cancel");
            // exchange answers the old flag and sets it: the first default sees false, the second
            // sees true and is refused. One button may be both default and cancel.
            if (d.isDefault && std::exchange(haveDefault, true)) refuse(path, "more than one button is the default");
            if (d.isCancel && std::exchange(haveCancel, true)) refuse(path, "more than one button is the cancel");
            claim(d.outlet);
            resource.buttons.push_back(std::move(d));
        }
    }
    return resource;
}

std::vector<DialogResource> DialogResource::readFolder(const std::string& folder) {
    std::vector<std::string> paths;
    // With an error code the iterator does not throw; a missing folder gives an end iterator and
    // so no resources.
    std::error_code ec;
    // Every NAME.json is a resource: one that is a folder, a device or a loop of links is refused
    // by name when read, never passed over as if the bundle had no dialog.
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == ".json") paths.push_back(entry.path().string());
    // Directory order is unspecified, so sorting fixes both the result's order and which faulty
    // file is reported first.
    std::sort(paths.begin(), paths.end());
    std::vector<DialogResource> resources;
    for (const auto& p : paths) resources.push_back(read(p));
    return resources;
}

const NibBindings::Outlet* NibBindings::findOutlet(std::string_view name) const {
    for (const auto& o : outlets_)
        if (o.name == name) return &o;
    return nullptr;
}

const NibBindings::Action* NibBindings::findAction(std::string_view name) const {
    for (const auto& a : actions_)
        if (a.name == name) return &a;
    return nullptr;
}

// Checks both ways: names the resource uses must exist in the table, and outlets of the table must
// be used. Actions that no button sends are not a problem. Faults are gathered rather than
// stopping at the first.
std::vector<std::string> NibBindings::problemsWith(const DialogResource& resource) const {
    std::vector<std::string> problems;
    std::set<std::string> connected;
    const auto check = [&](const std::string& outlet, std::string_view made) {
        if (outlet.empty()) return;
        // Recorded even when the check below fails, so an outlet of the wrong class is not also
        // reported as unconnected.
        connected.insert(outlet);
        const Outlet* o = findOutlet(outlet);
        if (!o)
            problems.push_back(fmt::format("the owner has no outlet \"{}\"", outlet));
        else if (!takes(o->className, made))
            problems.push_back(fmt::format("outlet \"{}\" holds an {}, the resource makes an {}", outlet, o->className, made));
    };
    check(resource.windowOutlet, resource.windowClass);
    for (const auto& c : resource.controls) check(c.outlet, classMadeFor(c));
    for (const auto& b : resource.buttons) {
        check(b.outlet, NSButton::kClassName);
        if (!findAction(b.action)) problems.push_back(fmt::format("the owner has no action \"{}\"", b.action));
    }
    for (const auto& o : outlets_)
        if (!connected.count(o.name)) problems.push_back(fmt::format("outlet \"{}\" is not connected by the resource", o.name));
    return problems;
}

// Other holders may keep a window beyond its owner, and its buttons captured a plain pointer to
// that owner. Clearing the targets leaves such clicks without effect.
NibOwner::~NibOwner() {
    for (const auto& window : windows_)
        for (const auto& button : window->buttons()) button->setTarget(nullptr);
}

// The highest stamp among visible windows wins: with stamps 3 and 5 and the 5 hidden, the answer
// is 3.
std::shared_ptr<NSWindow> NibOwner::frontOwnedWindow() const {
    std::shared_ptr<NSWindow> front;
    for (const auto& w : windows_)
        if (w->isVisible() && (!front || w->orderIndex() > front->orderIndex())) front = w;
    return front;
}

std::shared_ptr<NSWindow> loadNibNamedOwner(const std::string& path, NibOwner& owner) {
    const DialogResource resource = DialogResource::read(path);
    // Buttons keep pointers into this table, so it must outlive them and gain no actions after
    // loading.
    const NibBindings& bindings = owner.nibBindings();
    if (const auto problems = bindings.problemsWith(resource); !problems.empty())
        refuse(path, fmt::format("{} (dialog \"{}\")", fmt::join(problems, "; "), resource.name));

    auto window = resource.windowClass == "NSPanel" ? std::make_shared<NSPanel>(resource.windowOutlet, resource.title)
                                                    : std::make_shared<NSWindow>(resource.windowOutlet, resource.title);
    window->setResourceName(resource.name);
    window->setResource(std::make_shared<const DialogResource>(resource));
    for (const auto& c : resource.controls) {
        std::shared_ptr<NSControl> control;
        if (c.kind == "textField") {
            control = std::make_shared<NSTextField>(c.outlet, c.label, c.value);
        } else if (c.kind == "checkBox") {
            auto box = std::make_shared<NSButton>(c.outlet, c.label, NSButton::Type::CheckBox);
            box->setState(c.value == "on" ? NSOnState : c.value == "mixed" ? NSMixedState : NSOffState);
            control = box;
        } else {
            auto pop = std::make_shared<NSPopUpButton>(c.outlet, c.label);
            for (const auto& item : c.items) pop->addItemWithTitle(item);
            // Selected by title after the items are in, because a repeated title moves: A, B, A
            // becomes B, A, and A is then at index 1.
            pop->selectItemWithTitle(c.value);
            control = pop;
        }
        window->addControl(std::move(control));
    }
    for (const auto& b : resource.buttons) {
        auto button = std::make_shared<NSButton>(b.outlet, b.title, NSButton::Type::PushButton);
        button->setAction(b.action, b.isDefault, b.isCancel);
        const NibBindings::Action* action = bindings.findAction(b.action);
        NibOwner* target = &owner;
        // problemsWith has proved that the action exists, so the pointer is not null. The owner is
        // captured without sharing ownership, and its destructor clears this target.
        button->setTarget([target, action](NSObject* sender) { action->send(*target, sender); });
        window->addButton(std::move(button));
    }

    // Every check passed above: connecting cannot fail half-way.
    const auto connect = [&](const std::string& outlet, const std::shared_ptr<NSObject>& object) {
        // The outlet exists and its class matches, so neither the lookup nor the result is tested.
        if (!outlet.empty()) bindings.findOutlet(outlet)->connect(owner, object);
    };
    connect(resource.windowOutlet, window);
    for (const auto& c : window->controls()) connect(c->outletName(), c);
    for (const auto& b : window->buttons()) connect(b->outletName(), b);
    // Loading the same resource again replaces the outlets, but earlier windows stay in this list.
    owner.windows_.push_back(window);
    return window;
}

}  // namespace ns
