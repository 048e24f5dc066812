#include "media/ScoreLayout.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <map>
#include <numeric>

#include <fmt/format.h>

namespace corvena::host::score {

namespace {

bool isPowerOfTwo(int n) { return n > 0 && (n & (n - 1)) == 0; }

// "A/B" as two positive whole numbers.
bool readFraction(std::string_view text, int& a, int& b) {
    const auto slash = text.find('/');
    if (slash == std::string_view::npos) return false;
    const auto whole = [](std::string_view t, int& out) {
        const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
        return ec == std::errc() && end == t.data() + t.size() && out > 0;
    };
    return whole(text.substr(0, slash), a) && whole(text.substr(slash + 1), b);
}

std::int64_t quantised(double quarters, int divisions, std::int64_t step) {
    const double steps = std::round(quarters * divisions / static_cast<double>(step));
    return static_cast<std::int64_t>(steps) * step;
}

}  // namespace

std::optional<Grid> gridOf(std::string_view text, std::string* why) {
    int one = 0, n = 0;
    if (readFraction(text, one, n) && one == 1 &&
        ((isPowerOfTwo(n) && n <= 256) || (n % 3 == 0 && isPowerOfTwo(n / 3) && n <= 192)))
        return Grid{n};
    if (why) *why = "a grid is 1/N of a whole note: N a power of two up to 256 (1/16), or three times one up to 192 for triplets (1/12)";
    return std::nullopt;
}

std::optional<TimeSignature> timeSignatureOf(std::string_view text, std::string* why) {
    int beats = 0, type = 0;
    if (readFraction(text, beats, type) && beats <= 64 && isPowerOfTwo(type) && type <= 64) return TimeSignature{beats, type};
    if (why) *why = "a time signature is BEATS/TYPE: 1 to 64 beats of a power of two up to 64 (4/4, 6/8)";
    return std::nullopt;
}

std::optional<Key> keyOf(std::string_view text, std::string* why) {
    int fifths = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), fifths);
    if (ec == std::errc() && end == text.data() + text.size() && fifths >= -7 && fifths <= 7) return Key{fifths, false};
    // A name: the letter's place (F -1 to B 5), a sharp 7 further, a flat 7 back, minor 3 back.
    static constexpr std::string_view kLetters = "FCGDAEB";
    const auto letter = text.empty() ? std::string_view::npos : kLetters.find(static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))));
    if (letter != std::string_view::npos) {
        std::string_view rest = text.substr(1);
        fifths = static_cast<int>(letter) - 1;
        if (!rest.empty() && (rest[0] == '#' || rest[0] == 'b')) {
            fifths += rest[0] == '#' ? 7 : -7;
            rest.remove_prefix(1);
        }
        const bool minor = rest == "m";
        if (minor) fifths -= 3;
        if ((rest.empty() || minor) && fifths >= -7 && fifths <= 7) return Key{fifths, minor};
    }
    if (why) *why = "a key is its fifths, -7 to 7 (-3: three flats), or its name: a letter, # or b, and m for minor (Eb, F#, Cm)";
    return std::nullopt;
}

TempoMap::TempoMap(std::vector<TempoChange> changes) : changes_(std::move(changes)) {
    std::stable_sort(changes_.begin(), changes_.end(),
                     [](const TempoChange& a, const TempoChange& b) { return a.seconds < b.seconds; });
    if (changes_.empty()) changes_.push_back({0, 60});
    changes_.front().seconds = 0;
    quartersOf_.resize(changes_.size());
    for (std::size_t i = 1; i < changes_.size(); ++i)
        quartersOf_[i] = quartersOf_[i - 1] + (changes_[i].seconds - changes_[i - 1].seconds) * changes_[i - 1].bpm / 60.0;
}

double TempoMap::quartersAt(double seconds) const {
    const auto it = std::upper_bound(changes_.begin(), changes_.end(), seconds,
                                     [](double s, const TempoChange& c) { return s < c.seconds; });
    const std::size_t i = it == changes_.begin() ? 0 : static_cast<std::size_t>(it - changes_.begin()) - 1;
    return quartersOf_[i] + (seconds - changes_[i].seconds) * changes_[i].bpm / 60.0;
}

double TempoMap::secondsAt(double quarters) const {
    const auto it = std::upper_bound(quartersOf_.begin(), quartersOf_.end(), quarters);
    const std::size_t i = it == quartersOf_.begin() ? 0 : static_cast<std::size_t>(it - quartersOf_.begin()) - 1;
    return changes_[i].seconds + (quarters - quartersOf_[i]) * 60.0 / changes_[i].bpm;
}

