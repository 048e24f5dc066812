// corvena check: players.

#include "Check.h"

namespace corvena::host {

CheckResult checkPlayer(Host&, const ModuleInfo&) { return CheckResult::unchecked("no check of players yet"); }

}  // namespace corvena::host
