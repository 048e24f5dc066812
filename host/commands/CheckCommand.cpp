// corvena check: the conformance pass over every module, in the way plug-in validators work.
// The checks of each kind are in Check*.cpp (see Check.h).

#include <cmath>
#include <iostream>

#include <fmt/format.h>

#include "check/Check.h"
#include "CorvenaApi/ModelClasses.h"
#include "Host.h"

namespace corvena::host {

namespace {
// Loading more than once brings out modules that load the first time but not again after an
// unload.
constexpr int kLoadCycles = 3;
}  // namespace

// Six events of 0.5 s without gaps, added from the last to the first: i = 0 starts at 2.5 s and i
// = 5 at 0. frequencies is in order of time, hence the index 5 - i, which gives the event at 0 s
// 220 Hz and the one at 2.5 s 392 Hz.
ObjectRef fixtureLine() {
    auto line = CorvenaObject::make();
    line->setValueForKey(Value("check"), keys::name);
    const double frequencies[] = {220.0, 330.0, 247.5, 247.5, 440.0, 392.0};
    for (int i = 0; i < 6; ++i) {
        auto e = CorvenaObject::make();
        e->setValueForKey(Value(0.5 * (5 - i)), keys::start);  // out of order on purpose
        e->setValueForKey(Value(0.5), keys::duration);
        // Gives 0, -6, -12, 0, -6, -12 in the order of adding.
        e->setValueForKey(Value(-6.0 * (i % 3)), keys::volume);
        e->setValueForKey(Value(frequencies[5 - i]), keys::frequency);
        // The pitch follows from the frequency on the scale of MIDI note numbers, where 440 Hz is
        // 69 and an octave is 12: 220 Hz gives 57.
        e->setValueForKey(Value(69.0 + 12.0 * std::log2(frequencies[5 - i] / 440.0)), keys::pitchF);
        // The events with i = 1, 3 and 5 get a second frequency a quarter higher, such as 440 to
        // 550 Hz for i = 1. The direction is 1 for i = 1 and 5 and 0 for i = 3, so both values
        // occur.
        if (i % 2 == 1) {
            e->setValueForKey(Value(frequencies[5 - i] * 1.25), keys::frequencyB);
            e->setValueForKey(Value(i % 4 == 1 ? 1 : 0), keys::glissandoDirection);
        }
        line->addSubObject(e);
    }
    return line;
}

ObjectRef fixtureEnvelope() {
    auto env = Envelope::make();
    ValueArray values;
    // The values swing between 0.1 and 0.9. The count and the fields below belong together: 300
    // windows of 0.01 s make the duration of 3.0 s, and 441 samples are 0.01 s at 44100 a second.
    for (int i = 0; i < 300; ++i) values.emplace_back(0.5 + 0.4 * std::sin(i * 0.05));
    env->setValueForKey(Value(std::move(values)), keys::envelope);
    env->setValueForKey(Value(0.01), keys::windowDuration);
    env->setValueForKey(Value(3.0), keys::duration);
    env->setValueForKey(Value(441), keys::samplesPerWindow);
    return env;
}

void addCheckCommand(CLI::App& app, Host& host, int& exitCode) {
    auto* cmd = app.add_subcommand("check", "Conformance pass over every module: load and unload, hooks, repeat runs");
    cmd->footer("Each module is reported ok, FAIL (with the problem) or -- not checked (with the reason: no check\n"
                "covers its kind yet); a module not checked has not passed.\n"
                "Exit codes: 0 no module failed; 1 a module failed a check; 3 a module cannot be loaded.");
    // The callback runs when the command line is parsed and holds host and exitCode by reference,
    // so both must still exist then.
    cmd->callback([&host, &exitCode] {
        const auto modules = host.registry().modules();
        int failed = 0, unchecked = 0;
        for (const auto& info : modules) {
            CheckResult result;
            for (int i = 0; i < kLoadCycles; ++i) {
                // A registry of its own for each cycle, gone at the end of the loop body, so the
                // next cycle starts with an empty one.
                Registry fresh;
                Error refusal;
                if (!fresh.loadModule(info.path, info.className, info.kind, &refusal)) {
                    result.problems.push_back(refusal.message());
                    // Further cycles would most likely only repeat the same refusal.
                    break;
                }
                if (!fresh.create(info.className)) result.problems.push_back("the factory made nothing");
            }
            // The check of the kind runs only after every cycle went well, and its answer replaces
            // result as a whole. It creates the class from the host's registry, not from the fresh
            // ones.
            if (result.problems.empty()) result = checkModule(host, info);
            const std::string_view kind = nameForKind(info.kind);
            if (!result.problems.empty()) {
                // Counts modules, not problems: a module with three problems prints three lines
                // but adds one here.
                ++failed;
                for (const auto& p : result.problems) std::cout << fmt::format("FAIL  {:<22} {}\n", info.className, p);
            } else if (!result.notChecked.empty()) {
                ++unchecked;
                std::cout << fmt::format("--    {:<22} {} not checked: {}\n", info.className, kind, result.notChecked);
            } else {
                std::cout << fmt::format("ok    {:<22} {}\n", info.className, kind);
            }
        }
        Error unknown;
        // Two things are asked of the refusal: nothing may be created, and the message must
        // contain the name that was asked for.
        if (host.registry().create("NoSuchPlugin", &unknown) || unknown.message().find("NoSuchPlugin") == std::string::npos) {
            ++failed;
            std::cout << "FAIL  registry: an unknown class was not refused clearly\n";
        } else {
            std::cout << "ok    registry refuses an unknown class: " << unknown.message() << "\n";
        }
        for (const auto& refusal : host.refusals()) std::cout << "FAIL  not loaded: " << refusal << "\n";
        std::cout << fmt::format("{} modules, {} failed, {} not checked, {} not loaded\n", modules.size(), failed, unchecked,
                                 host.refusals().size());
        // A module that could not be loaded outranks failed checks, so the code is kModule even
        // when both occurred. Modules not checked do not change it.
        exitCode = !host.refusals().empty() ? kModule : failed > 0 ? 1 : kDone;
    });
}

}  // namespace corvena::host
