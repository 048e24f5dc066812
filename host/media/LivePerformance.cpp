#include "media/LivePerformance.h"

#include <algorithm>
#include <array>
#include <map>

namespace corvena::host {

namespace {

bool isNoteOn(const midi::Message& m) { return (m.status & 0xf0) == 0x90 && m.data2 > 0; }
bool isNoteOff(const midi::Message& m) { return (m.status & 0xf0) == 0x80 || ((m.status & 0xf0) == 0x90 && m.data2 == 0); }

// Notes sounding, by channel and key: how many note-ons wait for their note-off, and the
// velocity of the last.
class Sounding {
public:
    void add(const midi::Message& m) {
        const int at = (m.status & 0x0f) * 128 + m.data1;
        if (isNoteOn(m)) {
            ++count_[static_cast<std::size_t>(at)];
            velocity_[static_cast<std::size_t>(at)] = m.data2;
        } else if (isNoteOff(m) && count_[static_cast<std::size_t>(at)] > 0) {
            --count_[static_cast<std::size_t>(at)];
        }
    }
    int count(int channel, int key) const { return count_[static_cast<std::size_t>(channel * 128 + key)]; }
    // Each note sounding as (channel, key, velocity) of its note-on, by channel and key.
    template <typename F>
    void each(F&& f) const {
        for (std::size_t i = 0; i < count_.size(); ++i)
            for (int n = 0; n < count_[i]; ++n) f(static_cast<int>(i / 128), static_cast<int>(i % 128), velocity_[i]);
    }

private:
    std::array<int, 16 * 128> count_{};
    std::array<int, 16 * 128> velocity_{};
};

midi::Message message(double seconds, int status, int d1, int d2) {
    return midi::Message{seconds, 1, static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(d1),
                         static_cast<std::uint8_t>(d2)};
}

}  // namespace

std::vector<midi::Message> messagesFrom(const midi::Score& score, double from) {
    std::vector<midi::Message> out;
    if (from <= 0) {
        out = score.messages;
        return out;
    }
    Sounding sounding;
    std::array<int, 16> bend;
    bend.fill(-1);
    std::size_t i = 0;
    const auto& all = score.messages;
    // Before from, and at from what comes before its first note-on (the ends of notes that began
    // before it, bends and programs).
    for (; i < all.size(); ++i) {
        const midi::Message& m = all[i];
        if (m.seconds > from || (m.seconds == from && isNoteOn(m))) break;
        const int kind = m.status & 0xf0;
        if (kind == 0xb0 || kind == 0xc0) out.push_back(message(0, m.status, m.data1, m.data2));
        else if (kind == 0xe0) bend[static_cast<std::size_t>(m.status & 0x0f)] = m.data1 | m.data2 << 7;
        else sounding.add(m);
    }
    for (int c = 0; c < 16; ++c)
        if (bend[static_cast<std::size_t>(c)] >= 0)
            out.push_back(message(0, 0xe0 | c, bend[static_cast<std::size_t>(c)] & 0x7f, bend[static_cast<std::size_t>(c)] >> 7));
    sounding.each([&out](int channel, int key, int velocity) { out.push_back(message(0, 0x90 | channel, key, velocity)); });
    for (; i < all.size(); ++i) {
        midi::Message m = all[i];
        m.seconds -= from;
        out.push_back(m);
    }
    return out;
}

LiveOutcome playLive(const std::vector<midi::Message>& messages, midi::MidiOutput& output, const LivePlay& play) {
    LiveOutcome outcome;
    Sounding sounding;
    std::array<bool, 16> used{};
    std::vector<double> lastOff(16 * 128, -1e300);  // per channel and key, the time of its last note-off queued
    const double start = output.now() + play.lead;
    const double last = messages.empty() ? 0.0 : messages.back().seconds;
    std::size_t next = 0;
    for (;;) {
        if (play.stop && play.stop->load()) {
            outcome.stopped = true;
            break;
        }
        outcome.failure = output.failure();
        if (!outcome.failure.empty()) return outcome;
        const double now = output.now();
        for (; next < messages.size() && start + messages[next].seconds <= now + play.ahead; ++next) {
            const midi::Message& m = messages[next];
            if (!output.send(m, start + m.seconds)) break;  // full: again at the next step
            sounding.add(m);
            used[static_cast<std::size_t>(m.status & 0x0f)] = true;
            if (isNoteOff(m)) lastOff[static_cast<std::size_t>((m.status & 0x0f) * 128 + m.data1)] = start + m.seconds;
        }
        outcome.reached = std::clamp(now - start, 0.0, last);
        if (play.progress) play.progress(outcome.reached);
        if (next == messages.size() && now >= start + last) break;
        output.waitUntil(now + play.step);
    }
    // The end: every note off, the bends centred, at once. A stop drops what is queued: a note
    // whose note-off was queued lately may have lost it, and is ended too.
    const double stoppedAt = output.now();
    if (outcome.stopped) output.drop();
    const double at = output.now();
    std::vector<midi::Message> end;
    for (int channel = 0; channel < 16; ++channel)
        for (int key = 0; key < 128; ++key) {
            const std::size_t i = static_cast<std::size_t>(channel * 128 + key);
            const int count = sounding.count(channel, key) +
                              (outcome.stopped && lastOff[i] > stoppedAt - play.lead - play.ahead ? 1 : 0);
            for (int n = 0; n < count; ++n) end.push_back(message(0, 0x80 | channel, key, 0));
        }
    for (int c = 0; c < 16; ++c)
        if (used[static_cast<std::size_t>(c)]) {
            end.push_back(message(0, 0xb0 | c, 123, 0));
            end.push_back(message(0, 0xe0 | c, 0, 64));
        }
    for (const auto& m : end)
        while (!output.send(m, at) && output.failure().empty()) output.waitUntil(output.now() + play.step);
    output.waitUntil(output.now() + play.lead);
    if (outcome.failure.empty()) outcome.failure = output.failure();
    return outcome;
}

}  // namespace corvena::host
