/*
 * Runs the life of an output queue: a queue is made on the current device and joins its mixer,
 * gets buffers, takes filled ones into a fifo, and is started, stopped and disposed. Enqueueing
 * does the heavy work, turning each buffer into float frames at the timeline rate, so the fifo
 * holds entries ready to mix. The fifo, the gain and the run state are shared with the mixer and
 * change under its mutex. A queue must be disposed to leave the mixer and be freed.
 */
#include "platform/audio/AudioQueue.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Internal.h"

// The converter is held as an untyped pointer, so it has to be freed by hand. It is null for a
// queue that already runs at the timeline rate.
at::OpaqueAudioQueue::~OpaqueAudioQueue() {
    if (resampler) soxr_delete(static_cast<soxr_t>(resampler));
}

namespace at {

namespace {

// Called after the null checks, so a call refused for a null queue leaves the prepared failure
// waiting for the next one.
OSStatus injected(std::string_view operation, OSStatus otherwise = noErr) {
    if (auto status = detail::takeInjectedFailure(operation)) return *status;
    return otherwise;
}

// Compares addresses only. Callers hold the mixer's mutex, since the list of buffers can grow
// meanwhile.
bool ownsBuffer(const OpaqueAudioQueue& q, const AudioQueueBuffer* buffer) {
    return std::any_of(q.buffers.begin(), q.buffers.end(), [buffer](const auto& b) { return b.get() == buffer; });
}

// Feeds n frames (null: the end of the stream) through the queue's converter into out.
void convert(OpaqueAudioQueue& q, const float* in, std::int64_t n, std::vector<float>& out) {
    auto* r = static_cast<soxr_t>(q.resampler);
    const double ratio = OutputDevice::kTimelineRate / q.format.mSampleRate;
    std::size_t consumed = 0;
    for (;;) {
        // Room for the expected output plus 256 frames of slack: 1000 frames left at 22050 Hz ask
        // for 2000 + 256. The loop copes if that is not enough.
        const std::size_t room = static_cast<std::size_t>(std::ceil(static_cast<double>(n - static_cast<std::int64_t>(consumed)) * ratio)) + 256;
        const std::size_t before = out.size() / static_cast<std::size_t>(q.channels);
        out.resize((before + room) * static_cast<std::size_t>(q.channels));
        std::size_t idone = 0, odone = 0;
        soxr_process(r, in ? in + consumed * static_cast<std::size_t>(q.channels) : nullptr,
                     in ? static_cast<std::size_t>(n) - consumed : 0, &idone, out.data() + before * static_cast<std::size_t>(q.channels),
                     room, &odone);
        // Cuts the vector back to the frames really written, so the next round, or the caller,
        // finds no padding between samples.
        out.resize((before + odone) * static_cast<std::size_t>(q.channels));
        consumed += idone;
        // With input, it is done once all is consumed and the output was not filled, as a full
        // output may mean more is waiting. Without input, it goes on until the converter gives
        // nothing more.
        if (in ? consumed >= static_cast<std::size_t>(n) && odone < room : odone == 0) break;
    }
}

}  // namespace

OSStatus AudioQueueNewOutput(const AudioStreamBasicDescription* inFormat, AudioQueueOutputCallback inCallbackProc,
                             void* inUserData, cf::CFRunLoopRef inCallbackRunLoop, cf::CFRunLoopMode inCallbackRunLoopMode,
                             UInt32 inFlags, AudioQueueRef* outAQ) {
    if (outAQ) *outAQ = nullptr;
    if (!inFormat || !inCallbackProc || !outAQ || inFlags != 0) return kAudioQueueErr_InvalidParameter;
    if (const OSStatus s = injected("AudioQueueNewOutput")) return s;
    const auto& f = *inFormat;
    // The rate test is written as a negated comparison so that NaN is refused too; isfinite then
    // refuses infinity. Only native-endian 32-bit float passes, because enqueued bytes are later
    // read directly as floats.
    if (f.mFormatID != kAudioFormatLinearPCM || !(f.mFormatFlags & kAudioFormatFlagIsFloat) ||
        (f.mFormatFlags & kAudioFormatFlagIsBigEndian) || f.mBitsPerChannel != 32 || f.mChannelsPerFrame < 1 ||
        f.mChannelsPerFrame > 64 || !(f.mSampleRate >= 1.0) || !std::isfinite(f.mSampleRate))
        return kAudioFormatUnsupportedDataFormatError;

    auto q = std::make_unique<OpaqueAudioQueue>();
    q->device = currentOutputDevice();
    q->format = f;
    q->callback = inCallbackProc;
    q->userData = inUserData;
    // Without a run loop given, the creating thread's own is used, so that thread must run its
    // loop for callbacks to arrive.
    q->runLoop = inCallbackRunLoop ? inCallbackRunLoop : cf::CFRunLoopGetCurrent();
    q->mode = inCallbackRunLoopMode ? inCallbackRunLoopMode : cf::kCFRunLoopCommonModes;
    q->channels = static_cast<int>(f.mChannelsPerFrame);
    // Made once per queue and kept, because the converter carries samples over from one buffer to
    // the next; a fresh one for each buffer would break the sound at the joins.
    if (f.mSampleRate != OutputDevice::kTimelineRate) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t error = nullptr;
        q->resampler = soxr_create(f.mSampleRate, OutputDevice::kTimelineRate, f.mChannelsPerFrame, &error, &io, &quality, nullptr);
        if (error || !q->resampler) return kAudioFormatUnsupportedDataFormatError;
    }
    auto& mixer = q->device->internal();
    {
        // Joins the mixer last, after everything that can refuse the format, so an early return
        // frees a queue the mixer has never seen.
        std::lock_guard lock(mixer.mutex);
        mixer.queues.push_back(q.get());
    }
    *outAQ = q.release();
    ++detail::liveQueues;
    detail::trace("AudioQueueNewOutput", *outAQ, 0, 0, 0);
    return noErr;
}

