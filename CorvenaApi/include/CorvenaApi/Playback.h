#pragma once
// The playback record and the two plain functions a player hands to the audio queue. Both the
// player and the host's callback include this header: the record's address is the queue's user
// data, so its fields keep the order and widths given here.

#include <cstdint>

#include "platform/audio/AudioFile.h"
#include "platform/audio/AudioQueue.h"

namespace corvena {

class Player;

// Buffers that circulate through one playback's queue.
inline constexpr int kNumberPlaybackBuffers = 3;

// One playback: made, owned and released by the player for the length of one playCorvena call.
struct PlaybackState {
    at::AudioStreamBasicDescription format;                       // the file's data format
    at::AudioQueueRef audioQueue;                                 // the output queue
    at::AudioQueueBufferRef queueBuffers[kNumberPlaybackBuffers]; // the queue's buffers
    at::AudioFileID fileHandle;                                   // the open file
    std::uint32_t bytesPerBuffer;                                 // size of each buffer
    std::int64_t nextPacket;                                      // the next packet to read
    std::uint32_t packetsPerBuffer;                               // packets read into one buffer
    at::AudioStreamPacketDescription* packetDescriptions;         // packetsPerBuffer of them, or null
                                                                  // (formats of fixed packets)
    bool running;                                                 // true while the region plays
    std::int64_t endPacket;                                       // the packet the region ends at
    Player* player;                                               // the player that owns it
};

extern "C" {

// The byte size of a buffer that holds about seconds of audio of format, and the packets to read
// into it: whole packets of maxPacketSize bytes, at least one. For a format without a fixed
// number of frames per packet, a buffer of 64 KiB (at least one packet). Buffers hold at most
// 320 KiB (and at least one packet). Either out pointer may be null.
void DeriveBufferSize(at::AudioStreamBasicDescription format, std::uint32_t maxPacketSize, double seconds,
                      std::uint32_t* outBufferSize, std::uint32_t* outNumPacketsToRead);

// The queue's output callback (userData is the PlaybackState): reads up to packetsPerBuffer
// packets from nextPacket, never past endPacket, into buffer (with packetDescriptions when it
// has them), enqueues it and advances nextPacket. When nothing is left to read (the region is
// over, the file ends, or it cannot be read), clears running and stops the queue once what is
// enqueued has played. Does nothing once running is false. Runs on the thread of the queue's
// run loop, or on the player's when it primes the queue.
void HandleOutputBuffer(void* userData, at::AudioQueueRef queue, at::AudioQueueBufferRef buffer);

}  // extern "C"

}  // namespace corvena
