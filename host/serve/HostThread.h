#pragma once
// The one thread that owns the editor's model and makes every plug-in call (plug-ins are
// single-threaded): the server's threads hand it tasks and wait for their answers.
//
//     HostThread thread;
//     const int n = thread.call([&] { return workspace.openCount(); });   // waits; rethrows
//
// Tasks run one at a time, in the order given. A task's exception reaches the caller of call.
// stop (or the destructor) lets the tasks given so far finish, then ends the thread; a call after
// stop throws std::runtime_error.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>

namespace corvena::host::serve {

class HostThread {
public:
    HostThread() : thread_([this] { loop(); }) {}
    ~HostThread() { stop(); }
    HostThread(const HostThread&) = delete;
    HostThread& operator=(const HostThread&) = delete;

    template <class F>
    auto call(F&& f) -> std::invoke_result_t<F&> {
        using R = std::invoke_result_t<F&>;
        auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(f));
        std::future<R> answer = task->get_future();
        {
            std::lock_guard lock(mutex_);
            if (stopping_) throw std::runtime_error("the host thread has stopped");
            tasks_.emplace_back([task] { (*task)(); });
        }
        wake_.notify_one();
        return answer.get();
    }

    // Whether the calling thread is the host thread.
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            stopping_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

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
    std::thread thread_;
};

}  // namespace corvena::host::serve
