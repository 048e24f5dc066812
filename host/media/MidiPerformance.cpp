#include "media/MidiPerformance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <map>
#include <optional>

#include <fmt/format.h>

#include "CorvenaApi/Names.h"
#include "Pitches.h"

namespace corvena::host {

namespace {

// Channels count from 0 here, so this is the tenth, which General MIDI keeps for percussion.
constexpr int kDrumChannel = 9;

// Messages at one time sound in this order: a glissando's last bend before its note ends, the
// ends, then a new note's program and bend, then its start.
enum Rank { kRampBend = 0, kNoteOff = 1, kSetup = 2, kNoteOn = 3, kLateOff = 4 };

// The rank only settles the order of messages at equal times; it is dropped once the list is
// sorted.
struct Placed {
    midi::Message message;
    int rank;
};

// An event that passed every check: its times and pitches are finite and end is never before
// start. endPitch equals pitch unless glissando is set.
struct Event {
    double start, end, pitch, endPitch;
    bool glissando, drum;
    int velocity, program;
    std::string track;  // "name:TEXT", "number:N", or "" for none
};

int bendValue(double semitones, double range) {
    return std::clamp(8192 + static_cast<int>(std::lround(semitones / range * 8192.0)), 0, 16383);
}

// The key nearest pitch from which a bend of range either way reaches pitch and endPitch; none
// when no key of 0..127 does.
std::optional<int> keyWithinReach(double pitch, double endPitch, double range) {
    // The higher end of the slide sets the lowest usable key and the lower end the highest. For 60
    // to 63 with a range of 2 that leaves keys 61 to 62, and 61 is taken as nearest to 60; for 60
    // to 65 low is 63 and high is 62, so no key fits.
    const double low = std::ceil(std::max({std::max(pitch, endPitch) - range, 0.0}));
    const double high = std::floor(std::min({std::min(pitch, endPitch) + range, 127.0}));
    if (!(low <= high)) return std::nullopt;
    return static_cast<int>(std::clamp(std::round(pitch), low, high));
}

// Track 1, the tempo map: the document's name, ticks per quarter, tempi, time signatures and key
// signatures (each if in range; a key before 0 from 0).
void readTempoMap(const CorvenaObject& document, midi::Score& score) {
    score.trackNames.push_back(document.valueForKey(keys::name).stringValue());
    const int ppq = document.valueForKey(kTicksPerQuarterKey).intValue();
    score.ticksPerQuarter = ppq > 0 && ppq < 0x8000 ? ppq : 960;
    if (const auto tempi = document.valueForKey(kTempoChangesKey).listValue())
        for (const auto& t : *tempi) {
            if (!t) continue;
            const int uspq = t->valueForKey("microsecondsPerQuarter").intValue();
            const double at = t->doubleForKey(keys::start);
            if (uspq > 0 && uspq < (1 << 24) && std::isfinite(at) && at >= 0) score.tempi.push_back({0, at, uspq});
        }
    if (const auto signatures = document.valueForKey(kTimeSignaturesKey).listValue())
        for (const auto& s : *signatures) {
            if (!s) continue;
            midi::TimeSignature sig;
            sig.seconds = s->doubleForKey(keys::start);
            sig.numerator = s->valueForKey("numerator").intValue();
            sig.denominator = s->valueForKey("denominator").intValue();
            if (s->hasValueForKey("clocksPerClick")) sig.clocksPerClick = s->valueForKey("clocksPerClick").intValue();
            if (s->hasValueForKey("thirtySecondsPerQuarter"))
                sig.thirtySecondsPerQuarter = s->valueForKey("thirtySecondsPerQuarter").intValue();
            if (std::isfinite(sig.seconds) && sig.seconds >= 0 && sig.numerator > 0 && sig.numerator < 128 &&
                sig.denominator > 0 && sig.denominator <= (1 << 15) && sig.clocksPerClick >= 0 && sig.clocksPerClick < 256 &&
                sig.thirtySecondsPerQuarter >= 0 && sig.thirtySecondsPerQuarter < 256)
                score.timeSignatures.push_back(sig);
        }
    for (const DocumentKey& key : documentKeys(document))
        score.keySignatures.push_back({0, std::max(0.0, key.start), key.fifths, key.minor});
}

// The sounding events: those that can sound, in start order; the others counted in p by why.
std::vector<Event> soundingEvents(const CorvenaObject& document, double bendRange, Performance& p) {
    std::vector<Event> events;
    if (const auto& list = document.subObjects())
        for (const auto& object : *list) {
            if (!object) continue;
            const CorvenaObject& o = *object;
            if (pitchesDisagree(o)) ++p.apart;
            const bool hasPitch = o.hasValueForKey(keys::pitchF);
            if (!hasPitch && !o.hasValueForKey(keys::frequency)) {
                ++p.skipped;
                continue;
            }
            const double pitch = hasPitch ? o.doubleForKey(keys::pitchF) : o.fToMD(o.doubleForKey(keys::frequency));
            const double start = o.doubleForKey(keys::start), duration = o.doubleForKey(keys::duration);
            const double b = o.hasValueForKey(keys::frequencyB) ? o.fToMD(o.doubleForKey(keys::frequencyB)) : NAN;
            const bool glissando = o.hasValueForKey(keys::glissandoDirection) && std::isfinite(b) && duration > 0;
            const double endPitch = glissando ? b : pitch;
            int* loss = nullptr;
            if (!std::isfinite(pitch)) loss = &p.pitchNotANumber;
            else if (!std::isfinite(start) || !std::isfinite(duration) || !std::isfinite(start + duration))
                loss = &p.timeNotANumber;
            else if (start < 0) loss = &p.negativeStart;
            else if (duration < 0) loss = &p.negativeDuration;
            else if (std::min(pitch, endPitch) < -bendRange || std::max(pitch, endPitch) > 127 + bendRange)
                loss = &p.outOfReach;
            else if (!keyWithinReach(pitch, endPitch, bendRange))
                loss = &p.tooWide;
            if (loss) {
                ++*loss;
                continue;
            }
            Event e{};
            e.start = start;
            e.end = start + duration;
            e.pitch = pitch;
            e.endPitch = endPitch;
            e.glissando = glissando;
            e.drum = o.hasValueForKey("channel") && o.valueForKey("channel").intValue() == kDrumChannel;
            e.velocity = velocityForVolume(o.doubleForKey(keys::volume));
            e.program = std::clamp(o.valueForKey("program").intValue(), 0, 127);
            const Value track = o.valueForKey("track");
            e.track = track.isString() ? "name:" + track.stringValue() : track.isNone() ? "" : "number:" + track.stringValue();
            events.push_back(std::move(e));
        }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.start < b.start; });
    return events;
}

