#include "platform/audio/OutputDevice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "Internal.h"

namespace at {

Clock::~Clock() = default;

namespace {

// Virtual time: the frames the device has played.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(OutputDevice& device) : device_(device) {}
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
            for (int c = 0; c < dstChannels; ++c) dst[i * dstChannels + c] += x;
        }
        return;
    }
    const int shared = std::min(srcChannels, dstChannels);
    for (std::int64_t i = 0; i < n; ++i)
        for (int c = 0; c < shared; ++c) dst[i * dstChannels + c] += src[i * srcChannels + c] * gain;
}

std::int64_t OutputDevice::Internal::framesUntilNextReturn() const {
    const std::int64_t t = now.load();
    std::int64_t best = -1;
    for (const auto* q : queues) {
        if (!q->started || q->stopped || q->fifo.empty()) continue;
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
        std::int64_t at = std::max(start, q->begin);
        for (;;) {
            if (q->fifo.empty()) {
                if (q->stopWhenDrained) {
                    q->stopped = true;
                } else {
                    q->played += end - at;  // a queue that ran dry plays silence
                }
                break;
            }
            QueuedBuffer& front = q->fifo.front();
            const std::int64_t k = std::min(front.count - q->frontPlayed, end - at);
            if (k > 0) {
                deliverFromZero(q->origin + q->played, front.frames + q->frontPlayed * q->channels, q->channels, k,
                                q->gain);
                q->frontPlayed += k;
                q->played += k;
                at += k;
            }
            if (q->frontPlayed < front.count) break;
            if (front.buffer) q->handedBack.push_back(front.buffer);
            q->fifo.pop_front();
            q->frontPlayed = 0;
            if (at >= end && (q->fifo.empty() || q->fifo.front().count > 0)) {
                if (q->fifo.empty() && q->stopWhenDrained) q->stopped = true;
                break;
            }
        }
        if (!q->handedBack.empty()) {
            handedBack = true;
            for (AudioQueueBuffer* buffer : q->handedBack) {
                q->runLoop->post(q->mode, q, [q, buffer] {
                    detail::trace("callback", q, 0, 0, 0);
                    q->callback(q->userData, q, buffer);
                });
            }
            q->handedBack.clear();
        }
    }
    now.store(end);
    return handedBack;
}

void OutputDevice::Internal::advanceTo(std::int64_t deadline) {
    std::lock_guard lock(mutex);
    while (now.load() < deadline) {
        std::int64_t n = deadline - now.load();
        const std::int64_t next = framesUntilNextReturn();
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
        extent = std::max(extent, at + n);
        if (!keep) return;
        const int ch = device.channels();
        if (samples.size() < static_cast<std::size_t>(extent * ch)) samples.resize(static_cast<std::size_t>(extent * ch), 0.0f);
        mixFrames(samples.data() + at * ch, ch, src, srcChannels, n, gain);
    }
};

NullOutputDevice::NullOutputDevice(bool keepSamples, int channels)
    : OutputDevice(std::max(1, channels), nullptr) {
    clock_ = std::make_unique<VirtualClock>(*this);
    auto memory = std::make_unique<Memory>(*this, keepSamples);
    memory_ = memory.get();
    internal_ = std::move(memory);
}
NullOutputDevice::~NullOutputDevice() = default;

