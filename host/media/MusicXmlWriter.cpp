// Writing MusicXML: a score::Layout as score-partwise, every cent in <alter>.

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <sstream>

#include <fmt/format.h>
#include <pugixml.hpp>
#include <zip.h>

#include "CorvenaApi/Names.h"
#include "media/MidiPerformance.h"
#include "media/MusicXml.h"
#include "platform/core/Error.h"

namespace corvena::host::musicxml {

namespace {

struct Letter {
    char step;
    int semitone;
};
constexpr std::array<Letter, 7> kLetters{{{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5}, {'G', 7}, {'A', 9}, {'B', 11}}};

struct Accidental {
    const char* name;
    double alter;
};
// The signs written, at their alters: the quarter-tone signs, and the arrows (up or down an
// eighth tone) on the natural, the sharp and the flat for the steps between.
constexpr std::array<Accidental, 15> kAccidentals{{
    {"natural", 0},      {"natural-up", 0.25},     {"natural-down", -0.25},   {"quarter-sharp", 0.5},
    {"quarter-flat", -0.5}, {"sharp-down", 0.75}, {"flat-up", -0.75},        {"sharp", 1},
    {"flat", -1},        {"sharp-up", 1.25},       {"flat-down", -1.25},      {"three-quarters-sharp", 1.5},
    {"three-quarters-flat", -1.5}, {"double-sharp", 2}, {"flat-flat", -2},
}};

constexpr std::array<DynamicMark, 6> kMarks{{{"pp", 33}, {"p", 49}, {"mp", 64}, {"mf", 80}, {"f", 96}, {"ff", 112}}};

// A number in the fewest digits that keep it to places decimals.
std::string decimal(double value, int places) {
    std::string text = fmt::format("{:.{}f}", value, places);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    if (text == "-0") text = "0";
    return text;
}

// The alter written: to 1e-7 semitone (a hundred-thousandth of a cent).
std::string alterText(double alter) { return decimal(alter, 7); }

std::string centsText(double pitch) {
    const double cents = 100.0 * (pitch - std::round(pitch));
    if (std::abs(cents) < 0.05) return {};
    const std::string text = decimal(cents, 1);
    return cents > 0 ? "+" + text : text;
}

// The notes' dynamics attribute: percent of the forte velocity (90), exact.
double dynamicsPercent(double volume) { return 100.0 * 127.0 * std::pow(10.0, volume / 20.0) / 90.0; }

class Writer {
public:
    Writer(const score::Layout& layout, const WriteOptions& options) : layout_(layout), options_(options) {
        keys_.push_back({0, options.key});
        for (const auto& change : options.keyChanges) {
            if (change.measure <= 0) keys_.front().key = change.key;
            else if (!sameKey(change.key, keys_.back().key)) keys_.push_back(change);
        }
        measureKey_ = keys_.front().key;
    }

    std::string write(const std::string& title) {
        auto decl = doc_.append_child(pugi::node_declaration);
        decl.append_attribute("version") = "1.0";
        decl.append_attribute("encoding") = "UTF-8";
        doc_.append_child(pugi::node_doctype)
            .set_value("score-partwise PUBLIC \"-//Recordare//DTD MusicXML 4.0 Partwise//EN\" "
                       "\"http://www.musicxml.org/dtds/partwise.dtd\"");
        auto root = doc_.append_child("score-partwise");
        root.append_attribute("version") = "4.0";
        root.append_child("work").append_child("work-title").text().set(title.c_str());
        auto encoding = root.append_child("identification").append_child("encoding");
        encoding.append_child("software").text().set("corvena");
        auto list = root.append_child("part-list");
        for (std::size_t p = 0; p < layout_.parts.size(); ++p) {
            auto sp = list.append_child("score-part");
            sp.append_attribute("id") = partId(p).c_str();
            const std::string& name = layout_.parts[p].name;
            sp.append_child("part-name").text().set(name.empty() ? "Music" : name.c_str());
            // An instrument, so that readers that play the score have one to play it on.
            const std::string instrument = partId(p) + "-I1";
            auto si = sp.append_child("score-instrument");
            si.append_attribute("id") = instrument.c_str();
            si.append_child("instrument-name").text().set("Piano");
            auto mi = sp.append_child("midi-instrument");
            mi.append_attribute("id") = instrument.c_str();
            mi.append_child("midi-channel").text().set(static_cast<int>(p % 15 + (p % 15 >= 9 ? 2 : 1)));
            mi.append_child("midi-program").text().set(1);
        }
        for (std::size_t p = 0; p < layout_.parts.size(); ++p) writePart(root, p);
        std::ostringstream out;
        doc_.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
        return out.str();
    }

private:
    static std::string partId(std::size_t p) { return fmt::format("P{}", p + 1); }

