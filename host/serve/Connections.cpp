#include "Connections.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

namespace corvena::host::serve {

namespace {

using Clock = std::chrono::steady_clock;

void setOption(int sock, int level, int name) {
    const int yes = 1;
    ::setsockopt(sock, level, name, &yes, sizeof yes);
}

void ipAndPort(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        port = ntohs(a.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
        port = ntohs(a.sin6_port);
    }
    ip = text;
}

}  // namespace

// One connection as the library reads and writes it: reads buffered, every wait bounded by the
// request's deadline (reads) or the write timeout (writes) and cut short by the server's stop.
class GuardedServer::Connection final : public httplib::Stream {
public:
    Connection(GuardedServer& server, int sock) : server_(server), sock_(sock) {}

    // Whether the next request's first byte came within seconds (false: the peer closed, or the
    // server stops). The request's deadline then starts.
    bool awaitRequest(int seconds) {
        if (end_ == begin_ && !wait(POLLIN, Clock::now() + std::chrono::seconds(seconds))) return false;
        readDeadline_ = Clock::now() + std::chrono::seconds(server_.limits_.requestSeconds);
        return end_ > begin_ || fill();
    }

    bool is_readable() const override { return end_ > begin_ || const_cast<Connection*>(this)->wait(POLLIN, readDeadline_); }
    bool is_writable() const override {
        if (!const_cast<Connection*>(this)->wait(POLLOUT, Clock::now() + std::chrono::seconds(server_.limits_.writeSeconds)))
            return false;
        char byte;
        return ::recv(sock_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) != 0;  // 0: the peer closed
    }

    ssize_t read(char* ptr, size_t size) override {
        if (end_ == begin_ && !fill()) return -1;
        const std::size_t n = std::min(size, end_ - begin_);
        std::memcpy(ptr, buffer_ + begin_, n);
        begin_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        const auto deadline = Clock::now() + std::chrono::seconds(server_.limits_.writeSeconds);
        for (;;) {
            if (!wait(POLLOUT, deadline)) return -1;
            const ssize_t n = ::send(sock_, ptr, size, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
            return n;
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getpeername(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) ipAndPort(address, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (::getsockname(sock_, reinterpret_cast<sockaddr*>(&address), &length) == 0) ipAndPort(address, ip, port);
    }
    socket_t socket() const override { return sock_; }

    bool admitted = false;
    std::atomic<bool> evicted{false};  // closed to make room for a newer connection

private:
    // Reads what has come into the empty buffer, waiting until the request's deadline.
    bool fill() {
        begin_ = end_ = 0;
        for (;;) {
            if (!wait(POLLIN, readDeadline_)) return false;
            const ssize_t n = ::recv(sock_, buffer_, sizeof buffer_, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
            if (n <= 0) return false;
            end_ = static_cast<std::size_t>(n);
            return true;
        }
    }

    // Whether the socket is ready for events before deadline, and the server not stopping.
    bool wait(short events, Clock::time_point deadline) {
        for (;;) {
            if (server_.stopping_.load() || evicted.load()) return false;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            pollfd fds[2] = {{sock_, events, 0}, {server_.wake_[0], POLLIN, 0}};
            const int n = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, 100)));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 || (fds[1].revents & POLLIN)) return false;
            if (fds[0].revents) return true;  // ready, or an error the next call meets
            if (n == 0) continue;
        }
    }

    GuardedServer& server_;
    int sock_;
    char buffer_[16384];
    std::size_t begin_ = 0, end_ = 0;
    Clock::time_point readDeadline_ = Clock::now();
};

namespace {
thread_local bool rejecting = false;
}  // namespace

thread_local GuardedServer::Connection* GuardedServer::currentConnection = nullptr;
thread_local GuardedServer* GuardedServer::currentServer = nullptr;

// The library's pool, with the bound on connections not admitted kept as they are accepted: one
// past it is closed on the listening thread at once.
class GuardedServer::Queue final : public httplib::TaskQueue {
public:
    explicit Queue(GuardedServer& server) : server_(server), pool_(server.limits_.threads) {}
    void enqueue(std::function<void()> fn) override {
        if (server_.unadmitted_.load() >= server_.limits_.unadmittedLimit) server_.evictOldest();
        if (server_.stopping_.load() || server_.unadmitted_.load() >= server_.limits_.unadmittedLimit + server_.limits_.threads) {
            rejecting = true;
            fn();
            rejecting = false;
            return;
        }
        ++server_.unadmitted_;
        pool_.enqueue(std::move(fn));
    }
    void shutdown() override { pool_.shutdown(); }

private:
    GuardedServer& server_;
    httplib::ThreadPool pool_;
};

GuardedServer::GuardedServer(ConnectionLimits limits) : limits_(limits) {
    if (::pipe2(wake_, O_CLOEXEC) != 0) wake_[0] = wake_[1] = -1;
    set_socket_options([](socket_t sock) { setOption(sock, SOL_SOCKET, SO_REUSEADDR); });
    set_tcp_nodelay(true);
    set_read_timeout(limits_.requestSeconds, 0);
    set_write_timeout(limits_.writeSeconds, 0);
    set_keep_alive_timeout(limits_.keepAliveSeconds);
    new_task_queue = [this] { return new Queue(*this); };
}

GuardedServer::~GuardedServer() {
    for (const int fd : wake_)
        if (fd >= 0) ::close(fd);
}

void GuardedServer::admitted() {
    if (!currentConnection || currentConnection->admitted) return;
    currentConnection->admitted = true;
    currentServer->leaveWaiting(currentConnection);
}

void GuardedServer::evictOldest() {
    std::lock_guard lock(waitingMutex_);
    for (Connection* c : waiting_)
        if (!c->evicted.exchange(true)) return;
}

void GuardedServer::leaveWaiting(Connection* c) {
    std::lock_guard lock(waitingMutex_);
    waiting_.remove(c);
    --unadmitted_;
}

void GuardedServer::stopNow() {
    if (stopping_.exchange(true)) return;
    if (wake_[1] >= 0) {
        const char byte = 0;
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
    }
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
    bool ok = false;
    if (!rejecting) {
        setOption(sock, IPPROTO_TCP, TCP_NODELAY);
        Connection connection(*this, sock);
        {
            std::lock_guard lock(waitingMutex_);
            waiting_.push_back(&connection);
        }
        currentConnection = &connection;
        currentServer = this;
        int wait = limits_.requestSeconds;
        for (std::size_t left = limits_.requestsPerConnection; left > 0 && !stopping_.load(); --left) {
            if (!connection.awaitRequest(wait)) break;
            bool closed = false;
            ok = process_request(connection, left == 1, closed, nullptr);
            if (!ok || closed) break;
            wait = limits_.keepAliveSeconds;
        }
        if (!connection.admitted) leaveWaiting(&connection);
        currentConnection = nullptr;
        currentServer = nullptr;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

}  // namespace corvena::host::serve
