#pragma once
// A few threads that run tasks in the order given, each on whichever thread is free: the
// server's host thread (one, HostThread.h) and the workspace's painters (a few, that make tiles'
// pixels from recordings and touch no layer, document or plug-in).
//
//     TaskThreads threads(4);
//     std::future<int> answer = threads.post([] { return 6 * 7; });   // answer.get() rethrows
//
// post may be called from any thread. stop (or the destructor) lets the tasks given so far finish,
// then joins the threads; a post after stop throws std::runtime_error.

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <vector>

namespace corvena::host::serve {

class TaskThreads {
public:
    explicit TaskThreads(unsigned count) {
        for (unsigned i = 0; i < std::max(1u, count); ++i) threads_.emplace_back([this] { loop(); });
    }
    ~TaskThreads() { stop(); }
    TaskThreads(const TaskThreads&) = delete;
    TaskThreads& operator=(const TaskThreads&) = delete;

    template <class F>
    auto post(F&& f) -> std::future<std::invoke_result_t<F&>> {
        using R = std::invoke_result_t<F&>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
        auto answer = task->get_future();
        {
            std::lock_guard lock(mutex_);
            if (stopping_) throw std::runtime_error("the threads have stopped");
            tasks_.emplace_back([task] { (*task)(); });
        }
        wake_.notify_one();
        return answer;
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& thread : threads_)
            if (thread.joinable()) thread.join();
    }

    std::size_t size() const { return threads_.size(); }

    // Work for the moments no task waits: a thread that finds no task calls idle (once the
    // task that gave it is done) while it answers true (it did a piece of its work), and waits
    // for tasks once it answers false. A task given meanwhile waits for one piece at most.
    // Given before the tasks it follows, or by one of them; an exception of idle is dropped.
    void whenIdle(std::function<bool()> idle) {
        std::lock_guard lock(mutex_);
        idle_ = std::move(idle);
        idleDue_ = true;
    }

private:
    void loop() {
        for (;;) {
            std::function<void()> task;
            std::function<bool()> idle;
            {
                std::unique_lock lock(mutex_);
                if (tasks_.empty() && idleDue_ && idle_ && !stopping_) {
                    idle = idle_;
                } else {
                    wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
                    if (tasks_.empty()) return;
                    task = std::move(tasks_.front());
                    tasks_.pop_front();
                    idleDue_ = true;
                }
            }
            if (task) {
                task();
                continue;
            }
            bool more = false;
            try {
                more = idle();
            } catch (...) {
            }
            if (!more) {
                std::lock_guard lock(mutex_);
                if (tasks_.empty()) idleDue_ = false;
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    std::function<bool()> idle_;
    bool idleDue_ = false;  // idle_ may have work: a task ran since it last answered false
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace corvena::host::serve