    void writePart(pugi::xml_node root, std::size_t p) {
        const score::LaidPart& part = layout_.parts[p];
        auto node = root.append_child("part");
        node.append_attribute("id") = partId(p).c_str();
        // The chords of each voice, in time order, and where each voice has got to.
        std::vector<std::vector<std::size_t>> voices(static_cast<std::size_t>(part.voices));
        for (std::size_t c = 0; c < part.chords.size(); ++c) voices[static_cast<std::size_t>(part.chords[c].voice)].push_back(c);
        std::vector<std::size_t> next(voices.size(), 0);
        marks_.assign(part.chords.size(), nullptr);
        if (options_.dynamics) markChanges(part);
        std::size_t tempo = 0, time = 1, key = 1;
        measureKey_ = keys_.front().key;
        for (std::int64_t m = 0; m < layout_.measures; ++m) {
            auto measure = node.append_child("measure");
            measure.append_attribute("number") = static_cast<long long>(m + 1);
            if (m == 0) writeAttributes(measure, part);
            // A key or a signature after the first: a <key>, a <time> of its own where its bar starts.
            const bool keyChanges = key < keys_.size() && keys_[key].measure == m;
            const bool timeChanges = time < layout_.times.size() && layout_.times[time].measure == m;
            if (keyChanges || timeChanges) {
                auto attributes = measure.append_child("attributes");
                if (keyChanges) writeKey(attributes, measureKey_ = keys_[key++].key);
                if (timeChanges) writeTime(attributes, layout_.times[time++].time);
            }
            const auto index = static_cast<std::size_t>(m);
            const std::int64_t a = layout_.barStarts[index], b = layout_.barStarts[index + 1], bar = b - a;
            if (p == 0)
                for (; tempo < layout_.tempi.size() && layout_.tempi[tempo].tick < b; ++tempo)
                    writeTempo(measure, layout_.tempi[tempo].tick - a, layout_.tempi[tempo].bpm);
            bool first = true;
            for (std::size_t v = 0; v < voices.size(); ++v) {
                const auto& chords = voices[v];
                const bool any = next[v] < chords.size() && part.chords[chords[next[v]]].start < b;
                if (!any && v > 0) continue;
                if (!first) move(measure, "backup", bar);
                first = false;
                writeVoiceInMeasure(measure, part, chords, next[v], static_cast<int>(v), a, b);
            }
        }
    }

    // The mark of each chord where the part's nearest mark changes, in time order over its voices.
    void markChanges(const score::LaidPart& part) {
        const DynamicMark* current = nullptr;
        for (std::size_t c = 0; c < part.chords.size(); ++c) {
            double loudest = -INFINITY;
            for (const auto& n : part.chords[c].notes)
                if (n.hasVolume) loudest = std::max(loudest, n.volume);
            if (!std::isfinite(loudest)) continue;
            const DynamicMark* mark = &nearestMark(loudest);
            if (mark != current) marks_[c] = mark;
            current = mark;
        }
    }

