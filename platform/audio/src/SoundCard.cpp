// The sound card: PortAudio's blocking output, fed by a thread of the device that mixes the
// timeline block by block in real time.

#include <alsa/asoundlib.h>
#include <portaudio.h>
#include <soxr.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cmath>
#include <cstdarg>
#include <thread>

#include "Internal.h"

namespace at {

namespace {

// ALSA writes its complaints about missing cards to standard error; the device reports
// failures itself.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// PortAudio, initialised while an instance lives.
class PortAudioSession {
public:
    PortAudioSession() {
        snd_lib_error_set_handler(quietAlsa);
        // The sound servers PortAudio probes (JACK) write their own complaints to standard error
        // while it starts; they are held back, and the device says what failed instead.
        std::fflush(stderr);
        const int saved = ::dup(2);
        const int null = ::open("/dev/null", O_WRONLY);
        // Redirected just when both descriptors were obtained, as the original could not be put
        // back without saved.
        if (saved >= 0 && null >= 0) ::dup2(null, 2);
        error_ = Pa_Initialize();
        if (saved >= 0 && null >= 0) ::dup2(saved, 2);
        if (null >= 0) ::close(null);
        if (saved >= 0) ::close(saved);
    }
    ~PortAudioSession() {
        // Pa_Terminate has to pair with an initialisation that succeeded.
        if (error_ == paNoError) Pa_Terminate();
    }
    // A copy would call Pa_Terminate a second time for one initialisation.
    PortAudioSession(const PortAudioSession&) = delete;
    PortAudioSession& operator=(const PortAudioSession&) = delete;
    bool ok() const { return error_ == paNoError; }
    std::string reason() const { return Pa_GetErrorText(error_); }

private:
    PaError error_;
};

// Seconds since the clock was made, by the steady clock; they do not depend on how many frames
// were mixed.
class RealClock final : public Clock {
public:
    double now() override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }
    bool isVirtual() const override { return false; }

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

constexpr std::int64_t kBlockFrames = 512;
constexpr int kChannels = 2;

class SoundCard;

// Holds the one block being mixed for the card. beginBlock has to come before each render, since
// it clears the block and sets the frame that deliver measures from.
struct CardMixer final : OutputDevice::Internal {
    explicit CardMixer(OutputDevice& device) : Internal(device), block(kBlockFrames * kChannels, 0.0f) {
        // Blocks already written to the card cannot be changed, so a late queue is not placed back
        // where it was asked for.
        placesLateQueuesOnTime = false;
    }
    std::vector<float> block;
    std::int64_t blockStart = 0;
    void beginBlock(std::int64_t start) override {
        blockStart = start;
        std::fill(block.begin(), block.end(), 0.0f);
    }
    void deliver(std::int64_t at, const float* src, int srcChannels, std::int64_t n, float gain) override {
        std::int64_t offset = at - blockStart;
        // Cuts what lies before the block: with blockStart 1024, 100 frames at 1000 lose their
        // first 24, and 76 are mixed from offset 0.
        if (offset < 0) {
            src += -offset * srcChannels;
            n += offset;
            offset = 0;
        }
        // Cuts what runs past the block: at offset 476, at most 36 frames fit.
        n = std::min(n, kBlockFrames - offset);
        if (n > 0) mixFrames(block.data() + offset * kChannels, kChannels, src, srcChannels, n, gain);
    }
};

// Owns the stream, the resampler and the thread that feeds them. Nothing plays until open
// succeeds.
class SoundCard final : public OutputDevice {
public:
    SoundCard() : OutputDevice(kChannels, std::make_unique<RealClock>()) {
        auto mixer = std::make_unique<CardMixer>(*this);
        mixer_ = mixer.get();
        internal_ = std::move(mixer);
    }
    ~SoundCard() override {
        running_ = false;
        // The thread uses the stream and the resampler, so it has to end before they are freed. It
        // notices running_ after the block it is working on.
        if (thread_.joinable()) thread_.join();
        if (stream_) {
            Pa_StopStream(stream_);
            Pa_CloseStream(stream_);
        }
        if (resampler_) soxr_delete(resampler_);
    }