OSStatus AudioQueueAllocateBuffer(AudioQueueRef inAQ, UInt32 inBufferByteSize, AudioQueueBufferRef* outBuffer) {
    if (outBuffer) *outBuffer = nullptr;
    if (!inAQ || !outBuffer || inBufferByteSize == 0) return kAudioQueueErr_InvalidParameter;
    if (const OSStatus s = injected("AudioQueueAllocateBuffer")) return s;
    // Allocated as floats for their alignment, with the size rounded up: 10 bytes take 3 floats,
    // though the capacity reported stays 10.
    auto storage = std::make_unique<float[]>((inBufferByteSize + sizeof(float) - 1) / sizeof(float));
    auto buffer = std::unique_ptr<AudioQueueBuffer>(
        new AudioQueueBuffer{inBufferByteSize, storage.get(), 0, nullptr, 0, nullptr, 0});
    *outBuffer = buffer.get();
    {
        std::lock_guard lock(inAQ->device->internal().mutex);
        // The queue owns both the samples and the record, so the pointer handed out is the
        // caller's to fill but not to free.
        inAQ->storage.push_back(std::move(storage));
        inAQ->buffers.push_back(std::move(buffer));
    }
    detail::trace("AudioQueueAllocateBuffer", inAQ, 0, inBufferByteSize, 0);
    return noErr;
}

