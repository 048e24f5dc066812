#pragma once
// Offline rendering of channel messages through a General MIDI soundfont (FluidSynth), for the
// host only. No audio driver and no threads: the synthesiser is driven sample by sample from the
// messages' times, with fixed settings (no chorus, reverb as FluidSynth sets it, gain 0.5), so the same
// messages give the same samples on every run.
//
// A render streams: the sound goes out in blocks as it is made, so a render of hours holds no
// more in memory than one of seconds.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/midi/MidiFile.h"
#include "platform/text/Files.h"

namespace corvena::midi {

// The soundfont the set-up installs (a small General MIDI one from a Debian package).
std::string defaultSoundfont();

struct RenderSettings {
    std::string soundfont;  // empty: defaultSoundfont()
    int rate = 44100;       // frames per second
    double tail = 1.0;      // seconds rendered after the last message, for the release
    double gain = 0;        // decibels the synthesiser's samples are multiplied by (as floats)
};

// A 16-bit PCM stereo WAV file, laid out as libsndfile writes one: the plain 44-byte header for
// frames frames at rate, then the samples, each scaled by 32768, clipped and rounded to the
// nearest step (halves away from zero), little-endian. Failure of kind Output, subject name,
// when the file would pass the 4 GiB a WAV file can count.
std::string wav16Header(std::int64_t frames, int rate, const std::string& name);
// Appends count samples (interleaved, as the header's frames hold them) to out.
void appendWav16Samples(std::string& out, const float* samples, std::size_t count);

// Takes one block of a render: frames interleaved stereo frames (left, right), valid during the
// call. Answers false to stop the render (the rest is not wanted).
using FrameSink = std::function<bool(const float* samples, std::size_t frames)>;
// Hears the share of the render done, in percent from 0 to 100.
using RenderProgress = std::function<void(float percent)>;

// One render of messages, from time 0 to the last message plus the tail; a message acts at its
// time rounded to the nearest frame.
//
// The constructor starts the synthesiser and loads the soundfont, so that every failure but the
// sink's comes before a single frame: Failure of kind Input, subject the soundfont, when it
// cannot be read or is no soundfont; of kind Usage for a rate out of 8000..192000. It keeps the
// synthesiser's sample loading on this thread (the library would start a pool of threads as
// large as the machine for it). The messages are copied.
// A render runs once (render or writeWav, not both, not twice: a second call renders nothing
// and answers false). Threads: one at a time.
class OfflineRender {
public:
    OfflineRender(const std::vector<Message>& messages, const RenderSettings& settings);
    ~OfflineRender();
    OfflineRender(const OfflineRender&) = delete;
    OfflineRender& operator=(const OfflineRender&) = delete;

    // The frames the render makes (at the rate asked).
    std::int64_t frames() const;
    // After the render (so far): the largest magnitude of a sample, gain included (1 is full
    // scale; NaN counts for nothing), and how many samples passed full scale (to be clipped).
    float peak() const { return peak_; }
    std::int64_t samplesPastFullScale() const { return over_; }
    // Hands every frame to sink in order, in blocks of at most 4096 frames; progress (if any)
    // hears the share done after each block. True when every block was taken.
    bool render(const FrameSink& sink, const RenderProgress& progress = {});
    // The render as the bytes of a 16-bit PCM stereo WAV file (wav16Header, then the samples),
    // in blocks of at most 16 KiB: the bytes libsndfile writes for the same 16-bit samples. The
    // header's Failure comes before any byte. True when every block was taken.
    bool writeWav(const ns::ByteSink& sink, const std::string& name, const RenderProgress& progress = {});

private:
    struct Synthesiser;
    std::unique_ptr<Synthesiser> synth_;
    std::vector<Message> messages_;  // by time, equal times in their order
    int rate_;
    float factor_;  // the gain as a factor
    std::int64_t frames_;
    float peak_ = 0;
    std::int64_t over_ = 0;
    bool done_ = false;
};

}  // namespace corvena::midi
