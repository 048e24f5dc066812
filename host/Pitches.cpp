#include "Pitches.h"

#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "CorvenaApi/Names.h"

namespace corvena::host {

namespace {

constexpr double kCent = 0.01;  // in semitones

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool apart(const CorvenaObject& event, double frequency, double pitchF) {
    const double fromFrequency = event.fToMD(frequency);
    return std::isfinite(fromFrequency) && std::isfinite(pitchF) && std::abs(fromFrequency - pitchF) > kCent;
}

double frequencyOfPitch(double pitch) { return 440.0 * std::pow(2.0, (pitch - 69.0) / 12.0); }

}  // namespace

std::string noteName(double pitchF) {
    if (!std::isfinite(pitchF) || std::abs(pitchF) > 1e6) return "";
    static constexpr const char* kNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // Whole cents first, so 60.996 is C#4 (not C4 +100¢).
    const long cents = std::lround(pitchF * 100);
    const long note = (cents + 50 - ((cents + 50) % 100 + 100) % 100) / 100;  // floor((cents + 50) / 100)
    const long off = cents - note * 100;
    const long octave = (note - ((note % 12) + 12) % 12) / 12 - 1;
    std::string name = fmt::format("{}{}", kNames[((note % 12) + 12) % 12], octave);
    if (off != 0) name += fmt::format(" {:+d}¢", off);
    return name;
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
    for (const auto& e : *events)
        if (e && e->hasValueForKey(keys::frequency) && e->hasValueForKey(keys::pitchF))
            seen_.push_back({e.get(), e->doubleForKey(keys::frequency), e->doubleForKey(keys::pitchF)});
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
