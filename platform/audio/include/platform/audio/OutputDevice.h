#pragma once
// The output devices behind the audio queues, and the one clock that the run loop and a device
// share.
//
// A device has a timeline of sample frames at its timeline rate (44100 a second) and mixes the
// queues made on it into that timeline. Three kinds:
//   - the sound card (openSoundCard): PortAudio, in real time; the timeline is converted to the
//     card's own rate with libsoxr when it differs;
//   - the offline device (OfflineOutputDevice): mixes into a WAV file (32-bit float) written
//     through libsndfile, on a virtual clock;
//   - the null device (NullOutputDevice): plays nowhere, on a virtual clock, and can keep what
//     it played for tests.
// A virtual clock moves only while a run loop waits on it, straight to the next moment a queue
// hands a buffer back (or to the end of the wait), so rendering runs as fast as the machine
// allows and the same calls give the same samples, to the bit.
//
// Threads: the device is locked; the virtual clock is meant to be turned by one thread at a time.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Error.h"

namespace at {

class OutputDevice;

// Time as the run loop sees it.
class Clock {
public:
    virtual ~Clock();
    // Seconds since the device was made.
    virtual double now() = 0;
    // Whether time passes by itself (a sound card) or only through waits (virtual).
    virtual bool isVirtual() const = 0;
};

class OutputDevice {
public:
    static constexpr double kTimelineRate = 44100.0;

    virtual ~OutputDevice();
    OutputDevice(const OutputDevice&) = delete;
    OutputDevice& operator=(const OutputDevice&) = delete;

    // Frames a second of the timeline (kTimelineRate) and its channels.
    double sampleRate() const { return kTimelineRate; }
    int channels() const { return channels_; }
    // The timeline's sample time now: where a queue started now would begin.
    double currentSampleTime();
    Clock& clock() { return *clock_; }

    struct Internal;  // the mixer (OutputDevice.cpp)
    Internal& internal() { return *internal_; }

protected:
    OutputDevice(int channels, std::unique_ptr<Clock> clock);
    std::unique_ptr<Clock> clock_;
    std::unique_ptr<Internal> internal_;
    int channels_;
};

// The device new queues are made on. Queues keep the device they were made on. With none set,
// a NullOutputDevice is made on first use.
void setCurrentOutputDevice(std::shared_ptr<OutputDevice> device);
std::shared_ptr<OutputDevice> currentOutputDevice();

// Mixes into a WAV file, 32-bit float, at the timeline rate, with the channels asked for (RF64
// past 4 GiB of samples). The mix is kept in a temporary file beside the destination, unlinked at
// once (memory stays the same whatever the length); finish writes the WAV as ns::writeFileAtomically
// does (a new file put in place of path only once it is complete; removed when SIGINT, SIGTERM
// or SIGHUP comes meanwhile). Its format chunk has the size of its extension and a fact chunk
// follows, as the format asks of float samples, so that every reader takes it.
class OfflineOutputDevice : public OutputDevice {
public:
    // Null with *error (when not null) an Output error naming path when its folder cannot take
    // the temporary file.
    static std::shared_ptr<OfflineOutputDevice> create(const std::string& path, int channels, corvena::Error* error);
    ~OfflineOutputDevice() override;

    // Frames of the timeline that hold something (the end of the last sample mixed).
    std::int64_t extent() const;
    // Writes the WAV: the timeline from 0 to at least minimumFrames (silence after the mix),
    // then replaces path. False with *error (when not null) an Output error naming path (then
    // path is untouched). Queues should be disposed first; a second call is refused.
    bool finish(std::int64_t minimumFrames, corvena::Error* error);

private:
    OfflineOutputDevice(int channels);
    struct File;
    File* file_ = nullptr;  // the mixer; internal_ owns it
};

// Plays nowhere. With keepSamples, keeps the mixed timeline in memory (interleaved) for tests.
class NullOutputDevice : public OutputDevice {
public:
    explicit NullOutputDevice(bool keepSamples = false, int channels = 2);
    ~NullOutputDevice() override;
    // The timeline from frame 0 to the end of the last sample mixed; empty without keepSamples.
    std::vector<float> samples() const;
    std::int64_t extent() const;

private:
    struct Memory;
    Memory* memory_ = nullptr;  // the mixer; internal_ owns it
};

// -- Sound cards (PortAudio) ------------------------------------------------------------------
struct SoundCardInfo {
    std::string name;
    int outputChannels = 0;
    double defaultSampleRate = 0;
    bool isDefault = false;
};

// The output devices of the machine; empty when it has none. False with *error (when not null)
// an Output error when the sound system cannot be asked.
bool listSoundCards(std::vector<SoundCardInfo>& cards, corvena::Error* error);

// Opens the card named name (empty: the default one) for stereo output and starts its clock:
// real time, the timeline at 44100 a second, converted to the card's rate with libsoxr when it
// differs. Null with *error (when not null) an Output error when there is no such card (or none
// at all) or it cannot be opened.
std::shared_ptr<OutputDevice> openSoundCard(const std::string& name, corvena::Error* error);

}  // namespace at