// The channels: a rotation over the fifteen melodic ones (under MPE, the zone's fifteen
// members), and the program each last set.
class Channels {
public:
    explicit Channels(ChannelMapping mapping) : mpe_(mapping == ChannelMapping::Mpe) {
        int count = 0;
        for (int c = 0; c < 16; ++c)
            if (mpe_ ? c != kMpeManagerChannel : c != kDrumChannel) melodic_[static_cast<std::size_t>(count++)] = c;
        std::fill(std::begin(busyUntil_), std::end(busyUntil_), -1.0);
        std::fill(std::begin(programOf_), std::end(programOf_), 0);
    }

    bool mpe() const { return mpe_; }
    const std::array<int, 15>& melodic() const { return melodic_; }

    // The channel of e: the drums' for a drum note (not under MPE: its members are all alike),
    // else the next melodic one free at its start in the rotation, or when all fifteen sound the
    // one that ends first (counted in shared).
    int channelFor(const Event& e, int& shared) {
        if (e.drum && !mpe_) return kDrumChannel;
        const std::size_t count = melodic_.size();
        std::size_t chosen = count;
        for (std::size_t i = 0; i < count && chosen == count; ++i) {
            const int c = melodic_[(next_ + i) % count];
            if (busyUntil_[c] <= e.start) chosen = (next_ + i) % count;
        }
        if (chosen == count) {  // all fifteen sound: the one that ends first is shared
            chosen = 0;
            for (std::size_t i = 1; i < count; ++i)
                if (busyUntil_[melodic_[i]] < busyUntil_[melodic_[chosen]]) chosen = i;
            ++shared;
        }
        const int channel = melodic_[chosen];
        next_ = (chosen + 1) % count;
        busyUntil_[channel] = std::max(busyUntil_[channel], e.end);
        return channel;
    }

