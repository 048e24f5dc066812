#pragma once
// The rendered sounds of the documents as corvena serve plays them in the page: a WAV file per
// document, rendered once per revision and kept until the document's next revision is heard (the
// sounds of other documents heard longest ago go first past kCacheBytes).
//
//     SoundCache sounds([&](const std::string& event) { progress.publish(event); });
//     const SoundCache::Sound sound = sounds.soundOf(hostThread, workspace, id);   // waits for it
//
// One render at a time: a request while one runs waits for it, then finds the sound in the cache
// when it asked for the same revision. The regions are rendered on the host thread (the player is
// a plug-in), the notes by the soundfont on the calling thread (no plug-in call), so the host
// thread answers other requests meanwhile. The progress of a render goes to publish as the page's
// progress events ({"title", "percent", "shown"}).
//
// Threads: soundOf from any thread but the host thread; the rest of the class is locked.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "HostThread.h"
#include "Workspace.h"

namespace corvena::host::serve {

class SoundCache {
public:
    using Publish = std::function<void(const std::string& event)>;
    static constexpr std::size_t kCacheBytes = 256u << 20;
    // Makes a scratch folder of its own in the system's temporary folder (TMPDIR), removed by the
    // destructor. Failure (Output) when it cannot.
    explicit SoundCache(Publish publish);
    ~SoundCache();
    SoundCache(const SoundCache&) = delete;
    SoundCache& operator=(const SoundCache&) = delete;

    struct Sound {
        std::shared_ptr<const std::string> wav;
        std::uint64_t revision = 0;
        bool rendered = false;  // made by this call (else from the cache)
        std::uint64_t used = 0;  // when last answered, for the cache
    };
    // The WAV of document id as it stands (workspace is used on thread alone): notes alone as
    // `corvena render` writes them (16-bit stereo, 44,100 Hz); regions alone as `corvena play
    // --output` (32-bit float, the media files' most channels); both mixed into 32-bit float of
    // that many channels, two at least. The workspace's failures as it throws them; Output when
    // the scratch file cannot be read.
    Sound soundOf(HostThread& thread, std::unique_ptr<Workspace>& workspace, int id);

private:
    void progress(const std::string& title, int percent, bool shown) const;

    Publish publish_;
    std::string scratch_;
    std::mutex rendering_;      // held through a render
    std::mutex cache_;          // guards sounds_ and uses_
    std::map<int, Sound> sounds_;
    std::uint64_t uses_ = 0;
};

}  // namespace corvena::host::serve