    void writeAttributes(pugi::xml_node measure, const score::LaidPart& part) {
        auto attributes = measure.append_child("attributes");
        attributes.append_child("divisions").text().set(layout_.divisions);
        writeKey(attributes, keys_.front().key);
        writeTime(attributes, layout_.time);
        if (part.staves > 1) attributes.append_child("staves").text().set(part.staves);
        for (int s = 0; s < part.staves; ++s) {
            auto clef = attributes.append_child("clef");
            if (part.staves > 1) clef.append_attribute("number") = s + 1;
            const bool bass = part.bassClef[static_cast<std::size_t>(s)];
            clef.append_child("sign").text().set(bass ? "F" : "G");
            clef.append_child("line").text().set(bass ? 4 : 2);
        }
    }

    static void writeKey(pugi::xml_node attributes, score::Key signature) {
        auto key = attributes.append_child("key");
        key.append_child("fifths").text().set(signature.fifths);
        if (signature.minor) key.append_child("mode").text().set("minor");
    }

    static bool sameKey(score::Key a, score::Key b) { return a.fifths == b.fifths && a.minor == b.minor; }

    // The key in force at tick: that of the measure it falls in.
    score::Key keyAt(std::int64_t tick) const {
        const auto bar = std::upper_bound(layout_.barStarts.begin(), layout_.barStarts.end(), tick);
        const std::int64_t measure = bar == layout_.barStarts.begin() ? 0 : bar - layout_.barStarts.begin() - 1;
        score::Key key = keys_.front().key;
        for (const auto& k : keys_)
            if (k.measure <= measure) key = k.key;
        return key;
    }

    static void writeTime(pugi::xml_node attributes, score::TimeSignature signature) {
        auto time = attributes.append_child("time");
        time.append_child("beats").text().set(signature.beats);
        time.append_child("beat-type").text().set(signature.beatType);
    }

    static void move(pugi::xml_node measure, const char* what, std::int64_t ticks) {
        if (ticks > 0) measure.append_child(what).append_child("duration").text().set(static_cast<long long>(ticks));
    }

    void writeTempo(pugi::xml_node measure, std::int64_t at, double bpm) {
        move(measure, "forward", at);
        auto direction = measure.append_child("direction");
        direction.append_attribute("placement") = "above";
        auto metronome = direction.append_child("direction-type").append_child("metronome");
        metronome.append_child("beat-unit").text().set("quarter");
        metronome.append_child("per-minute").text().set(decimal(bpm, 3).c_str());
        direction.append_child("sound").append_attribute("tempo") = decimal(bpm, 6).c_str();
        move(measure, "backup", at);
    }

    // One voice's notes and rests in the measure [a, b); next is the voice's first chord not yet
    // ended before a, moved on past those that end by b.
    void writeVoiceInMeasure(pugi::xml_node measure, const score::LaidPart& part, const std::vector<std::size_t>& chords,
                             std::size_t& next, int voice, std::int64_t a, std::int64_t b) {
        std::int64_t t = a;
        if (next >= chords.size() || part.chords[chords[next]].start >= b) {  // nothing here: a bar's rest
            auto note = measure.append_child("note");
            note.append_child("rest").append_attribute("measure") = "yes";
            note.append_child("duration").text().set(static_cast<long long>(b - a));
            note.append_child("voice").text().set(voice + 1);
            note.append_child("staff").text().set(voice / score::kVoicesPerStaff + 1);
            return;
        }
        while (next < chords.size() && part.chords[chords[next]].start < b) {
            const score::Chord& chord = part.chords[chords[next]];
            if (chord.start > t) writeRest(measure, chord.start - t, voice);
            const score::Chord* before = next > 0 ? &part.chords[chords[next - 1]] : nullptr;
            const score::Chord* after = next + 1 < chords.size() ? &part.chords[chords[next + 1]] : nullptr;
            const std::int64_t from = std::max(chord.start, a), to = std::min(chord.end, b);
            writeChordPart(measure, chord, chords[next], before, after, from, to, voice);
            t = to;
            if (chord.end > b) return;  // goes on in the next measure
            ++next;
        }
        if (t < b) writeRest(measure, b - t, voice);
    }

