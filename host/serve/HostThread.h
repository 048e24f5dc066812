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

#include <functional>
#include <type_traits>
#include <utility>

#include "TaskThreads.h"

namespace corvena::host::serve {

class HostThread {
public:
    HostThread() = default;
    HostThread(const HostThread&) = delete;
    HostThread& operator=(const HostThread&) = delete;

    template <class F>
    auto call(F&& f) -> std::invoke_result_t<F&> {
        return thread_.post(std::forward<F>(f)).get();
    }

    // Work for the moments no task waits (TaskThreads::whenIdle): a piece at a time, after the
    // answers of the tasks before it are given.
    void whenIdle(std::function<bool()> idle) { thread_.whenIdle(std::move(idle)); }

    void stop() { thread_.stop(); }

private:
    TaskThreads thread_{1};
};

}  // namespace corvena::host::serve
