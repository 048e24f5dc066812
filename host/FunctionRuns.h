#pragma once
// A function's run as the host leads it, the one copy `corvena run` and `corvena serve` both go
// through: what the user gives bound to the purposes the function declares (a purpose it lacks
// refused with the nearest one it has, an input that cannot take what is given refused, a
// function that needs input refused when given none, or only some of inputs that each have a part
// of their own), and the end of a run judged once perform or
// a button returned (done, done without a result, its dialog waiting, refused, unfinished).
//
// Each host words the one thing that differs, how its user gives an input (InputWords): the
// command's options, the editor's open documents. What follows a judgement is the host's own:
// the command answers a dialog from its options or at the terminal and writes the result, the
// editor keeps a run that waits for its dialog and opens the result.
//
//     const InputDescriptors inputs = function->inputDescriptors();
//     const InputDescriptor& d = declaredInput(name, inputs, purpose);   // for each given
//     if (const auto why = whyNotTaken(d, GivenAs::document); !why.empty()) throw ...;
//     refuseMissingInputs(name, inputs, function->needsInput(), givenPurposes, words);
//     function->perform();
//     switch (judgeRunEnd(*function, mainController.alerts())) { ... }

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "CorvenaApi/CorvenaObject.h"
#include "CorvenaApi/Function.h"
#include "platform/dialogs/Controls.h"

namespace corvena::host {

// -- Binding the inputs ------------------------------------------------------------------------

// The purposes declared, in order: "minuend, substrahend"; "none" for a function without inputs.
std::string purposesOf(const InputDescriptors& descriptors);

// The input of purpose that function declares. Failure (Usage) when it declares none: "F has no
// input "p"; did you mean "q"? (its inputs: ...)", the nearest purpose named when one is near.
const InputDescriptor& declaredInput(const std::string& function, const InputDescriptors& descriptors,
                                     const std::string& purpose);

// What a host gives an input: a file by its path (the command's: the file itself to a "DataFile"
// input, else the document read from it), an open document, or a file for the function to read
// (the editor's).
enum class GivenAs { path, document, file };

// Why input cannot take what is given as given: "input "p" takes no file", "... takes a file, not
// a document", "... takes a document, not a file"; "" when it can.
std::string whyNotTaken(const InputDescriptor& input, GivenAs given);
// Why document cannot be input: an "Envelope" input takes an envelope alone ("input "envelope"
// takes an Envelope document, this is a CorvenaObject"); "" when it can.
std::string whyNotTaken(const InputDescriptor& input, const CorvenaObject& document);

// The inputs that take something ("empty" ones aside) and are not among the purposes given, in
// the function's order.
InputDescriptors missingInputs(const InputDescriptors& descriptors, const std::vector<std::string>& given);

// How a host's user gives the inputs, in its refusals.
struct InputWords {
    // After "F needs input (its inputs: ...); ": "give each with --input PURPOSE=FILE".
    std::string giveEach = {};
    // After "F needs input "p" too (its inputs: ...); ": how to give the inputs missing ("give it
    // with --input envelope=FILE").
    std::function<std::string(const InputDescriptors& missing)> giveMissing = {};
};

// Whether a run may go on without some of the inputs that take something, those left empty:
// when they are all of one type, alike as the two sets of a set operation (Group_Minus,
// Group_Xor), a missing one counts as an empty set. Inputs of different types each have a part
// of their own (the target and the envelope applied to it, the target and the list written into
// it): without one of them the run has nothing to do.
bool missingInputsCountAsEmpty(const InputDescriptors& descriptors);

// Refuses (Failure, Usage) a run that lacks inputs it needs, before anything is read. Given none,
// when the function needs input and declares one that takes something: "F needs input (its
// inputs: ...); " and the host's giveEach. Given some, when the missing ones do not count as
// empty (missingInputsCountAsEmpty): "F needs input "p" too (its inputs: ...); " and the host's
// giveMissing. given: the purposes given, in any order.
void refuseMissingInputs(const std::string& function, const InputDescriptors& descriptors, bool needsInput,
                         const std::vector<std::string>& given, const InputWords& words);

// -- Judging the end of a run ------------------------------------------------------------------

enum class RunEnd {
    done,        // done, with a result
    noResult,    // done without a result
    dialog,      // not done, its dialog showing (the alerts of an answer it refused may stand beside it)
    refused,     // not done, no dialog showing, and it alerted: its alerts say why
    unfinished,  // not done, no dialog showing, no alert: its dialog was closed, or it stopped
};

// What the run of function has come to, after perform or a button of its dialog, with the
// alerts it gave since (the main controller's).
RunEnd judgeRunEnd(const Function& function, const std::vector<std::string>& alerts);

// The window of function's dialog in front, or null when it shows none (or has no dialog).
std::shared_ptr<ns::NSWindow> dialogShowing(const Function& function);

// The fields a dialog waits for before a button other than its cancel button may be pressed: the
// outlets of window's controls that its resource marks as needed and that answered says have no
// answer, in the window's order. Each host says what counts as an answer (the command: a --field
// given; the editor and the terminal: a text there).
std::vector<std::string> fieldsWaitedFor(const ns::NSWindow& window, const std::function<bool(const ns::NSControl&)>& answered);

}  // namespace corvena::host
