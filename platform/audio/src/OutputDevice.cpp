/*
 * Mixes audio queues onto a timeline counted in frames and keeps the result in memory or in a
 * temporary file. Rendering walks the buffers of each started queue, passes their samples to the
 * device's deliver, and posts a callback to the queue's run loop for buffers played to their end.
 * The null and offline devices run on virtual time, which is the mixer's own frame count, so their
 * clocks move as rendering does. The mixer's mutex guards the queues and the stored mix. For the
 * offline device, finish comes last and turns the temporary mix into a WAV file.
 */
#include "platform/audio/OutputDevice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Internal.h"
#include "platform/text/Files.h"

namespace at {

Clock::~Clock() = default;

namespace {

// Virtual time: the frames the device has played.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(OutputDevice& device) : device_(device) {}
    // Reads the atomic frame count without the mixer's mutex, so it can be called while a render
    // is under way. The device's internal_ must be set by then.
    double now() override { return static_cast<double>(device_.internal().now.load()) / OutputDevice::kTimelineRate; }
    bool isVirtual() const override { return true; }

private:
    OutputDevice& device_;
};

}  // namespace

// -- The mixer ----------------------------------------------------------------------------------

OutputDevice::Internal::~Internal() = default;

void mixFrames(float* dst, int dstChannels, const float* src, int srcChannels, std::int64_t n, float gain) {
    if (srcChannels == 1) {
        for (std::int64_t i = 0; i < n; ++i) {
            const float x = src[i] * gain;
            // Adds to what dst holds, so that queues overlap; the caller has to start from
            // silence.
            for (int c = 0; c < dstChannels; ++c) dst[i * dstChannels + c] += x;
        }
        return;
    }
    // With a stereo source and a one-channel destination, shared is 1 and the second source
    // channel is dropped.
    const int shared = std::min(srcChannels, dstChannels);
    for (std::int64_t i = 0; i < n; ++i)
        for (int c = 0; c < shared; ++c) dst[i * dstChannels + c] += src[i * srcChannels + c] * gain;
}

std::int64_t OutputDevice::Internal::framesUntilNextReturn() const {
    const std::int64_t t = now.load();
    std::int64_t best = -1;
    for (const auto* q : queues) {
        if (!q->started || q->stopped || q->fifo.empty()) continue;
        // The wait until the queue begins plus what is left of its front buffer. At frame 400, a
        // queue beginning at 1000 with an unplayed buffer of 512 frames gives 600 + 512 = 1112.
        const std::int64_t until = std::max<std::int64_t>(q->begin - t, 0) + (q->fifo.front().count - q->frontPlayed);
        if (best < 0 || until < best) best = until;
    }
    return best;
}

