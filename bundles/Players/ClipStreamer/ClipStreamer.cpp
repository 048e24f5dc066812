#include "ClipStreamer.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "CorvenaApi/Playback.h"
#include "platform/audio/CoreFoundation.h"
#include "platform/text/Log.h"

using namespace corvena;

namespace {

constexpr double kBufferSeconds = 0.01;
constexpr double kTimelineRate = 44100.0;
constexpr double kLeadSamples = 1000.0;

// x truncated toward zero as a packet index; NaN reads 0, and what lies beyond the range of a
// 64-bit index is held at its ends.
std::int64_t truncatedIndex(double x) {
    if (std::isnan(x)) return 0;
    constexpr double limit = 9.0e18;
    if (x >= limit) return static_cast<std::int64_t>(limit);
    if (x <= -limit) return -static_cast<std::int64_t>(limit);
    return static_cast<std::int64_t>(x);
}

}  // namespace

std::optional<ClipStreamer::Region> ClipStreamer::regionInPackets(const at::AudioStreamBasicDescription& format,
                                                                  double mediaFileStart, double duration) {
    const double wholeRate = std::trunc(format.mSampleRate);
    if (format.mFramesPerPacket == 0 || !(wholeRate >= 1.0) || !std::isfinite(wholeRate)) return std::nullopt;
    const double packetDuration = format.mFramesPerPacket / wholeRate;
    const std::int64_t startPacket = truncatedIndex(mediaFileStart / packetDuration + 0.5);
    const std::int64_t endPacket = truncatedIndex(static_cast<double>(startPacket) + duration / packetDuration + 0.5);
    return Region{startPacket, endPacket};
}

float ClipStreamer::gainForVolume(double volume) {
    const double gain = std::pow(10.0, volume / 20.0);
    return gain > FLT_MAX ? std::numeric_limits<float>::infinity() : static_cast<float>(gain);
}

void ClipStreamer::playCorvena(const ObjectRef& event) {
    // 1. Nothing to play.
    if (!event) return;
    const ObjectRef mediaFile = event->mediaFile();
    if (!mediaFile) return;

    // 2. The path as bytes: an ASCII path as it stands, any other by its UTF-8 bytes.
    const std::string path = mediaFile->valueForKey(keys::filePath).stringValue();
    cf::CFURLRef url = cf::CFURLCreateFromFileSystemRepresentation(
        cf::kCFAllocatorDefault, reinterpret_cast<const cf::UInt8*>(path.data()), static_cast<cf::CFIndex>(path.size()), false);

    // 3. The region and its level.
    const double mediaFileStart = event->doubleForKey("mediaFileStart");
    const double duration = event->doubleForKey(keys::duration);
    const double volume = event->doubleForKey(keys::volume);

    PlaybackState state{};
    // Releases what was set up so far, in the order of step 16.
    auto tearDown = [&state] {
        if (state.audioQueue) at::AudioQueueDispose(state.audioQueue, true);
        if (state.fileHandle) at::AudioFileClose(state.fileHandle);
        std::free(state.packetDescriptions);
        state = PlaybackState{};
    };
    auto fail = [&](const char* step) {
        ns::NSLog("%@: error %@", className(), step);
        tearDown();
    };

    // 4. Open the file.
    const at::OSStatus opened = at::AudioFileOpenURL(url, at::kAudioFileReadPermission, 0, &state.fileHandle);
    if (opened != at::noErr) ns::NSLog("failed to open file %s!", path);
    cf::CFRelease(url);
    if (opened != at::noErr) return tearDown();

    // 5. Its data format.
    std::uint32_t size = sizeof(state.format);
    if (at::AudioFileGetProperty(state.fileHandle, at::kAudioFilePropertyDataFormat, &size, &state.format) != at::noErr)
        return fail("reading the data format");

    // 6. The output queue, its callbacks on this thread's run loop.
    if (at::AudioQueueNewOutput(&state.format, HandleOutputBuffer, &state, cf::CFRunLoopGetCurrent(),
                                cf::kCFRunLoopCommonModes, 0, &state.audioQueue) != at::noErr)
        return fail("creating queue");

    // 7. The largest packet.
    std::uint32_t maxPacketSize = 0;
    size = sizeof(maxPacketSize);
    if (at::AudioFileGetProperty(state.fileHandle, at::kAudioFilePropertyPacketSizeUpperBound, &size, &maxPacketSize) != at::noErr)
        return fail("reading the packet size upper bound");

    // 8. Buffers of 0.01 s.
    DeriveBufferSize(state.format, maxPacketSize, kBufferSeconds, &state.bytesPerBuffer, &state.packetsPerBuffer);

    // 9. Packet descriptions, for variable packets only.
    if (state.format.mBytesPerPacket == 0 || state.format.mFramesPerPacket == 0) {
        state.packetDescriptions = static_cast<at::AudioStreamPacketDescription*>(
            std::malloc(state.packetsPerBuffer * sizeof(at::AudioStreamPacketDescription)));
        if (!state.packetDescriptions) return fail("allocating packet descriptions");
    }

    // 10. The region in packets.
    const auto region = regionInPackets(state.format, mediaFileStart, duration);
    if (!region) return fail("locating the region: no fixed number of frames per packet");
    state.nextPacket = region->startPacket;
    state.endPacket = region->endPacket;
    state.running = true;
    state.player = this;

    // 11. Prime the three buffers.
    for (auto& buffer : state.queueBuffers) {
        if (at::AudioQueueAllocateBuffer(state.audioQueue, state.bytesPerBuffer, &buffer) != at::noErr)
            return fail("allocating queue buffer");
        HandleOutputBuffer(&state, state.audioQueue, buffer);
    }

    // 12. The level.
    if (at::AudioQueueSetParameter(state.audioQueue, at::kAudioQueueParam_Volume, gainForVolume(volume)) != at::noErr)
        ns::NSLog("%@: error setting queue parameter", className());

    // 13. The start on the device's timeline, with a lead of 1000 samples.
    at::AudioTimeStamp startTime{};
    startTime.mSampleTime =
        (event->doubleForKey(keys::start) - this->startTime().doubleValue()) * kTimelineRate + startSampleTime + kLeadSamples;
    startTime.mFlags = at::kAudioTimeStampSampleTimeValid;
    if (at::AudioQueueStart(state.audioQueue, &startTime) != at::noErr) {
        ns::NSLog("%@: error starting queue", className());
        return tearDown();
    }

    // 14. Play while the region lasts; 15. one more second for what is queued.
    do {
        cf::CFRunLoopRunInMode(cf::kCFRunLoopDefaultMode, 0.25, false);
    } while (state.running);
    cf::CFRunLoopRunInMode(cf::kCFRunLoopDefaultMode, 1.0, false);

    // 16.
    tearDown();
}

CORVENA_EXPORT_PLUGIN(ClipStreamer, corvena::PluginKind::Player)
