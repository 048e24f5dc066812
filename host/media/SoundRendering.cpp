#include "media/SoundRendering.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

#include <fmt/format.h>

#include "Messages.h"
#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioQueue.h"
#include "platform/audio/OutputDevice.h"
#include "platform/core/Error.h"
#include "platform/text/Log.h"

namespace corvena::host {

namespace fs = std::filesystem;

static_assert(kRegionRate == at::OutputDevice::kTimelineRate);

namespace {

constexpr const char* kPlayer = "ClipStreamer";
constexpr int kMostChannels = 64;  // what an output queue takes

// The longest timeline a render may have: a WAV file counts its frames in 32 bits (27 h at
// 44,100 a second); the player's lead and drain come on top of the last region's end.
constexpr double kLongestSeconds = (4294967295.0 - kRegionLeadFrames - kRegionDrainFrames) / kRegionRate;

// A number as the document writes it: NaN and the infinities by name.
std::string numberText(double x) {
    if (std::isnan(x)) return "NaN";
    if (std::isinf(x)) return x > 0 ? "Infinity" : "-Infinity";
    return Value(x).stringValue();
}

std::string seconds(double s) { return numberText(s) + " s"; }

// The values of an event that no player can follow: "start", "duration", "mediaFileStart" and
// "volume" each a finite number, none negative but the start (its part before from is cut),
// a gain that a 32-bit float holds, and a start within the longest render.
void checkPlayable(const Region& p, const std::string& shown) {
    const double volume = p.event->doubleForKey(keys::volume);
    std::string why;
    if (!std::isfinite(p.start)) why = fmt::format("a \"start\" of {}, which is no finite number", numberText(p.start));
    else if (!std::isfinite(p.duration) || p.duration < 0)
        why = fmt::format("a \"duration\" of {}; a region lasts a finite time of 0 or more", numberText(p.duration));
    else if (!std::isfinite(p.mediaFileStart) || p.mediaFileStart < 0)
        why = fmt::format("a \"mediaFileStart\" of {}; a region begins at a finite time of 0 or more in its file",
                          numberText(p.mediaFileStart));
    else if (!std::isfinite(volume) || !std::isfinite(static_cast<float>(std::pow(10.0, volume / 20.0))))
        why = fmt::format("a \"volume\" of {} dB, whose gain is no finite number", numberText(volume));
    else if (p.start > kLongestSeconds)
        why = fmt::format("a \"start\" of {}, beyond the {:.0f} s (27 h) a WAV file holds", seconds(p.start), kLongestSeconds);
    if (!why.empty()) throw Failure(ErrorKind::Input, shown, describeRegion(p) + ": " + why);
}

// What playing needs of a media file: its channels and its length.
struct MediaFile {
    int channels = 1;
    double seconds = 0;
};

constexpr std::size_t kNone = static_cast<std::size_t>(-1);
thread_local std::size_t currentRegion = kNone;

}  // namespace

bool hasRegions(const CorvenaObject& document) {
    const auto& all = document.subObjects();
    return all && std::any_of(all->begin(), all->end(), [](const ObjectRef& e) { return e && e->mediaFile(); });
}

std::string describeRegion(const Region& p) {
    const std::string start = "start " + numberText(p.start);
    return fmt::format("event {} of {} ({})", p.position, p.count,
                       p.name.empty() ? start : fmt::format("\"{}\", {}", p.name, start));
}

std::vector<Region> regionsToPlay(const CorvenaObject& document, const std::string& folder, const std::string& shown, double from) {
    std::vector<Region> events;
    const auto& all = *document.subObjects();
    std::size_t withMedia = 0;
    double lastEnd = -INFINITY;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const ObjectRef& event = all[i];
        const ObjectRef media = event ? event->mediaFile() : nullptr;
        if (!media) continue;
        ++withMedia;
        const double start = event->doubleForKey(keys::start), duration = event->doubleForKey(keys::duration);
        fs::path path(media->valueForKey("filePath").stringValue());
        if (path.is_relative() && !path.empty()) path = fs::path(folder) / path;
        const Value name = event->valueForKey(keys::name);
        Region region{nullptr, i + 1, all.size(), name.isString() ? name.stringValue() : std::string(), start,
                      event->doubleForKey("mediaFileStart"), duration, path.string()};
        region.event = event;
        checkPlayable(region, shown);
        lastEnd = std::max(lastEnd, start + duration);
        if (start + duration <= from && duration > 0) continue;
        ObjectRef copy = event->copyWithZone(nullptr);
        auto resolved = CorvenaObject::make();
        resolved->setValueForKey(Value(region.path), "filePath");
        copy->setValueForKey(Value(resolved), "mediaFile");
        if (start < from) {  // begins before from: its rest, from there
            const double cut = from - start;
            copy->setValueForKey(Value(from), keys::start);
            copy->setValueForKey(Value(copy->doubleForKey("mediaFileStart") + cut), "mediaFileStart");
            copy->setValueForKey(Value(duration - cut), keys::duration);
        }
        region.event = copy;
        events.push_back(std::move(region));
    }
    if (withMedia == 0) throw Failure(ErrorKind::Input, shown, "no event with a media file to play");
    if (events.empty())
        throw Failure(ErrorKind::Input, shown,
                      fmt::format("nothing to play from {}: {} of the document's {} events {} a media file, and {} by "
                                  "then (the last at {})",
                                  seconds(from), withMedia, all.size(), withMedia == 1 ? "has" : "have",
                                  withMedia == 1 ? "it ends" : "all end", seconds(lastEnd)));
    std::stable_sort(events.begin(), events.end(), [](const Region& a, const Region& b) {
        return a.event->doubleForKey(keys::start) < b.event->doubleForKey(keys::start);
    });
    return events;
}

