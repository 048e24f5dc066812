#pragma once
// What the audio stand-ins share inside the library: the run loop's work list, the hooks of
// AudioTesting.h, and the mixer of a device.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/AudioQueue.h"
#include "platform/audio/AudioTesting.h"
#include "platform/audio/CoreFoundation.h"
#include "platform/audio/OutputDevice.h"

namespace cf {
struct OpaqueRunLoop {
    struct Work {
        std::string mode;
        const void* owner;  // the queue that posted it, so disposal can drop what it left
        std::function<void()> run;
    };
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<Work> work;

    void post(std::string mode, const void* owner, std::function<void()> run);
    // Drops the work owner posted and has not run yet.
    void drop(const void* owner);
};
}  // namespace cf

namespace at::detail {

// Hooks of AudioTesting.h.
void trace(const char* operation, const void* object, double value, std::int64_t first, std::int64_t count);
bool tracing();
std::optional<OSStatus> takeInjectedFailure(std::string_view operation);
void editFormat(AudioStreamBasicDescription& format);
extern std::atomic<int> liveFiles, liveQueues, liveURLs;

// The seconds of the current device's clock, for trace records.
double clockNow();

}  // namespace at::detail

namespace at {

// One enqueued buffer as the mixer plays it: frames at the timeline rate, in the queue's
// channels.
struct QueuedBuffer {
    AudioQueueBuffer* buffer;
    const float* frames;
    std::int64_t count;         // frames at the timeline rate
    std::vector<float> converted;  // the frames, when the queue's rate differs from the timeline's
};

// The mixer of a device: the queues made on it, and how time moves.
struct OutputDevice::Internal {
    explicit Internal(OutputDevice& device) : device(device) {}
    virtual ~Internal();

    OutputDevice& device;
    std::mutex mutex;  // guards everything below and every queue's playing state
    std::vector<OpaqueAudioQueue*> queues;
    std::atomic<std::int64_t> now{0};  // timeline frames played so far (written under mutex)

    // Whether a queue started late still lands where it was asked for (offline and null).
    bool placesLateQueuesOnTime = true;

    // Mixes the queues from now for frames frames (mutex held): every queue's frames go to
    // deliver, then each buffer that was played to its end is handed back (posted to its run
    // loop). Answers whether any buffer was handed back.
    bool render(std::int64_t frames);
    // Frames from now until the next buffer will have been played (mutex held); -1 for none.
    std::int64_t framesUntilNextReturn() const;

    // Adds n frames of samples (channels each, scaled by gain) at timeline frame at (never
    // below 0: render cuts what lies before the timeline's start, see deliverFromZero).
    virtual void deliver(std::int64_t at, const float* samples, int channels, std::int64_t n, float gain) = 0;
    // deliver, less the frames that fall before timeline frame 0 (a queue scheduled early).
    void deliverFromZero(std::int64_t at, const float* samples, int channels, std::int64_t n, float gain) {
        if (at < 0) {
            if (at + n <= 0) return;
            samples += -at * channels;
            n += at;
            at = 0;
        }
        deliver(at, samples, channels, n, gain);
    }
    // Called with the mutex held before a render of frames starting at now (the sound card
    // clears its block).
    virtual void beginBlock(std::int64_t) {}

    // A virtual clock's wait: moves time on to deadline (timeline frames), stopping early when a
    // buffer is handed back. Mutex not held.
    void advanceTo(std::int64_t deadline);
};

// Adds n frames of src (srcChannels each) times gain into dst (dstChannels each): a mono source
// on every channel, else channel by channel, channels the other lacks left out.
void mixFrames(float* dst, int dstChannels, const float* src, int srcChannels, std::int64_t n, float gain);

}  // namespace at

struct at::OpaqueAudioQueue {
    std::shared_ptr<OutputDevice> device;
    AudioStreamBasicDescription format{};
    AudioQueueOutputCallback callback = nullptr;
    void* userData = nullptr;
    cf::CFRunLoopRef runLoop = nullptr;
    std::string mode;
    int channels = 1;
    std::vector<std::unique_ptr<AudioQueueBuffer>> buffers;  // owned; their data in storage
    std::vector<std::unique_ptr<float[]>> storage;

    // Playing state, under the device's mutex.
    std::deque<QueuedBuffer> fifo;
    std::int64_t frontPlayed = 0;   // frames of the front buffer already played
    float gain = 1.0f;
    bool started = false;
    bool stopped = false;           // stopped: plays nothing more
    bool stopWhenDrained = false;
    std::int64_t begin = 0;         // timeline frame at which it began (or begins) to play
    std::int64_t origin = 0;        // where its first frame lands on the timeline
    std::int64_t played = 0;        // frames played since begin, silence included
    std::vector<AudioQueueBuffer*> handedBack;  // played to their end, callbacks not yet posted

    // Rate conversion to the timeline (libsoxr), when the format's rate differs.
    void* resampler = nullptr;
    ~OpaqueAudioQueue();
};
