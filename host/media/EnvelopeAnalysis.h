#pragma once
// The loudness of an audio file, window by window: what `corvena envelope` writes as an
// Envelope document.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CorvenaApi/ModelClasses.h"

namespace corvena::host {

enum class EnvelopeMeasure { Peak, Rms };

struct EnvelopeAnalysis {
    std::vector<double> values;   // one per window from time 0.0; the last window may be short
    long samplesPerWindow = 0;    // frames per window: the window asked for, in whole frames
    double windowDuration = 0;    // samplesPerWindow / sampleRate, seconds
    double duration = 0;          // frames / sampleRate, seconds
    long long frames = 0;
    int sampleRate = 0;
    int channels = 0;
};

// Reads the audio file at path through the platform's audio files (platform/audio, the reader the
// player uses: any format libsndfile reads, WAV, AIFF, FLAC, Ogg, ...) block
// by block, so memory stays the same whatever its length, and measures each window of
// windowSeconds (rounded to whole frames, at least one; a window longer than the file is one
// window of the whole file, so samplesPerWindow is then the file's frames): Peak is the
// greatest absolute sample over all channels, Rms the root mean square over all samples of all
// channels in the window.
// Samples read as floats, integer formats scaled to -1..1. progress, when given, is called
// with a percentage from 0 to 100 after each block of a file whose length is known.
// a Failure of kind Usage naming the path and the reason when the file cannot be read (a folder, not
// audio, a header without a usable rate; else libsndfile's reason); windowSeconds must be
// above 0 and finite, and its frames fewer than 2^63 (a Failure of kind Usage for the window, Input for the file).
EnvelopeAnalysis analyseEnvelope(const std::string& path, double windowSeconds, EnvelopeMeasure measure,
                                 const std::function<void(float)>& progress = {});

// The analysis as an Envelope: "envelope", "windowDuration", "duration", "samplesPerWindow".
std::shared_ptr<Envelope> envelopeFromAnalysis(const EnvelopeAnalysis& analysis);

}  // namespace corvena::host