std::vector<float> NullOutputDevice::samples() const {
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
    std::int64_t blockIndex = -1;
    bool dirty = false;
    std::int64_t extent = 0;
    std::string failure;  // the first write that failed
    bool finished = false;

    std::size_t blockBytes() const { return block.size() * sizeof(float); }

    bool flush() {
        if (!dirty || blockIndex < 0) return true;
        const auto offset = static_cast<off_t>(blockIndex * static_cast<std::int64_t>(blockBytes()));
        const auto* bytes = reinterpret_cast<const char*>(block.data());
        for (std::size_t done = 0; done < blockBytes();) {
            const ssize_t w = ::pwrite(fd, bytes + done, blockBytes() - done, offset + static_cast<off_t>(done));
            if (w < 0) {
                if (errno == EINTR) continue;
                if (failure.empty()) failure = std::strerror(errno);
                return false;
            }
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
        std::memset(bytes + done, 0, blockBytes() - done);
        return true;
    }

    void load(std::int64_t index) {
        if (index == blockIndex) return;
        flush();
        blockIndex = index;
        if (index * kBlockFrames >= extent)
            std::fill(block.begin(), block.end(), 0.0f);
        else
            readBlock(index, block.data());
    }

    void deliver(std::int64_t at, const float* src, int srcChannels, std::int64_t n, float gain) override {
        const int ch = device.channels();
        while (n > 0) {
            const std::int64_t index = at / kBlockFrames, within = at % kBlockFrames;
            const std::int64_t k = std::min(n, kBlockFrames - within);
            load(index);
            mixFrames(block.data() + within * ch, ch, src, srcChannels, k, gain);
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
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string pattern = (folder / ("." + target.filename().string() + ".mix-XXXXXX")).string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) {
        if (error) *error = corvena::Error{corvena::ErrorKind::Output, path, {}, std::strerror(errno)};
        return nullptr;
    }
    ::unlink(pattern.c_str());
    std::shared_ptr<OfflineOutputDevice> device(new OfflineOutputDevice(std::clamp(channels, 1, 64)));
    auto file = std::make_unique<File>(*device, path, fd);
    device->file_ = file.get();
    device->internal_ = std::move(file);
    return device;
}

std::int64_t OfflineOutputDevice::extent() const {
    std::lock_guard lock(file_->mutex);
    return file_->extent;
}

bool OfflineOutputDevice::finish(std::int64_t minimumFrames, corvena::Error* error) {
    namespace fs = std::filesystem;
    File& f = *file_;
    std::lock_guard lock(f.mutex);
    auto refuse = [&](std::string reason) {
        if (error) *error = corvena::Error{corvena::ErrorKind::Output, f.path, {}, std::move(reason)};
        return false;
    };
    if (f.finished) return refuse("already finished");
    f.finished = true;
    if (!f.flush() || !f.failure.empty()) return refuse(f.failure);
    const std::int64_t total = std::max(f.extent, minimumFrames);
    const int ch = channels();

    const fs::path target(f.path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string partial = (folder / ("." + target.filename().string() + ".partial-XXXXXX")).string();
    const int fd = ::mkstemp(partial.data());
    if (fd < 0) return refuse(std::strerror(errno));
    // A new file's usual permissions (mkstemp makes it private).
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    SF_INFO info{};
    info.samplerate = static_cast<int>(kTimelineRate);
    info.channels = ch;
    const bool large = static_cast<double>(total) * ch * 4.0 > 4.0e9;
    info.format = (large ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_FLOAT;
    SNDFILE* out = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!out) {
        ::close(fd);
        ::unlink(partial.c_str());
        return refuse(sf_strerror(nullptr));
    }
    // No PEAK chunk: it carries the time of writing, and the same mix must give the same bytes.
    sf_command(out, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    std::vector<float> buf(f.block.size());
    bool ok = true;
    std::string reason;
    for (std::int64_t index = 0; ok && index * File::kBlockFrames < total; ++index) {
        const std::int64_t frames = std::min(File::kBlockFrames, total - index * File::kBlockFrames);
        if (index * File::kBlockFrames < f.extent) {
            ok = f.readBlock(index, buf.data());
            if (!ok) reason = f.failure;
        } else {
            std::fill(buf.begin(), buf.end(), 0.0f);
        }
        if (ok && sf_writef_float(out, buf.data(), frames) != frames) {
            ok = false;
            reason = sf_strerror(out);
        }
    }
    if (sf_close(out) != 0 && ok) {
        ok = false;
        reason = "cannot finish the file";
    }
    if (ok && ::rename(partial.c_str(), f.path.c_str()) != 0) {
        ok = false;
        reason = std::strerror(errno);
    }
    if (!ok) {
        ::unlink(partial.c_str());
        return refuse(reason);
    }
    return true;
}

}  // namespace at
