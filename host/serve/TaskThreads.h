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

private:
    void loop() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace corvena::host::serve
