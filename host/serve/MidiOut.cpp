#include "MidiOut.h"

#include "media/LivePerformance.h"
#include "platform/core/Error.h"

namespace corvena::host::serve {

MidiPlayer::MidiPlayer(const MidiOutOptions& options) : options_(options) {
    Error error;
    output_ = midi::openJackMidiOutput(options_.client, &error);
    if (!output_) throw Failure(error);
    for (const auto& target : options_.connect)
        if (!midi::connectJackMidiOutput(*output_, target, &error)) throw Failure(error);
    port_ = midi::portNameOf(*output_);
}

MidiPlayer::~MidiPlayer() { stop(); }

MidiPlayer::State MidiPlayer::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

void MidiPlayer::join() {
    if (!thread_.joinable()) return;
    stop_.store(true);
    thread_.join();
    stop_.store(false);
}

MidiPlayer::State MidiPlayer::play(std::vector<midi::Message> messages, int document, std::uint64_t revision, double from) {
    std::lock_guard one(playing_);
    join();
    {
        std::lock_guard lock(mutex_);
        State next;
        next.playing = true;
        next.document = document;
        next.revision = revision;
        next.from = next.position = from;
        next.end = from + (messages.empty() ? 0.0 : messages.back().seconds);
        next.play = state_.play + 1;
        state_ = next;
    }
    thread_ = std::thread([this, messages = std::move(messages), from] {
        LivePlay live;
        live.stop = &stop_;
        live.progress = [this, from](double seconds) {
            std::lock_guard lock(mutex_);
            state_.position = from + seconds;
        };
        LiveOutcome outcome;
        try {
            outcome = playLive(messages, *output_, live);
        } catch (const std::exception& e) {
            outcome.failure = e.what();
        }
        std::lock_guard lock(mutex_);
        state_.playing = false;
        state_.stopped = outcome.stopped;
        state_.position = from + outcome.reached;
        state_.failure = outcome.failure;
    });
    return state();
}

MidiPlayer::State MidiPlayer::stop() {
    std::lock_guard one(playing_);
    join();
    return state();
}

}  // namespace corvena::host::serve
