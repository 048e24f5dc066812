#pragma once
// A performance played live to a MIDI output (corvena perform; serve --midi-out): its messages
// from a time on, sent ahead of their times of the output's clock, and on the end or a stop the
// notes ended and the bends centred on every channel used.

#include <atomic>
#include <functional>
#include <vector>

#include "platform/midi/MidiFile.h"
#include "platform/midi/MidiOutput.h"

namespace corvena::host {

// The messages of score from time from on, times counted from there: what came before stands
// at 0 as the state it left (every controller and program message in order, each channel's last
// bend, then a note-on for each note sounding across from), the rest as they were. A note that
// ends at from exactly is left out.
std::vector<midi::Message> messagesFrom(const midi::Score& score, double from);

struct LivePlay {
    double lead = 0.1;    // seconds from the start before the first message is due
    double ahead = 0.25;  // how far ahead of its time a message is queued
    double step = 0.005;  // how often the queue is topped up and progress told
    // Set (by a signal handler, another thread) to stop: what is queued is dropped, and the end follows.
    const std::atomic<bool>* stop = nullptr;
    // Told the time played, in seconds from the first message's 0, at every step.
    std::function<void(double)> progress;
};

struct LiveOutcome {
    bool stopped = false;   // by stop, before the end
    double reached = 0;     // the time played when it ended
    std::string failure;    // the output's, when it stopped working
};

// Plays messages (in time order, seconds from 0) to output, the first at lead after now, and
// at the end, or when stopped: a note-off for every note still sounding, all notes off (CC 123)
// and the bend centred on every channel a message went to. Returns when they are out.
LiveOutcome playLive(const std::vector<midi::Message>& messages, midi::MidiOutput& output, const LivePlay& play);

}  // namespace corvena::host
