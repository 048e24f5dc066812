#pragma once
// LinesToParameter: writes the lines of a text file, as texts, into one parameter of a target's
// events: the first line to the earliest event, the next to the next, starting again from the
// first line when the lines run out. The dialog "AVL_win" offers the target's keys in a pop-up.
// Inputs: "target" (CorvenaObject), "list" (DataFile).

#include <memory>
#include <string>
#include <vector>

#include "CorvenaApi/Function.h"
#include "platform/dialogs/Nib.h"

class LinesToParameter final : public corvena::Function, public ns::NibOwner {
public:
    std::string summary() const override {
        return "Writes the lines of a text file into a chosen key of the events, in time order";
    }
    // The base init, then the dialog, with this function as its owner.
    void init() override;
    // "target" (CorvenaObject), then "list" (DataFile).
    corvena::InputDescriptors inputDescriptors() const override;
    // Fills the pop-up with the target's keys (all of allKeysRecursively but "date",
    // "offsetKeys" and "subObjects") and shows the dialog. Without a target: an alert, no dialog.
    void perform() override;
    // The dialog's confirm action: sorts the target chronologically, sets the selected key of
    // event i to line i mod the number of lines, hides the dialog and sends done. A list without
    // lines (empty, unreadable, not ASCII) or no selected key is refused with an alert that says
    // which; the target is left untouched, not even sorted, and the dialog hidden.
    void OK(ns::NSObject* sender);
    // The lines of text, each without its end (line feed, carriage return, or both as one).
    std::vector<std::string> linesFromString(const std::string& text) const;

    const ns::NibBindings& nibBindings() const override;

private:
    // Alert text, and the dialog hidden: the run ends without done.
    void refuse(const std::string& text);

    std::shared_ptr<ns::NSPopUpButton> pop;
};
