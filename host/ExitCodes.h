#pragma once
// The exit codes of every command (Host.h maps a failure's kind to one: exitCodeFor).

namespace corvena::host {

enum Exit : int {
    kDone = 0,      // the work is done
    kRefused = 1,   // the function refused its input (its alert is on standard error)
    kUsage = 2,     // a usage or input error: unknown name, unreadable or malformed file
    kModule = 3,    // a module that cannot be loaded
};

}  // namespace corvena::host
