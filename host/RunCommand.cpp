/*
 * Adds the "run" subcommand, which feeds documents to a function, performs it and writes its
 * result. Control goes from CLI11's callback to run, which checks the bindings before it reads any
 * document, then sets the inputs, performs the function, drives its dialog if it is not done, and
 * writes the output. Results reach the caller in two ways: an exit code stored through a
 * reference, or a HostError or Failure thrown for usage errors and lack of memory. The alerts held
 * by the main controller link the steps, since they decide whether the dialog is asked and whether
 * a closing message is needed.
 */
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <new>

#include <fmt/format.h>

#include "CorvenaApi/ModelClasses.h"
#include "Dialogs.h"
#include "Host.h"
#include "Suggest.h"

namespace corvena::host {

namespace {

// CLI11 writes into these fields by reference while parsing. An empty source or dataFile counts as
// not given.
struct RunOptions {
    std::string function;
    std::string source;
    std::vector<std::string> inputs;
    std::string output;
    std::vector<std::string> fields;  // --field, for the function's dialog
    std::string action;               // --action
    std::string dataFile;             // --data-file
    bool compact = false;             // --compact
};

std::string purposesOf(const InputDescriptors& descriptors) {
    std::vector<std::string> names;
    for (const auto& d : descriptors) names.push_back(d.purpose);
    return names.empty() ? std::string("none") : fmt::format("{}", fmt::join(names, ", "));
}

// Makes the object that an input of type gets from the file at path.
ObjectRef inputFromFile(Host& host, const std::string& path, const InputDescriptor& descriptor) {
    if (descriptor.type == types::dataFile) {
        // The object is made from the path alone, so "-" cannot serve here, and the access test
        // reports an unreadable file before the function runs.
        if (path == "-" || ::access(path.c_str(), R_OK) != 0)
            throw HostError(kUsage, fmt::format("{}: cannot read the file for input \"{}\"", path, descriptor.purpose));
        return DataFile::make(path);
    }
    if (descriptor.type == types::empty)
        throw HostError(kUsage, fmt::format("input \"{}\" takes no file", descriptor.purpose));
    auto object = host.readDocument(path);
    // An envelope input is the one case tested by class here; a document for another type is
    // passed on as it was read.
    if (descriptor.type == types::envelope && object->className() != types::envelope)
        throw HostError(kUsage, fmt::format("{}: input \"{}\" takes an Envelope document, this is a {}", path,
                                            descriptor.purpose, object->className()));
    return object;
}

// Whether the dialog can be asked at the terminal: standard input and error are one, and no
// input document came from standard input.
bool interactive(bool inputFromStandardInput) {
    // The question goes to standard error and the answer comes from standard input, so both must
    // be terminals; standard output may be redirected to take the document.
    return !inputFromStandardInput && ::isatty(STDIN_FILENO) && ::isatty(STDERR_FILENO);
}

// What openNewDataFile answers: --data-file, else a path asked at the terminal, else none.
void prepareDataFile(Host& host, const RunOptions& options, bool inputFromStandardInput) {
    // The provider is stored in the main controller and called later, so it captures copies of
    // these values and no reference to options.
    const std::string given = options.dataFile;
    const bool ask = given.empty() && interactive(inputFromStandardInput);
    const std::string function = options.function;
    host.mainController().dataFileProvider = [given, ask, function]() -> DataFileRef {
        if (!given.empty()) return DataFile::make(given);
        if (!ask) {
            std::cerr << "corvena: " << function << " asks for a file: give it with --data-file PATH\n";
            return nullptr;
        }
        std::cerr << function << " asks for a file to open: " << std::flush;
        std::string path;
        // End of input and an empty line both mean that no file was chosen.
        if (!std::getline(std::cin, path) || path.empty()) return nullptr;
        return DataFile::make(path);
    };
}

// Answers the exit code. Usage errors are thrown before the first input is read, except those that
// depend on the file itself, which inputFromFile raises.
int run(Host& host, const RunOptions& options) {
    // Tested up front, whether or not the function will ask for the file, so that a wrong path
    // does not surface halfway through a run.
    if (!options.dataFile.empty() && ::access(options.dataFile.c_str(), R_OK) != 0)
        throw HostError(kUsage, fmt::format("{}: cannot read the file for --data-file", options.dataFile));
    auto function = host.createFunction(options.function);
    const InputDescriptors descriptors = function->inputDescriptors();

    std::vector<std::pair<std::string, std::string>> bindings;  // purpose, file
    // SOURCE goes in first, so a later --input source=FILE is the one reported as the duplicate.
    if (!options.source.empty()) bindings.emplace_back(purposes::source, options.source);
    for (const auto& input : options.inputs) {
        const auto eq = input.find('=');
        // Both sides must hold text: "=a.json" and "source=" are refused. The split is at the
        // first '=', so "source=a=b.json" names the file "a=b.json".
        if (eq == std::string::npos || eq == 0 || eq + 1 == input.size())
            throw HostError(kUsage, fmt::format("--input {}: write PURPOSE=FILE", input));
        bindings.emplace_back(input.substr(0, eq), input.substr(eq + 1));
    }
    std::vector<std::string> declared;
    for (const auto& d : descriptors) declared.push_back(d.purpose);
    int fromStandardInput = 0;
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        const auto& [purpose, file] = bindings[i];
        const auto it = std::find_if(descriptors.begin(), descriptors.end(),
                                     [&](const InputDescriptor& d) { return d.purpose == purpose; });
        // Once this loop has passed, each binding names a declared purpose and no purpose appears
        // twice; the reading loop below relies on it.
        if (it == descriptors.end())
            throw HostError(kUsage, fmt::format("{} has no input \"{}\"{} (its inputs: {})", options.function, purpose,
                                                didYouMean(purpose, declared, "\""), purposesOf(descriptors)));
        // A second file for one purpose would silently replace the first.
        for (std::size_t j = 0; j < i; ++j)
            if (bindings[j].first == purpose)
                throw Failure(ErrorKind::Usage, {},
                              fmt::format("input \"{}\" given twice{}", purpose,
                                          purpose == purposes::source && !options.source.empty()
                                              ? " (SOURCE stands for --input source=FILE)"
                                              : ""));
        // Standard input can be read to its end once, so a second "-" would find nothing left. The
        // count also tells later that the terminal cannot be used for answers.
        if (file == "-" && ++fromStandardInput > 1)
            throw HostError(kUsage, "only one input can come from standard input");
    }
    // The purposes that take a file and were given none. With none given at all, a function
    // that needs input cannot run; with some given, the others count as empty.
    std::vector<std::string> missing;
    for (const auto& d : descriptors) {
        if (d.type == types::empty) continue;
        if (std::none_of(bindings.begin(), bindings.end(), [&](const auto& b) { return b.first == d.purpose; }))
            missing.push_back(fmt::format("\"{}\"", d.purpose));
    }
    if (bindings.empty() && !missing.empty() && function->needsInput())
        throw Failure(ErrorKind::Usage, {},
                      fmt::format("{} needs input (its inputs: {}); give each with --input PURPOSE=FILE", options.function,
                                  purposesOf(descriptors)));
    // Out of memory: the command says what it was doing and on which files, and writes nothing.
    // What was read is let go first, so that the message itself finds memory.
    std::vector<std::string> files;
    // Gathered before the work starts, so that the names are at hand for the message if memory
    // runs out.
    for (const auto& binding : bindings) files.push_back(binding.second);
    bool outOfMemory = false;
    // The file being read at the moment, empty once all are read; it tells a failure while reading
    // from one while running.
    std::string reading;
    try {
        for (const auto& [purpose, file] : bindings) {
            reading = file;
            // The search cannot come back empty, because each purpose was matched against the same
            // descriptors above.
            const auto& descriptor = *std::find_if(descriptors.begin(), descriptors.end(),
                                                   [&](const InputDescriptor& d) { return d.purpose == purpose; });
            function->setInputForPurpose(inputFromFile(host, file, descriptor), purpose);
        }
        reading.clear();
        if (!bindings.empty() && !missing.empty())
            std::cerr << fmt::format("corvena: {} runs with {} empty (no input given)\n", options.function,
                                     fmt::join(missing, ", "));
        // Any alert found after perform is taken as this run's refusal, so alerts from earlier
        // work must be gone first.
        host.mainController().clearAlerts();
        // Must come before perform, during which the function may ask for its file.
        prepareDataFile(host, options, fromStandardInput > 0);
        function->perform();
        // An alert means the function has refused, so its dialog is not asked; a function that is
        // already done needs none.
        if (!function->isDone() && host.mainController().alerts().empty()) {
            const auto answered = driveDialog(*function, host.mainController(), options.function,
                                              {options.fields, options.action, interactive(fromStandardInput > 0)});
            // A code other than kDone ends the run here and nothing is written. With no answer or
            // kDone, the isDone test below decides.
            if (answered && *answered != kDone) return *answered;
        }
    } catch (const std::bad_alloc&) {
        // The handler just sets a flag; releasing memory and building the message wait until the
        // exception has been dealt with.
        outOfMemory = true;
    }
    if (outOfMemory) {
        // Released before the message is formatted, since formatting needs memory too.
        function.reset();
        host.mainController().displayProgress(false);
        if (!reading.empty()) throw Failure(ErrorKind::OutOfMemory, {}, fmt::format("out of memory reading {}", reading));
        throw Failure(ErrorKind::OutOfMemory, {},
                      fmt::format("out of memory running {} ({})", options.function, fmt::join(files, ", ")));
    }
    if (!function->isDone()) {
        // Where an alert exists it stands as the explanation; without one the run would end with
        // no word at all. The exit code is kRefused in both cases.
        if (host.mainController().alerts().empty())
            std::cerr << "corvena: " << options.function << " did not finish\n";
        return kRefused;
    }
    // output may refer to an object the function holds, so the function must live until
    // writeDocument has returned.
    const ObjectRef& output = function->outputObject();
    if (!output) {
        std::cerr << "corvena: " << options.function << " finished without a result\n";
        // Finishing without a result still counts as success, though no document is written.
        return kDone;
    }
    try {
        host.writeDocument(*output, options.output, !options.compact);
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    }
    if (outOfMemory) {
        function.reset();
        throw Failure(ErrorKind::OutOfMemory, {},
                      fmt::format("out of memory writing {}", options.output.empty() || options.output == "-"
                                                                   ? std::string("standard output")
                                                                   : options.output));
    }
    return kDone;
}

// The dialogs of the function named on the command line, for --help.
std::string dialogHelp(Host& host, CLI::Option* functionOption) {
    // Help can be asked for before a function is named; the footer then ends without a dialog
    // section.
    if (functionOption->results().empty()) return {};
    const std::string name = functionOption->results().front();
    const ModuleInfo* info = nullptr;
    try {
        info = host.registry().find(name);
    } catch (const std::exception&) {
        // A failed look-up must not spoil the help, so it is treated like an unknown name. A
        // module of another kind gets no section either.
        return {};
    }
    if (!info || info->kind != PluginKind::Function) return {};
    // The dialog is described from the module's bundle, found by its path, without creating the
    // function.
    const auto lines = describeDialogs(bundleOfModule(info->path), "  ");
    if (lines.empty()) return fmt::format("\n\n{} shows no dialog.", name);
    return fmt::format("\n\nThe dialog of {}:\n{}", name, fmt::join(lines, "\n"));
}

}  // namespace

