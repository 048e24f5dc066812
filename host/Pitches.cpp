#include "Pitches.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include <fmt/format.h>

#include "CorvenaApi/Names.h"

namespace corvena::host {

namespace {

constexpr double kCent = 0.01;  // in semitones

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool apart(const CorvenaObject& event, double frequency, double pitchF) {
    // Compared in semitones: 440 Hz against a pitchF of 69.02 differs by 0.02 and counts as apart.
    // A value that is not finite, on either side, gives false.
    const double fromFrequency = event.fToMD(frequency);
    return std::isfinite(fromFrequency) && std::isfinite(pitchF) && std::abs(fromFrequency - pitchF) > kCent;
}

// Twelve semitones double the frequency: 81 gives 440 × 2 = 880.
double frequencyOfPitch(double pitch) { return 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0); }

}  // namespace

std::string noteName(double pitchF) { return noteName(pitchF, 0); }

std::string noteName(double pitchF, int decimals) {
    decimals = std::clamp(decimals, 0, 6);
    if (!std::isfinite(pitchF) || std::abs(pitchF) > 1e6) return "";
    static constexpr const char* kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    const auto floorDiv = [](long long a, long long b) { return (a - ((a % b) + b) % b) / b; };
    // Rounded to the cents shown first, so 60.996 is C#4 (not C4 +100¢).
    long long scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    const long long perSemitone = 100 * scale;
    const long long units = std::llround(pitchF * static_cast<double>(perSemitone));
    const long long note = floorDiv(units + perSemitone / 2, perSemitone);
    const long long off = units - note * perSemitone;
    const long long octave = floorDiv(note, 12) - 1;
    std::string name = fmt::format("{}{}", kNames[((note % 12) + 12) % 12], octave);
    if (off == 0) return name;
    std::string cents = fmt::format("{}", std::llabs(off) / scale);
    if (const long long fraction = std::llabs(off) % scale; fraction != 0) {
        std::string digits = fmt::format("{:0{}d}", fraction, decimals);
        while (digits.back() == '0') digits.pop_back();
        cents += "." + digits;
    }
    return name + fmt::format(" {}{}¢", off < 0 ? '-' : '+', cents);
}

namespace {

// The reading of a typed pitch: a cursor over the text, spaces skipped between its parts.
struct Scan {
    std::string_view text;
    std::size_t at = 0;

    void spaces() {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    }
    bool done() {
        spaces();
        return at == text.size();
    }
    bool take(std::string_view word) {
        if (text.size() - at < word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(text[at + i])) != static_cast<unsigned char>(word[i])) return false;
        at += word.size();
        return true;
    }
    // A sign: +1, -1 ("-" or the minus sign), 0 for none.
    int sign() {
        spaces();
        if (take("+")) return 1;
        if (take("-") || take("\u2212")) return -1;
        return 0;
    }
    // An unsigned decimal number.
    std::optional<double> number() {
        spaces();
        const std::size_t from = at;
        while (at < text.size() && (std::isdigit(static_cast<unsigned char>(text[at])) || text[at] == '.')) ++at;
        if (at == from) return std::nullopt;
        double value = 0;
        const auto [end, ec] = std::from_chars(text.data() + from, text.data() + at, value);
        if (ec != std::errc() || end != text.data() + at || !std::isfinite(value)) return std::nullopt;
        return value;
    }
    // "¢", "c", "cent" or "cents" (true), or nothing else.
    bool centsUnit() {
        spaces();
        return take("\u00a2") || take("cents") || take("cent") || take("c");
    }
    bool semitonesUnit() {
        spaces();
        return take("semitones") || take("semitone") || take("st");
    }
};

}  // namespace

std::optional<double> parsePitch(std::string_view text) {
    Scan s{text};
    s.spaces();
    if (s.at == text.size()) return std::nullopt;
    static constexpr int kSteps[7] = {9, 11, 0, 2, 4, 5, 7};  // a to g
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(text[s.at])));
    if (letter < 'a' || letter > 'g') {
        const auto value = s.number();
        if (!value) return std::nullopt;
        s.spaces();
        if (s.take("hz")) {
            if (!(*value > 0) || !s.done()) return std::nullopt;
            return 69.0 + 12.0 * std::log2(*value / 440.0);
        }
        return s.done() ? value : std::nullopt;
    }
    ++s.at;
    int step = kSteps[letter - 'a'];
    for (;;) {
        if (s.take("#") || s.take("\u266f")) ++step;
        else if (s.take("b") || s.take("\u266d")) --step;
        else break;
    }
    int octaveSign = 1;
    if (s.at < text.size() && text[s.at] == '-' && s.at + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[s.at + 1]))) {
        octaveSign = -1;
        ++s.at;
    }
    if (s.at == text.size() || !std::isdigit(static_cast<unsigned char>(text[s.at]))) return std::nullopt;
    int octave = 0;
    while (s.at < text.size() && std::isdigit(static_cast<unsigned char>(text[s.at])) && octave < 1000) octave = octave * 10 + (text[s.at++] - '0');
    double pitch = (octaveSign * octave + 1) * 12.0 + step;
    if (s.done()) return pitch;
    const int sign = s.sign();
    const auto cents = s.number();
    if (sign == 0 || !cents) return std::nullopt;
    s.centsUnit();
    if (!s.done()) return std::nullopt;
    return pitch + sign * *cents / 100.0;
}

