#include "Dialogs.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <iostream>

#include <fmt/format.h>

#include "FunctionRuns.h"
#include "Messages.h"
#include "Options.h"
#include "platform/dialogs/Controls.h"
#include "platform/dialogs/Nib.h"
#include "platform/core/Error.h"
#include "platform/text/Scanner.h"

namespace corvena::host {

namespace fs = std::filesystem;

namespace {

std::string kindName(const std::string& kind) {
    if (kind == "textField") return "text field";
    if (kind == "checkBox") return "check box";
    return "pop-up";
}

// The words are those setField() takes for a check box, so a value shown can be typed back. A
// state that is neither on nor off reads as mixed.
std::string stateName(int state) { return state == ns::NSOnState ? "on" : state == ns::NSOffState ? "off" : "mixed"; }

std::string buttonsOf(const ns::NSWindow& window) {
    std::vector<std::string> names;
    // One button reads "Import (import:, default)": both the title and the action in it are names
    // that buttonNamed() accepts.
    for (const auto& b : window.buttons())
        names.push_back(fmt::format("{} ({}{})", b->title(), b->action(), b->isDefault() ? ", default" : ""));
    return fmt::format("{}", fmt::join(names, ", "));
}

std::string outletsOf(const ns::NSWindow& window) {
    std::vector<std::string> names;
    for (const auto& c : window.controls()) names.push_back(c->outletName());
    return fmt::format("{}", fmt::join(names, ", "));
}

// The control's value as the user reads it.
std::string shownValue(const ns::NSControl& control) {
    if (const auto* box = dynamic_cast<const ns::NSButton*>(&control)) return stateName(box->state());
    if (const auto* pop = dynamic_cast<const ns::NSPopUpButton*>(&control)) {
        const std::string title = pop->titleOfSelectedItem();
        // An empty title stands for no selection, which would otherwise leave a blank in the list
        // of fields.
        return title.empty() ? "(none)" : title;
    }
    return fmt::format("\"{}\"", control.stringValue());
}

// Sets the control of outlet to value as the user wrote it; answers why not, or "".
std::string setField(const ns::NSWindow& window, const std::string& outlet, const std::string& value) {
    const auto control = window.controlWithOutletName(outlet);
    // Push buttons can be found by outlet name too, but they are pressed, not set, so they are
    // refused like an unknown name.
    if (!control || std::find(window.buttons().begin(), window.buttons().end(), control) != window.buttons().end())
        return fmt::format("the dialog \"{}\" has no field \"{}\" (its fields: {})", window.title(), outlet,
                           outletsOf(window));
    if (auto field = std::dynamic_pointer_cast<ns::NSTextField>(control)) {
        // A field that reads a number takes one written whole, as the platform reads it, and
        // finite: a plug-in reading "abc", "inf" or "" as 0 would run on a value nobody gave.
        const auto* description = window.resource() ? window.resource()->findControl(outlet) : nullptr;
        // A control without a description in the resource counts as text and takes any string.
        const std::string reads = description ? description->reads : "text";
        // The hint about 32 bits is added when the text is a number without a point or exponent,
        // so its size must be the trouble: 3000000000 gets it, while 2.5 and abc do not.
        if (reads == "integer" && !ns::integerOfWholeString(value))
            return fmt::format("the text field \"{}\" reads a whole number{}, not \"{}\"", outlet,
                               ns::numberOfWholeString(value) && value.find_first_of(".eE") == std::string::npos
                                   ? " of at most 32 bits"
                                   : "",
                               value);
        if (reads == "double") {
            // "finite " enters the message where the text did parse as a number; text that is no
            // number gets the plain wording.
            const auto number = ns::numberOfWholeString(value);
            if (!number || !std::isfinite(*number))
                return fmt::format("the text field \"{}\" reads a {}number, not \"{}\"", outlet,
                                   number ? "finite " : "", value);
        }
        field->setStringValue(value);
    } else if (auto pop = std::dynamic_pointer_cast<ns::NSPopUpButton>(control)) {
        const auto& items = pop->itemTitles();
        // The title must match exactly, case included. Checking first lets the message list the
        // items, and leaves the selection as it was when the value is refused.
        if (std::find(items.begin(), items.end(), value) == items.end())
            return fmt::format("the pop-up \"{}\" has no item \"{}\" (its items: {})", outlet, value,
                               items.empty() ? std::string("none") : fmt::format("{}", fmt::join(items, ", ")));
        pop->selectItemWithTitle(value);
    } else if (auto box = std::dynamic_pointer_cast<ns::NSButton>(control)) {
        if (value == "on") box->setState(ns::NSOnState);
        else if (value == "off") box->setState(ns::NSOffState);
        else if (value == "mixed") box->setState(ns::NSMixedState);
        else return fmt::format("the check box \"{}\" takes on, off or mixed, not \"{}\"", outlet, value);
    }
    return {};
}

// The button the user named by its action ("import:" or "import") or its title; null if none.
std::shared_ptr<ns::NSButton> buttonNamed(const ns::NSWindow& window, const std::string& name) {
    // The first button in window order that matches by action or title wins. For the action
    // "import:" both "import:" and "import" match; the comparison is case-sensitive.
    for (const auto& b : window.buttons()) {
        const std::string& a = b->action();
        if (a == name || (!a.empty() && a.back() == ':' && a.substr(0, a.size() - 1) == name) || b->title() == name)
            return b;
    }
    return nullptr;
}

// A window without a resource, or a control the resource does not describe, is not required.
bool isRequired(const ns::NSWindow& window, const std::string& outlet) {
    const auto* resource = window.resource();
    const auto* description = resource ? resource->findControl(outlet) : nullptr;
    return description && description->required;
}

// One line of the terminal dialog on standard error, printable.
void say(const std::string& line) { std::cerr << printable(line) << "\n"; }

// The terminal dialog: the fields with their values, then one answer a line until a button.
class TerminalDialog {
public:
    // Holds a reference to the window, which must outlive this object. given holds the outlet
    // names already answered, so unanswered() does not ask for them again.
    TerminalDialog(ns::NSWindow& window, std::vector<std::string> given) : window_(window), given_(std::move(given)) {}