bool OutputDevice::Internal::render(std::int64_t frames) {
    const std::int64_t start = now.load(), end = start + frames;
    bool handedBack = false;
    for (auto* q : queues) {
        if (!q->started || q->stopped || q->begin > end) continue;
        // A queue may begin inside the block: for frames 0 to 512 and a begin of 200, at starts at
        // 200 and 312 frames are left to fill.
        std::int64_t at = std::max(start, q->begin);
        for (;;) {
            if (q->fifo.empty()) {
                if (q->stopWhenDrained) {
                    q->stopped = true;
                } else {
                    // Counting the silence moves the landing place of later buffers (origin +
                    // played) on by the length of the gap.
                    q->played += end - at;  // a queue that ran dry plays silence
                }
                break;
            }
            QueuedBuffer& front = q->fifo.front();
            // Takes what is left of the buffer or of the block, whichever is less. It is 0 for an
            // empty buffer, which is then handed back without a deliver.
            const std::int64_t k = std::min(front.count - q->frontPlayed, end - at);
            if (k > 0) {
                deliverFromZero(q->origin + q->played, front.frames + q->frontPlayed * q->channels, q->channels, k,
                                q->gain);
                q->frontPlayed += k;
                q->played += k;
                at += k;
            }
            // The buffer outlasts the block; frontPlayed remembers where the next render goes on.
            if (q->frontPlayed < front.count) break;
            // An entry without a buffer is played like the others but causes no callback.
            if (front.buffer) q->handedBack.push_back(front.buffer);
            q->fifo.pop_front();
            q->frontPlayed = 0;
            // At the end of the block the walk goes on just for empty buffers, so that they are
            // handed back now and not one render later. A draining queue whose last buffer ends
            // exactly here is stopped at once.
            if (at >= end && (q->fifo.empty() || q->fifo.front().count > 0)) {
                if (q->fifo.empty() && q->stopWhenDrained) q->stopped = true;
                break;
            }
        }
        if (!q->handedBack.empty()) {
            handedBack = true;
            for (AudioQueueBuffer* buffer : q->handedBack) {
                // Posted, not called, because the mixer's mutex is held here; the callback runs
                // later from the run loop, without that mutex. Posting takes the loop's mutex
                // inside the mixer's, so no code may take the two in the opposite order.
                q->runLoop->post(q->mode, q, [q, buffer] {
                    detail::trace("callback", q, 0, 0, 0);
                    q->callback(q->userData, q, buffer);
                });
            }
            q->handedBack.clear();
        }
    }
    // Stored after all queues are mixed, so they all start from the same frame.
    now.store(end);
    return handedBack;
}

void OutputDevice::Internal::advanceTo(std::int64_t deadline) {
    std::lock_guard lock(mutex);
    while (now.load() < deadline) {
        std::int64_t n = deadline - now.load();
        const std::int64_t next = framesUntilNextReturn();
        // Cuts the step at the next buffer's end. With 10000 frames to go and a buffer ending in
        // 4096, it renders 4096 and returns so that the callback can refill the queue. The step is
        // 0 for an empty front buffer, yet the loop ends, since render hands that buffer back.
        if (next >= 0 && next < n) n = next;
        beginBlock(now.load());
        if (render(n)) return;
    }
}

// -- Devices --------------------------------------------------------------------------------

OutputDevice::OutputDevice(int channels, std::unique_ptr<Clock> clock) : clock_(std::move(clock)), channels_(channels) {}
OutputDevice::~OutputDevice() = default;

double OutputDevice::currentSampleTime() { return static_cast<double>(internal_->now.load()); }

namespace {
std::mutex currentMutex;
std::shared_ptr<OutputDevice> current;
}  // namespace

void setCurrentOutputDevice(std::shared_ptr<OutputDevice> device) {
    std::lock_guard lock(currentMutex);
    current = std::move(device);
}

std::shared_ptr<OutputDevice> currentOutputDevice() {
    std::lock_guard lock(currentMutex);
    // The first call with no device set installs a null device and keeps it, so later callers
    // share one timeline.
    if (!current) current = std::make_shared<NullOutputDevice>();
    return current;
}

namespace detail {
double clockNow() { return currentOutputDevice()->clock().now(); }
}  // namespace detail

// -- Null device ----------------------------------------------------------------------------

struct NullOutputDevice::Memory final : OutputDevice::Internal {
    Memory(OutputDevice& device, bool keep) : Internal(device), keep(keep) {}
    bool keep;
    std::vector<float> samples;
    std::int64_t extent = 0;
    void deliver(std::int64_t at, const float* src, int srcChannels, std::int64_t n, float gain) override {
        // The length is tracked even when the samples are not kept.
        extent = std::max(extent, at + n);
        if (!keep) return;
        const int ch = device.channels();
        // Grows to the furthest frame delivered so far. The new part is filled with zeros, so gaps
        // between queues are silence and mixFrames has something to add to.
        if (samples.size() < static_cast<std::size_t>(extent * ch)) samples.resize(static_cast<std::size_t>(extent * ch), 0.0f);
        mixFrames(samples.data() + at * ch, ch, src, srcChannels, n, gain);
    }
};

