#pragma once
// ImposeLoudnessCurve: sets the "volume" of every event of a target from an amplitude envelope,
// in place: each event that starts before the envelope's duration takes, in decibels
// (20 x log10), the envelope's value in the window that holds its start, the envelope read in
// windows of a fixed duration. That duration is the envelope's own when it is 0.005 s or more;
// else the dialog "ImposeLoudnessCurveWindow" asks for it and apply: goes on from there.

#include <memory>

#include "CorvenaApi/Function.h"
#include "CorvenaApi/ModelClasses.h"
#include "platform/dialogs/Nib.h"

class ImposeLoudnessCurve final : public corvena::Function, public ns::NibOwner {
public:
    std::string summary() const override { return "Sets each event's \"volume\" to an envelope's value at its start"; }
    // The base init, then the dialog, with this function as its owner.
    void init() override;
    // "target" (CorvenaObject), then "envelope" (Envelope).
    corvena::InputDescriptors inputDescriptors() const override;
    // Holds the inputs; applies at once, or shows the dialog when the envelope has no usable
    // window duration of its own.
    void perform() override;
    // The dialog's action: the application itself, ending with done. A window duration from the
    // dialog that is no number above 0 is refused with an alert; the dialog stays open. An
    // envelope without a window duration above 0 has its values in windows of the dialog's
    // answer. Events whose start finds no value (before 0, past the values, or an envelope
    // without values) keep their volume, counted in one log line.
    void apply(ns::NSObject* sender);
    // Lets go of the inputs and the stored "windowDuration", then the base reset.
    void reset() override;

    const ns::NibBindings& nibBindings() const override;

private:
    // The two log lines of a missing input.
    void logMissingInputs() const;

    std::shared_ptr<ns::NSWindow> window;
    std::shared_ptr<ns::NSTextField> windowDurationField;
    corvena::ObjectRef corvena;
    std::shared_ptr<corvena::Envelope> env;
};
