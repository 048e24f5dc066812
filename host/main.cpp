// corvena: the command-line host of the Corvena plug-ins.

#include <unistd.h>

#include <climits>
#include <iostream>
#include <string>
#include <vector>

#include "Host.h"
#include "platform/text/Log.h"

int main(int argc, char** argv) {
    // The executable's own path, so that the bundles are found beside it, whatever the
    // working directory.
    std::string self;
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0) self.assign(buffer, static_cast<std::size_t>(n));
    // Log lines reach the user on standard error besides the system log.
    ns::addLogSink([](const std::string& line) { std::cerr << line << "\n"; });
    corvena::host::Host host(self);
    return corvena::host::runCommandLine(host, std::vector<std::string>(argv + 1, argv + argc));
}