    void writeRest(pugi::xml_node measure, std::int64_t ticks, int voice) {
        for (const auto& value : score::noteValuesOf(ticks, layout_.divisions)) {
            auto note = measure.append_child("note");
            note.append_child("rest");
            writeValue(note, value, voice);
        }
    }

    // duration, voice, type, dots, time modification, staff (in the schema's order, with the
    // elements between them left to the caller).
    void writeValue(pugi::xml_node note, const score::NoteValue& value, int voice, pugi::xml_node* tieSlot = nullptr) {
        note.append_child("duration").text().set(static_cast<long long>(value.ticks));
        if (tieSlot) *tieSlot = note.last_child();
        note.append_child("voice").text().set(voice + 1);
        note.append_child("type").text().set(value.type);
        for (int d = 0; d < value.dots; ++d) note.append_child("dot");
        if (value.triplet) {
            auto tm = note.append_child("time-modification");
            tm.append_child("actual-notes").text().set(3);
            tm.append_child("normal-notes").text().set(2);
        }
        note.append_child("staff").text().set(voice / score::kVoicesPerStaff + 1);
    }

    // An accidental for every alter but the measure's key's own to a hair (under half a cent, which
    // the eye cannot tell): a natural sign where the key alters the letter and the note does not.
    bool showsAccidental(const Spelling& s) const {
        return std::abs(s.alter - keyAlter(s.step, measureKey_.fifths)) >= 0.005;
    }
    // A pitch spelt by the key in force at tick (a chord's start, so that its ties keep its letters).
    Spelling spelt(double pitch, std::int64_t tick) const { return spell(pitch, keyAt(tick).fifths); }

    static void writePitch(pugi::xml_node note, const Spelling& s) {
        auto pitch = note.append_child("pitch");
        pitch.append_child("step").text().set(std::string(1, s.step).c_str());
        if (s.alter != 0) pitch.append_child("alter").text().set(alterText(s.alter).c_str());
        pitch.append_child("octave").text().set(s.octave);
    }

