#pragma once
// corvena serve --midi-out: the page's playback sent to a JACK MIDI output port instead of the
// browser's audio, by the player of corvena perform (media/LivePerformance.h): the same messages
// as export, from a time on, played on a thread of its own against the port's clock (the JACK
// server's frames), the place it reached published for the page's cursor. A stop, a new play
// and the end of the server end the notes sounding and centre the bends.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/MidiPerformance.h"
#include "platform/midi/MidiFile.h"
#include "platform/midi/MidiOutput.h"

namespace corvena::host::serve {

struct MidiOutOptions {
    std::string client = "corvena";    // the JACK client's name; its port is CLIENT:out
    std::vector<std::string> connect;  // input ports connected before anything is played
    ChannelMapping mapping = ChannelMapping::Rotation;
    double bendRange = kDefaultBendRange;
};

class MidiPlayer {
public:
    // Opens the port on the running JACK server and connects it. Failure (as corvena perform's)
    // without a server, or for a port that cannot be connected.
    explicit MidiPlayer(const MidiOutOptions& options);
    // Stops what plays (its notes ended) and closes the port.
    ~MidiPlayer();
    MidiPlayer(const MidiPlayer&) = delete;
    MidiPlayer& operator=(const MidiPlayer&) = delete;

    const MidiOutOptions& options() const { return options_; }
    // "corvena:out".
    const std::string& port() const { return port_; }

    struct State {
        bool playing = false;
        int document = 0;         // the document played last (0: none yet)
        std::uint64_t revision = 0;
        double from = 0;          // where it began, seconds of the document
        double position = 0;      // where it is (or stopped, or ended), by the port's clock
        double end = 0;           // the time of its last message
        bool stopped = false;     // stopped before its end
        std::string failure;      // the port's, when it stopped working
        std::uint64_t play = 0;   // one more for every play begun
    };
    State state() const;

    // Plays messages (messagesFrom's, seconds from from) as document at revision, at once; what
    // played before is stopped first. Answers the state once it plays.
    State play(std::vector<midi::Message> messages, int document, std::uint64_t revision, double from);
    // Stops what plays, every note it left sounding ended and the bends centred before it
    // returns; the state then. Nothing playing: the state as it is.
    State stop();

private:
    void join();

    MidiOutOptions options_;
    std::unique_ptr<midi::MidiOutput> output_;  // used by the playing thread alone while it plays
    std::string port_;
    std::mutex playing_;  // held by play and stop, one at a time
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;  // guards state_
    State state_;
};

}  // namespace corvena::host::serve
