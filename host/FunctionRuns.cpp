#include "FunctionRuns.h"

#include <algorithm>

#include <fmt/format.h>

#include "CorvenaApi/Names.h"
#include "Suggest.h"
#include "platform/core/Error.h"
#include "platform/dialogs/Nib.h"

namespace corvena::host {

std::string purposesOf(const InputDescriptors& descriptors) {
    std::vector<std::string> names;
    for (const auto& d : descriptors) names.push_back(d.purpose);
    return names.empty() ? std::string("none") : fmt::format("{}", fmt::join(names, ", "));
}

const InputDescriptor& declaredInput(const std::string& function, const InputDescriptors& descriptors,
                                     const std::string& purpose) {
    const auto it = std::find_if(descriptors.begin(), descriptors.end(), [&](const InputDescriptor& d) { return d.purpose == purpose; });
    if (it != descriptors.end()) return *it;
    std::vector<std::string> declared;
    for (const auto& d : descriptors) declared.push_back(d.purpose);
    throw Failure(ErrorKind::Usage, {}, fmt::format("{} has no input \"{}\"{} (its inputs: {})", function, purpose,
                                                    didYouMean(purpose, declared, "\""), purposesOf(descriptors)));
}

std::string whyNotTaken(const InputDescriptor& input, GivenAs given) {
    const bool file = input.type == types::dataFile, nothing = input.type == types::empty;
    switch (given) {
    case GivenAs::path:
        return nothing ? fmt::format("input \"{}\" takes no file", input.purpose) : std::string();
    case GivenAs::document:
        return file || nothing ? fmt::format("input \"{}\" takes {}, not a document", input.purpose, nothing ? "nothing" : "a file")
                               : std::string();
    case GivenAs::file:
        return file ? std::string() : fmt::format("input \"{}\" takes a document, not a file", input.purpose);
    }
    return {};
}

std::string whyNotTaken(const InputDescriptor& input, const CorvenaObject& document) {
    if (input.type != types::envelope || document.className() == types::envelope) return {};
    return fmt::format("input \"{}\" takes an Envelope document, this is a {}", input.purpose, document.className());
}

InputDescriptors missingInputs(const InputDescriptors& descriptors, const std::vector<std::string>& given) {
    InputDescriptors missing;
    for (const auto& d : descriptors)
        if (d.type != types::empty && std::find(given.begin(), given.end(), d.purpose) == given.end()) missing.push_back(d);
    return missing;
}

bool missingInputsCountAsEmpty(const InputDescriptors& descriptors) {
    const std::string* type = nullptr;
    for (const auto& d : descriptors) {
        if (d.type == types::empty) continue;
        if (type && *type != d.type) return false;
        type = &d.type;
    }
    return true;
}

void refuseMissingInputs(const std::string& function, const InputDescriptors& descriptors, bool needsInput,
                         const std::vector<std::string>& given, const InputWords& words) {
    const InputDescriptors missing = missingInputs(descriptors, given);
    if (missing.empty()) return;
    // With none given at all, a function that needs input cannot run; with some given, the
    // others count as empty only where they are alike.
    if (given.empty()) {
        if (needsInput)
            throw Failure(ErrorKind::Usage, {},
                          fmt::format("{} needs input (its inputs: {}); {}", function, purposesOf(descriptors), words.giveEach));
        return;
    }
    if (missingInputsCountAsEmpty(descriptors)) return;
    std::vector<std::string> quoted;
    for (const auto& d : missing) quoted.push_back(fmt::format("\"{}\"", d.purpose));
    const std::string last = quoted.back();
    quoted.pop_back();
    const std::string named = quoted.empty() ? last : fmt::format("{} and {}", fmt::join(quoted, ", "), last);
    throw Failure(ErrorKind::Usage, {},
                  fmt::format("{} needs input {} too (its inputs: {}); {}", function, named, purposesOf(descriptors),
                              words.giveMissing ? words.giveMissing(missing) : words.giveEach));
}

std::shared_ptr<ns::NSWindow> dialogShowing(const Function& function) {
    const auto* owner = dynamic_cast<const ns::NibOwner*>(&function);
    return owner ? owner->frontOwnedWindow() : nullptr;
}

std::vector<std::string> fieldsWaitedFor(const ns::NSWindow& window, const std::function<bool(const ns::NSControl&)>& answered) {
    std::vector<std::string> waited;
    for (const auto& c : window.controls()) {
        const auto* resource = window.resource();
        const auto* description = resource ? resource->findControl(c->outletName()) : nullptr;
        if (description && description->required && !answered(*c)) waited.push_back(c->outletName());
    }
    return waited;
}

RunEnd judgeRunEnd(const Function& function, const std::vector<std::string>& alerts) {
    if (function.isDone()) return function.outputObject() ? RunEnd::done : RunEnd::noResult;
    if (dialogShowing(function)) return RunEnd::dialog;
    return alerts.empty() ? RunEnd::unfinished : RunEnd::refused;
}

}  // namespace corvena::host