RegionsProbe probeRegions(const std::vector<Region>& regions, const std::string& shown, double from) {
    std::map<std::string, MediaFile> seen;
    RegionsProbe probe;
    probe.end = from;
    for (const auto& region : regions) {
        const std::string& path = region.path;
        auto [it, fresh] = seen.try_emplace(path);
        MediaFile& media = it->second;
        const auto refuse = [&](const std::string& why) {
            throw Failure(ErrorKind::Input, shown, fmt::format("{}: media file {}: {}", describeRegion(region), path, why));
        };
        if (fresh) {
            cf::CFURLRef url = cf::CFURLCreateFromFileSystemRepresentation(
                cf::kCFAllocatorDefault, reinterpret_cast<const cf::UInt8*>(path.data()), static_cast<cf::CFIndex>(path.size()), false);
            at::AudioFileID file = nullptr;
            const at::OSStatus status = at::AudioFileOpenURL(url, at::kAudioFileReadPermission, 0, &file);
            cf::CFRelease(url);
            if (status != at::noErr) {
                std::string reason = at::AudioFileLastErrorMessage();
                if (!reason.empty() && reason.back() == '.') reason.pop_back();  // libsndfile ends some with one
                refuse(reason);
            }
            at::AudioStreamBasicDescription format{};
            std::uint32_t size = sizeof format;
            std::uint64_t packets = 0;
            std::uint32_t packetsSize = sizeof packets;
            const bool known = at::AudioFileGetProperty(file, at::kAudioFilePropertyDataFormat, &size, &format) == at::noErr &&
                               at::AudioFileGetProperty(file, at::kAudioFilePropertyAudioDataPacketCount, &packetsSize,
                                                        &packets) == at::noErr;
            at::AudioFileClose(file);
            if (!known || !(format.mSampleRate >= 1)) refuse("its format cannot be read");
            media.channels = static_cast<int>(format.mChannelsPerFrame);
            media.seconds = static_cast<double>(packets) * std::max<std::uint32_t>(format.mFramesPerPacket, 1) /
                            std::trunc(format.mSampleRate);
        }
        if (media.channels < 1 || media.channels > kMostChannels)
            refuse(fmt::format("{} channels; the player plays 1 to {}", media.channels, kMostChannels));
        if (region.mediaFileStart > media.seconds)
            refuse(fmt::format("a \"mediaFileStart\" of {}, past the end of the file ({})", seconds(region.mediaFileStart),
                               seconds(media.seconds)));
        probe.channels = std::max(probe.channels, media.channels);
        // What of the region the file holds, as played from `from`.
        const double start = region.event->doubleForKey(keys::start);
        const double rest = media.seconds - region.event->doubleForKey("mediaFileStart");
        const double end = start + std::max(0.0, std::min(region.event->doubleForKey(keys::duration), rest));
        if (end - from > kLongestSeconds)
            refuse(fmt::format("the region would end at {}, beyond the {:.0f} s (27 h) a WAV file holds", seconds(end), kLongestSeconds));
        probe.end = std::max(probe.end, end);
    }
    return probe;
}

PlayerLog::PlayerLog() : token_(ns::addLogSink([this](const std::string& line) { heard(line); })) {}
PlayerLog::~PlayerLog() { ns::removeLogSink(token_); }
void PlayerLog::playing(std::size_t index) { currentRegion = index; }
void PlayerLog::playingNone() { currentRegion = kNone; }

