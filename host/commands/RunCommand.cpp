#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <iostream>
#include <new>
#include <set>

#include <fmt/format.h>

#include "CorvenaApi/ModelClasses.h"
#include "Dialogs.h"
#include "FunctionRuns.h"
#include "Host.h"
#include "Messages.h"
#include "Options.h"
#include "PathPrompt.h"
#include "Pitches.h"
#include "Suggest.h"
#include "platform/dialogs/Nib.h"

namespace corvena::host {

namespace {

struct RunOptions {
    std::string function;
    std::string source;
    std::vector<std::string> more;  // the documents after the first, with --output-dir
    std::string outputDir;          // --output-dir: one run per document
    std::vector<std::string> inputs;
    std::string output;
    std::string format;             // --format: the output's type, whatever its name
    std::vector<std::string> fields;  // --field, for the function's dialog
    std::string action;               // --action
    std::string dataFile;             // --data-file
    bool compact = false;             // --compact
    bool syncPitch = false;           // --sync-pitch
    bool batch = false;               // one run of --output-dir's: the batch shows the progress
};

// Standard input as a file a function opens by its path.
constexpr const char* kStandardInputPath = "/dev/stdin";

// Why the file a function is to read cannot be: "" when it can be opened for reading.
std::string whyUnreadable(const std::string& path) {
    if (path == "-") return {};
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    struct stat st{};
    const bool folder = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ::close(fd);
    return folder ? "is a folder, not a file" : std::string();
}

// Makes the object that an input of type gets from the file at path.
ObjectRef inputFromFile(Host& host, const std::string& path, const InputDescriptor& descriptor) {
    if (descriptor.type == types::dataFile) {
        if (const auto why = whyUnreadable(path); !why.empty())
            throw Failure(ErrorKind::Input, path, fmt::format("cannot read the file for input \"{}\": {}", descriptor.purpose, why));
        return DataFile::make(path == "-" ? kStandardInputPath : path);
    }
    if (const auto why = whyNotTaken(descriptor, GivenAs::path); !why.empty()) throw Failure(ErrorKind::Usage, {}, why);
    auto object = host.readDocument(path);
    if (const auto why = whyNotTaken(descriptor, *object); !why.empty()) throw Failure(ErrorKind::Input, path, why);
    return object;
}

// Whether the dialog can be asked at the terminal: standard input and error are one, and no
// input document came from standard input.
bool interactive(bool inputFromStandardInput) {
    return !inputFromStandardInput && ::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO);
}

// --field and --action fill a dialog of the function: refused before anything runs when the
// function has no dialog, or none of its dialogs has the field. A function the registry lacks,
// or whose resources cannot be read, is left to the run to report.
void checkDialogOptions(Host& host, const RunOptions& options) {
    if (options.fields.empty() && options.action.empty()) return;
    const ModuleInfo* info = nullptr;
    try {
        info = host.registry().find(options.function);
    } catch (const std::exception&) {
        return;
    }
    if (!info || info->kind != PluginKind::Function) return;
    const auto dialogsOf = [](const ModuleInfo& module) {
        return ns::DialogResource::readFolder((std::filesystem::path(bundleOfModule(module.path)) / "resources").string());
    };
    std::vector<ns::DialogResource> resources;
    try {
        resources = dialogsOf(*info);
    } catch (const Failure&) {
        return;
    }
    // A dialog whose resource is gone is no function without a dialog: made, the function says
    // which resource it lacks.
    if (resources.empty()) (void)host.createFunction(options.function);
    // For a function without a dialog: those that have one.
    const auto withDialogs = [&] {
        std::vector<std::string> names;
        for (const auto& name : classNamesOfKind(host.registry(), PluginKind::Function)) {
            try {
                if (const ModuleInfo* other = host.registry().find(name); other && !dialogsOf(*other).empty())
                    names.push_back(name);
            } catch (const Failure&) {
            }
        }
        return names.empty() ? std::string() : fmt::format("; the functions with a dialog: {}", fmt::join(names, ", "));
    };
    std::vector<std::string> outlets;
    for (const auto& r : resources)
        for (const auto& c : r.controls) outlets.push_back(c.outlet);
    for (const auto& field : options.fields) {
        const std::string name = assignmentOf("--field", field, "NAME=VALUE", false).name;
        if (resources.empty())
            throw Failure(ErrorKind::Usage, {},
                          fmt::format("{} has no dialog, so it has no field \"{}\" to fill (--field {}){}",
                                      options.function, name, field, withDialogs()));
        if (std::find(outlets.begin(), outlets.end(), name) == outlets.end())
            throw Failure(ErrorKind::Usage, {},
                          fmt::format("{} has no field \"{}\"{} (its fields: {})", options.function, name,
                                      didYouMean(name, outlets, "\""), fmt::join(outlets, ", ")));
    }
    if (options.action.empty()) return;
    if (resources.empty())
        throw Failure(ErrorKind::Usage, {},
                      fmt::format("{} has no dialog, so it has no button to press (--action {}){}", options.function,
                                  options.action, withDialogs()));
    // A button by its action ("import:" or "import") or its title, as the dialog takes it.
    const auto names = [&](const ns::ButtonDescription& b) {
        const std::string& a = b.action;
        return a == options.action || b.title == options.action ||
               (!a.empty() && a.back() == ':' && a.substr(0, a.size() - 1) == options.action);
    };
    std::vector<std::string> dialogs;
    for (const auto& r : resources) {
        if (std::any_of(r.buttons.begin(), r.buttons.end(), names)) return;
        std::vector<std::string> buttons;
        for (const auto& b : r.buttons) buttons.push_back(fmt::format("{} ({}{})", b.title, b.action, b.isDefault ? ", default" : ""));
        dialogs.push_back(fmt::format("the dialog \"{}\" has no button \"{}\" (its buttons: {})", r.title, options.action,
                                      fmt::join(buttons, ", ")));
    }
    throw Failure(ErrorKind::Usage, {}, fmt::format("{}: {}", options.function, fmt::join(dialogs, "; ")));
}

// What openNewDataFile answers: --data-file, else a path asked at the terminal, else none.
// *asked is set when the function asks.
void prepareDataFile(Host& host, const RunOptions& options, bool inputFromStandardInput,
                     const std::shared_ptr<bool>& asked) {
    const std::string given = options.dataFile;
    const bool ask = given.empty() && interactive(inputFromStandardInput);
    const std::string function = options.function;
    ConsoleMainController& controller = host.mainController();
    controller.dataFileProvider = [&controller, given, ask, function, asked]() -> DataFileRef {
        *asked = true;
        if (!given.empty()) return DataFile::make(given == "-" ? kStandardInputPath : given);
        if (!ask) {
            controller.note(function + " asks for a file: give it with --data-file PATH");
            return nullptr;
        }
        controller.endHostTask();  // the question stands alone on its line
        const auto path = askPath(function + " asks for a file to open: ");
        if (!path || path->empty()) return nullptr;
        return DataFile::make(*path);
    };
}

// How the command's user gives inputs, in its refusals.
const InputWords kInputWords{"give each with --input PURPOSE=FILE", [](const InputDescriptors& missing) {
                                  std::vector<std::string> options;
                                  for (const auto& d : missing) options.push_back(fmt::format("--input {}=FILE", d.purpose));
                                  return fmt::format("give {} with {}", missing.size() == 1 ? "it" : "them", fmt::join(options, " "));
                              }};

// An input of a run: the file bound to a purpose the function declares.
struct Binding {
    std::string purpose;
    std::string file;
    InputDescriptor descriptor;
};

struct Bindings {
    std::vector<Binding> given;         // in the order given, SOURCE first
    std::vector<std::string> missing;   // the purposes that take a file and were given none, quoted
    bool fromStandardInput = false;     // whether an input is read from standard input
};

// The documents given by position (SOURCE FILE...) to a function without the input "source",
// as the options that bind them to its purposes in order: "--input minuend=A.json --input
// substrahend=B.json" (FILE for a purpose left without one).
std::string inputsByPurpose(const std::vector<std::string>& documents, const InputDescriptors& descriptors) {
    std::vector<std::string> words;
    std::size_t next = 0;
    for (const auto& d : descriptors) {
        if (d.type == types::empty) continue;
        words.push_back(fmt::format("--input {}={}", d.purpose, next < documents.size() ? documents[next] : "FILE"));
        ++next;
    }
    return fmt::format("{}", fmt::join(words, " "));
}

bool declares(const InputDescriptors& descriptors, std::string_view purpose) {
    return std::any_of(descriptors.begin(), descriptors.end(), [&](const InputDescriptor& d) { return d.purpose == purpose; });
}

// A purpose in the spelling the user may write for one a function declares in another: the
// English "subtrahend" for "substrahend".
std::string declaredSpelling(const std::string& purpose, const InputDescriptors& descriptors) {
    static const std::pair<std::string_view, std::string_view> kSpellings[] = {{"subtrahend", "substrahend"}};
    for (const auto& [written, declared] : kSpellings)
        if (purpose == written && !declares(descriptors, written) && declares(descriptors, declared)) return std::string(declared);
    return purpose;
}

// Documents given by position that the run cannot take as they stand: to a function without
// "source", the --input options they stand for (those not bound already), or with --output-dir,
// that it has no input to run each on; a second document, the --output it may mean.
void refusePositionalMistakes(Host& host, const RunOptions& options) {
    if (options.source.empty()) return;
    std::vector<std::string> documents{options.source};
    documents.insert(documents.end(), options.more.begin(), options.more.end());
    // The inputs as the function declares them, asked of an instance that is never run; a class
    // that cannot be made is left to the run to report.
    const ModuleInfo* info = host.registry().find(options.function);
    const auto probe = info && info->kind == PluginKind::Function ? host.registry().createAs<Function>(options.function) : nullptr;
    if (!probe) return;
    const auto descriptors = probe->inputDescriptors();
    if (!declares(descriptors, purposes::source) && !descriptors.empty()) {
        if (!options.outputDir.empty())
            throw Failure(ErrorKind::Usage, {},
                          fmt::format("{} has no input \"source\" to run each document of --output-dir on (its inputs: {})",
                                      options.function, purposesOf(descriptors)));
        InputDescriptors unbound;
        for (const auto& d : descriptors)
            if (std::none_of(options.inputs.begin(), options.inputs.end(), [&](const std::string& binding) {
                    return declaredSpelling(binding.substr(0, binding.find('=')), descriptors) == d.purpose;
                }))
                unbound.push_back(d);
        throw Failure(ErrorKind::Usage, {},
                      fmt::format("{} takes its documents by purpose ({}): write {}", options.function,
                                  purposesOf(descriptors), inputsByPurpose(documents, unbound)));
    }
    if (!options.outputDir.empty() || options.more.empty()) return;
    if (options.more.size() == 1 && options.output.empty())
        throw Failure(ErrorKind::Usage, {},
                      fmt::format("{} runs on one document: to write its result to {}, write --output {} (to run on "
                                  "each document, --output-dir DIR)",
                                  options.function, options.more.front(), options.more.front()));
    throw Failure(ErrorKind::Usage, options.more.front(), "one document at a time, or give --output-dir DIR to run on each");
}

// Bytes waiting on standard input that no input names ("run F < DOC", a pipe already written
// to): the refusal says that - is how they are read.
std::string standardInputHint() {
    struct stat info {};
    int waiting = 0;
    const bool given = ::fstat(STDIN_FILENO, &info) == 0 &&
                       ((S_ISREG(info.st_mode) && info.st_size > 0) ||
                        (S_ISFIFO(info.st_mode) && ::ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting > 0));
    return given ? "; standard input is read as -: SOURCE - or --input PURPOSE=-" : "";
}

// The first step of a run: SOURCE and each --input bound to a purpose of the function. Refused
// before anything is read: a purpose the function lacks, one given twice, two inputs from standard
// input, and no input at all for a function that needs some.
Bindings bindInputs(const RunOptions& options, const InputDescriptors& descriptors, bool needsInput) {
    Bindings bindings;
    // --data-file - reads standard input too.
    bindings.fromStandardInput = options.dataFile == "-";
    std::vector<Assignment> given;
    if (!options.source.empty()) given.push_back({std::string(purposes::source), options.source});
    for (auto& input : assignmentsOf("--input", options.inputs, "PURPOSE=FILE")) {
        input.name = declaredSpelling(input.name, descriptors);
        given.push_back(std::move(input));
    }
    for (const auto& assignment : given) {
        const std::string& purpose = assignment.name;
        const std::string& file = assignment.value;
        const InputDescriptor& descriptor = declaredInput(options.function, descriptors, purpose);
        // A second file for one purpose would silently replace the first.
        if (std::any_of(bindings.given.begin(), bindings.given.end(), [&](const Binding& b) { return b.purpose == purpose; }))
            throw Failure(ErrorKind::Usage, {},
                          fmt::format("input \"{}\" given twice{}", purpose,
                                      purpose == purposes::source && !options.source.empty()
                                          ? " (SOURCE stands for --input source=FILE)"
                                          : ""));
        if (file == "-") {
            if (bindings.fromStandardInput) throw Failure(ErrorKind::Usage, {}, "only one input can come from standard input");
            bindings.fromStandardInput = true;
        }
        bindings.given.push_back({purpose, file, descriptor});
    }
    std::vector<std::string> purposes;
    for (const auto& b : bindings.given) purposes.push_back(b.purpose);
    for (const auto& d : missingInputs(descriptors, purposes)) bindings.missing.push_back(fmt::format("\"{}\"", d.purpose));
    refuseMissingInputs(options.function, descriptors, needsInput, purposes, InputWords{kInputWords.giveEach + standardInputHint(), kInputWords.giveMissing});
    return bindings;
}

// The number of events of the documents read, for the run's account of an empty result.
struct Inputs {
    std::size_t events = 0;
};

// The second step: each input read and handed to the function, its pitches remembered. *doing
// names the file being read. An event document without events is named, in one line.
Inputs readInputs(Host& host, Function& function, const RunOptions& options, const Bindings& bindings, PitchWatch& pitches,
                  std::string& doing) {
    ConsoleMainController& controller = host.mainController();
    Inputs inputs;
    for (const auto& [purpose, file, descriptor] : bindings.given) {
        doing = "reading " + file;
        if (!options.batch) controller.beginHostTask(fmt::format("{}: reading {}", options.function, file));
        auto input = inputFromFile(host, file, descriptor);
        if (descriptor.type == types::corvenaObject) {
            const std::size_t count = input->subObjects() ? input->subObjects()->size() : 0;
            if (count == 0)
                controller.note(fmt::format("{}: {} {} no events, for input \"{}\"", options.function,
                                            options.batch && file == options.source ? "it" : inputName(file),
                                            input->className() == types::envelope ? "is an envelope, which holds" : "holds",
                                            purpose));
            inputs.events += count;
            pitches.remember(*input);
        }
        function.setInputForPurpose(std::move(input), purpose);
    }
    if (!options.batch) controller.endHostTask();
    if (!bindings.given.empty() && !bindings.missing.empty())
        controller.note(fmt::format("{} runs with {} empty (no input given)", options.function, fmt::join(bindings.missing, ", ")));
    return inputs;
}

// The third step: perform, then the function's dialog answered from --field and --action or at
// the terminal. Answers the exit code when the run ends here (refused, cancelled, unfinished);
// none when there is a result to write.
std::optional<int> performWithDialog(Host& host, Function& function, const RunOptions& options, const Bindings& bindings) {
    ConsoleMainController& controller = host.mainController();
    controller.clearAlerts();
    const auto askedForAFile = std::make_shared<bool>(false);
    prepareDataFile(host, options, bindings.fromStandardInput, askedForAFile);
    if (!options.batch) controller.beginHostTask(options.function + ": running");
    function.perform();
    if (!options.batch) controller.endHostTask();
    const DialogAnswers answers{options.fields, options.action, interactive(bindings.fromStandardInput)};
    if (!function.isDone() && controller.alerts().empty()) {
        if (const auto answered = driveDialog(function, controller, options.function, answers); answered && *answered != kDone)
            return *answered;
    } else if (function.isDone()) {
        if (const auto unused = unusedAnswers(answers); !unused.empty())
            controller.note(fmt::format("{} finished without showing its dialog, so {} went unused", options.function, unused));
    }
    // The command leaves no dialog waiting: a dialog still showing here stands beside an alert
    // (one answered from the options has ended the run above), so the run was refused.
    const RunEnd end = judgeRunEnd(function, controller.alerts());
    if (end != RunEnd::done && end != RunEnd::noResult) {
        if (controller.alerts().empty()) controller.note(options.function + " did not finish");
        return kRefused;
    }
    if (!options.dataFile.empty() && !*askedForAFile)
        controller.note(fmt::format("{} asked for no file, so --data-file {} went unused", options.function, options.dataFile));
    if (end == RunEnd::noResult) {
        controller.note(options.function + " finished without a result");
        return kRefused;
    }
    return std::nullopt;
}

// After the run, before the result is written: the events whose pitches the run set apart (set
// together again with --sync-pitch), and a result without events from inputs that had some, each
// said in one line. Answers whether the result holds no events.
bool reviewResult(Host& host, const RunOptions& options, const CorvenaObject& result, const Inputs& inputs,
                  const PitchWatch& pitches) {
    ConsoleMainController& controller = host.mainController();
    const auto changes = pitches.review(result, options.syncPitch);
    const auto say = [&](std::size_t count, const char* changed, const char* other) {
        if (count == 0 || options.syncPitch) return;
        controller.note(fmt::format("{} changed \"{}\" of {} event{}, now more than a cent from \"{}\": {} "
                                    "(--sync-pitch sets \"{}\" from \"{}\")",
                                    options.function, changed, count, count == 1 ? "" : "s", other, pitchReaders(), other,
                                    changed));
    };
    say(changes.frequency, "frequency", "pitchF");
    say(changes.pitchF, "pitchF", "frequency");
    const bool empty = !result.subObjects() || result.subObjects()->empty();
    if (empty && inputs.events > 0)
        controller.note(fmt::format("{}: the result holds no events, of the {} read", options.function, inputs.events));
    return empty;
}

// One run: bind the inputs, read them, perform with the dialog, write the result. *wrote (when
// given) says whether a result was written, *empty whether it holds no events. With keep given,
// the function and the documents it holds are moved there once the result is written, not freed.
int run(Host& host, const RunOptions& options, bool* wrote = nullptr, std::shared_ptr<Function>* keep = nullptr,
        bool* empty = nullptr) {
    if (!options.batch) checkOutputName("run", options.output, kEventDocument, options.format);
    if (!options.dataFile.empty())
        if (const auto why = whyUnreadable(options.dataFile); !why.empty())
            throw Failure(ErrorKind::Input, options.dataFile, "cannot read the file for --data-file: " + why);
    auto function = host.createFunction(options.function);
    const InputDescriptors descriptors = function->inputDescriptors();
    const Bindings bindings = bindInputs(options, descriptors, function->needsInput());
    // Out of memory: the command says what it was doing and on which files, and writes nothing.
    // What was read is let go first, so that the message itself finds memory.
    std::string doing;
    PitchWatch pitches;
    try {
        const Inputs inputs = readInputs(host, *function, options, bindings, pitches, doing);
        std::vector<std::string> files;
        for (const auto& binding : bindings.given) files.push_back(binding.file);
        doing = fmt::format("running {} ({})", options.function, fmt::join(files, ", "));
        if (const auto ended = performWithDialog(host, *function, options, bindings)) return *ended;
        const bool nothing = reviewResult(host, options, *function->outputObject(), inputs, pitches);
        if (empty) *empty = nothing;
        const std::string output = options.output.empty() || options.output == "-" ? std::string("standard output") : options.output;
        doing = "writing " + output;
        if (!options.batch) host.mainController().beginHostTask(fmt::format("{}: writing {}", options.function, output));
        host.writeDocument(*function->outputObject(), options.output, !options.compact);
        if (!options.batch) host.mainController().endHostTask();
        if (wrote) *wrote = true;
        if (keep) *keep = std::move(function);
        return kDone;
    } catch (const std::bad_alloc&) {
        function.reset();
    }
    host.mainController().displayProgress(false);
    host.mainController().endHostTask();
    throw Failure(ErrorKind::OutOfMemory, {}, "out of memory " + doing);
}

// --output-dir DIR: the function run on each document in turn, its result written to
// DIR/<the document's file name>. One line per document on standard output; the reasons on
// standard error as for a single run. Answers the worst exit code of the runs.
int runEach(Host& host, const RunOptions& options) {
    namespace fs = std::filesystem;
    if (!options.output.empty())
        throw Failure(ErrorKind::Usage, {}, "--output and --output-dir exclude each other (--output-dir writes DIR/<file name> per document)");
    std::vector<std::string> documents;
    if (!options.source.empty()) documents.push_back(options.source);
    documents.insert(documents.end(), options.more.begin(), options.more.end());
    if (documents.empty()) throw Failure(ErrorKind::Usage, {}, "--output-dir " + options.outputDir + ": give the documents to run on");
    // Every clash before any run: two documents of one file name would write one result twice,
    // and a result written over its own document would lose it.
    std::map<std::string, std::string> byName;
    for (const auto& document : documents) {
        if (document == "-") throw Failure(ErrorKind::Usage, {}, "--output-dir runs on files, not on standard input (-)");
        const std::string name = fs::path(document).filename().string();
        if (name.empty() || name == "." || name == "..")
            throw Failure(ErrorKind::Usage, document, "not a document's file name");
        if (const auto [it, fresh] = byName.emplace(name, document); !fresh)
            throw Failure(ErrorKind::Usage, {}, fmt::format("{} and {} would both be written to {}", it->second, document,
                                                (fs::path(options.outputDir) / name).string()));
        std::error_code error;
        if (fs::equivalent(document, fs::path(options.outputDir) / name, error))
            throw Failure(ErrorKind::Usage, document, fmt::format("--output-dir {} would write its result over it", options.outputDir));
    }
    std::error_code error;
    fs::create_directories(options.outputDir, error);
    if (error || !fs::is_directory(options.outputDir))
        throw Failure(ErrorKind::Usage, fmt::format("--output-dir {}", options.outputDir), fmt::format("cannot make the folder{}", error ? ": " + error.message() : std::string()));
    int worst = kDone;
    std::vector<std::string> failed;
    ConsoleMainController& controller = host.mainController();
    for (std::size_t i = 0; i < documents.size(); ++i) {
        const std::string& document = documents[i];
        RunOptions one = options;
        one.source = document;
        one.more.clear();
        one.outputDir.clear();
        one.output = (fs::path(options.outputDir) / fs::path(document).filename()).string();
        one.batch = true;
        // What the run says belongs to its document: several batches may share standard error.
        controller.setSubject(document);
        controller.beginHostTask(fmt::format("{}: {} of {} documents", options.function, i + 1, documents.size()));
        controller.countHostTask(i, documents.size());
        int code = kDone;
        bool wrote = false, empty = false;
        try {
            code = run(host, one, &wrote, nullptr, &empty);
        } catch (const Failure& e) {
            // A message that starts with its file names the document already.
            const std::string what = e.what();
            controller.setSubject(what.rfind(document, 0) == 0 ? std::string() : document);
            controller.note(what);
            code = exitCodeFor(e.error().kind);
        }
        controller.endHostTask();
        controller.setSubject({});
        std::cout << fmt::format("{}: {}\n", printable(document),
                                 code != kDone ? fmt::format("failed (exit {})", code)
                                 : wrote       ? fmt::format("written to {}{}", one.output, empty ? " (no events)" : "")
                                               : std::string("no result"))
                  << std::flush;
        if (code != kDone) failed.push_back(document);
        worst = std::max(worst, code);
    }
    if (!failed.empty())
        report(fmt::format("{} of {} documents failed: {}", failed.size(), documents.size(), fmt::join(failed, ", ")));
    return worst;
}

// A command line that runs function as its help describes it: its inputs by purpose (source as
// SOURCE), each needed field of its dialogs with the resource's example, their default button.
std::string exampleLine(const std::string& function, const Host::Description& description,
                        const std::vector<ns::DialogResource>& dialogs) {
    std::string line = "corvena run " + function;
    const auto quoted = [](const std::string& text) {
        return text.find_first_of(" \t'\"$\\;&|<>()*?") == std::string::npos && !text.empty() ? text : "'" + text + "'";
    };
    for (const auto& input : description.inputs) {
        const std::string purpose = input.substr(0, input.find(' '));
        const std::string file = purpose + (input.find("(DataFile)") != std::string::npos ? ".txt" : ".json");
        line += purpose == purposes::source ? " " + file : fmt::format(" --input {}={}", purpose, file);
    }
    for (const auto& dialog : dialogs) {
        for (const auto& control : dialog.controls)
            if (control.required) line += fmt::format(" --field {}={}", control.outlet, quoted(control.example));
        if (const auto* button = dialog.defaultButton()) line += " --action " + button->action;
    }
    return line + " --output result.json";
}

// What the function named on the command line does, its inputs, its dialogs and an example, for
// --help ahead of the command's options; empty when no function (or none known) is named.
std::string functionHelp(Host& host, CLI::Option* functionOption) {
    if (functionOption->results().empty()) return {};
    const std::string name = functionOption->results().front();
    const ModuleInfo* info = nullptr;
    try {
        info = host.registry().find(name);
    } catch (const std::exception&) {
        return {};
    }
    if (!info || info->kind != PluginKind::Function) return {};
    std::string text = name;
    const auto description = host.describe(*info);
    if (!description.summary.empty()) text += ": " + description.summary + ".";
    if (description.inputs.empty())
        text += "\nIt takes no input document.";
    else
        text += fmt::format("\nIts inputs: {}; each is given with --input PURPOSE=FILE{}.", fmt::join(description.inputs, ", "),
                            description.inputs.front().rfind(std::string(purposes::source) + " (", 0) == 0 ? " (source also as SOURCE)" : "");
    const std::string bundle = bundleOfModule(info->path);
    const auto lines = describeDialogs(bundle, "  ");
    if (lines.empty())
        text += fmt::format("\n{} shows no dialog.", name);
    else
        text += fmt::format("\nThe dialog of {}:\n{}", name, fmt::join(lines, "\n"));
    std::vector<ns::DialogResource> dialogs;
    try {
        dialogs = ns::DialogResource::readFolder((std::filesystem::path(bundle) / "resources").string());
    } catch (const std::exception&) {
        // A faulty resource: its line above says why, and the example leaves the dialog out.
    }
    return text + "\nExample: " + exampleLine(name, description, dialogs) + "\n";
}

// run's help: with a function named, that function's own part first, then the command's options.
class RunHelpFormatter final : public PlainFormatter {
public:
    RunHelpFormatter(Host& host, CLI::Option* functionOption) : host_(host), functionOption_(functionOption) {}
    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode mode) const override {
        const std::string general = PlainFormatter::make_help(app, std::move(name), mode);
        if (mode != CLI::AppFormatMode::Normal) return general;
        const std::string own = functionHelp(host_, functionOption_);
        return own.empty() ? general : own + "\n" + general;
    }

private:
    Host& host_;
    CLI::Option* functionOption_;
};

