#pragma once
// AudioToolbox's output queue, over the output devices of OutputDevice.h.
//
// A queue is made on the current output device (setCurrentOutputDevice) and plays the buffers
// enqueued on it, in order, at its gain, from the device sample time it was started at. When
// the device has played a buffer the queue hands it back through its callback, which runs only
// on the thread of the run loop the queue was made with, inside CFRunLoopRunInMode on that
// thread, in the mode the queue was made for, as the platform promises.
//
// Data: the queue takes linear PCM of 32-bit floats (what AudioFile.h reads), interleaved, at
// any rate (converted to the device's timeline with libsoxr when it differs) and any number of
// channels (mapped onto the device's: a mono stream on every channel, else channel by channel).
// A queue that runs out of buffers plays silence, and time goes on, until the next one comes.
// Threads: the calls may come from any thread, and are locked against the device.

#include "platform/audio/AudioTypes.h"
#include "platform/audio/CoreFoundation.h"

namespace at {

struct OpaqueAudioQueue;
using AudioQueueRef = OpaqueAudioQueue*;
using AudioQueueParameterID = UInt32;
using AudioQueueParameterValue = Float32;

// A buffer of a queue. The queue owns it (AudioQueueAllocateBuffer makes it, AudioQueueDispose
// frees it); whoever fills it sets mAudioDataByteSize before enqueueing.
struct AudioQueueBuffer {
    const UInt32 mAudioDataBytesCapacity;
    void* const mAudioData;
    UInt32 mAudioDataByteSize;
    void* mUserData;
    const UInt32 mPacketDescriptionCapacity;
    AudioStreamPacketDescription* const mPacketDescriptions;
    UInt32 mPacketDescriptionCount;
};
using AudioQueueBufferRef = AudioQueueBuffer*;

// Called with the user data, the queue and a buffer the device has played.
using AudioQueueOutputCallback = void (*)(void* inUserData, AudioQueueRef inAQ, AudioQueueBufferRef inBuffer);

// The queue's gain, a linear factor: 1 unchanged, 0 silent; above 1 amplifies.
inline constexpr AudioQueueParameterID kAudioQueueParam_Volume = 1;

// A new output queue for format on the current output device, whose callback runs on
// callbackRunLoop (null: the calling thread's) in callbackRunLoopMode (null: the common modes).
// inFlags must be 0. noErr and *outAQ on success (freed with AudioQueueDispose);
// kAudioFormatUnsupportedDataFormatError for a format that is no linear PCM of 32-bit floats
// with a rate and 1 to 64 channels; kAudioQueueErr_InvalidParameter for a null callback or
// outAQ, or flags.
OSStatus AudioQueueNewOutput(const AudioStreamBasicDescription* inFormat, AudioQueueOutputCallback inCallbackProc,
                             void* inUserData, cf::CFRunLoopRef inCallbackRunLoop, cf::CFRunLoopMode inCallbackRunLoopMode,
                             UInt32 inFlags, AudioQueueRef* outAQ);

// A new buffer of inBufferByteSize bytes (above 0) for the queue; it stays the queue's.
OSStatus AudioQueueAllocateBuffer(AudioQueueRef inAQ, UInt32 inBufferByteSize, AudioQueueBufferRef* outBuffer);

// Appends the buffer's mAudioDataByteSize bytes to what the queue plays. With packet
// descriptions, the described packets are played. kAudioQueueErr_BufferEmpty for an empty
// buffer, kAudioQueueErr_InvalidBuffer for one of another queue, kAudioQueueErr_BufferInQueue
// for one already enqueued.
OSStatus AudioQueueEnqueueBuffer(AudioQueueRef inAQ, AudioQueueBufferRef inBuffer, UInt32 inNumPacketDescs,
                                 const AudioStreamPacketDescription* inPacketDescs);

// Sets a parameter; only kAudioQueueParam_Volume, finite and 0 or above.
OSStatus AudioQueueSetParameter(AudioQueueRef inAQ, AudioQueueParameterID inParamID, AudioQueueParameterValue inValue);

// Starts playing: at inStartTime's sample time on the device's timeline when its
// kAudioTimeStampSampleTimeValid flag is set, else at once (null: at once). A start time that
// has passed plays at once on a sound card; the offline and null devices still place it on
// their timeline where it was asked for. kAudioQueueErr_InvalidRunState once disposed.
OSStatus AudioQueueStart(AudioQueueRef inAQ, const AudioTimeStamp* inStartTime);

// Stops: immediate drops what is enqueued (no callbacks for it); otherwise the queue stops once
// what is enqueued has played.
OSStatus AudioQueueStop(AudioQueueRef inAQ, Boolean inImmediate);

// Stops the queue at once and frees it and its buffers; callbacks not yet run are dropped.
// The queue is gone afterwards, whatever inImmediate says.
OSStatus AudioQueueDispose(AudioQueueRef inAQ, Boolean inImmediate);

}  // namespace at
