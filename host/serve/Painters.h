#pragma once
// A few threads that make pixels from recordings (the tiles' PNGs) while the host thread goes on
// with the plug-ins: tasks given to them touch no layer, document or plug-in, only what they own.
//
//     Painters painters(4);
//     std::future<int> answer = painters.post([] { return 6 * 7; });   // answer.get() rethrows
//
// Tasks start in the order given, on whichever thread is free. The destructor lets the tasks given
// so far finish, then joins the threads. post may be called from any thread.

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace corvena::host::serve {

class Painters {
public:
    explicit Painters(unsigned count) {
        for (unsigned i = 0; i < std::max(1u, count); ++i) threads_.emplace_back([this] { loop(); });
    }
    ~Painters() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (auto& thread : threads_) thread.join();
    }
    Painters(const Painters&) = delete;
    Painters& operator=(const Painters&) = delete;

    template <class F>
    auto post(F&& f) -> std::future<std::invoke_result_t<F&>> {
        using R = std::invoke_result_t<F&>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
        auto answer = task->get_future();
        {
            std::lock_guard lock(mutex_);
            tasks_.emplace_back([task] { (*task)(); });
        }
        wake_.notify_one();
        return answer;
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
