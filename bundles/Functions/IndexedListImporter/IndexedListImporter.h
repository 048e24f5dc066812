#pragma once
// IndexedListImporter: reads a coll text file (entries "index, values;" one a line) and makes one
// new event per entry, the number at the chosen position stored under the chosen key, with the
// defaults whose boxes are on and, in succession, starts one duration apart. It takes no input;
// the dialog "ILFSP_window" asks for the key, the position and the defaults, and import: asks
// the host for the file.
//
// Reading, per entry: pass over up to and over ", "; read the position - 1 numbers before the
// chosen one; read it as a 32-bit float. The import ends at the first entry it cannot read so,
// and at the end of the text.

#include <memory>

#include "CorvenaApi/Function.h"
#include "platform/dialogs/Nib.h"
#include "platform/text/Scanner.h"

class IndexedListImporter final : public corvena::Function, public ns::NibOwner {
public:
    std::string summary() const override {
        return "One new event per entry of a coll file: a number of it under a chosen key";
    }
    // The base init, then the dialog, with this function as its owner.
    void init() override;
    // One input of purpose and type "empty".
    corvena::InputDescriptors inputDescriptors() const override;
    bool needsInput() const override { return false; }
    bool hasInterface() const override { return true; }
    // Shows the dialog; nothing else.
    void perform() override;
    // The dialog's import action: reads the file openNewDataFile answers and builds the events,
    // then hides the dialog and sends done. An empty parameter key or one the document keeps for
    // itself ("class", "subObjects"; the free keys too, when their box is on), no file, or one
    // that cannot be read as ASCII text, is refused with an alert naming it and why: no events,
    // no done, the dialog stays open. Each event's keys are in the dialog's order (the entry's
    // key, start, duration, volume, frequency, description, name, the free keys). A file
    // without any entry, or whose reading ends at an entry before the end of the text, is still
    // an import (done, the events read so far, maybe none) and says so in one log line, which
    // also counts the entries without ", " lost on the way and the numbers read up to the text
    // they run into ("0x3C" reads 0).
    void import(ns::NSObject* sender);
    // The dialog's cancel action: hides the dialog; no done.
    void cancel(ns::NSObject* sender);
    // Writes the defaults whose boxes are on into event, in the order start, duration, volume,
    // frequency, description, name, the two free keys (as text).
    void setDefaultParametersForObject(const corvena::ObjectRef& event) const;

    const ns::NibBindings& nibBindings() const override;

private:
    // Why the key in parameterName, or a free key whose box is on, cannot take a value (empty, or
    // one the document keeps for itself: "class", "subObjects"); empty when every one can.
    std::string unusableKey() const;
    // The one log line of an import that read nothing, stopped before the end of the text (the
    // scanner where it stopped), or passed over something on its way (passedOver: the clauses
    // that say what, each starting "; "); none for one that read every entry to the end.
    void reportWhereTheImportEnded(const std::string& path, const ns::NSScanner& scanner, std::size_t imported,
                                   const std::string& passedOver) const;

    std::shared_ptr<ns::NSPanel> window;
    std::shared_ptr<ns::NSTextField> parameterName, position;
    std::shared_ptr<ns::NSTextField> startValue, durationValue, volumeValue, frequencyValue;
    std::shared_ptr<ns::NSTextField> descriptionValue, nameValue;
    std::shared_ptr<ns::NSTextField> other1ParName, other1Value, other2ParName, other2Value;
    std::shared_ptr<ns::NSButton> startBox, durationBox, volumeBox, frequencyBox, descriptionBox, nameBox;
    std::shared_ptr<ns::NSButton> other1Box, other2Box, successionBox;
};