    // The button the user chose; null when the input ended first.
    std::shared_ptr<ns::NSButton> ask() {
        show();
        // The prompt is part of the loop condition, so it is printed before each read, also after
        // a continue. It goes to standard error, which keeps it out of the command's output.
        for (std::string line; std::cerr << "> " << std::flush, std::getline(std::cin, line);) {
            // getline() leaves the carriage return of a CRLF line, and with it no button or value
            // would match.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line == "?") {
                show();
                continue;
            }
            if (line.empty()) {
                const auto button = window_.defaultButton();
                if (!button) {
                    say("This dialog has no default button: type a button's title (" + buttonsOf(window_) + ").");
                    continue;
                }
                // The default button is pressed only once nothing required is missing; until then
                // the dialog stays and the missing names are listed.
                if (const auto missing = unanswered(); !missing.empty()) {
                    say(fmt::format("Needed first: {}.", fmt::join(missing, ", ")));
                    continue;
                }
                return button;
            }
            // Tried before the button names, so a line that splits into a name and a value is
            // taken as a field even when a button has that title.
            if (auto assignment = splitAssignment(line)) {
                auto& [name, value] = *assignment;
                const auto& controls = window_.controls();
                // A field by its number; a number beyond every field (however long) names none.
                std::size_t n = 0;
                // The number must be the whole name: "2" stands for the second control as show()
                // counts them from 1, while "2nd" is looked up as an outlet name. "0" is not
                // replaced either and goes to setField() as it is.
                const auto [end, fault] = std::from_chars(name.data(), name.data() + name.size(), n);
                if (!name.empty() && fault == std::errc() && end == name.data() + name.size() && n >= 1 &&
                    n <= controls.size())
                    name = controls[n - 1]->outletName();
                if (const auto why = setField(window_, name, value); !why.empty()) {
                    say(why + ".");
                } else {
                    // Recorded even when the value is empty: typing "NAME=" is an answer, and
                    // unanswered() then lets a required field stay empty.
                    given_.push_back(name);
                    say("  " + name + " = " + shownValue(*window_.controlWithOutletName(name)));
                }
                continue;
            }
            if (auto button = buttonNamed(window_, line)) {
                // A cancel button may be pressed with required fields still open, since leaving
                // the dialog needs no answers.
                if (const auto missing = unanswered(); !missing.empty() && !button->isCancel()) {
                    say(fmt::format("Needed first: {}.", fmt::join(missing, ", ")));
                    continue;
                }
                return button;
            }
            say("Type FIELD=VALUE, a button (" + buttonsOf(window_) + "), Enter for the default, or ?.");
        }
        // Input ended behind a "> " prompt; the newline keeps the next message off that row.
        std::cerr << "\n";
        return nullptr;
    }

private:
    void show() const {
        say(window_.title());
        // The widths are found in a first pass so the names and labels of the second line up.
        std::size_t width = 0, labelWidth = 0;
        for (const auto& c : window_.controls()) {
            width = std::max(width, c->outletName().size());
            labelWidth = std::max(labelWidth, c->label().size());
        }
        int n = 0;
        for (const auto& c : window_.controls()) {
            std::string extra;
            if (const auto* pop = dynamic_cast<const ns::NSPopUpButton*>(c.get()))
                extra = fmt::format("  one of: {}", fmt::join(pop->itemTitles(), ", "));
            if (isRequired(window_, c->outletName())) extra += "  (needed)";
            say(fmt::format("{:>4}  {:<{}}  {:<{}}  {}{}", ++n, c->outletName(), width, c->label(), labelWidth,
                            shownValue(*c), extra));
        }
        const auto button = window_.defaultButton();
        say("Buttons: " + buttonsOf(window_));
        say("Type FIELD=VALUE (or NUMBER=VALUE) to change a field, a button's title to press it" +
            (button ? ", Enter for " + button->title() : std::string()) + "; ? shows the fields again.");
    }