    // Whether channel needs a program change for program; it is taken as set from now on.
    bool changesProgram(int channel, int program) {
        if (programOf_[channel] == program) return false;
        programOf_[channel] = program;
        return true;
    }

private:
    bool mpe_;
    std::array<int, 15> melodic_{};
    double busyUntil_[16];
    int programOf_[16];
    std::size_t next_ = 0;  // where the rotation looks first
};

// The placing: the messages as they are made, each with its rank among those at the same time.
class Placing {
public:
    void add(double seconds, int track, int status, int d1, int d2, int rank) {
        placed_.push_back({midi::Message{seconds, track, static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(d1),
                                         static_cast<std::uint8_t>(d2)},
                           rank});
    }

    // The messages in time order, those of one time by rank, those of one rank as they were added.
    std::vector<midi::Message> inOrder() {
        std::stable_sort(placed_.begin(), placed_.end(), [](const Placed& a, const Placed& b) {
            return a.message.seconds < b.message.seconds || (a.message.seconds == b.message.seconds && a.rank < b.rank);
        });
        std::vector<midi::Message> messages;
        messages.reserve(placed_.size());
        for (const auto& m : placed_) messages.push_back(m.message);
        return messages;
    }

private:
    std::vector<Placed> placed_;
};

// RPN 0 on channel c at time 0 on track 1: a bend range, then RPN deselected.
void announceBendRange(int c, double bendRange, Placing& placing) {
    const int rangeSemitones = static_cast<int>(std::floor(bendRange));
    const int rangeCents = std::clamp(static_cast<int>(std::lround((bendRange - rangeSemitones) * 100)), 0, 99);
    for (const auto& [controller, value] :
         {std::pair{101, 0}, {100, 0}, {6, rangeSemitones}, {38, rangeCents}, {101, 127}, {100, 127}})
        placing.add(0.0, 1, 0xb0 | c, controller, value, -1);
}

// The bend range of every melodic channel at time 0. Under MPE, first the zone: the MPE
// configuration message (RPN 6 on the manager, its fifteen members), which resets the ranges a
// receiver holds, then the manager's range and the members'.
void announceBendRanges(const Channels& channels, double bendRange, Placing& placing) {
    if (channels.mpe()) {
        for (const auto& [controller, value] : {std::pair{101, 0}, {100, 6}, {6, kMpeMemberChannels}})
            placing.add(0.0, 1, 0xb0 | kMpeManagerChannel, controller, value, -1);
        announceBendRange(kMpeManagerChannel, kMpeManagerBendRange, placing);
    }
    for (int c : channels.melodic()) announceBendRange(c, bendRange, placing);
}

// The track of e's messages: one per "track" of the document, from 2 in the order met (names grows).
int trackFor(const Event& e, std::map<std::string, int>& trackOf, std::vector<std::string>& names) {
    auto [where, fresh] = trackOf.try_emplace(e.track, static_cast<int>(names.size()) + 1);
    if (fresh) names.push_back(e.track.rfind("name:", 0) == 0 ? e.track.substr(5) : std::string());
    return where->second;
}

// One event placed on its track and channel: program and bend, note on, a glissando's ramp, note off.
void placeEvent(const Event& e, int track, int channel, double bendRange, Channels& channels, Placing& placing,
                int& coarseRamps) {
    // The key nearest the pitch among those that reach the whole glissando with their bend.
    const int key = *keyWithinReach(e.pitch, e.endPitch, bendRange);
    if (channel != kDrumChannel || channels.mpe()) {
        // Under MPE the program is the zone's, set on its manager.
        const int programChannel = channels.mpe() ? kMpeManagerChannel : channel;
        if (channels.changesProgram(programChannel, e.program))
            placing.add(e.start, track, 0xc0 | programChannel, e.program, 0, kSetup);
        const int bend = bendValue(e.pitch - key, bendRange);
        placing.add(e.start, track, 0xe0 | channel, bend & 0x7f, bend >> 7, kSetup);
    }
    placing.add(e.start, track, 0x90 | channel, key, e.velocity, kNoteOn);
    if (e.glissando && (channel != kDrumChannel || channels.mpe())) {
        const double length = e.end - e.start;
        long steps = static_cast<long>(std::ceil(std::min(length / kRampStep - 1e-9, 1e9)));
        double step = kRampStep;
        if (steps > kMaxRampBends) {
            steps = kMaxRampBends;
            step = length / static_cast<double>(steps);
            ++coarseRamps;
        }
        for (long i = 1; i <= steps; ++i) {
            const double t = i == steps ? e.end : e.start + static_cast<double>(i) * step;
            const double pitch = e.pitch + (e.endPitch - e.pitch) * (t - e.start) / length;
            const int bend = bendValue(pitch - key, bendRange);
            placing.add(t, track, 0xe0 | channel, bend & 0x7f, bend >> 7, kRampBend);
        }
    }
    placing.add(e.end, track, 0x80 | channel, key, 0, e.end > e.start ? kNoteOff : kLateOff);
}

}  // namespace

