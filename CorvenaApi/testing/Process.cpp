#include "CorvenaTesting/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include <gtest/gtest.h>

namespace corvena::test {

namespace {

bool closeOnExec(int fd) { return ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0; }

// A process that ends before it read its whole input must not end the test with SIGPIPE: the
// test ignores it (the write fails instead), the command gets it back as it was.
void ignoreBrokenPipes() {
    // A static, so the handler is set once per test process, at the first start of a child.
    static const bool ignored = [] { return ::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    (void)ignored;
}

}  // namespace

CorvenaProcess::CorvenaProcess(const std::vector<std::string>& args, const ProcessOptions& options) {
    const std::string program = std::string(CORVENA_BINARY_DIR) + "/bin/corvena";
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // Every descriptor made here closes on exec; the child's 0, 1 and 2 are dup2's copies.
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1}, slave = -1;
    bool made = true;
    if (options.terminal) {
        made = ::openpty(&terminal_, &slave, nullptr, nullptr, nullptr) == 0 && closeOnExec(terminal_) && closeOnExec(slave);
    } else {
        made = ::pipe2(in, O_CLOEXEC) == 0 && ::pipe2(err, O_CLOEXEC) == 0;
    }
    const bool outputPiped = options.outputFile.empty() && !options.closeOutput;
    if (made && outputPiped) made = ::pipe2(out, O_CLOEXEC) == 0;
    int inputFile = -1;
    if (made && !options.inputFile.empty()) {
        inputFile = ::open(options.inputFile.c_str(), O_RDONLY | O_CLOEXEC);
        made = inputFile >= 0;
    }
    int outputFile = -1;
    if (made && !options.outputFile.empty()) {
        outputFile = ::open(options.outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        made = outputFile >= 0;
    }
    if (made) {
        ignoreBrokenPipes();
        pid_ = ::fork();
        if (pid_ == 0) {
            // The child: only calls that are safe between fork and exec.
            for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) ::signal(s, SIG_DFL);
            if (!options.folder.empty() && ::chdir(options.folder.c_str()) != 0) ::_exit(126);
            ::dup2(options.terminal ? slave : inputFile >= 0 ? inputFile : in[0], 0);
            if (outputFile >= 0) ::dup2(outputFile, 1);
            else if (options.closeOutput) ::close(1);
            else ::dup2(out[1], 1);
            ::dup2(options.terminal ? slave : err[1], 2);
            if (options.fileSizeLimit) {
                const rlimit limit{options.fileSizeLimit, options.fileSizeLimit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            if (options.addressSpaceLimit) {
                const rlimit limit{options.addressSpaceLimit, options.addressSpaceLimit};
                ::setrlimit(RLIMIT_AS, &limit);
            }
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
    }
    if (pid_ < 0) ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(errno);
    // The parent keeps its ends only.
    for (int fd : {in[0], out[1], err[1], slave, outputFile, inputFile})
        if (fd >= 0) ::close(fd);
    in_ = in[1];
    out_ = out[0];
    err_ = err[0];
    input_ = options.terminal || inputFile >= 0 ? std::string() : options.input;
    if (input_.empty()) closeFd(in_);
    if (pid_ < 0) {
        closeFd(in_);
        closeFd(out_);
        closeFd(err_);
        closeFd(terminal_);
    }
}

CorvenaProcess::~CorvenaProcess() { finish(); }

void CorvenaProcess::closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Waits at most timeoutMs (-1: without end) for any descriptor to be ready, then writes what
// standard input takes and reads what each output holds; a descriptor at its end is closed.
void CorvenaProcess::readSome(int timeoutMs) {
    pollfd fds[4];
    int n = 0;
    for (int fd : {out_, err_, terminal_})
        if (fd >= 0) fds[n++] = {fd, POLLIN, 0};
    if (in_ >= 0) fds[n++] = {in_, POLLOUT, 0};
    if (n == 0) return;
    // A timeout or an interrupted poll does nothing; waitFor and finish call again while they
    // still need data.
    if (::poll(fds, static_cast<nfds_t>(n), timeoutMs) <= 0) return;
    char buffer[1 << 15];
    for (int i = 0; i < n; ++i) {
        // A hang-up sets revents too, so a closed pipe is still read, and the read of 0 closes it
        // below.
        if (!fds[i].revents) continue;
        const int fd = fds[i].fd;
        if (fd == in_) {
            const ssize_t w = ::write(in_, input_.data() + fed_, input_.size() - fed_);
            if (w > 0) fed_ += static_cast<std::size_t>(w);
            // A failed write, as when the child has closed its input, drops the rest of the text.
            if (w <= 0 || fed_ == input_.size()) closeFd(in_);
            continue;
        }
        // A terminal whose other side is closed answers EIO: its end, like a pipe's 0.
        const ssize_t r = ::read(fd, buffer, sizeof buffer);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            // Closes through the member, not the local copy, so the -1 is seen by the loops that
            // test it.
            closeFd(fd == out_ ? out_ : fd == err_ ? err_ : terminal_);
            continue;
        }
        std::string& sink = fd == out_ ? result_.out : fd == err_ ? result_.err : seen_;
        sink.append(buffer, static_cast<std::size_t>(r));
    }
}

// Each match moves from_ past itself, so the same text can be awaited again: with "ok> ok> " seen,
// two calls for "ok> " leave from_ at 4 and then 8. Waiting goes in slices of up to 100 ms, so it
// can run slightly over the timeout.
bool CorvenaProcess::waitFor(std::string_view text, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (seen_.find(text, from_) == std::string::npos && terminal_ >= 0 && std::chrono::steady_clock::now() < end)
        readSome(100);
    const auto at = seen_.find(text, from_);
    if (at == std::string::npos) return false;
    from_ = at + text.size();
    return true;
}

// The ASSERT macros return from the function on failure, which is why it has to be void.
void CorvenaProcess::type(std::string_view keys) {
    ASSERT_GE(terminal_, 0) << "no terminal to type on";
    ASSERT_EQ(::write(terminal_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

void CorvenaProcess::signal(int signal) {
    // Once finish has collected the child, the system may give its number to another process, so
    // no signal is sent after that.
    if (pid_ > 0 && !finished_) ::kill(pid_, signal);
}

const CommandResult& CorvenaProcess::finish() {
    if (finished_) return result_;
    // Outputs are drained before waitpid: a child blocked on a full pipe would never exit. Later
    // calls return the stored result.
    finished_ = true;
    while (in_ >= 0 || out_ >= 0 || err_ >= 0 || terminal_ >= 0) readSome(-1);
    if (pid_ > 0) {
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        result_.signalled = WIFSIGNALED(status);
        // A child ended by a signal gets 128 plus its number, as in a shell: SIGKILL, 9, gives
        // 137.
        result_.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    return result_;
}

// Returns a copy, because the result finish refers to goes away with process.
CommandResult runCorvena(const std::vector<std::string>& args, const ProcessOptions& options) {
    CorvenaProcess process(args, options);
    return process.finish();
}

CommandResult runCorvena(const std::vector<std::string>& args, const std::string& stdinText) {
    ProcessOptions options;
    options.input = stdinText;
    return runCorvena(args, options);
}

}  // namespace corvena::test
