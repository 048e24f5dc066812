// corvena: the command-line host of the Corvena plug-ins.

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "Host.h"
#include "platform/text/Log.h"

int main(int argc, char** argv) {
    // A file size limit (ulimit -f) fails a write with "File too large", which the command
    // reports, instead of killing it half-way.
    std::signal(SIGXFSZ, SIG_IGN);
    // The executable's own path, so that the bundles are found beside it, whatever the
    // working directory.
    std::string self;
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0) self.assign(buffer, static_cast<std::size_t>(n));
    corvena::host::Host host(self);
    // Log lines reach the user on standard error besides the system log, the progress line
    // cleared first.
    const int sink = ns::addLogSink([&host](const std::string& line) { host.mainController().printLine(line); });
    int code = corvena::host::runCommandLine(host, std::vector<std::string>(argv + 1, argv + argc));
    ns::removeLogSink(sink);
    // What standard output still buffers is written now; a write to it that failed, now or
    // before (a full disk, a closed descriptor), fails the command.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;  // std::cout writes through stdout's buffer
    const int why = errno;
    std::cout.flush();
    if (!flushed || std::ferror(stdout) || !std::cout) {
        std::cerr << "corvena: standard output: cannot write: "
                  << (!flushed && why ? std::strerror(why) : "a write failed") << "\n";
        if (code == corvena::host::kDone) code = corvena::host::kUsage;
    }
    return code;
}