NullOutputDevice::NullOutputDevice(bool keepSamples, int channels)
    : OutputDevice(std::max(1, channels), nullptr) {
    // The clock needs a reference to this device, so it cannot be handed to the base constructor
    // and is set here.
    clock_ = std::make_unique<VirtualClock>(*this);
    auto memory = std::make_unique<Memory>(*this, keepSamples);
    // A typed view of the object that internal_ owns from the next line on; it must not be deleted
    // through this pointer.
    memory_ = memory.get();
    internal_ = std::move(memory);
}
NullOutputDevice::~NullOutputDevice() = default;

std::vector<float> NullOutputDevice::samples() const {
    // The copy is made under the mutex because a render may be growing the vector.
    std::lock_guard lock(memory_->mutex);
    return memory_->samples;
}

std::int64_t NullOutputDevice::extent() const {
    std::lock_guard lock(memory_->mutex);
    return memory_->extent;
}

// -- Offline device -------------------------------------------------------------------------

// The mix in a temporary file of raw floats (unlinked at once, so nothing is left behind),
// worked on through one cached block; frames never written read as silence.
struct OfflineOutputDevice::File final : OutputDevice::Internal {
    static constexpr std::int64_t kBlockFrames = 1 << 16;

    File(OutputDevice& device, std::string path, int fd)
        : Internal(device), path(std::move(path)), fd(fd),
          block(static_cast<std::size_t>(kBlockFrames * device.channels()), 0.0f) {}
    ~File() override {
        if (fd >= 0) ::close(fd);
    }

    std::string path;
    int fd;
    std::vector<float> block;
    // The block now held in the cache, or -1 before the first load.
    std::int64_t blockIndex = -1;
    bool dirty = false;
    std::int64_t extent = 0;
    std::string failure;  // the first write that failed
    bool finished = false;

    std::size_t blockBytes() const { return block.size() * sizeof(float); }

    // Writes the cached block to its place in the file if it has changed. On failure the block
    // stays dirty and the first reason is kept for finish.
    bool flush() {
        if (!dirty || blockIndex < 0) return true;
        // Blocks lie at fixed places: with 2 channels a block takes 65536 * 2 * 4 = 524288 bytes,
        // so block 3 starts at byte 1572864.
        const auto offset = static_cast<off_t>(blockIndex * static_cast<std::int64_t>(blockBytes()));
        const auto* bytes = reinterpret_cast<const char*>(block.data());
        for (std::size_t done = 0; done < blockBytes();) {
            const ssize_t w = ::pwrite(fd, bytes + done, blockBytes() - done, offset + static_cast<off_t>(done));
            if (w < 0) {
                if (errno == EINTR) continue;
                if (failure.empty()) failure = std::strerror(errno);
                return false;
            }
            // pwrite may take fewer bytes than asked, so the loop goes on from where it stopped.
            done += static_cast<std::size_t>(w);
        }
        dirty = false;
        return true;
    }

    // Reads block index into buf (silence past the end of what was written).
    bool readBlock(std::int64_t index, float* buf) {
        const auto offset = static_cast<off_t>(index * static_cast<std::int64_t>(blockBytes()));
        auto* bytes = reinterpret_cast<char*>(buf);
        std::size_t done = 0;
        while (done < blockBytes()) {
            const ssize_t r = ::pread(fd, bytes + done, blockBytes() - done, offset + static_cast<off_t>(done));
            if (r < 0) {
                if (errno == EINTR) continue;
                if (failure.empty()) failure = std::strerror(errno);
                return false;
            }
            if (r == 0) break;
            done += static_cast<std::size_t>(r);
        }
        // The file may end inside the block or before it; zeros stand for the rest.
        std::memset(bytes + done, 0, blockBytes() - done);
        return true;
    }