std::vector<DocumentKey> documentKeys(const CorvenaObject& document) {
    std::vector<DocumentKey> found;
    if (const auto signatures = document.valueForKey(kKeySignaturesKey).listValue())
        for (const auto& k : *signatures) {
            if (!k || !k->hasValueForKey("fifths")) continue;
            const double fifths = k->doubleForKey("fifths");
            const double at = k->hasValueForKey(keys::start) ? k->doubleForKey(keys::start) : 0.0;
            if (!(fifths >= -7 && fifths <= 7) || fifths != std::round(fifths) || !std::isfinite(at)) continue;
            found.push_back({at, static_cast<int>(fifths), k->valueForKey("mode").stringValue() == "minor"});
        }
    return found;
}

// 0 dB and louder give 127, and -6 dB gives 64. The floor is 1 even for minus infinity, because a
// note-on with velocity 0 means note-off in MIDI.
int velocityForVolume(double decibels) {
    if (std::isnan(decibels)) return 127;
    return static_cast<int>(std::lround(std::clamp(127.0 * std::pow(10.0, decibels / 20.0), 1.0, 127.0)));
}

// The inverse of velocityForVolume up to rounding: 64 gives about -5.95 dB, which maps back to 64.
// Velocity 0 counts as 1, about -42 dB, to keep the logarithm finite.
double volumeForVelocity(int velocity) { return 20.0 * std::log10(std::max(velocity, 1) / 127.0); }

Performance performanceOfDocument(const CorvenaObject& document, double bendRange, ChannelMapping mapping) {
    Performance p;
    p.bendRange = bendRange;
    readTempoMap(document, p.score);
    const std::vector<Event> events = soundingEvents(document, bendRange, p);
    Channels channels(mapping);
    Placing placing;
    announceBendRanges(channels, bendRange, placing);
    std::map<std::string, int> trackOf;
    for (const Event& e : events) {
        const int track = trackFor(e, trackOf, p.score.trackNames);
        const int channel = channels.channelFor(e, p.shared);
        placeEvent(e, track, channel, bendRange, channels, placing, p.coarseRamps);
    }
    p.score.messages = placing.inOrder();
    return p;
}

// Counts of zero print nothing. The events with differing pitches, the shared channels and the
// coarse ramps describe changes to what is played, not skipped events.
void reportLosses(const Performance& p, const std::string& command) {
    const auto line = [&command](int count, const std::string& what, const std::string& why) {
        const std::string plural = what == "glissando" ? "glissandi" : what + "s";
        if (count > 0) std::cerr << fmt::format("corvena: {}: {} {} {}\n", command, count, count == 1 ? what : plural, why);
    };
    line(p.skipped, "event", "without \"pitchF\" or \"frequency\" skipped");
    line(p.pitchNotANumber, "event", "whose pitch is no finite number (NaN, infinite, or a frequency of 0 or less) skipped");
    line(p.timeNotANumber, "event", "whose \"start\" or \"duration\" is no finite number skipped");
    line(p.negativeStart, "event", "with a negative \"start\" skipped");
    line(p.negativeDuration, "event", "with a negative \"duration\" skipped");
    line(p.outOfReach, "event", fmt::format("with a pitch beyond a key and its bend (from {} to {}) skipped", -p.bendRange,
                                            127 + p.bendRange));
    line(p.tooWide, "glissando", fmt::format("wider than two bend ranges ({} semitones) skipped", 2 * p.bendRange));
    if (p.apart > 0)
        std::cerr << fmt::format("corvena: {}: {} {} a \"pitchF\" more than a cent from {} \"frequency\": "
                                 "played at \"pitchF\" (corvena run ... --sync-pitch sets them together)\n",
                                 command, p.apart, p.apart == 1 ? "event carries" : "events carry", p.apart == 1 ? "its" : "their");
    line(p.shared, "note", "shared a channel (more than 15 at once)");
    line(p.coarseRamps, "glissando", fmt::format("longer than {} s bent at a coarser step than {} s ({} bends a note at most)",
                                                 kRampStep * kMaxRampBends, kRampStep, kMaxRampBends));
}

