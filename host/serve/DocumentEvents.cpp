#include "DocumentEvents.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace corvena::host::serve {

namespace {

constexpr std::uint32_t kChanges = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE | IN_ATTRIB;
// After a change, the watcher waits this long for the writer's next one before it says so: a
// save by an editor is several events (a temporary file written, renamed over the file).
constexpr int kSettleMilliseconds = 60;

}  // namespace

DocumentEvents::DocumentEvents(std::function<void()> onDisk) : onDisk_(std::move(onDisk)) {
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) return;  // no watcher: the page asks when it is shown again
    if (::pipe2(wake_, O_NONBLOCK | O_CLOEXEC) != 0) {
        ::close(inotify_);
        inotify_ = -1;
        return;
    }
    watcher_ = std::thread([this] { watchLoop(); });
}

DocumentEvents::~DocumentEvents() {
    close();
    for (const int fd : {inotify_, wake_[0], wake_[1]})
        if (fd >= 0) ::close(fd);
}

void DocumentEvents::publish(std::string state) {
    {
        std::lock_guard lock(mutex_);
        if (state == state_.text) return;
        state_.text = std::move(state);
        ++state_.version;
    }
    changed_.notify_all();
}

void DocumentEvents::watch(const std::string& real) {
    std::lock_guard lock(mutex_);
    if (inotify_ < 0 || closed_ || !watched_.insert(real).second) return;
    // IN_ONLYDIR: a folder alone; IN_DONT_FOLLOW: a link put in its place is not followed.
    ::inotify_add_watch(inotify_, real.c_str(), kChanges | IN_ONLYDIR | IN_DONT_FOLLOW);
}

std::optional<DocumentEvents::State> DocumentEvents::next(std::uint64_t seen, std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, wait, [&] { return closed_ || state_.version != seen; });
    if (closed_) return std::nullopt;
    return state_;
}

void DocumentEvents::close() {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        closed_ = true;
    }
    changed_.notify_all();
    if (wake_[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
    }
    if (watcher_.joinable()) watcher_.join();
}

void DocumentEvents::watchLoop() {
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    bool pending = false;  // a change read that onDisk has not been told of
    for (;;) {
        pollfd fds[2] = {{inotify_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        const int ready = ::poll(fds, 2, pending ? kSettleMilliseconds : -1);
        if (ready < 0 && errno != EINTR) return;
        if (fds[1].revents != 0) return;  // closed
        if (ready == 0 && pending) {
            pending = false;
            try {
                if (onDisk_) onDisk_();
            } catch (...) {
                // the host thread has stopped: the server is stopping too
            }
            continue;
        }
        if (!(fds[0].revents & POLLIN)) continue;
        for (;;) {
            const ssize_t n = ::read(inotify_, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                // A change of a hidden name is the server's own (a save's temporary file, a
                // recovery file) or no document's; the overflow of the queue may be anything.
                const bool hidden = event->len > 0 && event->name[0] == '.';
                if (!hidden || (event->mask & IN_Q_OVERFLOW)) pending = true;
            }
        }
    }
}

}  // namespace corvena::host::serve
