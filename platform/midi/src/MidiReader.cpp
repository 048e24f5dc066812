// Reading a standard MIDI file: the chunks and events parsed here, in process, in one pass over
// the bytes; the tracks merged by tick and timed through the tempo map; note-on and note-off
// paired into notes. Every fault of the file is a refusal naming what was found and where.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "platform/midi/MidiFile.h"
#include "platform/core/Error.h"
#include "platform/text/Files.h"

namespace corvena::midi {

namespace {

// One event of a track as the notes need it: a channel message, or a meta event the reader keeps
// (a track name, a tempo, a time signature, a key signature), its data left in the file's bytes.
struct RawEvent {
    // Counted from the start of the track: the sum of the delta times so far, not the delta
    // itself.
    std::int64_t tick;
    std::int32_t track;  // from 1
    std::uint8_t status;  // a channel status, or 0xff
    std::uint8_t data1;   // a meta event: its type
    // Stays 0 for a message with one data byte and for a meta event.
    std::uint8_t data2;
    // 32 bits are enough because readSequence refuses more than 0x7fffffff bytes.
    std::uint32_t at = 0;      // a meta event's data: offset and length in the file
    std::uint32_t length = 0;
};

// With ticks below 2^39 and tempi below 2^24, their product stays below 2^63 and fits a signed
// 64-bit count.
constexpr std::int64_t kLongestTick = std::int64_t{1} << 39;

class Parser {
public:
    Parser(const std::string& bytes, const std::string& name) : b_(bytes), name_(name) {}

    // Walks the chunks until the promised number of tracks is found; bytes after the last of them
    // are not looked at. A header that promises 0 tracks gives a sequence without notes.
    Sequence read() {
        readHeader();
        // Uses the header's stated length, so a header longer than 6 bytes is stepped over whole.
        std::size_t pos = 8 + headerLength_;
        int found = 0;
        while (found < trackCount_) {
            if (pos + 8 > b_.size())
                refuse(fmt::format("truncated MIDI file (the header promises {} track{}, the file holds {})", trackCount_,
                                   trackCount_ == 1 ? "" : "s", found));
            const std::uint32_t length = be(pos + 4, 4);
            const bool isTrack = b_.compare(pos, 4, "MTrk") == 0;
            // Compared by subtraction: pos + 8 is known to lie within the file, so the right side
            // cannot wrap below zero.
            if (length > b_.size() - pos - 8)
                refuse(fmt::format("truncated MIDI file ({} of {} bytes ends past the end of the file)",
                                   isTrack ? fmt::format("track {}", found + 1) : std::string("a chunk"), length));
            if (isTrack) readTrack(++found, pos + 8, pos + 8 + length);  // other chunks are skipped, as the format allows
            pos += 8 + length;
        }
        return notes();
    }

private:
    [[noreturn]] void refuse(const std::string& reason) const { throw Failure(ErrorKind::Input, name_, reason); }
    [[noreturn]] void damaged(int track, std::size_t at, const std::string& what) const {
        refuse(fmt::format("damaged MIDI file ({}, in track {} at byte {})", what, track, at));
    }

    // Reads n bytes (at most 4), highest first, without a bounds check: the caller must have
    // checked the range. The tempo bytes 07 A1 20 give 500000.
    std::uint32_t be(std::size_t at, int n) const {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(b_[at + static_cast<std::size_t>(i)]);
        return v;
    }
    unsigned char byte(std::size_t at) const { return static_cast<unsigned char>(b_[at]); }

    void readHeader() {
        // 14 is the 8 bytes of chunk name and length plus the 6 that every header holds, so the
        // fixed reads below stay inside the file.
        if (b_.size() < 14) refuse("truncated MIDI file (the header is cut short)");
        headerLength_ = be(4, 4);
        if (headerLength_ < 6) refuse(fmt::format("damaged MIDI file (a header of {} bytes, 6 at least)", headerLength_));
        if (headerLength_ > b_.size() - 8) refuse("truncated MIDI file (the header is cut short)");
        format_ = static_cast<int>(be(8, 2));
        trackCount_ = static_cast<int>(be(10, 2));
        const std::uint32_t division = be(12, 2);
        if (format_ == 2) refuse("a format-2 MIDI file (independent patterns) is not supported");
        if (format_ > 2) refuse(fmt::format("damaged MIDI file (format {}; a MIDI file is of format 0, 1 or 2)", format_));
        // The top bit marks a division in SMPTE frames; without it the value is ticks per quarter,
        // 1 to 32767 once 0 is refused.
        if (division & 0x8000) refuse("a MIDI file timed in SMPTE frames is not supported");
        if (division == 0) refuse("damaged MIDI file (a division of 0 ticks per quarter note)");
        ticksPerQuarter_ = static_cast<int>(division);
    }

