/*
 * Gives each thread a run loop with a list of posted work, and wraps file paths in URL objects
 * counted by liveURLs. The mixer posts buffer callbacks to a loop; CFRunLoopRunInMode runs the
 * work that matches its mode, then lets time pass and looks again. On a virtual clock it moves
 * time itself by rendering through the device's mixer; on a real one it sleeps until work is
 * posted or the deadline comes.
 */
#include "platform/audio/CoreFoundation.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include "Internal.h"

namespace cf {

struct OpaqueURL {
    std::string path;
};

const CFRunLoopMode kCFRunLoopDefaultMode = "kCFRunLoopDefaultMode";
const CFRunLoopMode kCFRunLoopCommonModes = "kCFRunLoopCommonModes";

CFURLRef CFURLCreateFromFileSystemRepresentation(CFAllocatorRef, const UInt8* buffer, CFIndex bufLen, Boolean) {
    if (!buffer || bufLen < 0) return nullptr;
    ++at::detail::liveURLs;
    return new OpaqueURL{std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(bufLen))};
}

std::string CFURLFileSystemPath(CFURLRef url) { return url ? url->path : std::string(); }

// The cast to OpaqueURL is unchecked, so object must come from
// CFURLCreateFromFileSystemRepresentation and be released once.
void CFRelease(CFTypeRef object) {
    if (!object) return;
    --at::detail::liveURLs;
    delete static_cast<const OpaqueURL*>(object);
}

namespace {

// Whether work scheduled in workMode runs while the loop runs in runMode.
bool modeMatches(const std::string& workMode, CFRunLoopMode runMode) {
    const std::string_view run = runMode ? runMode : kCFRunLoopDefaultMode;
    if (workMode == run) return true;
    const bool runIsCommon = run == kCFRunLoopCommonModes || run == kCFRunLoopDefaultMode;
    const bool workIsCommon = workMode == kCFRunLoopCommonModes || workMode == kCFRunLoopDefaultMode;
    // Common-mode work runs in a default-mode loop and the reverse, while a mode "x" matches
    // nothing but "x".
    return runIsCommon && workIsCommon && (workMode == kCFRunLoopCommonModes || run == kCFRunLoopCommonModes);
}

// Takes the first piece of work for mode, if any.
bool takeWork(OpaqueRunLoop& loop, CFRunLoopMode mode, std::function<void()>& out) {
    std::lock_guard lock(loop.mutex);
    for (auto it = loop.work.begin(); it != loop.work.end(); ++it) {
        if (modeMatches(it->mode, mode)) {
            // Moved out so that the caller runs it after the lock is released; the work may then
            // post to this loop without deadlock.
            out = std::move(it->run);
            loop.work.erase(it);
            return true;
        }
    }
    return false;
}

}  // namespace

CFRunLoopRef CFRunLoopGetCurrent() {
    thread_local OpaqueRunLoop loop;
    return &loop;
}

CFRunLoopRunResult CFRunLoopRunInMode(CFRunLoopMode mode, CFTimeInterval seconds, Boolean returnAfterSourceHandled) {
    OpaqueRunLoop& loop = *CFRunLoopGetCurrent();
    // Holding the pointer keeps the device alive for the whole run, even if a callback makes
    // another device current.
    const auto device = at::currentOutputDevice();
    at::Clock& clock = device->clock();
    const double interval = std::isfinite(seconds) ? std::max(seconds, 0.0) : 0.0;
    // A virtual clock counts whole timeline frames, so the deadline is one too.
    const bool isVirtual = clock.isVirtual();
    auto& mixer = device->internal();
    const std::int64_t deadlineFrames = isVirtual ? mixer.now.load() + std::llround(interval * at::OutputDevice::kTimelineRate) : 0;
    const auto realDeadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(interval);
    for (;;) {
        // Ready work runs before the deadline is looked at, so an interval of 0 still runs what is
        // waiting.
        for (std::function<void()> work; takeWork(loop, mode, work);) {
            work();
            if (returnAfterSourceHandled) return kCFRunLoopRunHandledSource;
        }
        if (isVirtual) {
            if (mixer.now.load() >= deadlineFrames) return kCFRunLoopRunTimedOut;
            // Returns early when a buffer is handed back, so its callback runs at that frame,
            // before time moves further.
            mixer.advanceTo(deadlineFrames);
        } else {
            std::unique_lock lock(loop.mutex);
            const bool ready = loop.posted.wait_until(lock, realDeadline, [&] {
                for (const auto& w : loop.work)
                    if (modeMatches(w.mode, mode)) return true;
                return false;
            });
            if (!ready) return kCFRunLoopRunTimedOut;
        }
    }
}

}  // namespace cf

void cf::OpaqueRunLoop::post(std::string mode, const void* owner, std::function<void()> run) {
    {
        std::lock_guard lock(mutex);
        work.push_back(Work{std::move(mode), owner, std::move(run)});
    }
    posted.notify_all();
}

void cf::OpaqueRunLoop::drop(const void* owner) {
    std::lock_guard lock(mutex);
    // The posted closures hold a raw queue pointer, so they have to go before the queue does.
    std::erase_if(work, [owner](const Work& w) { return w.owner == owner; });
}