std::optional<double> parsePitchOffset(std::string_view text) {
    Scan s{text};
    const int sign = s.sign();
    const auto value = s.number();
    if (sign == 0 || !value) return std::nullopt;
    double semitones = sign * *value;
    if (s.centsUnit()) semitones /= 100.0;
    else s.semitonesUnit();
    if (!s.done()) return std::nullopt;
    return semitones;
}

bool pitchesDisagree(const CorvenaObject& event) {
    return event.hasValueForKey(keys::frequency) && event.hasValueForKey(keys::pitchF) &&
           apart(event, event.doubleForKey(keys::frequency), event.doubleForKey(keys::pitchF));
}

std::string pitchReaders() {
    return "export, render, SlideGradient and the pitch grid read \"pitchF\" first; PitchTurnPoints, RepairSlideOnsets "
           "and UnfrmSprd_Tone read \"frequency\"";
}

std::size_t setPitchesFrom(CorvenaObject& document, std::string_view from) {
    std::size_t set = 0;
    const auto& events = document.subObjects();
    if (!events) return set;
    const bool fromPitch = from == keys::pitchF;
    for (const auto& e : *events) {
        if (!e || !e->hasValueForKey(from)) continue;
        const double value = e->doubleForKey(from);
        if (fromPitch) e->setValueForKey(Value(frequencyOfPitch(value)), keys::frequency);
        else e->setValueForKey(Value(e->fToMD(value)), keys::pitchF);
        ++set;
    }
    return set;
}

std::string pitchStepHint(const Function& function) {
    for (const auto& [purpose, type] : function.inputDescriptors()) {
        const ObjectRef input = function.objectForPurpose(purpose);
        if (!input || !input->subObjects()) continue;
        std::size_t pitchOnly = 0;
        for (const auto& e : *input->subObjects())
            if (e && e->hasValueForKey(keys::pitchF) && !e->hasValueForKey(keys::frequency)) ++pitchOnly;
        if (pitchOnly > 0)
            return fmt::format("{} of input \"{}\" {} \"pitchF\" and no \"frequency\": corvena pitch --from pitchF DOC sets it",
                               pitchOnly == input->subObjects()->size() ? std::string("every event")
                               : pitchOnly == 1                         ? std::string("1 event")
                                                                        : fmt::format("{} events", pitchOnly),
                               purpose, pitchOnly == input->subObjects()->size() || pitchOnly == 1 ? "has" : "have");
    }
    return {};
}

void PitchWatch::remember(const CorvenaObject& document) {
    const auto& events = document.subObjects();
    if (!events) return;
    // Room for every event at once: a vector grown by doubling holds its old block and one twice
    // its size together at each step (for a large document, three times the records at the last).
    seen_.reserve(seen_.size() + events->size());
    for (const auto& e : *events)
        if (e && e->hasValueForKey(keys::frequency) && e->hasValueForKey(keys::pitchF))
            seen_.push_back({e.get(), e->doubleForKey(keys::frequency), e->doubleForKey(keys::pitchF)});
    if (seen_.size() < seen_.capacity() / 2) seen_.shrink_to_fit();  // few events carry both pitches
}

PitchWatch::Changes PitchWatch::review(const CorvenaObject& result, bool sync) const {
    Changes changes;
    const auto& events = result.subObjects();
    if (!events || seen_.empty()) return changes;
    // An event changed in place is found where it was, unless the run reordered the list; then
    // by a look-up built once.
    std::unordered_map<const CorvenaObject*, const Seen*> byEvent;
    const auto before = [&](std::size_t i, const CorvenaObject* event) -> const Seen* {
        if (i < seen_.size() && seen_[i].event == event) return &seen_[i];
        if (byEvent.empty())
            for (const auto& s : seen_) byEvent.emplace(s.event, &s);
        const auto it = byEvent.find(event);
        return it == byEvent.end() ? nullptr : it->second;
    };
    for (std::size_t i = 0; i < events->size(); ++i) {
        CorvenaObject* event = (*events)[i].get();
        if (!event || !event->hasValueForKey(keys::frequency) || !event->hasValueForKey(keys::pitchF)) continue;
        const double frequency = event->doubleForKey(keys::frequency), pitchF = event->doubleForKey(keys::pitchF);
        const Seen* was = before(i, event);
        if (!was || !apart(*event, frequency, pitchF)) continue;
        // Frequency is tested first, so it wins when both changed: with sync, an event at 440 and
        // 69 whose frequency became 880 gets a pitchF of 81. A pair that was already apart and
        // that the run left alone matches neither branch.
        if (!same(frequency, was->frequency)) {
            ++changes.frequency;
            if (sync) event->setValueForKey(Value(event->fToMD(frequency)), keys::pitchF);
        } else if (!same(pitchF, was->pitchF)) {
            ++changes.pitchF;
            if (sync) event->setValueForKey(Value(frequencyOfPitch(pitchF)), keys::frequency);
        }
    }
    return changes;
}

}  // namespace corvena::host
