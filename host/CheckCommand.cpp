// corvena check: the conformance pass over every module, in the way plug-in validators work.

#include <cmath>
#include <algorithm>
#include <iostream>
#include <sstream>

#include <fmt/format.h>

#include "CorvenaApi/ContainerView.h"
#include "CorvenaApi/CorvenaObjectController.h"
#include "CorvenaApi/Document.h"
#include "CorvenaApi/ModelClasses.h"
#include "Check.h"
#include "Dialogs.h"
#include "Host.h"
#include "platform/graphics/RecordingContext.h"

namespace corvena::host {

namespace {

// Loading repeatedly shows a module that works once but cannot be loaded again.
constexpr int kLoadCycles = 3;

// A short melodic line that every function can read: consecutive events with the shared keys.
ObjectRef fixtureLine() {
    auto line = CorvenaObject::make();
    line->setValueForKey(Value("check"), keys::name);
    const double frequencies[] = {220.0, 330.0, 247.5, 247.5, 440.0, 392.0};
    // Start and frequency both run backwards: i = 0 is 392 Hz at 2.5 s and i = 5 is 220 Hz at 0 s.
    // Sorted by start, the line therefore reads in the order of the array, each event beginning
    // where the one before it ends, with 247.5 repeated in a row.
    for (int i = 0; i < 6; ++i) {
        auto e = CorvenaObject::make();
        e->setValueForKey(Value(0.5 * (5 - i)), keys::start);  // out of order on purpose
        e->setValueForKey(Value(0.5), keys::duration);
        e->setValueForKey(Value(-6.0 * (i % 3)), keys::volume);
        e->setValueForKey(Value(frequencies[5 - i]), keys::frequency);
        // 440 Hz is 69 and each octave is 12, so 220 Hz gives 57.
        e->setValueForKey(Value(69.0 + 12.0 * std::log2(frequencies[5 - i] / 440.0)), keys::pitchF);
        // Only events 1, 3 and 5 get a second frequency, so functions meet events with and without
        // the key. The direction is 1 for events 1 and 5 and 0 for event 3.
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
    // The keys below must agree with this count: 300 windows of 0.01 s make the duration of 3 s,
    // and 441 samples are 0.01 s at 44100.
    for (int i = 0; i < 300; ++i) values.emplace_back(0.5 + 0.4 * std::sin(i * 0.05));
    env->setValueForKey(Value(std::move(values)), keys::envelope);
    env->setValueForKey(Value(0.01), keys::windowDuration);
    env->setValueForKey(Value(3.0), keys::duration);
    env->setValueForKey(Value(441), keys::samplesPerWindow);
    return env;
}

// What two runs are compared by. The output is held as document text, so equality goes by content
// and not by object identity; it stays empty when there is no output object.
struct RunRecord {
    bool done = false;
    std::vector<std::string> alerts;
    std::string output;
    bool operator==(const RunRecord&) const = default;
};

// Builds new input objects for each run, because a function may change its input in place and a
// second run would then start from altered events. An input of type empty is left unset.
RunRecord runOnce(Function& function, const InputDescriptors& descriptors, ConsoleMainController& mc) {
    for (const auto& d : descriptors) {
        if (d.type == types::envelope) function.setInputForPurpose(fixtureEnvelope(), d.purpose);
        else if (d.type == types::corvenaObject) function.setInputForPurpose(fixtureLine(), d.purpose);
        else if (d.type == types::dataFile) function.setInputForPurpose(DataFile::make(fixtureDataFile()), d.purpose);
    }
    mc.clearAlerts();
    function.perform();
    // A function with a dialog may finish only once it is answered, so done, alerts and output are
    // read after this.
    answerDialogForCheck(function);
    RunRecord r;
    r.done = function.isDone();
    r.alerts = mc.alerts();
    if (function.outputObject()) r.output = writeDocument(*function.outputObject(), false);
    return r;
}

}  // namespace

std::vector<std::string> checkFunction(Host& host, const ModuleInfo& info) {
    std::vector<std::string> problems;
    std::string error;
    auto function = host.registry().createAs<Function>(info.className, &error);
    if (!function) return {error};
    // Alerts of the fixture runs are recorded, not shown.
    ConsoleMainController quiet;
    quiet.setQuiet(true);
    function->setMainController(quiet);
    quiet.dataFileProvider = [] { return DataFile::make(fixtureDataFile()); };
    try {
        function->init();
    } catch (const Failure& failure) {
        return {failure.error().message()};
    }
    // Assigns the whole list, so it has to stay ahead of the push_backs below.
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
    // Clears what the run without inputs left behind, so that both recorded runs start from the
    // same state.
    function->reset();
    const RunRecord first = runOnce(*function, descriptors, quiet);
    function->reset();
    const RunRecord second = runOnce(*function, descriptors, quiet);
    if (!(first == second)) problems.push_back("a second run after reset gives another result");
    // Ending without done is allowed if the user was told why. Looking at the first run is enough,
    // as a differing second run is reported above.
    if (!first.done && first.alerts.empty()) problems.push_back("a run ended without done and without an alert");
    return problems;
}

namespace {

// What a drawing pass painted, as comparable text.
std::vector<std::string> drawnBy(ContainerView& view, ns::NSRect rect) {
    ns::RecordingContext context;
    {
        // The block limits how long the recording context is current; the records are read after
        // it closes.
        ns::ContextScope scope(context);
        view.drawRect(rect);
    }
    std::vector<std::string> out;
    for (const auto& record : context.records()) {
        std::ostringstream line;
        // Printed as text so that two passes can be compared with ==.
        line << record;
        out.push_back(line.str());
    }
    return out;
}

}  // namespace

std::vector<std::string> checkContainerView(Host& host, const ModuleInfo& info) {
    std::vector<std::string> problems;
    std::string error;
    auto view = host.registry().createAs<ContainerView>(info.className, &error);
    if (!view) return {error};
    ConsoleMainController quiet;
    quiet.setQuiet(true);
    // The registry's child view maker lets the layer create child views from the loaded modules.
    view->setLayerController(std::make_shared<LayerController>(quiet, host.registry().childViewMaker()));
    if (!view->initWithFrame(ns::NSMakeRect(0, 0, 600, 200))) return {"initWithFrame made no view"};

    (void)view->allowsPlayback();
    (void)view->canCreateNewEvents();
    (void)view->allowsNewSubObjectsToRepresentAudioFiles();
    (void)view->allowsVerticalResize();
    (void)view->allowsHorizontalResize();
    if (view->parameterOnY().empty()) problems.push_back("parameterOnY is empty");
    if (view->keyForLocationOnYAxis().empty()) problems.push_back("keyForLocationOnYAxis is empty");
    const double minY = view->minimumYValue(), maxY = view->maximumYValue();
    // Written as a negation so that a NaN bound is reported too.
    if (!(minY < maxY)) problems.push_back(fmt::format("minimumYValue {} is not below maximumYValue {}", minY, maxY));
    const double middle = (minY + maxY) / 2;
    const double back = view->parameterValueForY(view->yForParameterValue(Value(middle))).doubleValue();
    // The tolerance is relative above 1 and absolute below: a middle of 440 may come back off by
    // 0.44, one of 0.5 by 0.001. A NaN also fails.
    if (!(std::abs(back - middle) <= 1e-3 * std::max(1.0, std::abs(middle))))
        problems.push_back(fmt::format("parameterValueForY of yForParameterValue of {} gives {}", middle, back));
    if (view->types().empty()) problems.push_back("types is empty");
    // Naming no child class is fine; a named one must be in the registry.
    if (auto childClass = view->defaultChildViewClassName(); childClass && !host.registry().find(*childClass))
        problems.push_back(fmt::format("its child view class {} is not loaded", *childClass));
    (void)view->defaultObjectClassName();

    view->setValueForKey(Value(minY), viewkeys::minYValue);
    const auto shown = view->types();
    // Chooses content the layer says it can show: an envelope if its types include one, otherwise
    // the line of events.
    const bool envelope = std::find(shown.begin(), shown.end(), types::envelope) != shown.end();
    const ControllerRef content = (envelope ? fixtureEnvelope() : fixtureLine())->controller();
    view->prepareToDisplayObjectWithController(content);
    view->createViewsForCorvenaObjectController(content);
    const auto first = drawnBy(*view, view->bounds());
    const auto second = drawnBy(*view, view->bounds());
    // Nothing changes between the two passes, so a difference means that drawing depends on state
    // it alters itself.
    if (first != second) problems.push_back("a second drawing pass paints something else");
    // From here on the drawings are discarded; the passes only have to complete after zooming,
    // resizing and updating. The new size differs from the initial 600 by 200 in both directions.
    view->scaleByXAndY(2.0f, 0.5f);
    (void)drawnBy(*view, view->bounds());
    view->setFrameSize(ns::NSMakeSize(300, 100));
    if (view->bounds().size.width != 300 || view->bounds().size.height != 100)
        problems.push_back("bounds do not follow setFrameSize");
    (void)drawnBy(*view, view->bounds());
    view->updateViewsForCurrentSize();
    (void)drawnBy(*view, view->bounds());
    return problems;
}

void addCheckCommand(CLI::App& app, Host& host, int& exitCode) {
    auto* cmd = app.add_subcommand("check", "Conformance pass over every module: load and unload, hooks, repeat runs");
    cmd->footer("Exit codes: 0 every module passed; 1 a module failed a check; 3 a module cannot be loaded.");
    // Runs during command-line parsing, after this function has returned, so host and exitCode are
    // captured by reference and must outlive the parse.
    cmd->callback([&host, &exitCode] {
        const auto modules = host.registry().modules();
        int failed = 0;
        for (const auto& info : modules) {
            std::vector<std::string> problems;
            for (int i = 0; i < kLoadCycles; ++i) {
                // Separate from the host's registry and gone at the end of each cycle, so every
                // load starts anew.
                Registry fresh;
                const auto refusal = fresh.loadModule(info.path, info.className, info.kind);
                if (!refusal.empty()) {
                    problems.push_back(refusal);
                    // One refusal is enough; further cycles would only repeat it.
                    break;
                }
                if (!fresh.create(info.className)) problems.push_back("the factory made nothing");
            }
            // A module that fails to load or to create an instance skips the checks of its kind.
            if (problems.empty()) {
                auto more = checkModule(host, info);
                problems.insert(problems.end(), more.begin(), more.end());
            }
            if (problems.empty()) {
                std::cout << fmt::format("ok    {:<22} {}\n", info.className, nameForKind(info.kind));
            } else {
                // Counts modules, not problems: a module with three problems prints three lines
                // and adds one.
                ++failed;
                for (const auto& p : problems) std::cout << fmt::format("FAIL  {:<22} {}\n", info.className, p);
            }
        }
        std::string error;
        // The refusal must also name the class, so that its message is of use to whoever mistyped
        // it.
        if (host.registry().create("NoSuchPlugin", &error) || error.find("NoSuchPlugin") == std::string::npos) {
            ++failed;
            std::cout << "FAIL  registry: an unknown class was not refused clearly\n";
        } else {
            std::cout << "ok    registry refuses an unknown class: " << error << "\n";
        }
        for (const auto& refusal : host.refusals()) std::cout << "FAIL  not loaded: " << refusal << "\n";
        std::cout << fmt::format("{} modules, {} failed, {} not loaded\n", modules.size(), failed, host.refusals().size());
        // Modules that could not be loaded outrank failed checks: with one refusal and two
        // failures the code is kModule.
        exitCode = !host.refusals().empty() ? kModule : failed > 0 ? 1 : kDone;
    });
}

}  // namespace corvena::host