    void load(std::int64_t index) {
        if (index == blockIndex) return;
        // The result needs no check here: a failed write leaves its reason in failure, and finish
        // refuses when that is set.
        flush();
        blockIndex = index;
        // A block that starts at or past extent holds no samples yet, so it is cleared without a
        // read. With an extent of 70000, block 1 (from frame 65536) is read and block 2 (from
        // 131072) is cleared.
        if (index * kBlockFrames >= extent)
            std::fill(block.begin(), block.end(), 0.0f);
        else
            readBlock(index, block.data());
    }

    void deliver(std::int64_t at, const float* src, int srcChannels, std::int64_t n, float gain) override {
        const int ch = device.channels();
        while (n > 0) {
            // Splits the run at block borders: 1000 frames at 65000 put 536 into block 0 from
            // frame 65000 and 464 into block 1 from its start.
            const std::int64_t index = at / kBlockFrames, within = at % kBlockFrames;
            const std::int64_t k = std::min(n, kBlockFrames - within);
            load(index);
            mixFrames(block.data() + within * ch, ch, src, srcChannels, k, gain);
            // Set after load, whose flush of the previous block clears the flag.
            dirty = true;
            extent = std::max(extent, at + k);
            at += k;
            n -= k;
            src += k * srcChannels;
        }
    }
};

OfflineOutputDevice::OfflineOutputDevice(int channels) : OutputDevice(channels, nullptr) {
    clock_ = std::make_unique<VirtualClock>(*this);
}
OfflineOutputDevice::~OfflineOutputDevice() = default;

std::shared_ptr<OfflineOutputDevice> OfflineOutputDevice::create(const std::string& path, int channels, corvena::Error* error) {
    namespace fs = std::filesystem;
    fs::path target(path);
    // The temporary file goes into the target's own folder, so a folder that cannot be written to
    // is reported before anything is mixed.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string pattern = (folder / ("." + target.filename().string() + ".mix-XXXXXX")).string();
    // mkstemp writes the chosen name over the X's, so pattern has to be modifiable and then names
    // the file to unlink.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        if (error) *error = corvena::Error{corvena::ErrorKind::Output, path, {}, std::strerror(errno)};
        return nullptr;
    }
    ::unlink(pattern.c_str());
    std::shared_ptr<OfflineOutputDevice> device(new OfflineOutputDevice(std::clamp(channels, 1, 64)));
    // File takes over fd and closes it. It sizes its block by the device's channel count, so the
    // device has to exist first.
    auto file = std::make_unique<File>(*device, path, fd);
    device->file_ = file.get();
    device->internal_ = std::move(file);
    return device;
}

std::int64_t OfflineOutputDevice::extent() const {
    std::lock_guard lock(file_->mutex);
    return file_->extent;
}

