#include "platform/midi/MidiFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string_view>
#include <tuple>

#include "platform/core/Error.h"
#include "platform/text/Files.h"

namespace corvena::midi {

// -- TempoMap -------------------------------------------------------------------------------

TempoMap::TempoMap(int ticksPerQuarter, std::vector<Tempo> tempi)
    : ticksPerQuarter_(ticksPerQuarter > 0 ? ticksPerQuarter : 960), tempi_(std::move(tempi)) {
    std::stable_sort(tempi_.begin(), tempi_.end(), [](const Tempo& a, const Tempo& b) { return a.tick < b.tick; });
    if (tempi_.empty() || tempi_.front().tick > 0) tempi_.insert(tempi_.begin(), Tempo{});
    tempi_.front().tick = 0;
    // Seconds follow from the ticks, so the two directions agree exactly.
    units_.assign(tempi_.size(), 0);
    for (std::size_t i = 1; i < tempi_.size(); ++i) {
        const Tempo& before = tempi_[i - 1];
        units_[i] = units_[i - 1] + (tempi_[i].tick - before.tick) * static_cast<std::int64_t>(before.microsecondsPerQuarter);
    }
    const double perSecond = 1e6 * ticksPerQuarter_;
    for (std::size_t i = 0; i < tempi_.size(); ++i) tempi_[i].seconds = static_cast<double>(units_[i]) / perSecond;
}

std::size_t TempoMap::indexAtTick(double tick) const {
    auto it = std::upper_bound(tempi_.begin(), tempi_.end(), tick,
                               [](double t, const Tempo& tempo) { return t < static_cast<double>(tempo.tick); });
    return it == tempi_.begin() ? 0 : static_cast<std::size_t>(std::prev(it) - tempi_.begin());
}

std::int64_t TempoMap::unitsAtTick(std::int64_t tick) const {
    const std::size_t i = indexAtTick(static_cast<double>(tick));
    return units_[i] + (tick - tempi_[i].tick) * static_cast<std::int64_t>(tempi_[i].microsecondsPerQuarter);
}

double TempoMap::secondsAtTick(double tick) const {
    const std::size_t i = indexAtTick(tick);
    // Exact while the count stays below 2^53 (days of music at any tempo).
    const double units = static_cast<double>(units_[i]) +
                         (tick - static_cast<double>(tempi_[i].tick)) * tempi_[i].microsecondsPerQuarter;
    return units / (1e6 * ticksPerQuarter_);
}

double TempoMap::secondsBetweenTicks(std::int64_t from, std::int64_t to) const {
    return static_cast<double>(unitsAtTick(to) - unitsAtTick(from)) / (1e6 * ticksPerQuarter_);
}

double TempoMap::tickAtSeconds(double seconds) const {
    auto it = std::upper_bound(tempi_.begin(), tempi_.end(), seconds,
                               [](double s, const Tempo& tempo) { return s < tempo.seconds; });
    const Tempo& t = *std::prev(it);
    return static_cast<double>(t.tick) + (seconds - t.seconds) * 1e6 / t.microsecondsPerQuarter * ticksPerQuarter_;
}

// -- Writing --------------------------------------------------------------------------------------

namespace {

// The largest delta time a variable-length quantity holds in its four bytes (readers, libsmf
// among them, refuse a longer one), and so the longest text of a meta event.
constexpr std::int64_t kLongestDelta = 0x0fffffff;
constexpr std::size_t kLongestText = 0x0fffffff;
// The latest tick written: readers (libsmf among them) count ticks in an int.
constexpr std::int64_t kLatestTick = 0x7fffffff / 2;

// One event of a track chunk: its tick and its bytes (a channel message, a tempo, a time
// signature, a key signature), ordered by track, then tick, then the order it was made in.
struct Timed {
    std::int64_t tick;
    std::uint32_t track;
    std::uint8_t size;
    std::array<std::uint8_t, 7> bytes;
};

void putVariableLength(std::string& out, std::uint32_t value) {
    char buffer[5];
    int n = 0;
    buffer[4 - n++] = static_cast<char>(value & 0x7f);
    while (value >>= 7) buffer[4 - n++] = static_cast<char>((value & 0x7f) | 0x80);
    out.append(buffer + 5 - n, static_cast<std::size_t>(n));
}

void putBigEndian(std::string& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The tempi by seconds, each placed on the tick its time has through the tempi before it.
std::vector<Tempo> placedTempi(std::vector<Tempo> tempi, int ppq) {
    std::stable_sort(tempi.begin(), tempi.end(), [](const Tempo& a, const Tempo& b) { return a.seconds < b.seconds; });
    // What a TempoMap of the tempi placed so far answers, kept as it grows: its tempi (the first
    // at tick 0, 120 a minute until one is placed there) and each one's time from its tick.
    std::vector<Tempo> map{Tempo{}};
    std::vector<std::int64_t> units{0};  // microseconds times ticks per quarter, exact
    const double perSecond = 1e6 * ppq;
    for (Tempo& t : tempi) {
        const double seconds = std::max(0.0, t.seconds);
        const auto at = std::upper_bound(map.begin(), map.end(), seconds,
                                         [](double s, const Tempo& tempo) { return s < tempo.seconds; });
        const Tempo& before = *std::prev(at);
        const double tick = static_cast<double>(before.tick) +
                            (seconds - before.seconds) * 1e6 / before.microsecondsPerQuarter * ppq;
        t.tick = std::max<std::int64_t>(map.back().tick, std::llround(tick));
        if (&t == &tempi.front() && t.tick == 0) {
            map.front() = t;
            map.front().seconds = 0;
            continue;
        }
        const Tempo& last = map.back();
        units.push_back(units.back() + (t.tick - last.tick) * static_cast<std::int64_t>(last.microsecondsPerQuarter));
        map.push_back(t);
        map.back().seconds = static_cast<double>(units.back()) / perSecond;
    }
    return tempi;
}

}  // namespace

std::string writeSequence(const Score& score, const std::string& name) {
    const int ppq = score.ticksPerQuarter > 0 ? score.ticksPerQuarter : 960;
    if (ppq > 0x7fff) throw Failure(ErrorKind::Output, name, "too many ticks per quarter for a MIDI file (at most 32767)");
    const std::size_t trackCount = std::max<std::size_t>(1, score.trackNames.size());
    if (trackCount > 0xffff) throw Failure(ErrorKind::Output, name, "too many tracks for a MIDI file (at most 65535)");
    const std::vector<Tempo> tempi = placedTempi(score.tempi, ppq);
    const TempoMap map(ppq, tempi);
    const auto tickOf = [&map](double seconds) {
        const double tick = map.tickAtSeconds(std::max(0.0, seconds));
        return tick < static_cast<double>(kLatestTick) ? std::max<std::int64_t>(0, std::llround(tick)) : kLatestTick + 1;
    };

    // Track 1 holds the tempo map, merged with its messages in time order.
    std::vector<Timed> events;
    events.reserve(map.tempi().size() + score.timeSignatures.size() + score.keySignatures.size() + score.messages.size());
    for (const Tempo& t : map.tempi()) {
        if (&t == &map.tempi().front() && tempi.empty()) continue;  // no tempo given: none written
        const auto u = static_cast<unsigned>(t.microsecondsPerQuarter);
        events.push_back({t.tick, 0, 6,
                          {0xff, 0x51, 0x03, static_cast<std::uint8_t>(u >> 16), static_cast<std::uint8_t>(u >> 8),
                           static_cast<std::uint8_t>(u)}});
    }
    for (const TimeSignature& s : score.timeSignatures) {
        int power = 0;
        while ((1 << power) < s.denominator && power < 15) ++power;
        events.push_back({tickOf(s.seconds), 0, 7,
                          {0xff, 0x58, 0x04, static_cast<std::uint8_t>(s.numerator), static_cast<std::uint8_t>(power),
                           static_cast<std::uint8_t>(s.clocksPerClick), static_cast<std::uint8_t>(s.thirtySecondsPerQuarter)}});
    }
    for (const KeySignature& k : score.keySignatures)
        events.push_back({tickOf(k.seconds), 0, 5,
                          {0xff, 0x59, 0x02, static_cast<std::uint8_t>(static_cast<std::int8_t>(std::clamp(k.fifths, -7, 7))),
                           static_cast<std::uint8_t>(k.minor ? 1 : 0)}});
    for (const Message& m : score.messages) {
        if (m.status < 0x80 || m.status >= 0xf0)
            throw Failure(ErrorKind::Output, name, "cannot write the MIDI file: a message of status " + std::to_string(m.status) +
                                                       " is no channel message");
        const auto track = static_cast<std::uint32_t>(std::clamp<int>(m.track, 1, static_cast<int>(trackCount)) - 1);
        const int kind = m.status & 0xf0;
        const std::uint8_t size = kind == 0xc0 || kind == 0xd0 ? 2 : 3;
        events.push_back({tickOf(m.seconds), track, size,
                          {m.status, static_cast<std::uint8_t>(m.data1 & 0x7f), static_cast<std::uint8_t>(m.data2 & 0x7f)}});
    }
    std::stable_sort(events.begin(), events.end(), [](const Timed& a, const Timed& b) {
        return a.track != b.track ? a.track < b.track : a.tick < b.tick;
    });

    // The header chunk, then one track chunk per track: its name at tick 0 (the text up to any
    // NUL), its events, each after the ticks since the one before, and the end of the track at
    // its last event. No running status: every event has its status byte.
    std::string out;
    out.reserve(14 + 12 * trackCount + 8 * events.size());
    out += "MThd";
    putBigEndian(out, 6, 4);
    putBigEndian(out, 1, 2);
    putBigEndian(out, static_cast<std::uint32_t>(trackCount), 2);
    putBigEndian(out, static_cast<std::uint32_t>(ppq), 2);
    auto event = events.cbegin();
    for (std::size_t track = 0; track < trackCount; ++track) {
        out += "MTrk";
        const std::size_t lengthAt = out.size();
        putBigEndian(out, 0, 4);
        if (track < score.trackNames.size() && !score.trackNames[track].empty()) {
            const std::string_view text(score.trackNames[track].c_str());
            if (text.size() > kLongestText) throw Failure(ErrorKind::Output, name, "too long a track name for a MIDI file");
            out.append({'\0', '\xff', '\x03'});
            putVariableLength(out, static_cast<std::uint32_t>(text.size()));
            out.append(text);
        }
        std::int64_t last = 0;
        for (; event != events.cend() && event->track == track; ++event) {
            if (event->tick > kLatestTick) throw Failure(ErrorKind::Output, name, "too long for a MIDI file");
            if (event->tick - last > kLongestDelta)
                throw Failure(ErrorKind::Output, name, "too long a silence for a MIDI file: more than " +
                                                           std::to_string(kLongestDelta) + " ticks between two events");
            putVariableLength(out, static_cast<std::uint32_t>(event->tick - last));
            out.append(reinterpret_cast<const char*>(event->bytes.data()), event->size);
            last = event->tick;
        }
        out.append({'\0', '\xff', '\x2f', '\0'});
        const std::size_t length = out.size() - lengthAt - 4;
        if (length > 0xffffffffu) throw Failure(ErrorKind::Output, name, "too large a track for a MIDI file");
        for (int i = 0; i < 4; ++i) out[lengthAt + static_cast<std::size_t>(i)] = static_cast<char>((length >> (8 * (3 - i))) & 0xff);
    }
    return out;
}

}  // namespace corvena::midi
