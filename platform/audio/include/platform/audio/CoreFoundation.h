#pragma once
// CoreFoundation stand-in: file URLs and run loops, as the audio services use them.
//
// A run loop belongs to one thread (CFRunLoopGetCurrent makes it on first use). Other threads
// and the output devices post work to it (an output queue's callbacks); that work runs only
// inside CFRunLoopRunInMode on the run loop's own thread. Time inside CFRunLoopRunInMode is
// the current output device's clock (OutputDevice.h): real time on a sound card, virtual time
// on the offline and null devices, where waiting moves the clock on instead of sleeping.

#include <cstdint>
#include <string>

namespace cf {

using Boolean = bool;
using UInt8 = std::uint8_t;
using CFIndex = long;
using CFTimeInterval = double;  // seconds
using CFTypeRef = const void*;

// The allocator argument of the creation calls; only the default one exists.
using CFAllocatorRef = const void*;
inline constexpr CFAllocatorRef kCFAllocatorDefault = nullptr;

// -- File URLs ------------------------------------------------------------------------------
struct OpaqueURL;
using CFURLRef = const OpaqueURL*;

// A file URL for the path bytes (bufLen of them; no terminator needed). The caller owns the
// URL and releases it with CFRelease. Null when buffer is null or bufLen is negative.
CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef allocator, const UInt8* buffer, CFIndex bufLen,
                                                 Boolean isDirectory);
// The path of a file URL, as its bytes; empty for null.
std::string CFURLFileSystemPath(CFURLRef url);
// Releases what a Create call answered (here: a URL). Null is ignored.
void CFRelease(CFTypeRef object);

// -- Run loops ------------------------------------------------------------------------------
struct OpaqueRunLoop;
using CFRunLoopRef = OpaqueRunLoop*;
// A run-loop mode is a name; compared by content.
using CFRunLoopMode = const char*;
// The default mode, and the common modes (the set that holds the default mode): work scheduled
// in the common modes runs while the loop runs in any of them.
extern const CFRunLoopMode kCFRunLoopDefaultMode;
extern const CFRunLoopMode kCFRunLoopCommonModes;

enum CFRunLoopRunResult : std::int32_t {
    kCFRunLoopRunFinished = 1,       // (not answered: a loop always has its thread)
    kCFRunLoopRunStopped = 2,        // (not answered: there is no CFRunLoopStop)
    kCFRunLoopRunTimedOut = 3,       // the interval passed
    kCFRunLoopRunHandledSource = 4,  // one piece of work ran and returnAfterSourceHandled was set
};

// This thread's run loop; made on first use, lives as long as the thread. Never null.
CFRunLoopRef CFRunLoopGetCurrent();
// Runs this thread's run loop in mode for seconds of the current device's clock: the work
// posted to it for that mode (or the common modes, when mode is one of them) runs here, on
// this thread, in the order posted. With returnAfterSourceHandled, returns after the first
// piece of work. A negative or zero interval runs what is ready and returns.
CFRunLoopRunResult CFRunLoopRunInMode(CFRunLoopMode mode, CFTimeInterval seconds, Boolean returnAfterSourceHandled);

}  // namespace cf