    // A variable-length quantity at pos, of four bytes at most.
    std::uint32_t quantity(std::size_t& pos, std::size_t end, int track) const {
        // Seven bits come from each byte, and a clear top bit marks the last: 81 48 gives (1 << 7)
        // | 0x48 = 200. pos is left just after the number. Four bytes reach 0x0fffffff at most, so
        // the shifts cannot overflow.
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            if (pos >= end) damaged(track, pos, "the track ends inside an event, without its end-of-track");
            const unsigned char c = byte(pos++);
            value = (value << 7) | (c & 0x7f);
            if (!(c & 0x80)) return value;
        }
        damaged(track, pos - 4, "a variable-length number of more than four bytes");
    }

    void readTrack(int track, std::size_t pos, std::size_t end) {
        std::int64_t tick = 0;
        unsigned char running = 0;
        bool named = false, ended = false;
        while (!ended) {
            if (pos >= end) damaged(track, pos, "the track ends without its end-of-track");
            tick += quantity(pos, end, track);
            // Times are counted exactly as ticks times microseconds a quarter (below 2^24) in 64 bits.
            if (tick >= kLongestTick)
                refuse(fmt::format("a MIDI file longer than {} ticks is not supported (track {} reaches tick {})",
                                   kLongestTick, track, tick));
            if (pos >= end) damaged(track, pos, "the track ends inside an event, without its end-of-track");
            const std::size_t at = pos;
            unsigned char status = byte(pos);
            if (status & 0x80) {
                ++pos;
                if (status < 0xf0) running = status;
            } else if (running) {
                status = running;
            } else {
                damaged(track, at, fmt::format("a data byte 0x{:02X} where a status was due", status));
            }
            if (status < 0xf0) {
                const int n = (status & 0xf0) == 0xc0 || (status & 0xf0) == 0xd0 ? 1 : 2;
                if (pos + static_cast<std::size_t>(n) > end)
                    damaged(track, at, "the track ends inside an event, without its end-of-track");
                unsigned char data[2] = {0, 0};
                for (int i = 0; i < n; ++i) {
                    data[i] = byte(pos++);
                    if (data[i] & 0x80)
                        damaged(track, pos - 1, fmt::format("a status byte 0x{:02X} inside a channel message", data[i]));
                }
                events_.push_back({tick, track, status, data[0], data[1]});
                continue;
            }
            if (status == 0xf0 || status == 0xf7) {  // a system exclusive message: skipped
                const std::uint32_t length = quantity(pos, end, track);
                if (length > end - pos) damaged(track, at, "the track ends inside a system exclusive message");
                pos += length;
                continue;
            }
            if (status != 0xff)
                damaged(track, at, fmt::format("a status byte 0x{:02X}, which a MIDI file cannot hold", status));
            if (pos >= end) damaged(track, at, "the track ends inside an event, without its end-of-track");
            const unsigned char type = byte(pos++);
            const std::uint32_t length = quantity(pos, end, track);
            if (length > end - pos) damaged(track, at, "the track ends inside a meta event");
            const std::size_t data = pos;
            pos += length;
            if (type == 0x2f) {  // the end of track: what follows it in the chunk is not read
                ended = true;
                continue;
            }
            if (type == 0x03 && !named) {
                named = true;
                events_.push_back({tick, track, 0xff, type, 0, static_cast<std::uint32_t>(data), length});
            } else if (type == 0x51) {
                if (length != 3) damaged(track, at, fmt::format("a tempo of {} bytes, not 3", length));
                if (be(data, 3) == 0)
                    damaged(track, at, fmt::format("a tempo of 0 microseconds per quarter note at tick {}", tick));
                events_.push_back({tick, track, 0xff, type, 0, static_cast<std::uint32_t>(data), length});
            } else if (type == 0x58) {
                if (length != 4) damaged(track, at, fmt::format("a time signature of {} bytes, not 4", length));
                events_.push_back({tick, track, 0xff, type, 0, static_cast<std::uint32_t>(data), length});
            } else if (type == 0x59) {
                if (length != 2) damaged(track, at, fmt::format("a key signature of {} bytes, not 2", length));
                events_.push_back({tick, track, 0xff, type, 0, static_cast<std::uint32_t>(data), length});
            }
        }
        trackEnds_.push_back(tick);
    }

