/*
 * Sizes audio queue buffers and refills them from an audio file during playback. The packet count
 * worked out from format and duration bounds what one buffer asks for, and the queue's callback
 * reads that many packets from the file, hands the buffer back and moves the position in the
 * shared PlaybackState forward. Once running is false, the callback leaves buffers unfilled and
 * playback drains.
 */
#include "CorvenaApi/Player.h"

#include <algorithm>
#include <cmath>

#include "CorvenaApi/Playback.h"

namespace corvena {

Player::Player() = default;
Player::~Player() = default;

extern "C" {

// Works in whole packets: 0.5 s at 44100 frames a second and 1152 frames a packet is 19.14, so 20
// packets, and with packets of up to 1000 bytes a buffer of 20000. Without a fixed packet length
// or a usable duration it starts from 64 KiB instead.
void DeriveBufferSize(at::AudioStreamBasicDescription format, std::uint32_t maxPacketSize, double seconds,
                      std::uint32_t* outBufferSize, std::uint32_t* outNumPacketsToRead) {
    constexpr std::uint32_t kMaxBufferSize = 0x50000;       // 320 KiB
    constexpr std::uint32_t kVariableBufferSize = 0x10000;  // 64 KiB
    const std::uint32_t packetSize = std::max<std::uint32_t>(1, maxPacketSize);
    std::uint64_t size = kVariableBufferSize;
    if (format.mFramesPerPacket != 0 && format.mSampleRate > 0 && std::isfinite(seconds) && seconds > 0) {
        // Packets for the duration, rounded up (0.01 s at 44100 frames a second is 441 exactly).
        const double packets = std::ceil(format.mSampleRate / format.mFramesPerPacket * seconds - 1e-9);
        size = static_cast<std::uint64_t>(std::clamp(packets, 1.0, 1.0e9)) * packetSize;
    }
    // The cap gives way to a single packet larger than 320 KiB, so the count below never falls to
    // 0.
    size = std::min<std::uint64_t>(size, std::max(kMaxBufferSize, packetSize));
    size = std::max<std::uint64_t>(size, packetSize);
    const auto packets = static_cast<std::uint32_t>(size / packetSize);
    if (outBufferSize) *outBufferSize = packets * packetSize;
    if (outNumPacketsToRead) *outNumPacketsToRead = packets;
}

void HandleOutputBuffer(void* userData, at::AudioQueueRef queue, at::AudioQueueBufferRef buffer) {
    auto* state = static_cast<PlaybackState*>(userData);
    if (!state || !buffer || !state->running) return;
    const std::int64_t left = state->endPacket - state->nextPacket;
    // Near the end only the remaining packets are asked for; at or past endPacket this is 0, which
    // ends playback below without a read.
    std::uint32_t packets = static_cast<std::uint32_t>(std::clamp<std::int64_t>(left, 0, state->packetsPerBuffer));
    // Goes in as the room in the buffer and comes back as the bytes read.
    std::uint32_t bytes = buffer->mAudioDataBytesCapacity;
    at::OSStatus status = at::noErr;
    if (packets > 0)
        status = at::AudioFileReadPacketData(state->fileHandle, false, &bytes, state->packetDescriptions, state->nextPacket,
                                             &packets, buffer->mAudioData);
    if (status != at::noErr || packets == 0) {
        state->running = false;
        // False stops the queue only after the buffers already enqueued have played, so the tail
        // is heard.
        at::AudioQueueStop(queue, false);
        return;
    }
    buffer->mAudioDataByteSize = bytes;
    if (at::AudioQueueEnqueueBuffer(queue, buffer, state->packetDescriptions ? packets : 0, state->packetDescriptions) != at::noErr) {
        state->running = false;
        at::AudioQueueStop(queue, false);
        return;
    }
    // Advances by the packets actually read, which can be fewer than asked for, and only once the
    // buffer is enqueued.
    state->nextPacket += packets;
}

}  // extern "C"

}  // namespace corvena
