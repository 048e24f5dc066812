#pragma once
// What every page of the server must learn without asking for it: the open documents' revisions
// and whether each one's file changed on disk. The host thread publishes the documents' state
// after each of its tasks; a page waits for the next (/api/events?since=), answered as soon as the
// state differs from the version it names, or after a while with the same state, so a page holds
// one connection at most and only for a while.
//
// A file of a watched folder written, renamed, created, removed or touched by another program
// is noticed by inotify on a thread of its own: a moment after the last such change it calls
// onDisk (which has the host thread publish the state again, the stamps compared there, after
// any save under way). Names that begin with "." (the writers' temporary files, the recovery
// files) are left out.
//
//     DocumentEvents events([&] { hostThread.call([&] { events.publish(stateNow()); }); });
//     events.watch("/home/me/songs");
//     events.publish(R"([{"id": 1, "revision": 2, "changedOnDisk": false}])");
//     std::uint64_t seen = 0;
//     const auto state = events.next(seen, std::chrono::seconds(25));
//
// Threads: publish, watch, next and close from any thread; onDisk on the watcher's.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace corvena::host::serve {

class DocumentEvents {
public:
    explicit DocumentEvents(std::function<void()> onDisk);
    ~DocumentEvents();
    DocumentEvents(const DocumentEvents&) = delete;
    DocumentEvents& operator=(const DocumentEvents&) = delete;

    // The documents' state now (a JSON text): a new version when it differs from the last.
    void publish(std::string state);
    // Watches the folder at real (a path of the system) from now on; once per folder. A folder
    // that cannot be watched (the system's limit of watches) is left unwatched: the page still
    // asks when it is shown again.
    void watch(const std::string& real);

    struct State {
        std::uint64_t version = 0;
        std::string text;  // "" before anything was published
    };
    // The state once its version is not seen, or when wait has passed (the same version then);
    // none once closed.
    std::optional<State> next(std::uint64_t seen, std::chrono::milliseconds wait);
    // Wakes every wait and ends the watcher, which calls onDisk no more. Idempotent.
    void close();

private:
    void watchLoop();

    std::function<void()> onDisk_;
    std::mutex mutex_;
    std::condition_variable changed_;
    State state_{0, ""};  // nothing published yet
    bool closed_ = false;
    std::set<std::string> watched_;
    int inotify_ = -1;
    int wake_[2] = {-1, -1};  // a byte written to wake_[1] ends the watcher's poll
    std::thread watcher_;
};

}  // namespace corvena::host::serve