Layout layOut(const std::vector<SourceNote>& notes, const TempoMap& tempo, TimeSignature time, Grid grid,
              const std::vector<TimeChange>& later) {
    Layout layout;
    layout.time = time;
    layout.grid = grid;
    // Divisions: the grid's step and every bar whole numbers of ticks.
    const auto barDivisions = [](TimeSignature t) { return t.beatType / std::gcd(t.beatType, 4 * t.beats); };
    layout.divisions = std::lcm(grid.denominator / std::gcd(grid.denominator, 4), barDivisions(time));
    for (const auto& c : later) layout.divisions = std::lcm(layout.divisions, barDivisions(c.time));
    layout.step = layout.divisions * 4 / grid.denominator;
    const auto barTicks = [&layout](TimeSignature t) {
        return static_cast<std::int64_t>(layout.divisions) * 4 * t.beats / t.beatType;
    };
    layout.measureTicks = barTicks(time);
    const int d = layout.divisions;

    // The tempo as written: each change at its tick (the last of several on one tick holds).
    std::map<std::int64_t, double> marks;
    for (const auto& c : tempo.changes()) marks[std::max<std::int64_t>(0, quantised(tempo.quartersAt(c.seconds), d, layout.step))] = c.bpm;
    std::vector<TempoChange> written;
    double writtenSeconds = 0, lastQuarter = 0, lastBpm = marks.begin()->second;
    for (const auto& [tick, bpm] : marks) {
        const double q = static_cast<double>(tick) / d;
        writtenSeconds += (q - lastQuarter) * 60.0 / lastBpm;
        written.push_back({writtenSeconds, bpm});
        layout.tempi.push_back({tick, bpm});
        lastQuarter = q;
        lastBpm = bpm;
    }
    layout.tempi.front().tick = 0;
    const TempoMap writtenMap(written);

    struct Placed {
        std::int64_t start, end;
        std::size_t part;
        LaidNote note;
    };
    std::vector<Placed> placed;
    placed.reserve(notes.size());
    std::map<std::string, std::size_t> partOf;
    std::int64_t lastEnd = 0;
    for (const auto& n : notes) {
        const auto [where, fresh] = partOf.try_emplace(n.part, layout.parts.size());
        if (fresh) layout.parts.push_back(LaidPart{n.part, {}, 1, 1, {}});
        const double startQ = tempo.quartersAt(n.start), endQ = tempo.quartersAt(n.start + n.duration);
        std::int64_t s = std::max<std::int64_t>(0, quantised(startQ, d, layout.step));
        std::int64_t e = quantised(endQ, d, layout.step);
        if (e <= s) {
            e = s + layout.step;
            ++layout.lengthened;
        }
        for (const auto& [seconds, tick] : {std::pair{n.start, s}, std::pair{n.start + n.duration, e}}) {
            const double moved = std::abs(writtenMap.secondsAt(static_cast<double>(tick) / d) - seconds);
            if (moved > 1e-6) {
                ++layout.movedTimes;
                layout.maxMovedSeconds = std::max(layout.maxMovedSeconds, moved);
                layout.maxMovedQuarters =
                    std::max(layout.maxMovedQuarters, std::abs(static_cast<double>(tick) / d - tempo.quartersAt(seconds)));
            }
        }
        lastEnd = std::max(lastEnd, e);
        placed.push_back({s, e, where->second, LaidNote{n.pitch, n.endPitch, n.glissando, n.volume, n.hasVolume}});
    }
    // The bars: each signature from the first bar line at or after its tick, until the last note ends.
    std::vector<std::pair<std::int64_t, TimeSignature>> changes;
    for (const auto& c : later)
        if (std::isfinite(c.seconds)) changes.emplace_back(std::max<std::int64_t>(0, quantised(tempo.quartersAt(c.seconds), d, layout.step)), c.time);
    std::stable_sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    layout.times.push_back({0, time});
    TimeSignature current = time;
    std::size_t nextChange = 0;
    for (std::int64_t start = 0; layout.barStarts.empty() || start < lastEnd; start += barTicks(current)) {
        for (; nextChange < changes.size() && changes[nextChange].first <= start; ++nextChange) current = changes[nextChange].second;
        const auto measure = static_cast<std::int64_t>(layout.barStarts.size());
        if (!(current == layout.times.back().time)) {
            if (layout.times.back().measure == measure) layout.times.back().time = current;  // a change at the very start
            else layout.times.push_back({measure, current});
        }
        layout.barStarts.push_back(start);
        if (start + barTicks(current) >= lastEnd) {
            layout.barStarts.push_back(start + barTicks(current));
            break;
        }
    }
    layout.measures = static_cast<std::int64_t>(layout.barStarts.size()) - 1;
    layout.time = layout.times.front().time;
    layout.measureTicks = barTicks(layout.time);
    if (layout.parts.empty()) layout.parts.push_back(LaidPart{{}, {}, 1, 1, {}});  // a score has a part, if only a bar's rest

    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        if (a.part != b.part) return a.part < b.part;
        if (a.start != b.start) return a.start < b.start;
        if (a.end != b.end) return a.end < b.end;
        return a.note.pitch < b.note.pitch;
    });
    // Chords, then voices: each chord in the lowest voice free at its start.
    std::vector<std::int64_t> voiceEnds;
    std::size_t currentPart = SIZE_MAX;
    for (std::size_t i = 0; i < placed.size();) {
        std::size_t j = i;
        Chord chord{placed[i].start, placed[i].end, 0, {}};
        while (j < placed.size() && placed[j].part == placed[i].part && placed[j].start == chord.start && placed[j].end == chord.end)
            chord.notes.push_back(placed[j++].note);
        LaidPart& part = layout.parts[placed[i].part];
        if (placed[i].part != currentPart) {
            currentPart = placed[i].part;
            voiceEnds.clear();
        }
        std::size_t v = 0;
        while (v < voiceEnds.size() && voiceEnds[v] > chord.start) ++v;
        if (v == voiceEnds.size()) voiceEnds.push_back(0);
        voiceEnds[v] = chord.end;
        chord.voice = static_cast<int>(v);
        part.voices = std::max(part.voices, static_cast<int>(v) + 1);
        part.chords.push_back(std::move(chord));
        i = j;
    }
    for (auto& part : layout.parts) {
        part.staves = (part.voices + kVoicesPerStaff - 1) / kVoicesPerStaff;
        std::vector<double> sum(static_cast<std::size_t>(part.staves), 0.0);
        std::vector<std::size_t> count(sum.size(), 0);
        for (const auto& c : part.chords)
            for (const auto& n : c.notes) {
                const auto staff = static_cast<std::size_t>(c.voice / kVoicesPerStaff);
                sum[staff] += n.pitch;
                ++count[staff];
            }
        for (std::size_t s = 0; s < sum.size(); ++s) part.bassClef.push_back(count[s] > 0 && sum[s] / static_cast<double>(count[s]) < 59.5);
    }
    return layout;
}