// The dialog resources of the function named by a command line being completed; none when it
// names none or they cannot be read.
std::vector<ns::DialogResource> dialogsForCompletion(const CompletionRequest& request) {
    const ModuleInfo* info = request.host.registry().find(request.first("function"));
    if (!info || info->kind != PluginKind::Function) return {};
    return ns::DialogResource::readFolder((std::filesystem::path(bundleOfModule(info->path)) / "resources").string());
}

// --input completes with the function's purposes not yet bound (a purpose given twice is
// refused), --field with its dialogs' fields, --action with their buttons' actions.
void addRunCompleters(Host& host, CLI::App& cmd) {
    host.setCompleter(cmd.get_option("--input"), [](const CompletionRequest& request) {
        std::set<std::string> bound;
        if (const auto it = request.given.find("--input"); it != request.given.end())
            for (const auto& binding : it->second) bound.insert(binding.substr(0, binding.find('=')));
        if (!request.first("source").empty()) bound.insert(std::string(purposes::source));
        std::vector<std::string> purposes;
        for (const auto& d : request.host.createFunction(request.first("function"))->inputDescriptors())
            if (d.type != types::empty && !bound.contains(d.purpose)) purposes.push_back(d.purpose);
        return namesThenFiles(request, purposes);
    });
    // A function named that has no dialog takes neither --field nor --action (both are refused).
    const auto withDialog = [](const CompletionRequest& request) {
        return request.first("function").empty() || !dialogsForCompletion(request).empty();
    };
    host.setOffered(cmd.get_option("--field"), withDialog);
    host.setOffered(cmd.get_option("--action"), withDialog);
    host.setCompleter(cmd.get_option("--field"), [](const CompletionRequest& request) {
        if (request.word.find('=') != std::string::npos) return Completion{};
        std::vector<std::string> fields;
        for (const auto& r : dialogsForCompletion(request))
            for (const auto& c : r.controls) fields.push_back(c.outlet + "=");
        return Completion::of(fields);
    });
    host.setCompleter(cmd.get_option("--action"), [](const CompletionRequest& request) {
        std::vector<std::string> actions;
        for (const auto& r : dialogsForCompletion(request))
            for (const auto& b : r.buttons) {
                std::string action = b.action;
                if (!action.empty() && action.back() == ':') action.pop_back();  // the shell splits at ':'
                actions.push_back(action);
            }
        return Completion::of(actions);
    });
}

}  // namespace