std::optional<std::pair<std::size_t, std::string>> PlayerLog::firstFailure() const {
    std::lock_guard lock(mutex_);
    return failure_;
}

void PlayerLog::heard(const std::string& line) {
    std::lock_guard lock(mutex_);
    if (currentRegion != kNone && (!failure_ || currentRegion < failure_->first)) failure_ = std::pair{currentRegion, line};
}

void throwIfThePlayerFailed(const PlayerLog& log, const std::vector<Region>& regions, const std::string& shown) {
    if (const auto failure = log.firstFailure())
        throw Failure(ErrorKind::Refused, shown,
                      fmt::format("{}: the player failed on it ({})", describeRegion(regions[failure->first]), failure->second));
}

std::shared_ptr<Player> createRegionPlayer(Host& host) {
    Error error;
    auto player = host.registry().createAs<Player>(kPlayer, &error);
    if (player) return player;
    if (const Refusal* refusal = host.refusalFor(kPlayer)) throw Failure(refusal->error);
    error.kind = ErrorKind::Module;
    throw Failure(error);
}

void renderRegions(Host& host, Player& player, const std::vector<Region>& regions, const RegionsProbe& probe,
                   const RegionRender& render) {
    Error error;
    auto device = at::OfflineOutputDevice::create(render.output, render.notes ? std::max(probe.channels, 2) : probe.channels, &error);
    if (!device) throw Failure(error);
    const double startSampleTime = device->currentSampleTime();

    PlayerLog log;
    at::setCurrentOutputDevice(device);
    player.setStartTime(render.from);
    player.setStartSampleTime(startSampleTime);
    auto& progress = host.mainController();
    progress.setProgressTask(render.progress);
    progress.displayProgress(true);
    for (std::size_t i = 0; i < regions.size(); ++i) {
        PlayerLog::playing(i);
        player.playCorvena(regions[i].event);
        PlayerLog::playingNone();
        if (log.firstFailure()) break;
        progress.setProgress(static_cast<float>(100.0 * static_cast<double>(i + 1) / static_cast<double>(regions.size())));
    }
    progress.displayProgress(false);
    if (render.notes && !log.firstFailure()) {
        try {
            playNotes(*render.notes, startSampleTime, render.notesSkipped, render.shown);
        } catch (...) {
            at::setCurrentOutputDevice(nullptr);
            throw;
        }
    }
    at::setCurrentOutputDevice(nullptr);
    throwIfThePlayerFailed(log, regions, render.shown);
    const auto frames =
        static_cast<std::int64_t>(std::llround((probe.end - render.from) * kRegionRate)) + kRegionLeadFrames + kRegionDrainFrames;
    if (!device->finish(frames, &error)) throw Failure(error);
}

bool hasNotes(const Performance& performance) {
    return std::any_of(performance.score.messages.begin(), performance.score.messages.end(),
                       [](const midi::Message& m) { return (m.status & 0xf0) == 0x90 && m.data2 > 0; });
}

void checkRenderLength(const Performance& performance, const std::string& shown, int rate) {
    // A WAV file counts its bytes in 32 bits: 16-bit stereo holds about 6 h 45 min at 44,100 Hz.
    double last = 0;
    for (const auto& m : performance.score.messages) last = std::max(last, m.seconds);
    const double longest = (4294967295.0 - 44) / 4 / rate;
    if (!(last + kRenderTail <= longest))
        throw Failure(ErrorKind::Input, shown,
                      fmt::format("the render would last {:.6g} s, longer than the {:.0f} s a 16-bit stereo WAV file "
                                  "holds at {} Hz",
                                  last + kRenderTail, std::floor(longest), rate));
}

Performance notesOfDocument(const CorvenaObject& document) {
    if (!hasRegions(document)) return performanceOfDocument(document, kDefaultBendRange);
    auto notes = CorvenaObject::make();
    for (const auto& e : *document.subObjects())
        if (e && !e->mediaFile()) notes->addSubObject(e->copyWithZone(nullptr));
    return performanceOfDocument(*notes, kDefaultBendRange);
}

namespace {

// What the notes' queue and its callback share: the buffers the device has handed back.
struct NotesQueue {
    at::AudioQueueRef queue = nullptr;
    std::vector<at::AudioQueueBufferRef> idle;
    std::size_t buffers = 0;
};

void notesBufferPlayed(void* user, at::AudioQueueRef, at::AudioQueueBufferRef buffer) {
    static_cast<NotesQueue*>(user)->idle.push_back(buffer);
}

}  // namespace

