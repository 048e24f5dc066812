#include "platform/midi/MidiFile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <smf.h>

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

namespace {

// -- libsmf's messages ------------------------------------------------------------------------

// libsmf reports every fault it meets through GLib's log, as criticals, and goes on (a track cut
// short is "truncated" and kept): the first message heard while reading or writing is kept.
thread_local std::string* heard = nullptr;

void onLibsmfLog(const gchar*, GLogLevelFlags, const gchar* message, gpointer) {
    if (heard && heard->empty()) *heard = message ? message : "unknown fault";
}

struct Listening {
    explicit Listening(std::string& into) {
        into.clear();
        heard = &into;
        handler = g_log_set_handler("libsmf", static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL),
                                    onLibsmfLog, nullptr);
    }
    ~Listening() {
        g_log_remove_handler("libsmf", handler);
        heard = nullptr;
    }
    guint handler;
};

// -- What the child hands back ----------------------------------------------------------------
// A stream of records: 'H' format, ticks per quarter, tracks; 'V' an event (track, tick,
// seconds, its bytes as libsmf framed them; a track name as its text); 'F' the reason the file
// was refused. Only channel messages, track names, tempi, time signatures and track ends travel.

enum Record : std::uint8_t { kHeader = 'H', kEvent = 'V', kName = 'N', kRefused = 'F' };

template <class T>
void put(std::string& out, const T& value) {
    out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void putBytes(std::string& out, const void* data, std::size_t size) {
    const auto n = static_cast<std::uint32_t>(size);
    put(out, n);
    out.append(static_cast<const char*>(data), n);
}

struct Reader {
    const std::string& in;
    std::size_t at = 0;
    bool ok = true;
    template <class T>
    T get() {
        T value{};
        if (at + sizeof value > in.size()) {
            ok = false;
            return value;
        }
        std::memcpy(&value, in.data() + at, sizeof value);
        at += sizeof value;
        return value;
    }
    std::string getBytes() {
        const auto n = get<std::uint32_t>();
        if (!ok || n > in.size() - at) {
            ok = false;
            return {};
        }
        std::string bytes = in.substr(at, n);
        at += n;
        return bytes;
    }
};

// In the child: libsmf reads the bytes; the records of what it read, or why it refused them.
std::string parseInChild(const std::string& bytes) {
    std::string out, fault;
    smf_t* smf = nullptr;
    {
        // libsmf reads a few bytes past the end of a truncated file: they are zeros of ours.
        std::string padded = bytes;
        padded.append(256, '\0');
        Listening listening(fault);
        smf = smf_load_from_memory(padded.data(), static_cast<int>(bytes.size()));
    }
    if (!smf || !fault.empty()) {
        out.push_back(static_cast<char>(kRefused));
        putBytes(out, fault.data(), fault.size());
        return out;  // the child ends at once: what libsmf holds goes with it
    }
    out.push_back(static_cast<char>(kHeader));
    put(out, static_cast<std::int32_t>(smf->format));
    put(out, static_cast<std::int32_t>(smf->ppqn));
    put(out, static_cast<std::int32_t>(smf->number_of_tracks));
    while (smf_event_t* e = smf_get_next_event(smf)) {
        if (!e->midi_buffer || e->midi_buffer_length < 1) continue;
        const unsigned char status = e->midi_buffer[0];
        const bool channel = status >= 0x80 && status < 0xf0;
        const bool meta = status == 0xff && e->midi_buffer_length >= 2;
        if (meta && e->midi_buffer[1] == 0x03) {
            char* text = smf_event_extract_text(e);
            out.push_back(static_cast<char>(kName));
            put(out, static_cast<std::int32_t>(e->track_number));
            putBytes(out, text ? text : "", text ? std::strlen(text) : 0);
            std::free(text);
            continue;
        }
        if (!channel && !(meta && (e->midi_buffer[1] == 0x51 || e->midi_buffer[1] == 0x58 || e->midi_buffer[1] == 0x2f)))
            continue;
        out.push_back(static_cast<char>(kEvent));
        put(out, static_cast<std::int32_t>(e->track_number));
        put(out, static_cast<std::int64_t>(e->time_pulses));
        put(out, e->time_seconds);
        putBytes(out, e->midi_buffer, static_cast<std::size_t>(e->midi_buffer_length));
    }
    return out;
}

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Runs the parse in a forked child; its records, or a Failure naming how it ended.
std::string parseIsolated(const std::string& bytes, const std::string& name) {
    int fds[2];
    if (::pipe(fds) != 0) throw Failure(ErrorKind::Input, name, std::string("cannot start the MIDI reader: ") + std::strerror(errno));
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw Failure(ErrorKind::Input, name, std::string("cannot start the MIDI reader: ") + std::strerror(errno));
    }
    if (child == 0) {
        ::close(fds[0]);
        // libsmf's assertions speak to standard error: the refusal says it once, in the parent.
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, STDERR_FILENO);
        // The parent's handlers (a fuzzer's, a sanitizer's crash report) are not the child's.
        for (const int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGALRM}) ::signal(sig, SIG_DFL);
        ::alarm(120);  // a reader caught in a loop ends as a refusal, not a hang
        const bool sent = writeAll(fds[1], parseInChild(bytes));
        ::_exit(sent ? 0 : 1);
    }
    ::close(fds[1]);
    std::string records;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        records.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw Failure(ErrorKind::Input, name, "damaged or truncated MIDI file (the MIDI reader gave up on it)");
    return records;
}