void addRunCommand(CLI::App& app, Host& host, int& exitCode) {
    auto options = std::make_shared<RunOptions>();
    auto* cmd = app.add_subcommand("run", "Run a function on event documents and write its result as a document");
    withClassNames(host, cmd->add_option("function", options->function, "The function's class name (corvena list)"),
                   PluginKind::Function)
        ->required();
    cmd->add_option("source", options->source, "The document for the input \"source\" (- reads standard input)")
        ->type_name("SOURCE");
    cmd->add_option("more", options->more, "With --output-dir: more documents, each run in turn")->type_name("FILE");
    cmd->add_option("--output-dir", options->outputDir,
                    "Run on each document given (SOURCE FILE...) in turn, writing DIR/<its file name>")
        ->type_name("DIR");
    // Each repeatable option takes one value: a document after it is a positional (SOURCE).
    cmd->add_option("-i,--input", options->inputs, "Bind a document to an input by purpose")
        ->type_name("PURPOSE=FILE")
        ->allow_extra_args(false);
    cmd->add_option("-o,--output", options->output, "Write the result here (default: standard output)")
        ->type_name("FILE");
    withChoices(host, addFormatOption(*cmd, options->format, kEventDocument), kEventDocument.extensions);
    cmd->add_option("--field", options->fields, "Fill a field of the function's dialog by its outlet name (a check box "
                    "takes on, off or mixed; a pop-up the title of an item)")
        ->type_name("NAME=VALUE")
        ->allow_extra_args(false);
    cmd->add_option("--action", options->action, "Press this button of the dialog (default: its default button)")
        ->type_name("NAME");
    cmd->add_option("--data-file", options->dataFile, "The file the function asks for while it runs (openNewDataFile)")
        ->type_name("PATH");
    addRunCompleters(host, *cmd);
    cmd->add_flag("--compact", options->compact, "Write the result as compact JSON on one line (default: one event per line)");
    cmd->add_flag("--sync-pitch", options->syncPitch,
                  "After the function, set \"pitchF\" from a \"frequency\" it changed (or the reverse), so every reader "
                  "hears the change");
    auto* functionOption = cmd->get_option("function");
    cmd->formatter(std::make_shared<RunHelpFormatter>(host, functionOption));
    cmd->footer(
        "Exit codes: 0 done; 1 the function refused its input, or its dialog was cancelled or left without a button;\n"
        "2 usage or input error (also a dialog's needed fields not given without a terminal); 3 a module cannot be loaded.\n"
        "An input file is never overwritten unless --output names it; the result replaces it only once complete.\n"
        "A function's dialog is answered with --field and --action, or at the terminal when they are not given;\n"
        "a field or button the function's dialogs lack is refused before the run, one the run never used is named.\n"
        "With --output-dir DIR: one run per document (SOURCE FILE...), each result in DIR/<its file name>, one line\n"
        "per document on standard output; two documents of one file name are refused before any run; the exit code\n"
        "is the worst of the runs, and the failed documents are named on standard error.");
    cmd->callback([&host, &exitCode, options] {
        checkDialogOptions(host, *options);
        refusePositionalMistakes(host, *options);
        if (!options->outputDir.empty()) {
            exitCode = runEach(host, *options);
            return;
        }
        // The one run ends the process: its documents are left for the system to take back at
        // once, rather than freed event by event (a tenth of a second for a million events).
        // Held from a global, so a leak checker sees them reachable.
        static auto* const kept = new std::shared_ptr<Function>();
        exitCode = run(host, *options, nullptr, kept);
    });
}

}  // namespace corvena::host