    bool open(PaDeviceIndex index, std::string* error) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
        PaStreamParameters out{};
        out.device = index;
        out.channelCount = kChannels;
        out.sampleFormat = paFloat32;
        out.suggestedLatency = info ? info->defaultHighOutputLatency : 0.1;
        rate_ = kTimelineRate;
        // A card that does not take the timeline's rate is opened at its own default rate, and the
        // resampler made below bridges the two.
        if (Pa_IsFormatSupported(nullptr, &out, rate_) != paFormatIsSupported && info) rate_ = info->defaultSampleRate;
        // Without a callback the stream is a blocking one, so Pa_WriteStream paces the thread.
        PaError e = Pa_OpenStream(&stream_, nullptr, &out, rate_, kBlockFrames, paNoFlag, nullptr, nullptr);
        if (e == paNoError) e = Pa_StartStream(stream_);
        // A stream that opened but did not start stays in stream_, and the destructor closes it.
        if (e != paNoError) {
            if (error) *error = Pa_GetErrorText(e);
            return false;
        }
        if (rate_ != kTimelineRate) {
            const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
            const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
            soxr_error_t se = nullptr;
            resampler_ = soxr_create(kTimelineRate, rate_, kChannels, &se, &io, &quality, nullptr);
            if (se) {
                if (error) *error = se;
                return false;
            }
        }
        // Set before the thread starts, or run could find it false and end at once.
        running_ = true;
        thread_ = std::thread([this] { run(); });
        return true;
    }

private:
    void run() {
        std::vector<float> block(kBlockFrames * kChannels);
        // Room for one converted block plus 64 spare frames: at twice the timeline's rate, 1024 +
        // 64 = 1088 frames, or 2176 floats.
        std::vector<float> converted(static_cast<std::size_t>(std::ceil(kBlockFrames * rate_ / kTimelineRate) + 64) * kChannels);
        while (running_) {
            {
                std::lock_guard lock(mixer_->mutex);
                mixer_->beginBlock(mixer_->now.load());
                mixer_->render(kBlockFrames);
                // Copied so that the mutex is free during the write to the card, which can block;
                // other threads can reach the queues meanwhile.
                block = mixer_->block;
            }
            const float* data = block.data();
            std::size_t frames = kBlockFrames;
            if (resampler_) {
                std::size_t done = 0;
                // The resampler keeps some frames back, so done varies from block to block and may
                // be 0 at first, when nothing is written.
                soxr_process(resampler_, block.data(), kBlockFrames, nullptr, converted.data(),
                             converted.size() / kChannels, &done);
                data = converted.data();
                frames = done;
            }
            if (frames > 0) Pa_WriteStream(stream_, data, static_cast<unsigned long>(frames));
        }
    }

    // Declared first, so PortAudio starts before the other members exist and ends after they are
    // gone; the destructor's body has closed the stream by then.
    PortAudioSession session_;
    CardMixer* mixer_ = nullptr;
    PaStream* stream_ = nullptr;
    double rate_ = kTimelineRate;
    soxr_t resampler_ = nullptr;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

}  // namespace

bool listSoundCards(std::vector<SoundCardInfo>& cards, corvena::Error* error) {
    // Cleared first, so a failure leaves the list empty.
    cards.clear();
    PortAudioSession session;
    if (!session.ok()) {
        if (error) *error = corvena::Error{corvena::ErrorKind::Output, "sound system", {}, session.reason()};
        return false;
    }
    const PaDeviceIndex fallback = Pa_GetDefaultOutputDevice();
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        // Devices without output channels, such as microphones, are left out.
        if (!info || info->maxOutputChannels <= 0) continue;
        cards.push_back({info->name ? info->name : "", info->maxOutputChannels, info->defaultSampleRate, i == fallback});
    }
    return true;
}

std::shared_ptr<OutputDevice> openSoundCard(const std::string& name, corvena::Error* error) {
    const std::string subject = name.empty() ? std::string("sound card") : name;
    // Made before the device queries below, because its session is what initialises PortAudio for
    // them.
    auto card = std::make_shared<SoundCard>();
    PaDeviceIndex index = paNoDevice;
    if (name.empty()) {
        index = Pa_GetDefaultOutputDevice();
    } else {
        for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount() && index == paNoDevice; ++i) {
            const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
            // The name has to match exactly, and the first output device that bears it wins.
            if (info && info->maxOutputChannels > 0 && info->name && name == info->name) index = i;
        }
    }
    if (index == paNoDevice) {
        if (error) *error = corvena::Error{corvena::ErrorKind::Output, {}, {}, name.empty() ? "no sound card" : "no sound card named \"" + name + "\""};
        return nullptr;
    }
    std::string reason;
    if (!card->open(index, &reason)) {
        if (error) *error = corvena::Error{corvena::ErrorKind::Output, subject, {}, reason};
        return nullptr;
    }
    return card;
}

}  // namespace at
