#pragma once
// The per-kind checks of corvena check: one function per kind of plug-in (and one for functions
// with a dialog), each in a file of its own, and the dispatch over them. The command loads and
// unloads every module itself first; a kind's check then creates the class and exercises it.
//
// A check answers a CheckResult: the problems found (none: passed), or, where no check covers the
// module yet, why not. A module that was not checked is reported as such, never as passed.

#include <string>
#include <utility>
#include <vector>

#include "CorvenaApi/Function.h"
#include "Host.h"

namespace corvena::host {

struct CheckResult {
    std::vector<std::string> problems;  // what failed, one line each; empty when it passed
    std::string notChecked;             // non-empty: nothing checked this module, and why

    bool passed() const { return problems.empty() && notChecked.empty(); }
    // The result of a kind that has no check yet (why: "no check of players yet").
    static CheckResult unchecked(std::string why) { return CheckResult{{}, std::move(why)}; }
};

// -- Fixtures shared by the checks ----------------------------------------------------------
// A short melodic line every function and layer can read: six consecutive events, given out of
// order, with "start", "duration", "volume", "frequency", "pitchF", and glissandi on some.
ObjectRef fixtureLine();
// An envelope of 300 windows of 0.01 s, as `corvena envelope` writes one.
ObjectRef fixtureEnvelope();

// -- One check per kind -----------------------------------------------------------------------
// Function: sends init, checks its dialog resources against its bindings, asks its descriptors
// (purposes named, known types), runs it without input (it must return), then twice on the
// fixtures with reset between, expecting the same result and a run that ends with done or with
// an alert. A dialog it shows is answered with the resource's examples (Dialogs.h).
CheckResult checkFunction(Host& host, const ModuleInfo& info);
// Container view: creates the layer, asks every hook, binds the fixture line (the envelope for a
// layer of envelopes), draws twice into a recording context expecting the same records, then
// zooms, resizes and draws again.
CheckResult checkContainerView(Host& host, const ModuleInfo& info);
// Child view: creates it and sends init, asks the size hooks (minimum not above maximum, sizes
// kept within them) and the position guides, shows a fixture event and draws twice into a
// recording context expecting the same records, selected and not.
CheckResult checkChildView(Host& host, const ModuleInfo& info);
// Player: on the null device (virtual time), an event without a media file must log nothing; a
// short generated region played twice must give the same samples without a log line; a missing
// media file must end the call with a log line naming it; nothing may be left open.
CheckResult checkPlayer(Host& host, const ModuleInfo& info);

// The check of info's kind.
inline CheckResult checkModule(Host& host, const ModuleInfo& info) {
    switch (info.kind) {
    case PluginKind::Function: return checkFunction(host, info);
    case PluginKind::ContainerView: return checkContainerView(host, info);
    case PluginKind::ChildView: return checkChildView(host, info);
    case PluginKind::Player: return checkPlayer(host, info);
    }
    return CheckResult::unchecked("no check of this kind");
}

}  // namespace corvena::host