void playNotes(midi::OfflineRender& notes, double startSampleTime, std::int64_t skipFrames, const std::string& shown) {
    constexpr std::uint32_t kChannels = 2, kBufferFrames = 4096, kBuffers = 8;
    constexpr std::uint32_t kFrameBytes = kChannels * sizeof(float);
    at::AudioStreamBasicDescription format{};
    format.mSampleRate = kRegionRate;
    format.mFormatID = at::kAudioFormatLinearPCM;
    format.mFormatFlags = at::kAudioFormatFlagIsFloat | at::kAudioFormatFlagIsPacked;
    format.mBytesPerPacket = kFrameBytes;
    format.mFramesPerPacket = 1;
    format.mBytesPerFrame = kFrameBytes;
    format.mChannelsPerFrame = kChannels;
    format.mBitsPerChannel = 32;
    NotesQueue state;
    const auto refuse = [&](const std::string& step) {
        if (state.queue) at::AudioQueueDispose(state.queue, true);
        throw Failure(ErrorKind::Output, shown, fmt::format("the notes could not be played ({})", step));
    };
    if (at::AudioQueueNewOutput(&format, notesBufferPlayed, &state, cf::CFRunLoopGetCurrent(), cf::kCFRunLoopCommonModes, 0,
                                &state.queue) != at::noErr)
        refuse("no output queue");
    for (std::uint32_t i = 0; i < kBuffers; ++i) {
        at::AudioQueueBufferRef buffer = nullptr;
        if (at::AudioQueueAllocateBuffer(state.queue, kBufferFrames * kFrameBytes, &buffer) != at::noErr) refuse("no buffer");
        state.idle.push_back(buffer);
    }
    state.buffers = kBuffers;
    at::AudioTimeStamp start{};
    start.mSampleTime = startSampleTime;
    start.mFlags = at::kAudioTimeStampSampleTimeValid;
    if (at::AudioQueueStart(state.queue, &start) != at::noErr) refuse("the queue did not start");
    // A buffer is filled as the render comes, and enqueued once full; when every buffer is in
    // the queue, the run loop turns until the device hands one back.
    at::AudioQueueBufferRef filling = nullptr;
    std::uint32_t filled = 0;
    bool failed = false;
    const auto enqueue = [&] {
        filling->mAudioDataByteSize = filled * kFrameBytes;
        if (at::AudioQueueEnqueueBuffer(state.queue, filling, 0, nullptr) != at::noErr) failed = true;
        filling = nullptr;
        filled = 0;
    };
    std::int64_t skip = std::max<std::int64_t>(0, skipFrames);
    notes.render([&](const float* samples, std::size_t frames) {
        while (frames > 0 && !failed) {
            if (skip > 0) {
                const auto n = static_cast<std::size_t>(std::min<std::int64_t>(skip, static_cast<std::int64_t>(frames)));
                samples += n * kChannels;
                frames -= n;
                skip -= static_cast<std::int64_t>(n);
                continue;
            }
            if (!filling) {
                while (state.idle.empty()) cf::CFRunLoopRunInMode(cf::kCFRunLoopDefaultMode, 0.05, true);
                filling = state.idle.back();
                state.idle.pop_back();
            }
            const auto n = std::min<std::size_t>(frames, kBufferFrames - filled);
            std::memcpy(static_cast<float*>(filling->mAudioData) + static_cast<std::size_t>(filled) * kChannels, samples,
                        n * kFrameBytes);
            filled += static_cast<std::uint32_t>(n);
            samples += n * kChannels;
            frames -= n;
            if (filled == kBufferFrames) enqueue();
        }
        return !failed;
    });
    if (filling && filled > 0 && !failed) enqueue();
    if (filling) state.idle.push_back(filling);
    if (failed) refuse("a buffer was refused");
    // Every buffer back: all of it has played.
    while (state.idle.size() < state.buffers) cf::CFRunLoopRunInMode(cf::kCFRunLoopDefaultMode, 0.05, true);
    at::AudioQueueDispose(state.queue, false);
}

std::string midiFileOf(const Performance& performance, const std::string& shown, const std::string& name) {
    // A MIDI file counts its tracks in 16 bits; the first holds the tempo map.
    if (const std::size_t tracks = performance.score.trackNames.size(); tracks > 65535)
        throw Failure(ErrorKind::Input, shown,
                      fmt::format("{} distinct \"track\" values, more than the 65,534 a MIDI file holds beside its "
                                  "tempo track",
                                  tracks - 1));
    return midi::writeSequence(performance.score, name);
}

}  // namespace corvena::host