// A reason in the user's words for libsmf's message.
std::string reasonFor(const std::string& fault, const std::string& bytes) {
    if (bytes.size() < 4 || bytes.compare(0, 4, "MThd") != 0) return "not a MIDI file";
    if (fault.find("format #2") != std::string::npos) return "a format-2 MIDI file (independent patterns) is not supported";
    if (fault.find("FPS timing") != std::string::npos) return "a MIDI file timed in SMPTE frames is not supported";
    if (fault.find("runcat") != std::string::npos || fault.find("End of buffer") != std::string::npos ||
        fault.find("premature") != std::string::npos)
        return "truncated MIDI file (" + fault + ")";
    return "damaged MIDI file (" + (fault.empty() ? std::string("unreadable") : fault) + ")";
}

// -- Events to notes ----------------------------------------------------------------------------

struct ChannelState {
    int program = 0;
    double bendRange = 2;  // semitones, until RPN 0 says otherwise
    int bendValue = 8192;
    int rpnMsb = 127, rpnLsb = 127;  // the selected RPN (127, 127: none)
    double bend() const { return (bendValue - 8192) / 8192.0 * bendRange; }
};

Sequence notesFromRecords(const std::string& records, const std::string& bytes, const std::string& name) {
    Reader r{records};
    const auto kind = r.get<std::uint8_t>();
    if (r.ok && kind == kRefused) throw Failure(ErrorKind::Input, name, reasonFor(r.getBytes(), bytes));
    if (!r.ok || kind != kHeader) throw Failure(ErrorKind::Input, name, "damaged or truncated MIDI file (the MIDI reader gave up on it)");
    Sequence seq;
    seq.format = r.get<std::int32_t>();
    seq.ticksPerQuarter = r.get<std::int32_t>();
    const int tracks = std::clamp(r.get<std::int32_t>(), 0, 65535);
    seq.trackNames.assign(static_cast<std::size_t>(tracks), std::string());
    if (seq.format == 2) throw Failure(ErrorKind::Input, name, reasonFor("format #2", bytes));

    ChannelState channels[16];
    // Per (track, channel, key), the notes sounding, first on first.
    std::map<std::tuple<int, int, int>, std::deque<std::size_t>> sounding;
    std::vector<std::vector<std::size_t>> soundingOnChannel(16);
    std::vector<std::int64_t> trackEnd(static_cast<std::size_t>(tracks) + 1, 0);
    // Each note's start and end in ticks: its times follow from them once the tempo map is whole.
    std::vector<std::pair<std::int64_t, std::int64_t>> noteTicks;

    auto endNote = [&](std::size_t index, std::int64_t tick) {
        Note& n = seq.notes[index];
        noteTicks[index].second = tick;
        n.endBend = channels[n.channel].bend();
        auto& list = soundingOnChannel[static_cast<std::size_t>(n.channel)];
        list.erase(std::find(list.begin(), list.end(), index));
    };

    while (r.ok && r.at < records.size()) {
        const auto what = r.get<std::uint8_t>();
        if (what == kName) {
            const int track = r.get<std::int32_t>();
            std::string text = r.getBytes();
            if (track >= 1 && track <= tracks && seq.trackNames[static_cast<std::size_t>(track - 1)].empty())
                seq.trackNames[static_cast<std::size_t>(track - 1)] = std::move(text);
            continue;
        }
        if (what != kEvent) {
            r.ok = false;
            break;
        }
        const int track = r.get<std::int32_t>();
        const auto tick = r.get<std::int64_t>();
        const auto seconds = r.get<double>();
        const std::string e = r.getBytes();
        if (!r.ok || e.empty() || track < 1 || track > tracks) break;
        const auto u = [&e](std::size_t i) { return i < e.size() ? static_cast<unsigned char>(e[i]) : 0; };
        trackEnd[static_cast<std::size_t>(track)] = std::max(trackEnd[static_cast<std::size_t>(track)], tick);
        if (u(0) == 0xff) {
            if (u(1) == 0x51 && u(2) == 3 && e.size() >= 6) {
                const int uspq = (u(3) << 16) | (u(4) << 8) | u(5);
                if (uspq > 0) seq.tempi.push_back(Tempo{tick, seconds, uspq});
            } else if (u(1) == 0x58 && u(2) == 4 && e.size() >= 7) {
                seq.timeSignatures.push_back(
                    TimeSignature{tick, seconds, u(3), u(4) < 16 ? 1 << u(4) : 4, u(5), u(6)});
            }
            continue;
        }
        const int status = u(0) & 0xf0, ch = u(0) & 0x0f;
        ChannelState& c = channels[ch];
        const int d1 = u(1) & 0x7f, d2 = u(2) & 0x7f;
        if (status == 0x90 && d2 > 0) {
            Note n;
            n.key = d1;
            n.velocity = d2;
            n.channel = ch;
            n.track = track;
            n.program = c.program;
            n.bend = n.endBend = c.bend();
            seq.notes.push_back(n);
            noteTicks.emplace_back(tick, tick);
            sounding[{track, ch, d1}].push_back(seq.notes.size() - 1);
            soundingOnChannel[static_cast<std::size_t>(ch)].push_back(seq.notes.size() - 1);
        } else if (status == 0x80 || status == 0x90) {
            auto it = sounding.find({track, ch, d1});
            if (it != sounding.end() && !it->second.empty()) {
                endNote(it->second.front(), tick);
                it->second.pop_front();
            }
        } else if (status == 0xc0) {
            c.program = d1;
        } else if (status == 0xe0) {
            c.bendValue = d1 | (d2 << 7);
        } else if (status == 0xb0) {
            if (d1 == 101) c.rpnMsb = d2;
            else if (d1 == 100) c.rpnLsb = d2;
            else if (d1 == 6 && c.rpnMsb == 0 && c.rpnLsb == 0) c.bendRange = d2;
            else if (d1 == 38 && c.rpnMsb == 0 && c.rpnLsb == 0) c.bendRange = std::floor(c.bendRange) + d2 / 100.0;
        }
    }
    if (!r.ok) throw Failure(ErrorKind::Input, name, "damaged or truncated MIDI file (the MIDI reader gave up on it)");
    // Notes never released end at their track's end.
    for (auto& [key, list] : sounding)
        for (std::size_t index : list) {
            Note& n = seq.notes[index];
            n.released = false;
            noteTicks[index].second = trackEnd[static_cast<std::size_t>(n.track)];
            n.endBend = channels[n.channel].bend();
        }
    // Times from ticks, each in one step through the exact tempo map, so that they land on the
    // nearest double (a duration of 0.15, not a difference of two times, 0.15000000000000002).
    const TempoMap map(seq.ticksPerQuarter, seq.tempi);
    for (std::size_t i = 0; i < seq.notes.size(); ++i) {
        const auto [from, to] = noteTicks[i];
        seq.notes[i].start = map.secondsAtTick(static_cast<double>(from));
        seq.notes[i].duration = to > from ? map.secondsBetweenTicks(from, to) : 0.0;
    }
    std::stable_sort(seq.notes.begin(), seq.notes.end(), [](const Note& a, const Note& b) { return a.start < b.start; });
    return seq;
}

}  // namespace

Sequence readSequence(const std::string& bytes, const std::string& name) {
    if (bytes.size() > static_cast<std::size_t>(0x7fffffff)) throw Failure(ErrorKind::Input, name, "too large for a MIDI file");
    if (bytes.size() < 4 || bytes.compare(0, 4, "MThd") != 0) throw Failure(ErrorKind::Input, name, "not a MIDI file");
    return notesFromRecords(parseIsolated(bytes, name), bytes, name);
}

Sequence readSequenceFile(const std::string& path) {
    Error error;
    auto bytes = ns::stringWithContentsOfFile(path, &error);
    if (!bytes) throw Failure(ErrorKind::Input, path, "cannot read: " + error.reason);
    return readSequence(*bytes, path);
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
// signature), ordered by track, then tick, then the order it was made in.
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
    events.reserve(map.tempi().size() + score.timeSignatures.size() + score.messages.size());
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