std::vector<MeasureKey> keyMeasures(const Layout& layout, const TempoMap& tempo, const std::vector<KeyChange>& changes) {
    std::vector<KeyChange> inOrder;
    for (const auto& c : changes)
        if (std::isfinite(c.seconds)) inOrder.push_back(c);
    std::stable_sort(inOrder.begin(), inOrder.end(), [](const KeyChange& a, const KeyChange& b) { return a.seconds < b.seconds; });
    std::vector<MeasureKey> measures;
    for (const auto& [seconds, key] : inOrder) {
        const std::int64_t tick = std::max<std::int64_t>(0, quantised(tempo.quartersAt(seconds), layout.divisions, layout.step));
        const auto bar = std::lower_bound(layout.barStarts.begin(), layout.barStarts.end(), tick);
        const auto measure = static_cast<std::int64_t>(bar - layout.barStarts.begin());
        if (measure >= layout.measures) continue;
        if (!measures.empty() && measures.back().measure == measure) measures.back().key = key;
        else measures.push_back({measure, key});
    }
    return measures;
}

std::vector<NoteValue> noteValuesOf(std::int64_t ticks, int divisions) {
    struct Type {
        const char* name;
        int exponent;  // the value is 2^exponent quarters
    };
    static constexpr Type kTypes[] = {{"breve", 3},  {"whole", 2}, {"half", 1},   {"quarter", 0},  {"eighth", -1},
                                      {"16th", -2},  {"32nd", -3}, {"64th", -4},  {"128th", -5},   {"256th", -6}};
    std::vector<NoteValue> plain, triplets;
    for (const auto& t : kTypes) {
        const std::int64_t up = t.exponent >= 0 ? std::int64_t{1} << t.exponent : 1;
        const std::int64_t down = t.exponent < 0 ? std::int64_t{1} << -t.exponent : 1;
        for (int dots = 2; dots >= 0; --dots) {
            // 2^e * (2^(dots+1) - 1) / 2^dots quarters
            const std::int64_t num = divisions * up * ((std::int64_t{2} << dots) - 1), den = down * (std::int64_t{1} << dots);
            if (num % den == 0) plain.push_back({num / den, t.name, dots, false});
        }
        const std::int64_t num = divisions * up * 2, den = down * 3;
        if (num % den == 0) triplets.push_back({num / den, t.name, 0, true});
    }
    const auto byLength = [](const NoteValue& a, const NoteValue& b) { return a.ticks > b.ticks; };
    std::stable_sort(plain.begin(), plain.end(), byLength);
    std::stable_sort(triplets.begin(), triplets.end(), byLength);
    std::vector<NoteValue> out;
    while (ticks > 0) {
        const auto fits = [ticks](const NoteValue& v) { return v.ticks <= ticks; };
        auto it = std::find_if(plain.begin(), plain.end(), fits);
        if (it == plain.end()) {
            it = std::find_if(triplets.begin(), triplets.end(), fits);
            if (it == triplets.end()) return {};
        }
        out.push_back(*it);
        ticks -= it->ticks;
    }
    return out;
}

std::string movedLine(const Layout& layout, std::size_t notes) {
    std::string line;
    if (layout.movedTimes > 0)
        line = fmt::format("the grid 1/{} moved {} of {} starts and ends, by {:.1f} ms ({:.3g} quarter) at most",
                           layout.grid.denominator, layout.movedTimes, 2 * notes, layout.maxMovedSeconds * 1000,
                           layout.maxMovedQuarters);
    if (layout.lengthened > 0)
        line += fmt::format("{}{} {} shorter than a step made a step long", line.empty() ? "" : "; ", layout.lengthened,
                            layout.lengthened == 1 ? "note" : "notes");
    return line;
}

}  // namespace corvena::host::score
