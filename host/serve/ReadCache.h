#pragma once
// What the page reads that needs no plug-in call, kept where the request threads answer it
// themselves: while the host thread is held by a long run, the documents' list, a stack's layout
// asked again and the tiles made since the last change still come at once.
//
//     reads.changed();                               // host thread, after a task that may change things
//     reads.setDocuments(documents.listJson());      // host thread, after every task
//     const std::uint64_t seen = reads.generation();  // host thread, inside a task that reads
//     reads.keep("tile ...", seen, png);              // any thread: kept only if nothing changed since
//     if (auto png = reads.find("tile ...")) ...      // any thread
//
// The answers kept are those of the workspace as the last host task left it: a task that may
// change anything (an edit, a run, a zoom) ends with changed, which drops them all; a task that
// reads answers what it read with the generation it saw, so an answer made before a change that
// lands after it is never kept. A run works on copies of its documents until it is done, so while
// it runs the answers kept are still the workspace's. The documents' list is published whole after
// every task (publishState), with the state the pages follow.
//
// Threads: any; changed on the host thread alone.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace corvena::host::serve {

class ReadCache {
public:
    using Bytes = std::shared_ptr<const std::string>;

    explicit ReadCache(std::size_t capacityBytes) : capacity_(capacityBytes) {}

    // The version of what is kept: one more at every change.
    std::uint64_t generation() const {
        std::lock_guard lock(mutex_);
        return generation_;
    }

    // The workspace may have changed: what is kept goes. Answers the new generation.
    std::uint64_t changed() {
        std::lock_guard lock(mutex_);
        answers_.clear();
        order_.clear();
        bytes_ = 0;
        return ++generation_;
    }

    // The documents' list published anew (after every task: a read may find a file changed on
    // disk, which changes no answer kept).
    void setDocuments(std::string documents) {
        std::lock_guard lock(mutex_);
        documents_ = std::make_shared<const std::string>(std::move(documents));
    }

    // The documents' list as the last task that changed anything left it (null before any).
    Bytes documents() const {
        std::lock_guard lock(mutex_);
        return documents_;
    }

    // The answer kept under key, or null.
    Bytes find(const std::string& key) const {
        std::lock_guard lock(mutex_);
        const auto it = answers_.find(key);
        return it == answers_.end() ? nullptr : it->second;
    }

    // Keeps answer under key when the workspace is still at generation (what it was read at).
    // The oldest answers go once more than the capacity is kept.
    void keep(const std::string& key, std::uint64_t generation, Bytes answer) {
        if (!answer) return;
        std::lock_guard lock(mutex_);
        if (generation != generation_ || answer->size() > capacity_) return;
        if (const auto it = answers_.find(key); it != answers_.end()) {
            bytes_ -= it->second->size();
            it->second = answer;
        } else {
            answers_.emplace(key, answer);
            order_.push_back(key);
        }
        bytes_ += answer->size();
        while (bytes_ > capacity_ && !order_.empty()) {
            const auto oldest = answers_.find(order_.front());
            order_.pop_front();
            if (oldest == answers_.end()) continue;
            bytes_ -= oldest->second->size();
            answers_.erase(oldest);
        }
    }

private:
    mutable std::mutex mutex_;
    std::size_t capacity_;
    std::uint64_t generation_ = 0;
    Bytes documents_;
    std::map<std::string, Bytes> answers_;
    std::deque<std::string> order_;  // keys, oldest first
    std::size_t bytes_ = 0;
};

}  // namespace corvena::host::serve