    // The required fields without an answer: never given and empty.
    std::vector<std::string> unanswered() const {
        return fieldsWaitedFor(window_, [&](const ns::NSControl& c) {
            return std::find(given_.begin(), given_.end(), c.outletName()) != given_.end() || !c.stringValue().empty();
        });
    }

    ns::NSWindow& window_;
    std::vector<std::string> given_;
};

}  // namespace

// The file is made at the first call, and later calls give the same path until the static object
// removes it at exit. The path is empty when the file could not be created or written whole, so a
// caller must test for that.
const std::string& fixtureDataFile() {
    struct File {
        std::string path;
        File() {
            std::error_code ec;
            // The error_code overload does not throw; without a temporary folder it gives an empty
            // path and the file is made in the current folder.
            std::string pattern = (fs::temp_directory_path(ec) / "corvena-check-XXXXXX").string();
            // mkstemp() replaces the six X in place, so pattern is the real path from here on.
            const int fd = ::mkstemp(pattern.data());
            if (fd < 0) return;
            // The third record begins with a word where the others begin with a number, so a
            // reader of the file meets both.
            const std::string text = "1, 60 64 100;\n2, 62 65 98;\nthree, 64 67 96;\n";
            const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            ::close(fd);
            if (written) path = pattern;
        }
        ~File() {
            if (!path.empty()) ::unlink(path.c_str());
        }
    };
    static const File file;
    return file.path;
}

// "lib/A/A.so" gives "lib/A", the folder in which describeDialogs() looks for "resources".
std::string bundleOfModule(const std::string& modulePath) { return fs::path(modulePath).parent_path().string(); }

// Fields a=1 and b=2 with the action import: give "--field a=1, --field b=2 and --action import:".
// One answer stands alone, and none gives an empty string, which driveDialog() takes as nothing to
// report.
std::string unusedAnswers(const DialogAnswers& answers) {
    std::vector<std::string> given;
    for (const auto& field : answers.fields) given.push_back("--field " + field);
    if (!answers.action.empty()) given.push_back("--action " + answers.action);
    if (given.size() < 2) return given.empty() ? std::string() : given.front();
    const std::string last = given.back();
    given.pop_back();
    return fmt::format("{} and {}", fmt::join(given, ", "), last);
}

