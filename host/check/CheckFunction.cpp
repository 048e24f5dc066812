// corvena check: functions.

#include <fmt/format.h>

#include "check/Check.h"
#include "CorvenaApi/Document.h"
#include "CorvenaApi/ModelClasses.h"
#include "Dialogs.h"
#include "platform/text/Log.h"

namespace corvena::host {

namespace {

// What two runs are compared by. The defaulted comparison covers all three members, so a different
// text or order of alerts counts as a different result.
struct RunRecord {
    bool done = false;
    std::vector<std::string> alerts;
    std::string output;
    bool operator==(const RunRecord&) const = default;
};

RunRecord runOnce(Function& function, const InputDescriptors& descriptors, ConsoleMainController& mc) {
    // An empty descriptor list sets nothing, which is how checkFunction gets its run without
    // input. A descriptor of type empty is passed over as well.
    for (const auto& d : descriptors) {
        if (d.type == types::envelope) function.setInputForPurpose(fixtureEnvelope(), d.purpose);
        else if (d.type == types::corvenaObject) function.setInputForPurpose(fixtureLine(), d.purpose);
        else if (d.type == types::dataFile) function.setInputForPurpose(DataFile::make(fixtureDataFile()), d.purpose);
    }
    // Cleared just before perform, so that the record holds no alert of an earlier run.
    mc.clearAlerts();
    function.perform();
    // Answered before the record is taken, so that isDone, the alerts and the output are read
    // after the dialog has been dealt with.
    answerDialogForCheck(function);
    RunRecord r;
    r.done = function.isDone();
    r.alerts = mc.alerts();
    // The output is kept as document text, so two runs compare by content and not by object
    // identity; without an output object the text stays empty.
    if (function.outputObject()) r.output = writeDocument(*function.outputObject(), false);
    return r;
}

}  // namespace

CheckResult checkFunction(Host& host, const ModuleInfo& info) {
    std::vector<std::string> problems;
    Error error;
    auto function = host.registry().createAs<Function>(info.className, &error);
    if (!function) return {{error.message()}, {}};
    // Alerts and log lines of the fixture runs are recorded, not shown: they answer inputs made
    // to provoke them.
    ConsoleMainController quiet;
    quiet.setQuiet(true);
    quiet.setAlertsShown(false);
    const ns::LogCapture logs(true);
    function->setMainController(quiet);
    quiet.dataFileProvider = [] { return DataFile::make(fixtureDataFile()); };
    try {
        function->init();
    } catch (const Failure& failure) {
        return {{failure.error().message()}, {}};
    }
    problems = checkDialogResources(*function);
    const auto descriptors = function->inputDescriptors();
    if (descriptors.empty()) problems.push_back("inputDescriptors is empty");
    for (const auto& d : descriptors) {
        if (d.purpose.empty()) problems.push_back("an input without purpose");
        if (d.type != types::corvenaObject && d.type != types::envelope && d.type != types::dataFile && d.type != types::empty)
            problems.push_back(fmt::format("input \"{}\" has unknown type \"{}\"", d.purpose, d.type));
    }
    (void)function->needsInput();
    (void)function->hasInterface();

    // Without any input: it must neither crash nor hang; any answer is allowed.
    runOnce(*function, {}, quiet);
    // Takes the function back from the run without input, so that both compared runs start right
    // after a reset.
    function->reset();
    // runOnce calls the fixture functions anew in each run, so a line or envelope that the
    // function altered in the first run is not handed to the second.
    const RunRecord first = runOnce(*function, descriptors, quiet);
    function->reset();
    const RunRecord second = runOnce(*function, descriptors, quiet);
    if (!(first == second)) problems.push_back("a second run after reset gives another result");
    // Looking at the first run is enough: the second is either equal to it or has just been
    // reported as different.
    if (!first.done && first.alerts.empty()) problems.push_back("a run ended without done and without an alert");
    return {problems, {}};
}

}  // namespace corvena::host
