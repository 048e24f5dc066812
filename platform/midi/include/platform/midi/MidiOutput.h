#pragma once
// Live MIDI out, for the host only: a port that sends channel messages at times of its own clock.
//
// The port is JACK MIDI, through libjack: an output port that other programs (a synthesiser, a
// patchbay, jack_connect) connect to, rather than a device picked from a list. libjack is Debian's
// libjack-jackd2; the server is jackd2's (its dummy driver serves the tests). The messages are
// handed to JACK's process thread through a lock-free ring buffer and written at their frame in
// the cycle they fall in: that thread neither locks nor allocates.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/midi/MidiFile.h"

namespace corvena {
struct Error;
}

namespace corvena::midi {

// A MIDI output whose messages go out at times of its clock. One thread uses it.
class MidiOutput {
public:
    virtual ~MidiOutput() = default;
    // The port's clock, in seconds.
    virtual double now() = 0;
    // Queues message (its status and data bytes; its seconds and track unused) to go out at at,
    // a time of now()'s clock: at once when at is past. Messages queued go out in the order
    // queued, their times not decreasing. False when the queue has no room now (try later).
    virtual bool send(const Message& message, double at) = 0;
    // Forgets what is queued and not yet out, so that what is queued next goes first.
    virtual void drop() = 0;
    // Returns at time at of the clock or a little later (a real port sleeps).
    virtual void waitUntil(double at) = 0;
    // Why the port stopped working (its server went away), or "" while it works.
    virtual std::string failure() = 0;
};

// A JACK client named clientName with one MIDI output port, "out", its clock the server's
// frames. The server is the default one (JACK_DEFAULT_SERVER names another); none is started.
// No server: null, error saying how to start one.
std::unique_ptr<MidiOutput> openJackMidiOutput(const std::string& clientName, Error* error);
// The full name of the output's port ("corvena:out"), for a JACK output; "" for another.
std::string portNameOf(MidiOutput& output);
// Connects a JACK output's port to the input port target ("CLIENT:PORT"); false, error naming the
// MIDI inputs there are, when it cannot.
bool connectJackMidiOutput(MidiOutput& output, const std::string& target, Error* error);

}  // namespace corvena::midi