OSStatus AudioQueueEnqueueBuffer(AudioQueueRef inAQ, AudioQueueBufferRef inBuffer, UInt32 inNumPacketDescs,
                                 const AudioStreamPacketDescription* inPacketDescs) {
    if (!inAQ || !inBuffer) return kAudioQueueErr_InvalidParameter;
    if (inBuffer->mAudioDataByteSize == 0) return kAudioQueueErr_BufferEmpty;
    if (inBuffer->mAudioDataByteSize > inBuffer->mAudioDataBytesCapacity) return kAudioQueueErr_InvalidParameter;
    if (inNumPacketDescs > 0 && !inPacketDescs) return kAudioQueueErr_InvalidParameter;
    OpaqueAudioQueue& q = *inAQ;
    const std::size_t frameBytes = 4u * static_cast<std::size_t>(q.channels);
    auto& mixer = q.device->internal();
    // Held to the end, so the fifo check stays true until the push and buffers pass through the
    // converter in the order they are queued.
    std::lock_guard lock(mixer.mutex);
    if (!ownsBuffer(q, inBuffer)) return kAudioQueueErr_InvalidBuffer;
    for (const auto& queued : q.fifo)
        if (queued.buffer == inBuffer) return kAudioQueueErr_BufferInQueue;

    // At first the entry points straight into the caller's buffer. Unless packets are gathered or
    // converted below, it stays so, and the buffer must not be rewritten while it is queued.
    QueuedBuffer entry{inBuffer, static_cast<const float*>(inBuffer->mAudioData), 0, {}};
    const auto* bytes = static_cast<const char*>(inBuffer->mAudioData);
    if (inNumPacketDescs > 0) {
        // The described packets, in order; gathered when they do not follow each other.
        std::size_t expected = 0, total = 0;
        bool contiguous = true;
        for (UInt32 i = 0; i < inNumPacketDescs; ++i) {
            const auto& d = inPacketDescs[i];
            // The sign is tested first because the cast would turn a negative offset into a huge
            // one. All descriptions are checked before the converter or the fifo is touched, so a
            // refusal changes nothing.
            if (d.mStartOffset < 0 || static_cast<std::size_t>(d.mStartOffset) + d.mDataByteSize > inBuffer->mAudioDataByteSize)
                return kAudioQueueErr_InvalidParameter;
            // The first packet must also start at byte 0. Packets of 8 bytes at 0 and 8 are used
            // in place; at 0 and 16 they are copied together into 16 bytes.
            contiguous = contiguous && static_cast<std::size_t>(d.mStartOffset) == expected;
            expected = static_cast<std::size_t>(d.mStartOffset) + d.mDataByteSize;
            total += d.mDataByteSize;
        }
        if (contiguous) {
            entry.count = static_cast<std::int64_t>(total / frameBytes);
        } else {
            std::vector<float> gathered(total / sizeof(float));
            std::size_t at = 0;
            for (UInt32 i = 0; i < inNumPacketDescs; ++i) {
                std::memcpy(reinterpret_cast<char*>(gathered.data()) + at, bytes + inPacketDescs[i].mStartOffset,
                            std::min<std::size_t>(inPacketDescs[i].mDataByteSize, gathered.size() * sizeof(float) - at));
                at += inPacketDescs[i].mDataByteSize;
            }
            entry.converted = std::move(gathered);
            entry.frames = entry.converted.data();
            entry.count = static_cast<std::int64_t>(total / frameBytes);
        }
    } else {
        // A trailing part of a frame is dropped: 20 bytes of stereo make 20 / 8 = 2 frames.
        entry.count = static_cast<std::int64_t>(inBuffer->mAudioDataByteSize / frameBytes);
    }
    if (q.resampler) {
        // A separate vector is needed, because the input may be the gathered packets in
        // entry.converted, which must last until the conversion has read them.
        std::vector<float> out;
        convert(q, entry.frames, entry.count, out);
        entry.converted = std::move(out);
        entry.frames = entry.converted.data();
        // Counted from the output, since the converter may hold frames back; the entry is queued
        // even if this comes to zero.
        entry.count = static_cast<std::int64_t>(entry.converted.size() / static_cast<std::size_t>(q.channels));
    }
    // Moving a vector keeps its heap block, so entry.frames still points at the right samples once
    // the entry is in the fifo.
    q.fifo.push_back(std::move(entry));
    detail::trace("AudioQueueEnqueueBuffer", inAQ, 0, inBuffer->mAudioDataByteSize, inNumPacketDescs);
    return noErr;
}

OSStatus AudioQueueSetParameter(AudioQueueRef inAQ, AudioQueueParameterID inParamID, AudioQueueParameterValue inValue) {
    if (!inAQ) return kAudioQueueErr_InvalidParameter;
    // Traced before any check on the value, so refused values and injected failures show up in the
    // trace as well.
    detail::trace("AudioQueueSetParameter", inAQ, inValue, inParamID, 0);
    if (const OSStatus s = injected("AudioQueueSetParameter")) return s;
    // Zero is silence and values above 1 are accepted; only negative and non-finite ones are
    // refused.
    if (inParamID != kAudioQueueParam_Volume || !std::isfinite(inValue) || inValue < 0) return kAudioQueueErr_InvalidParameter;
    std::lock_guard lock(inAQ->device->internal().mutex);
    inAQ->gain = inValue;
    return noErr;
}

