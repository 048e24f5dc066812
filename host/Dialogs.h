#pragma once
// The command presenting the dialogs of functions: answered from the command line (--field,
// --action, --data-file) or at the terminal, described for list and run --help from the
// resources alone, and answered with their examples for corvena check.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "CorvenaApi/Function.h"
#include "platform/dialogs/Controls.h"
#include "Host.h"

namespace corvena::host {

// What the command line answers a dialog with.
struct DialogAnswers {
    std::vector<std::string> fields;  // --field OUTLET=VALUE, in order
    std::string action;               // --action: an action ("import:", "import") or a button's title;
                                      // empty: the default button
    bool interactive = false;         // standard input and error are a terminal: ask what is missing
};

// Sets the control of outlet to value as the user wrote it (a check box on, off or mixed, a
// pop-up the title of an item, a text field that reads a number one written whole, or nothing);
// answers why not, in words, or "".
std::string setDialogField(const ns::NSWindow& window, const std::string& outlet, const std::string& value);
// The button named by its action ("import:" or "import") or its title; null if none.
std::shared_ptr<ns::NSButton> dialogButtonNamed(const ns::NSWindow& window, const std::string& name);
// Whether the resource of window marks the control of outlet as needed.
bool dialogFieldIsRequired(const ns::NSWindow& window, const std::string& outlet);

// The answers not used because no dialog was presented, as the user gave them: "--field A=1,
// --field B=2 and --action X"; empty when none was given.
std::string unusedAnswers(const DialogAnswers& answers);

// After perform: presents the dialog the function shows (its front visible window) until the
// run is done, cancelled, refused or left without an answer. Answers nothing when no dialog is
// showing (saying on standard error which answers were not used), kDone when the function finished, kRefused otherwise (the reason on standard error).
// Throws Failure (kind Usage) for a field or action the dialog lacks, a value a control cannot
// take, and, when not interactive, for required fields not given (listing them).
std::optional<int> driveDialog(Function& function, ConsoleMainController& controller, const std::string& className,
                               const DialogAnswers& answers);

// The dialogs of the bundle at bundlePath (its resources/), one line each for the title and each
// field and one for the buttons, each line indented by indent; none when it has none. A faulty
// resource gives one line saying why.
std::vector<std::string> describeDialogs(const std::string& bundlePath, const std::string& indent);

// For corvena check: each dialog resource of function's bundle against its binding table (one
// problem per fault, naming the resource), and none when the function has no dialog.
std::vector<std::string> checkDialogResources(const Function& function);
// For corvena check's fixture runs: answers every dialog function shows with the resource's
// first values and examples and presses the default button, as often as a dialog shows (a few
// times at most).
void answerDialogForCheck(Function& function);

// A small text file that reads both as coll entries and as a list of values, made once per
// process and removed at its end: what corvena check gives a "DataFile" input and openNewDataFile.
const std::string& fixtureDataFile();

// The bundle folder of a module file (its folder).
std::string bundleOfModule(const std::string& modulePath);

}  // namespace corvena::host