    // The part of chord in [from, to) of its measure: its marks first, then its pieces tied.
    void writeChordPart(pugi::xml_node measure, const score::Chord& chord, std::size_t index, const score::Chord* before,
                        const score::Chord* after, std::int64_t from, std::int64_t to, int voice) {
        const int staff = voice / score::kVoicesPerStaff + 1;
        if (from == chord.start) {
            if (marks_[index]) writeDirection(measure, "below", voice, staff, marks_[index]->name, nullptr, marks_[index]);
            if (options_.centsText) {
                std::string text;
                for (auto n = chord.notes.rbegin(); n != chord.notes.rend(); ++n) {
                    const std::string c = centsText(n->pitch);
                    if (!c.empty()) text += (text.empty() ? "" : " ") + c;
                }
                if (!text.empty()) writeDirection(measure, "above", voice, staff, nullptr, text.c_str(), nullptr);
            }
        }
        // Where each glissando ends: on a note of the chord that follows at once at its end pitch,
        // else on a grace note after it.
        const bool joined = after && after->start == chord.end;
        const auto endsOnNext = [&](const score::LaidNote& n) {
            return joined && std::any_of(after->notes.begin(), after->notes.end(),
                                         [&](const score::LaidNote& m) { return std::abs(m.pitch - n.endPitch) < 1e-9; });
        };
        const auto values = score::noteValuesOf(to - from, layout_.divisions);
        std::int64_t at = from;
        for (std::size_t v = 0; v < values.size(); ++v) {
            const bool tieStop = at > chord.start, tieStart = at + values[v].ticks < chord.end;
            int slide = 0;
            for (std::size_t i = 0; i < chord.notes.size(); ++i) {
                const score::LaidNote& n = chord.notes[i];
                auto note = measure.append_child("note");
                if (options_.dynamics && n.hasVolume) note.append_attribute("dynamics") = decimal(dynamicsPercent(n.volume), 8).c_str();
                if (i > 0) note.append_child("chord");
                const Spelling s = spelt(n.pitch, chord.start);
                writePitch(note, s);
                pugi::xml_node tieSlot;
                writeValue(note, values[v], voice, &tieSlot);
                if (tieStop) tieSlot = note.insert_child_after("tie", tieSlot), tieSlot.append_attribute("type") = "stop";
                if (tieStart) tieSlot = note.insert_child_after("tie", tieSlot), tieSlot.append_attribute("type") = "start";
                if (showsAccidental(s)) note.insert_child_before("accidental", note.child("time-modification") ? note.child("time-modification") : note.child("staff"))
                        .text().set(s.accidental);
                pugi::xml_node notations;
                const auto notationsOf = [&]() {
                    if (!notations) notations = note.append_child("notations");
                    return notations;
                };
                if (tieStop) notationsOf().append_child("tied").append_attribute("type") = "stop";
                if (tieStart) notationsOf().append_child("tied").append_attribute("type") = "start";
                // The end of the glissando before, when it ends on this note.
                if (at == chord.start && before && before->end == chord.start) {
                    int number = 0;
                    for (const auto& g : before->notes)
                        if (g.glissando) {
                            ++number;
                            if (std::abs(g.endPitch - n.pitch) < 1e-9 && number <= 16) slideElement(notationsOf(), "stop", number);
                        }
                }
                if (n.glissando && at == chord.start && ++slide <= 16) slideElement(notationsOf(), "start", slide);
            }
            at += values[v].ticks;
        }
        if (to != chord.end) return;
        // Grace notes for the glissandi that end on no note of the next chord.
        int number = 0;
        bool firstGrace = true;
        for (const auto& n : chord.notes) {
            if (!n.glissando) continue;
            ++number;
            if (endsOnNext(n) || number > 16) continue;
            auto note = measure.append_child("note");
            note.append_child("grace").append_attribute("slash") = "no";
            if (!firstGrace) note.append_child("chord");
            firstGrace = false;
            const Spelling s = spell(n.endPitch, measureKey_.fifths);
            writePitch(note, s);
            note.append_child("voice").text().set(voice + 1);
            note.append_child("type").text().set("eighth");
            if (showsAccidental(s)) note.append_child("accidental").text().set(s.accidental);
            note.append_child("staff").text().set(staff);
            slideElement(note.append_child("notations"), "stop", number);
        }
    }

    static void slideElement(pugi::xml_node notations, const char* type, int number) {
        auto slide = notations.append_child("slide");
        slide.append_attribute("type") = type;
        slide.append_attribute("number") = number;
        if (std::string_view(type) == "start") slide.append_attribute("line-type") = "solid";
    }

    void writeDirection(pugi::xml_node measure, const char* placement, int voice, int staff, const char* mark,
                        const char* words, const DynamicMark* dynamic) {
        auto direction = measure.append_child("direction");
        direction.append_attribute("placement") = placement;
        auto type = direction.append_child("direction-type");
        if (mark) type.append_child("dynamics").append_child(mark);
        if (words) type.append_child("words").text().set(words);
        direction.append_child("voice").text().set(voice + 1);
        direction.append_child("staff").text().set(staff);
        if (dynamic) direction.append_child("sound").append_attribute("dynamics") = decimal(100.0 * dynamic->velocity / 90.0, 4).c_str();
    }

