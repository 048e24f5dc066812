#pragma once
// Offline rendering of channel messages through a General MIDI soundfont (FluidSynth), for the
// host only. No audio driver and no threads: the synthesiser is driven sample by sample from the
// messages' times, with fixed settings (no chorus, reverb as FluidSynth sets it, gain 0.5), so the same
// messages give the same samples on every run.

#include <functional>
#include <string>
#include <vector>

#include "platform/midi/MidiFile.h"

namespace corvena::midi {

// The soundfont the set-up installs (a small General MIDI one from a Debian package).
std::string defaultSoundfont();

struct RenderSettings {
    std::string soundfont;  // empty: defaultSoundfont()
    int rate = 44100;       // frames per second
    double tail = 1.0;      // seconds rendered after the last message, for the release
};

// Interleaved stereo samples (left, right) of messages, rendered from time 0 to the last
// message plus the tail; a message acts at its time rounded to the nearest frame. progress (if
// any) hears percentages from 0 to 100. Failure of kind Input, subject the soundfont, when it
// cannot be read or is no soundfont; of kind Usage for a rate out of 8000..192000.
std::vector<float> renderMessages(const std::vector<Message>& messages, const RenderSettings& settings,
                                  const std::function<void(float)>& progress = {});

}  // namespace corvena::midi