void addRunCommand(CLI::App& app, Host& host, int& exitCode) {
    // CLI11 holds references to these fields, so they must outlive this call; the callback's copy
    // of the shared pointer keeps them alive as long as the subcommand.
    auto options = std::make_shared<RunOptions>();
    auto* cmd = app.add_subcommand("run", "Run a function on event documents and write its result as a document");
    cmd->add_option("function", options->function, "The function's class name (corvena list)")->required();
    cmd->add_option("source", options->source, "The document for the input \"source\" (- reads standard input)")
        ->type_name("SOURCE");
    cmd->add_option("-i,--input", options->inputs, "Bind a document to an input by purpose")->type_name("PURPOSE=FILE");
    cmd->add_option("-o,--output", options->output, "Write the result here (default: standard output)")
        ->type_name("FILE");
    cmd->add_option("--field", options->fields, "Fill a field of the function's dialog by its outlet name (a check box "
                    "takes on, off or mixed; a pop-up the title of an item)")->type_name("NAME=VALUE");
    cmd->add_option("--action", options->action, "Press this button of the dialog (default: its default button)")
        ->type_name("NAME");
    cmd->add_option("--data-file", options->dataFile, "The file the function asks for while it runs (openNewDataFile)")
        ->type_name("PATH");
    cmd->add_flag("--compact", options->compact, "Write the result as compact JSON on one line (default: one event per line)");
    auto* functionOption = cmd->get_option("function");
    // Given as a function because the text depends on the command line: it is built when help is
    // printed, once the function's name can have been parsed. host must still exist then.
    cmd->footer([&host, functionOption] {
        std::string text =
            "Exit codes: 0 done; 1 the function refused its input, or its dialog was cancelled or left without a button;\n"
            "2 usage or input error (also a dialog's needed fields not given without a terminal); 3 a module cannot be loaded.\n"
            "An input file is never overwritten unless --output names it; the result replaces it only once complete.\n"
            "A function's dialog is answered with --field and --action, or at the terminal when they are not given.";
        return text + dialogHelp(host, functionOption);
    });
    // host and exitCode are captured by reference and must outlive the parse. If run throws, the
    // exception leaves through the parser and exitCode keeps its earlier value.
    cmd->callback([&host, &exitCode, options] { exitCode = run(host, *options); });
}

}  // namespace corvena::host