std::optional<int> driveDialog(Function& function, ConsoleMainController& controller, const std::string& className,
                               const DialogAnswers& answers) {
    auto* owner = dynamic_cast<ns::NibOwner*>(&function);
    auto window = owner ? owner->frontOwnedWindow() : nullptr;
    if (!window) {
        if (const auto unused = unusedAnswers(answers); !unused.empty())
            report(className + " showed no dialog, so " + unused + " went unused");
        return std::nullopt;
    }

    std::vector<std::string> given;
    for (const auto& [name, value] : assignmentsOf("--field", answers.fields, "NAME=VALUE", false)) {
        if (const auto why = setField(*window, name, value); !why.empty())
            throw Failure(ErrorKind::Usage, className, why);
        given.push_back(name);
    }

    if (answers.interactive && answers.action.empty()) {
        for (;;) {
            const auto button = TerminalDialog(*window, given).ask();
            if (!button) {
                report(className + ": the dialog was left without a button; nothing written");
                return kRefused;
            }
            controller.clearAlerts();
            button->performClick(nullptr);
            if (function.isDone()) return kDone;
            auto next = owner->frontOwnedWindow();
            if (!next) {
                if (controller.alerts().empty())
                    report(className + ": the dialog was closed with " + button->title() + "; nothing written");
                return kRefused;
            }
            window = next;  // still open after a refusal (its alert is shown): ask again
        }
    }

    std::shared_ptr<ns::NSButton> button;
    if (!answers.action.empty()) {
        button = buttonNamed(*window, answers.action);
        if (!button)
            throw Failure(ErrorKind::Usage, className, fmt::format("the dialog \"{}\" has no button \"{}\" (its buttons: {})", window->title(), answers.action, buttonsOf(*window)));
    } else {
        button = window->defaultButton();
        if (!button)
            throw Failure(ErrorKind::Usage, className, fmt::format("the dialog \"{}\" has no default button: choose one with --action ({})", window->title(), buttonsOf(*window)));
    }
    if (!button->isCancel()) {
        const auto wanted = fieldsWaitedFor(*window, [&](const ns::NSControl& c) {
            return std::find(given.begin(), given.end(), c.outletName()) != given.end();
        });
        if (!wanted.empty())
            throw Failure(ErrorKind::Usage, {}, fmt::format("{} waits for its dialog \"{}\": give {} with --field NAME=VALUE, "
                                                "or run it at a terminal (corvena run {} --help lists the fields)",
                                                className, window->title(), fmt::join(wanted, ", "), className));
    }
    controller.clearAlerts();
    button->performClick(nullptr);
    if (function.isDone()) return kDone;
    if (controller.alerts().empty()) {
        if (owner->frontOwnedWindow())
            report(className + ": " + button->title() + " left the dialog open; nothing written");
        else
            report(className + ": the dialog was closed with " + button->title() + "; nothing written");
    }
    return kRefused;
}

std::vector<std::string> describeDialogs(const std::string& bundlePath, const std::string& indent) {
    std::vector<std::string> lines;
    std::vector<ns::DialogResource> resources;
    try {
        resources = ns::DialogResource::readFolder((fs::path(bundlePath) / "resources").string());
    } catch (const Failure& failure) {
        // The fault becomes a line of the description instead of an exception, so a caller can go
        // on to other bundles.
        return {indent + "dialog not readable: " + failure.error().message()};
    }
    for (const auto& r : resources) {
        lines.push_back(fmt::format("{}dialog {} \"{}\"", indent, r.name, r.title));
        struct Row {
            std::string outlet, kind, value, text;
        };
        std::vector<Row> rows;
        // Rows are collected first, as the columns can be padded only when the widest entry of
        // this dialog is known.
        std::size_t widths[3] = {0, 0, 0};
        for (const auto& c : r.controls) {
            Row row{c.outlet, kindName(c.kind), {}, c.label};
            if (c.kind == "textField") {
                row.value = fmt::format("\"{}\"", c.value);
                if (c.reads != "text") row.kind += fmt::format(" ({})", c.reads);
            } else if (c.kind == "checkBox") {
                row.value = c.value;
            } else {
                // Items a and b read "a|b". A pop-up with none in the resource shows "-" and a
                // remark, because its items are known only once the function runs.
                row.value = c.items.empty() ? std::string("-") : fmt::format("{}", fmt::join(c.items, "|"));
                if (c.items.empty()) row.text += " (items from the run)";
            }
            // Joined to the label, so a required field with the example 60 ends in "; needed, e.g.
            // 60".
            if (c.required) row.text += c.example.empty() ? "; needed" : fmt::format("; needed, e.g. {}", c.example);
            widths[0] = std::max(widths[0], row.outlet.size());
            widths[1] = std::max(widths[1], row.kind.size());
            widths[2] = std::max(widths[2], row.value.size());
            rows.push_back(std::move(row));
        }
        for (const auto& row : rows)
            lines.push_back(fmt::format("{}  --field {:<{}}  {:<{}}  {:<{}}  {}", indent, row.outlet, widths[0], row.kind,
                                        widths[1], row.value, widths[2], row.text));
        std::vector<std::string> buttons;
        for (const auto& b : r.buttons)
            buttons.push_back(fmt::format("{} ({}{}{})", b.title, b.action, b.isDefault ? ", default" : "",
                                          b.isCancel ? ", cancel" : ""));
        lines.push_back(fmt::format("{}  --action {}", indent, fmt::join(buttons, ", ")));
    }
    return lines;
}

