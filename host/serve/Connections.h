#pragma once
// The server's connections, as cpp-httplib's Server with its socket loop replaced: what a
// connection may hold of a thread, how long a request may take, and how the server ends.
//
// - The port is never shared: the listening socket gets SO_REUSEADDR alone (a restart finds its
//   port in TIME_WAIT free), never SO_REUSEPORT (with it, a second listener of the same user would
//   share the port and receive requests carrying the token). Every socket has TCP_NODELAY: small
//   kept-alive answers would otherwise wait for Nagle's algorithm (about 40 ms each).
// - A whole request (its line, headers and body) must arrive within requestSeconds of its first
//   awaited byte, however slowly it trickles; each write must make progress within writeSeconds.
// - At most unadmittedLimit connections may wait that no request of has been admitted yet
//   (admitted() below): a further one closes the oldest of them, so a flood of slow or idle
//   connections without the token cannot take the threads that the page's requests need (a
//   page's request comes whole at once and is admitted before it is the oldest).
// - stopNow() wakes every read and write waiting (they fail at once), so the threads end within
//   a moment of it whatever a client does; only a handler that waits for something else (the
//   host thread) keeps its thread, and Context::onHost stops waiting too.

#include <atomic>
#include <cstddef>
#include <list>
#include <mutex>

#include <httplib.h>

namespace corvena::host::serve {

struct ConnectionLimits {
    int requestSeconds = 10;       // a whole request read within this
    int writeSeconds = 10;         // each write making progress within this
    int keepAliveSeconds = 1;      // an idle kept-alive connection closed after this
    std::size_t threads = 32;      // the threads serving connections
    std::size_t unadmittedLimit = 8;
    std::size_t requestsPerConnection = 100;
};

class GuardedServer : public httplib::Server {
public:
    explicit GuardedServer(ConnectionLimits limits);
    ~GuardedServer() override;
    GuardedServer(const GuardedServer&) = delete;
    GuardedServer& operator=(const GuardedServer&) = delete;

    // The request being handled on this thread was let in: its connection no longer counts as
    // unadmitted.
    static void admitted();
    // Wakes every connection's waits and refuses new ones; then stop() ends the listening.
    void stopNow();
    bool stopping() const { return stopping_.load(); }

    // Connections open that no request was admitted of (for the tests).
    std::size_t unadmitted() const { return unadmitted_.load(); }

private:
    class Queue;
    class Connection;
    bool process_and_close_socket(socket_t sock) override;
    void evictOldest();
    void leaveWaiting(Connection* c);
    static thread_local Connection* currentConnection;
    static thread_local GuardedServer* currentServer;

    ConnectionLimits limits_;
    int wake_[2] = {-1, -1};  // a pipe: written once by stopNow, read by nobody
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> unadmitted_{0};  // accepted, not admitted yet (queued or waiting)
    std::mutex waitingMutex_;
    std::list<Connection*> waiting_;  // the unadmitted ones being read, oldest first
};

}  // namespace corvena::host::serve