OSStatus AudioQueueStart(AudioQueueRef inAQ, const AudioTimeStamp* inStartTime) {
    if (!inAQ) return kAudioQueueErr_InvalidParameter;
    const bool timed = inStartTime && (inStartTime->mFlags & kAudioTimeStampSampleTimeValid);
    detail::trace("AudioQueueStart", inAQ, timed ? inStartTime->mSampleTime : -1.0, 0, 0);
    if (const OSStatus s = injected("AudioQueueStart")) return s;
    // Keeps the time within what llround can put into 64 bits. The negated form refuses NaN as
    // well.
    if (timed && !(std::abs(inStartTime->mSampleTime) < 9.0e15)) return kAudioQueueErr_InvalidParameter;
    auto& mixer = inAQ->device->internal();
    std::lock_guard lock(mixer.mutex);
    const std::int64_t now = mixer.now.load();
    const std::int64_t asked = timed ? std::llround(inStartTime->mSampleTime) : now;
    // A queue cannot begin in the past. With now at 1000 and 600 asked, begin is 1000, while
    // origin is 600 if the mixer places late queues on time and 1000 otherwise. Asked for 5000,
    // both are 5000.
    inAQ->begin = std::max(asked, now);
    inAQ->origin = mixer.placesLateQueuesOnTime ? asked : inAQ->begin;
    inAQ->played = 0;
    inAQ->started = true;
    inAQ->stopped = false;
    return noErr;
}

OSStatus AudioQueueStop(AudioQueueRef inAQ, Boolean inImmediate) {
    if (!inAQ) return kAudioQueueErr_InvalidParameter;
    detail::trace("AudioQueueStop", inAQ, inImmediate ? 1.0 : 0.0, 0, 0);
    auto& mixer = inAQ->device->internal();
    std::lock_guard lock(mixer.mutex);
    if (inImmediate) {
        inAQ->fifo.clear();
        // This counts into the front entry, which has just gone; left as it was, it would skip the
        // start of the next buffer queued.
        inAQ->frontPlayed = 0;
        inAQ->stopped = true;
        return noErr;
    }
    // The flag also guards the flush, so a second gentle stop does not end the converter's stream
    // again.
    if (inAQ->resampler && !inAQ->stopWhenDrained) {
        // What the converter still holds plays after the last buffer, handed back to no one.
        QueuedBuffer tail{nullptr, nullptr, 0, {}};
        convert(*inAQ, nullptr, 0, tail.converted);
        // Taken only after the conversion, because the vector moves its storage as it grows.
        tail.frames = tail.converted.data();
        tail.count = static_cast<std::int64_t>(tail.converted.size() / static_cast<std::size_t>(inAQ->channels));
        if (tail.count > 0) inAQ->fifo.push_back(std::move(tail));
    }
    // Only marks the queue; what is in the fifo stays there to be played.
    inAQ->stopWhenDrained = true;
    return noErr;
}

OSStatus AudioQueueDispose(AudioQueueRef inAQ, Boolean inImmediate) {
    if (!inAQ) return kAudioQueueErr_InvalidParameter;
    detail::trace("AudioQueueDispose", inAQ, inImmediate ? 1.0 : 0.0, 0, 0);
    // Takes back the ownership that AudioQueueNewOutput released to the caller; the handle is dead
    // once this call returns.
    std::unique_ptr<OpaqueAudioQueue> q(inAQ);
    {
        auto& mixer = q->device->internal();
        std::lock_guard lock(mixer.mutex);
        // Leaving the mixer comes first, under its lock, so it cannot reach the queue while the
        // queue is being taken apart.
        std::erase(mixer.queues, inAQ);
    }
    // Work still posted for this queue must go before the delete, or the run loop would call back
    // with a freed queue.
    q->runLoop->drop(inAQ);
    q.reset();
    --detail::liveQueues;
    return noErr;
}

}  // namespace at
