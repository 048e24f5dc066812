#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <new>

#include <fmt/format.h>

#include "CorvenaApi/ModelClasses.h"
#include "Host.h"
#include "Suggest.h"

namespace corvena::host {

namespace {

struct RunOptions {
    std::string function;
    std::string source;
    std::vector<std::string> inputs;
    std::string output;
};

std::string purposesOf(const InputDescriptors& descriptors) {
    std::vector<std::string> names;
    for (const auto& d : descriptors) names.push_back(d.purpose);
    return names.empty() ? std::string("none") : fmt::format("{}", fmt::join(names, ", "));
}

// Makes the object that an input of type gets from the file at path.
ObjectRef inputFromFile(Host& host, const std::string& path, const InputDescriptor& descriptor) {
    if (descriptor.type == types::dataFile) {
        if (path == "-" || ::access(path.c_str(), R_OK) != 0)
            throw HostError(kUsage, fmt::format("{}: cannot read the file for input \"{}\"", path, descriptor.purpose));
        return DataFile::make(path);
    }
    if (descriptor.type == types::empty)
        throw HostError(kUsage, fmt::format("input \"{}\" takes no file", descriptor.purpose));
    auto object = host.readDocument(path);
    if (descriptor.type == types::envelope && object->className() != types::envelope)
        throw HostError(kUsage, fmt::format("{}: input \"{}\" takes an Envelope document, this is a {}", path,
                                            descriptor.purpose, object->className()));
    return object;
}

int run(Host& host, const RunOptions& options) {
    auto function = host.createFunction(options.function);
    const InputDescriptors descriptors = function->inputDescriptors();

    std::vector<std::pair<std::string, std::string>> bindings;  // purpose, file
    if (!options.source.empty()) bindings.emplace_back(purposes::source, options.source);
    for (const auto& input : options.inputs) {
        const auto eq = input.find('=');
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
    for (const auto& binding : bindings) files.push_back(binding.second);
    bool outOfMemory = false;
    std::string reading;
    try {
        for (const auto& [purpose, file] : bindings) {
            reading = file;
            const auto& descriptor = *std::find_if(descriptors.begin(), descriptors.end(),
                                                   [&](const InputDescriptor& d) { return d.purpose == purpose; });
            function->setInputForPurpose(inputFromFile(host, file, descriptor), purpose);
        }
        reading.clear();
        if (!bindings.empty() && !missing.empty())
            std::cerr << fmt::format("corvena: {} runs with {} empty (no input given)\n", options.function,
                                     fmt::join(missing, ", "));
        host.mainController().clearAlerts();
        function->perform();
    } catch (const std::bad_alloc&) {
        outOfMemory = true;
    }
    if (outOfMemory) {
        function.reset();
        host.mainController().displayProgress(false);
        if (!reading.empty()) throw Failure(ErrorKind::OutOfMemory, {}, fmt::format("out of memory reading {}", reading));
        throw Failure(ErrorKind::OutOfMemory, {},
                      fmt::format("out of memory running {} ({})", options.function, fmt::join(files, ", ")));
    }
    if (!function->isDone()) {
        if (host.mainController().alerts().empty()) {
            if (function->hasInterface())
                std::cerr << "corvena: " << options.function << " waits for its dialog, which this command does not show\n";
            else
                std::cerr << "corvena: " << options.function << " did not finish\n";
        }
        return kRefused;
    }
    const ObjectRef& output = function->outputObject();
    if (!output) {
        std::cerr << "corvena: " << options.function << " finished without a result\n";
        return kDone;
    }
    try {
        host.writeDocument(*output, options.output);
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

}  // namespace

void addRunCommand(CLI::App& app, Host& host, int& exitCode) {
    auto options = std::make_shared<RunOptions>();
    auto* cmd = app.add_subcommand("run", "Run a function on event documents and write its result as a document");
    cmd->add_option("function", options->function, "The function's class name (corvena list)")->required();
    cmd->add_option("source", options->source, "The document for the input \"source\" (- reads standard input)")
        ->type_name("SOURCE");
    cmd->add_option("-i,--input", options->inputs, "Bind a document to an input by purpose")->type_name("PURPOSE=FILE");
    cmd->add_option("-o,--output", options->output, "Write the result here (default: standard output)")
        ->type_name("FILE");
    cmd->footer("Exit codes: 0 done; 1 the function refused its input; 2 usage or input error; 3 a module cannot be loaded.\n"
                "An input file is never overwritten unless --output names it; the result replaces it only once complete.");
    cmd->callback([&host, &exitCode, options] { exitCode = run(host, *options); });
}

}  // namespace corvena::host