    const score::Layout& layout_;
    const WriteOptions& options_;
    pugi::xml_document doc_;
    std::vector<const DynamicMark*> marks_;
    std::vector<score::MeasureKey> keys_;  // each key from its measure, the first from 0
    score::Key measureKey_;                // the key of the measure being written
};

}  // namespace

Spelling spell(double pitch) {
    // The nearest natural: the letters of the octave below and the C above.
    const double octaveBase = std::floor(pitch / 12.0) * 12.0;
    double best = INFINITY;
    Spelling s;
    for (int up = 0; up <= 1; ++up)
        for (const auto& l : kLetters) {
            const double natural = octaveBase + 12.0 * up + l.semitone;
            const double alter = pitch - natural;
            // Nearer wins; at equal distance the letter below (a sharp rather than a flat).
            if (std::abs(alter) < best - 1e-12) {
                best = std::abs(alter);
                s.step = l.step;
                s.octave = static_cast<int>(std::lround(natural / 12.0 - l.semitone / 12.0)) - 1;
                s.alter = std::round(alter * 1e7) / 1e7;
            }
        }
    double nearest = INFINITY;
    for (const auto& a : kAccidentals)
        if (std::abs(a.alter - s.alter) < nearest) {
            nearest = std::abs(a.alter - s.alter);
            s.accidental = a.name;
        }
    return s;
}

int keyAlter(char step, int fifths) {
    static constexpr std::string_view kSharps = "FCGDAEB";  // sharpened in this order, flattened in the reverse
    const auto at = static_cast<int>(kSharps.find(step));
    if (at < 0) return 0;
    if (fifths > 0 && at < fifths) return 1;
    if (fifths < 0 && 6 - at < -fifths) return -1;
    return 0;
}

Spelling spell(double pitch, int fifths) {
    if (fifths == 0) return spell(pitch);
    const auto semitone = static_cast<long>(std::lround(pitch));
    const int pc = static_cast<int>(((semitone % 12) + 12) % 12);
    // The letter the key gives this semitone; else a natural; else (a black key outside the key)
    // the flat of the letter above in a flat key, the sharp of the letter below in a sharp key.
    const Letter* letter = nullptr;
    int letterAlter = 0;
    for (const auto& l : kLetters)
        if (((l.semitone + keyAlter(l.step, fifths)) % 12 + 12) % 12 == pc) {
            letter = &l;
            letterAlter = keyAlter(l.step, fifths);
        }
    for (const auto& l : kLetters)
        if (!letter && l.semitone == pc) letter = &l;
    for (const auto& l : kLetters)
        if (!letter && (l.semitone + (fifths < 0 ? -1 : 1) + 12) % 12 == pc) {
            letter = &l;
            letterAlter = fifths < 0 ? -1 : 1;
        }
    Spelling s;
    s.step = letter->step;
    const long natural = semitone - letterAlter;  // the letter's natural, its octave by it (C-flat 5 is B4)
    s.octave = static_cast<int>(std::floor(static_cast<double>(natural - letter->semitone) / 12.0)) - 1;
    s.alter = std::round((pitch - static_cast<double>(natural)) * 1e7) / 1e7;
    double nearest = INFINITY;
    for (const auto& a : kAccidentals)
        if (std::abs(a.alter - s.alter) < nearest) {
            nearest = std::abs(a.alter - s.alter);
            s.accidental = a.name;
        }
    return s;
}

double alterOfAccidental(std::string_view name) {
    for (const auto& a : kAccidentals)
        if (name == a.name) return a.alter;
    if (name == "double-flat") return -2;
    if (name == "sharp-sharp") return 2;
    if (name == "slash-quarter-sharp") return 0.5;
    if (name == "slash-sharp") return 1.5;
    if (name == "slash-flat") return -0.5;
    if (name == "double-slash-flat") return -1.5;
    return NAN;
}

const DynamicMark& nearestMark(double volume) {
    const DynamicMark* best = &kMarks.front();
    for (const auto& m : kMarks)
        if (std::abs(volumeForVelocity(m.velocity) - volume) < std::abs(volumeForVelocity(best->velocity) - volume)) best = &m;
    return *best;
}

std::string readersLine(const score::Layout& layout, bool centsText) {
    std::size_t between = 0, betweenQuarters = 0;
    for (const auto& part : layout.parts)
        for (const auto& chord : part.chords)
            for (const auto& n : chord.notes) {
                const double alter = spell(n.pitch).alter;
                if (std::abs(alter - std::round(alter)) < 1e-7) continue;
                ++between;
                if (std::abs(alter * 2 - std::round(alter * 2)) >= 1e-7) ++betweenQuarters;
            }
    if (between == 0) return {};
    return fmt::format("{} {} between semitones ({} between quarter tones): a reader of whole-semitone alters only (mscore3) "
                       "loses the cents of all {}, a reader of quarter tones (musicxml2ly) those of {}{}",
                       between, between == 1 ? "note lies" : "notes lie", betweenQuarters, between, betweenQuarters,
                       centsText ? "" : " (--cents-text writes them over the notes)");
}

std::string musicXmlOf(const score::Layout& layout, const std::string& title, const WriteOptions& options) {
    return Writer(layout, options).write(title);
}

Gathered gatherNotes(const CorvenaObject& document) {
    Gathered g;
    if (const auto& list = document.subObjects())
        for (const auto& object : *list) {
            if (!object) continue;
            const CorvenaObject& o = *object;
            const bool hasPitch = o.hasValueForKey(keys::pitchF);
            if (!hasPitch && !o.hasValueForKey(keys::frequency)) {
                ++g.noPitch;
                continue;
            }
            score::SourceNote n;
            n.pitch = hasPitch ? o.doubleForKey(keys::pitchF) : o.fToMD(o.doubleForKey(keys::frequency));
            n.start = o.doubleForKey(keys::start);
            n.duration = o.doubleForKey(keys::duration);
            const double b = o.hasValueForKey(keys::frequencyB) ? o.fToMD(o.doubleForKey(keys::frequencyB)) : NAN;
            n.glissando = o.hasValueForKey(keys::glissandoDirection) && std::isfinite(b);
            n.endPitch = n.glissando ? b : n.pitch;
            n.hasVolume = o.hasValueForKey(keys::volume);
            n.volume = o.doubleForKey(keys::volume);
            if (!std::isfinite(n.pitch) || !std::isfinite(n.start) || !std::isfinite(n.duration) || !std::isfinite(n.start + n.duration) ||
                (n.hasVolume && !std::isfinite(n.volume))) {
                ++g.notANumber;
                continue;
            }
            if (n.start < 0 || n.duration < 0) {
                ++g.negative;
                continue;
            }
            const Spelling a = spell(n.pitch), z = spell(n.endPitch);
            if (a.octave < 0 || a.octave > 9 || z.octave < 0 || z.octave > 9) {
                ++g.beyondOctaves;
                continue;
            }
            const Value track = o.valueForKey("track");
            n.part = track.isNone() ? std::string() : track.stringValue();
            g.notes.push_back(std::move(n));
        }
    return g;
}

score::TempoMap tempoOf(const CorvenaObject& document, double bpm) {
    std::vector<score::TempoChange> changes;
    if (bpm > 0) {
        changes.push_back({0, bpm});
    } else if (const auto tempi = document.valueForKey(kTempoChangesKey).listValue()) {
        for (const auto& t : *tempi) {
            if (!t) continue;
            const double uspq = t->doubleForKey("microsecondsPerQuarter"), at = t->doubleForKey(keys::start);
            if (uspq > 0 && std::isfinite(uspq) && std::isfinite(at) && at >= 0) changes.push_back({at, 60e6 / uspq});
        }
    }
    return score::TempoMap(std::move(changes));
}

std::vector<score::TimeChange> timesOf(const CorvenaObject& document) {
    std::vector<score::TimeChange> times;
    if (const auto signatures = document.valueForKey(kTimeSignaturesKey).listValue())
        for (const auto& s : *signatures) {
            if (!s) continue;
            const int n = s->valueForKey("numerator").intValue(), d = s->valueForKey("denominator").intValue();
            const double at = s->hasValueForKey(keys::start) ? s->doubleForKey(keys::start) : 0.0;
            if (!std::isfinite(at) || at < 0) continue;
            if (auto t = score::timeSignatureOf(fmt::format("{}/{}", n, d))) times.push_back({at, *t});
        }
    std::stable_sort(times.begin(), times.end(), [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
    return times;
}

score::TimeSignature timeOf(const CorvenaObject& document) {
    const auto times = timesOf(document);
    return times.empty() ? score::TimeSignature{} : times.front().time;
}

std::vector<score::KeyChange> keysOf(const CorvenaObject& document) {
    std::vector<score::KeyChange> found;
    for (const DocumentKey& key : documentKeys(document)) found.push_back({key.start, score::Key{key.fifths, key.minor}});
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.seconds < b.seconds; });
    return found;
}

}  // namespace corvena::host::musicxml

