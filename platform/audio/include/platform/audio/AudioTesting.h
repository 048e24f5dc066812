#pragma once
// Seams of the audio stand-ins for tests: a trace of every audio call, failures and formats
// injected into the next calls, and counts of what is still open. Not platform calls; the
// command's conformance check and the tests use them, plug-ins never do.
// Threads: the hooks are locked; records arrive on the thread that made the call.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/audio/AudioTypes.h"

namespace at::testing {

// One audio call. operation is the call's name ("AudioQueueStart"), or "callback" when a run
// loop runs a queue's callback, or "AudioFileGetProperty:dfmt" for a property.
struct TraceRecord {
    std::string operation;
    const void* object = nullptr;  // the file or queue
    double value = 0;              // AudioQueueSetParameter: the value; AudioQueueStart: the sample time
                                   // (-1 for at once); AudioQueueStop, AudioQueueDispose: immediate
    std::int64_t first = 0;        // AudioFileReadPacketData: the start packet asked; enqueue: bytes
    std::int64_t count = 0;        // read: packets read; enqueue: packet descriptions
    std::thread::id thread;        // the calling thread
    double time = 0;               // the current device's clock, seconds
};
using Trace = std::function<void(const TraceRecord&)>;

// Collects every record while it lives (one at a time).
class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;
    std::vector<TraceRecord> records() const;
    // The records of one operation, in order.
    std::vector<TraceRecord> of(std::string_view operation) const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// The next call of operation (a name as in TraceRecord, "AudioFileGetProperty:pkub" for a
// property) answers status without doing anything; once.
void failNext(std::string_view operation, OSStatus status);
// Files opened while set report the format as edited by edit (the reader follows the frames
// per packet and whether packets are variable); an empty function ends it.
void setFormatEdit(std::function<void(AudioStreamBasicDescription&)> edit);
// Clears failNext and the format edit.
void resetInjections();

// What is open now: files, queues, URLs.
int liveAudioFiles();
int liveAudioQueues();
int liveURLs();

}  // namespace at::testing