// An empty result means no problem was found. A folder that cannot be read is returned as the
// single problem, and nothing further is compared.
std::vector<std::string> checkDialogResources(const Function& function) {
    const auto* owner = dynamic_cast<const ns::NibOwner*>(&function);
    std::vector<std::string> problems;
    std::vector<ns::DialogResource> resources;
    try {
        resources = ns::DialogResource::readFolder((fs::path(function.bundlePath()) / "resources").string());
    } catch (const Failure& failure) {
        return {failure.error().message()};
    }
    // Without an owner there are no bindings to compare, so the presence of resources is the one
    // thing left to judge.
    if (!owner) {
        if (!resources.empty()) problems.push_back("it has dialog resources but is no dialog owner");
        return problems;
    }
    for (const auto& r : resources)
        for (const auto& p : owner->nibBindings().problemsWith(r)) problems.push_back(fmt::format("dialog {}: {}", r.name, p));
    // The loop above finds nothing when there are no resources, so outlets with no dialog at all
    // need this test of their own.
    if (resources.empty() && !owner->nibBindings().outlets().empty())
        problems.push_back("it declares outlets but its bundle has no dialog resource");
    return problems;
}

void answerDialogForCheck(Function& function) {
    auto* owner = dynamic_cast<ns::NibOwner*>(&function);
    // Three rounds cover a function that opens another dialog after the first and bound one that
    // keeps its dialog open; a null owner skips the loop.
    for (int round = 0; owner && round < 3 && !function.isDone(); ++round) {
        const auto window = owner->frontOwnedWindow();
        if (!window) return;
        if (const auto* resource = window->resource()) {
            for (const auto& c : resource->controls) {
                if (c.example.empty()) continue;
                const auto pop = std::dynamic_pointer_cast<ns::NSPopUpButton>(window->controlWithOutletName(c.outlet));
                // A pop-up filled by the run takes its example when it has it, else its first item.
                if (pop && setField(*window, c.outlet, c.example).empty()) continue;
                if (pop) pop->selectItemAtIndex(0);
                else setField(*window, c.outlet, c.example);
            }
        }
        // The click comes after the examples are in, because it is what makes the function read
        // them. Without a default button the dialog is left open, and the caller sees that
        // isDone() is still false.
        const auto button = window->defaultButton();
        if (!button) return;
        button->performClick(nullptr);
    }
}

// This and the two functions below open the file's own helpers to other code, so dialogs answered
// elsewhere follow the same rules for values, button names and required fields. An empty result
// means the field was set; otherwise it is the reason, without a final period.
std::string setDialogField(const ns::NSWindow& window, const std::string& outlet, const std::string& value) {
    return setField(window, outlet, value);
}

std::shared_ptr<ns::NSButton> dialogButtonNamed(const ns::NSWindow& window, const std::string& name) {
    return buttonNamed(window, name);
}

bool dialogFieldIsRequired(const ns::NSWindow& window, const std::string& outlet) { return isRequired(window, outlet); }

}  // namespace corvena::host