namespace {

// Appends the lowest byte first: 0x12345678 in 4 bytes becomes 78 56 34 12.
void putLE(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The header of a WAV file of 32-bit float samples (format 3, its format chunk with the size of
// its extension, 0, and a fact chunk, as the format asks of every format but PCM); RF64 when the
// data pass the 4 GiB a RIFF size holds.
std::string floatWavHeader(int channels, std::uint64_t frames) {
    const std::uint64_t dataBytes = frames * static_cast<std::uint64_t>(channels) * 4;
    // The RIFF size counts 50 bytes besides the data: 4 for "WAVE", 26 for the format chunk, 12
    // for the fact chunk and 8 for the data chunk's header. In stereo, 536870905 frames
    // (4294967240 bytes) still fit and one more switches to RF64.
    const bool rf64 = dataBytes > 0xffffffffull - 50;
    const std::uint32_t unknown = 0xffffffffu;
    std::string h;
    h += rf64 ? "RF64" : "RIFF";
    putLE(h, rf64 ? unknown : 50 + dataBytes, 4);
    h += "WAVE";
    if (rf64) {
        h += "ds64";
        putLE(h, 28, 4);
        // The 50 bytes of the plain form plus 36 for the ds64 chunk, its 8-byte header included.
        putLE(h, 86 + dataBytes, 8);  // the RIFF size
        putLE(h, dataBytes, 8);
        putLE(h, frames, 8);          // the fact chunk's sample count
        putLE(h, 0, 4);               // no table
    }
    h += "fmt ";
    putLE(h, 18, 4);
    putLE(h, 3, 2);  // IEEE float
    putLE(h, static_cast<std::uint64_t>(channels), 2);
    putLE(h, static_cast<std::uint64_t>(OutputDevice::kTimelineRate), 4);
    putLE(h, static_cast<std::uint64_t>(OutputDevice::kTimelineRate) * 4 * static_cast<std::uint64_t>(channels), 4);
    putLE(h, 4 * static_cast<std::uint64_t>(channels), 2);
    putLE(h, 32, 2);
    putLE(h, 0, 2);  // the extension's size: none
    h += "fact";
    putLE(h, 4, 4);
    putLE(h, rf64 || frames > unknown ? unknown : frames, 4);
    h += "data";
    putLE(h, rf64 ? unknown : dataBytes, 4);
    return h;
}

// Why the mix could not be read back while the WAV was written.
struct MixUnreadable {
    std::string reason;
};

}  // namespace

bool OfflineOutputDevice::finish(std::int64_t minimumFrames, corvena::Error* error) {
    File& f = *file_;
    std::lock_guard lock(f.mutex);
    auto refuse = [&](std::string reason) {
        if (error) *error = corvena::Error{corvena::ErrorKind::Output, f.path, {}, std::move(reason)};
        return false;
    };
    if (f.finished) return refuse("already finished");
    // Set before any work is done, so a finish that failed cannot be tried again either.
    f.finished = true;
    // The last block may still be in the cache, and the producer below reads from the file. A
    // write that failed earlier, during mixing, is caught here too.
    if (!f.flush() || !f.failure.empty()) return refuse(f.failure);
    // minimumFrames pads the result with silence and never shortens the mix.
    const std::int64_t total = std::max(f.extent, minimumFrames);
    const int ch = channels();

    // Written as every other result of the command: a new file beside the old, put in place once
    // complete, removed when a signal ends the process meanwhile.
    const ns::ByteProducer produce = [&](const ns::ByteSink& sink) {
        if (!sink(floatWavHeader(ch, static_cast<std::uint64_t>(total)))) return;
        std::vector<float> buf(f.block.size());
        std::string bytes(buf.size() * sizeof(float), '\0');
        for (std::int64_t index = 0; index * File::kBlockFrames < total; ++index) {
            // The last block is cut to the total: 70000 frames make one block of 65536 and one of
            // 4464.
            const std::int64_t frames = std::min(File::kBlockFrames, total - index * File::kBlockFrames);
            // Blocks wholly past the mix are padding and need no read; readBlock fills out one
            // that the mix ends in.
            if (index * File::kBlockFrames < f.extent) {
                if (!f.readBlock(index, buf.data())) throw MixUnreadable{f.failure};
            } else {
                std::fill(buf.begin(), buf.end(), 0.0f);
            }
            const auto n = static_cast<std::size_t>(frames * ch);
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(bytes.data(), buf.data(), n * sizeof(float));
            } else {
                // WAV samples are little-endian, so on other machines their bytes are put in order
                // one at a time.
                for (std::size_t i = 0; i < n; ++i) {
                    const auto bits = std::bit_cast<std::uint32_t>(buf[i]);
                    for (int b = 0; b < 4; ++b) bytes[i * 4 + static_cast<std::size_t>(b)] = static_cast<char>(bits >> (8 * b));
                }
            }
            if (!sink(std::string_view(bytes.data(), n * sizeof(float)))) return;
        }
    };
    corvena::Error failure;
    try {
        if (!ns::writeFileAtomically(f.path, produce, &failure)) {
            if (error) *error = failure;
            return false;
        }
    } catch (const MixUnreadable& unreadable) {
        return refuse("cannot read the mix back: " + unreadable.reason);
    }
    return true;
}

}  // namespace at
