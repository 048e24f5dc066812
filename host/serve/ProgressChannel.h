#pragma once
// The progress a run or a render shows, passed from the thread that makes it to the page's
// streams (/api/progress): the latest event alone, each stream waiting for the next.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace corvena::host::serve {

class ProgressChannel {
public:
    void publish(std::string event) {
        {
            std::lock_guard lock(mutex_);
            last_ = std::move(event);
            ++version_;
        }
        changed_.notify_all();
    }
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        changed_.notify_all();
    }
    // The event after seen, or "" when none came within wait; nothing once closed.
    std::optional<std::string> next(std::uint64_t& seen, std::chrono::milliseconds wait) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, wait, [&] { return closed_ || version_ != seen; });
        if (closed_) return std::nullopt;
        if (version_ == seen) return std::string();
        seen = version_;
        return last_;
    }
    std::uint64_t version() {
        std::lock_guard lock(mutex_);
        return version_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string last_;
    std::uint64_t version_ = 0;
    bool closed_ = false;
};

}  // namespace corvena::host::serve
