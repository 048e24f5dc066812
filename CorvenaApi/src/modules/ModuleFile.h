#pragma once
// The check a module file passes before the loader maps it. Why: the loader maps a file's
// segments as its program headers say; a file cut short maps pages past its end, and touching
// them kills the process (SIGBUS) instead of refusing the module.

#include <string>

#include "platform/core/Error.h"

namespace corvena {

// Whether path is a whole ELF shared object of this machine: a regular file (symlinks followed),
// with this machine's class, byte order and machine, whose length covers its program headers,
// every segment they load and its section headers. False, with the reason in *error (kind
// Module, subject path) when error is not null, otherwise.
bool checkModuleFile(const std::string& path, Error* error);

}  // namespace corvena