ObjectRef documentOfSequence(const midi::Sequence& sequence, const std::string& name, double a4) {
    auto document = CorvenaObject::make();
    document->setValueForKey(Value(name), keys::name);
    document->setValueForKey(Value(sequence.ticksPerQuarter), kTicksPerQuarterKey);
    auto tempi = std::make_shared<ObjectList>();
    for (const auto& t : sequence.tempi) {
        auto o = CorvenaObject::make();
        o->setValueForKey(Value(t.seconds), keys::start);
        o->setValueForKey(Value(t.microsecondsPerQuarter), "microsecondsPerQuarter");
        tempi->push_back(o);
    }
    if (!tempi->empty()) document->setValueForKey(Value(tempi), kTempoChangesKey);
    auto signatures = std::make_shared<ObjectList>();
    for (const auto& s : sequence.timeSignatures) {
        auto o = CorvenaObject::make();
        o->setValueForKey(Value(s.seconds), keys::start);
        o->setValueForKey(Value(s.numerator), "numerator");
        o->setValueForKey(Value(s.denominator), "denominator");
        o->setValueForKey(Value(s.clocksPerClick), "clocksPerClick");
        o->setValueForKey(Value(s.thirtySecondsPerQuarter), "thirtySecondsPerQuarter");
        signatures->push_back(o);
    }
    if (!signatures->empty()) document->setValueForKey(Value(signatures), kTimeSignaturesKey);
    auto keySignatures = std::make_shared<ObjectList>();
    for (const auto& k : sequence.keySignatures) {
        auto o = CorvenaObject::make();
        o->setValueForKey(Value(k.seconds), keys::start);
        o->setValueForKey(Value(k.fifths), "fifths");
        o->setValueForKey(Value(k.minor ? "minor" : "major"), "mode");
        keySignatures->push_back(o);
    }
    if (!keySignatures->empty()) document->setValueForKey(Value(keySignatures), kKeySignaturesKey);
    const auto frequencyOf = [a4](double pitch) { return a4 * std::pow(2.0, (pitch - 69.0) / 12.0); };
    for (const auto& n : sequence.notes) {
        auto e = CorvenaObject::make();
        const double pitch = n.key + n.bend, endPitch = n.key + n.endBend;
        e->setValueForKey(Value(n.start), keys::start);
        e->setValueForKey(Value(n.duration), keys::duration);
        e->setValueForKey(Value(volumeForVelocity(n.velocity)), keys::volume);
        e->setValueForKey(Value(frequencyOf(pitch)), keys::frequency);
        if (std::abs(endPitch - pitch) > 1e-9) {  // the bend moved while it sounded
            e->setValueForKey(Value(frequencyOf(endPitch)), keys::frequencyB);
            e->setValueForKey(Value(endPitch > pitch ? 1 : 0), keys::glissandoDirection);
        }
        e->setValueForKey(Value(pitch), keys::pitchF);
        e->setValueForKey(Value(n.channel), "channel");
        const std::size_t t = static_cast<std::size_t>(n.track - 1);
        if (t < sequence.trackNames.size() && !sequence.trackNames[t].empty())
            e->setValueForKey(Value(sequence.trackNames[t]), "track");
        else
            e->setValueForKey(Value(n.track), "track");
        e->setValueForKey(Value(n.program), "program");
        document->addSubObject(e);
    }
    document->update();
    return document;
}

}  // namespace corvena::host