namespace corvena::host::musicxml {

namespace {

// A zip archive made in memory by libzip.
class MemoryZip {
public:
    MemoryZip() {
        zip_error_init(&error_);
        source_ = zip_source_buffer_create(nullptr, 0, 0, &error_);
        if (source_) {
            zip_source_keep(source_);
            zip_ = zip_open_from_source(source_, ZIP_TRUNCATE, &error_);
        }
        if (!zip_) fail("cannot make an .mxl archive");
    }
    ~MemoryZip() {
        if (zip_) zip_discard(zip_);
        if (source_) zip_source_free(source_);
        zip_error_fini(&error_);
    }
    MemoryZip(const MemoryZip&) = delete;
    MemoryZip& operator=(const MemoryZip&) = delete;

    // Adds name holding text (which must live until bytes()), stored as it is or deflated.
    void add(const std::string& name, const std::string& text, bool store) {
        zip_source_t* s = zip_source_buffer(zip_, text.data(), text.size(), 0);
        if (!s) fail("cannot add to the .mxl archive");
        const zip_int64_t index = zip_file_add(zip_, name.c_str(), s, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(s);
            fail("cannot add to the .mxl archive");
        }
        zip_set_file_compression(zip_, static_cast<zip_uint64_t>(index), store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }

    std::string bytes() {
        if (zip_close(zip_) != 0) fail("cannot close the .mxl archive");
        zip_ = nullptr;
        std::string out;
        if (zip_source_open(source_) != 0) fail("cannot read the .mxl archive made");
        char buffer[65536];
        zip_int64_t n = 0;
        while ((n = zip_source_read(source_, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(n));
        zip_source_close(source_);
        return out;
    }

private:
    [[noreturn]] static void fail(const std::string& what) { throw Failure(ErrorKind::Output, {}, what); }
    zip_error_t error_;
    zip_source_t* source_ = nullptr;
    zip_t* zip_ = nullptr;
};

}  // namespace

std::string mxlOf(const std::string& xml, const std::string& name) {
    const std::string mimetype = "application/vnd.recordare.musicxml";
    std::string entry;
    for (const char c : name) entry += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
    entry = (entry.empty() ? std::string("score") : entry) + ".musicxml";
    const std::string container = fmt::format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<container>\n  <rootfiles>\n"
        "    <rootfile full-path=\"{}\" media-type=\"application/vnd.recordare.musicxml+xml\"/>\n"
        "  </rootfiles>\n</container>\n",
        entry);
    MemoryZip zip;
    zip.add("mimetype", mimetype, true);  // first and stored, as the format asks
    zip.add("META-INF/container.xml", container, false);
    zip.add(entry, xml, false);
    return zip.bytes();
}

}  // namespace corvena::host::musicxml