    // One per channel for the whole file, shared by its tracks: a program or bend set in one track
    // also holds for notes of that channel in another.
    struct ChannelState {
        int program = 0;
        double bendRange = 2;  // semitones, until RPN 0 says otherwise
        int bendValue = 8192;
        int rpnMsb = 127, rpnLsb = 127;  // the selected RPN (127, 127: none)
        // 8192 is the wheel at rest. With a range of 2, a value of 12288 gives 4096 / 8192 * 2 = 1
        // semitone up, and 0 gives 2 down. The range is applied on each call, so a new range also
        // rescales a wheel position set earlier.
        double bend() const { return (bendValue - 8192) / 8192.0 * bendRange; }
    };

    Sequence notes() {
        Sequence seq;
        seq.format = format_;
        seq.ticksPerQuarter = ticksPerQuarter_;
        seq.trackNames.assign(static_cast<std::size_t>(trackCount_), std::string());
        // The tracks merged by tick; at one tick, the lower track first, then the file's order.
        std::stable_sort(events_.begin(), events_.end(), [](const RawEvent& a, const RawEvent& b) { return a.tick < b.tick; });
        for (const RawEvent& e : events_)
            if (e.status == 0xff && e.data1 == 0x51) seq.tempi.push_back(Tempo{e.tick, 0, static_cast<int>(be(e.at, 3))});
        const TempoMap map(ticksPerQuarter_, seq.tempi);
        for (Tempo& t : seq.tempi) t.seconds = map.secondsAtTick(static_cast<double>(t.tick));

        // Each note's start and end in ticks: its times follow from them through the tempo map, each
        // in one step, so that they land on the nearest double (a duration of 0.15, not a
        // difference of two times, 0.15000000000000002).
        std::vector<std::pair<std::int64_t, std::int64_t>> noteTicks;
        ChannelState channels[16];
        // MPE zones, by the configuration message (RPN 6 on channel 1 or 16): the count of member
        // channels of each; 0, none. A member's notes bend by its own bend plus its manager's.
        int lowerMembers = 0, upperMembers = 0;
        const auto managerOf = [&lowerMembers, &upperMembers](int ch) {
            if (ch >= 1 && ch <= lowerMembers) return 0;
            if (ch <= 14 && ch >= 15 - upperMembers) return 15;
            return -1;
        };
        const auto bendOf = [&channels, &managerOf](int ch) {
            const int manager = managerOf(ch);
            return channels[ch].bend() + (manager < 0 ? 0.0 : channels[manager].bend());
        };
        // A configuration message: the zone of manager takes members channels (at most the
        // fifteen, the other zone shrinking to what is left), the ranges MPE starts with (2
        // semitones on the manager, 48 on each member).
        const auto configureZone = [&](int manager, int members) {
            members = std::clamp(members, 0, 15);
            int& zone = manager == 0 ? lowerMembers : upperMembers;
            int& other = manager == 0 ? upperMembers : lowerMembers;
            zone = members;
            other = std::min(other, std::max(0, 14 - members));
            if (members == 0) return;
            channels[manager].bendRange = 2;
            for (int ch = 0; ch < 16; ++ch)
                if (managerOf(ch) == manager) channels[ch].bendRange = 48;
        };
        // Per (track, channel, key), the notes sounding, first on first.
        std::unordered_map<std::uint64_t, std::deque<std::size_t>> sounding;
        const auto keyOf = [](int track, int channel, int key) {
            return (static_cast<std::uint64_t>(track) << 16) | static_cast<std::uint64_t>(channel << 8 | key);
        };
        for (const RawEvent& e : events_) {
            if (e.status == 0xff) {
                if (e.data1 == 0x03) {
                    seq.trackNames[static_cast<std::size_t>(e.track - 1)] = b_.substr(e.at, e.length);
                } else if (e.data1 == 0x58) {
                    const int power = byte(e.at + 1);
                    seq.timeSignatures.push_back(TimeSignature{e.tick, map.secondsAtTick(static_cast<double>(e.tick)), byte(e.at),
                                                               power < 16 ? 1 << power : 4,
                                                               byte(e.at + 2), byte(e.at + 3)});
                } else if (e.data1 == 0x59) {
                    // sf a signed byte, the sharps (above 0) or flats; mi 0 major, 1 minor.
                    const int fifths = static_cast<signed char>(byte(e.at)), mode = byte(e.at + 1);
                    if (fifths >= -7 && fifths <= 7 && mode <= 1)
                        seq.keySignatures.push_back(
                            KeySignature{e.tick, map.secondsAtTick(static_cast<double>(e.tick)), fifths, mode == 1});
                }
                continue;
            }
            const int status = e.status & 0xf0, ch = e.status & 0x0f;
            ChannelState& c = channels[ch];
            if (status == 0x90 && e.data2 > 0) {
                Note n;
                n.key = e.data1;
                n.velocity = e.data2;
                n.channel = ch;
                n.track = e.track;
                n.program = c.program;
                n.bend = n.endBend = bendOf(ch);
                seq.notes.push_back(n);
                noteTicks.emplace_back(e.tick, e.tick);
                sounding[keyOf(e.track, ch, e.data1)].push_back(seq.notes.size() - 1);
            } else if (status == 0x80 || status == 0x90) {
                auto it = sounding.find(keyOf(e.track, ch, e.data1));
                if (it != sounding.end() && !it->second.empty()) {
                    seq.notes[it->second.front()].endBend = bendOf(ch);
                    noteTicks[it->second.front()].second = e.tick;
                    it->second.pop_front();
                }
            } else if (status == 0xc0) {
                c.program = e.data1;
                for (int member = 0; member < 16; ++member)  // a manager's program is its zone's
                    if (managerOf(member) == ch) channels[member].program = e.data1;
            } else if (status == 0xe0) {
                c.bendValue = e.data1 | (e.data2 << 7);
            } else if (status == 0xb0) {
                if (e.data1 == 101) c.rpnMsb = e.data2;
                else if (e.data1 == 100) c.rpnLsb = e.data2;
                else if (e.data1 == 6 && c.rpnMsb == 0 && c.rpnLsb == 0) c.bendRange = e.data2;
                else if (e.data1 == 6 && c.rpnMsb == 0 && c.rpnLsb == 6 && (ch == 0 || ch == 15)) configureZone(ch, e.data2);
                else if (e.data1 == 38 && c.rpnMsb == 0 && c.rpnLsb == 0) c.bendRange = std::floor(c.bendRange) + e.data2 / 100.0;
            }
        }
        // Notes never released end at their track's end.
        for (auto& [key, list] : sounding)
            for (std::size_t index : list) {
                Note& n = seq.notes[index];
                n.released = false;
                noteTicks[index].second = trackEnds_[static_cast<std::size_t>(n.track - 1)];
                n.endBend = bendOf(n.channel);
            }
        for (std::size_t i = 0; i < seq.notes.size(); ++i) {
            const auto [from, to] = noteTicks[i];
            seq.notes[i].start = map.secondsAtTick(static_cast<double>(from));
            seq.notes[i].duration = to > from ? map.secondsBetweenTicks(from, to) : 0.0;
        }
        std::stable_sort(seq.notes.begin(), seq.notes.end(), [](const Note& a, const Note& b) { return a.start < b.start; });
        return seq;
    }

    const std::string& b_;
    const std::string& name_;
    std::uint32_t headerLength_ = 6;
    int format_ = 1, trackCount_ = 0, ticksPerQuarter_ = 960;
    // In track order while reading; notes() sorts it by tick.
    std::vector<RawEvent> events_;
    std::vector<std::int64_t> trackEnds_;  // per track, the tick of its end
};

}  // namespace

Sequence readSequence(const std::string& bytes, const std::string& name) {
    // Checked before parsing, so that every offset into the file fits the 32 bits of RawEvent.
    if (bytes.size() > static_cast<std::size_t>(0x7fffffff)) throw Failure(ErrorKind::Input, name, "too large for a MIDI file");
    // Fewer than 4 bytes count as no MIDI file; one that starts rightly but stops before byte 14
    // is refused as truncated by readHeader.
    if (bytes.size() < 4 || bytes.compare(0, 4, "MThd") != 0) throw Failure(ErrorKind::Input, name, "not a MIDI file");
    return Parser(bytes, name).read();
}

// The path serves as the name, so it is the subject of read and parse failures alike.
Sequence readSequenceFile(const std::string& path) {
    Error error;
    auto bytes = ns::stringWithContentsOfFile(path, &error);
    if (!bytes) throw Failure(ErrorKind::Input, path, "cannot read: " + error.reason);
    return readSequence(*bytes, path);
}

}  // namespace corvena::midi
