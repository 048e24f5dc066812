#include "serve/workspace/Runs.h"

#include <algorithm>
#include <filesystem>
#include <new>

#include <fmt/format.h>

#include "CorvenaApi/ModelClasses.h"
#include "CorvenaApi/Names.h"
#include "Dialogs.h"
#include "Suggest.h"
#include "platform/dialogs/Nib.h"
#include "serve/Json.h"

namespace corvena::host::serve {

namespace fs = std::filesystem;

namespace {

std::string quotedList(const std::vector<std::string>& items) {
    std::vector<std::string> quoted;
    for (const auto& item : items) quoted.push_back(json::quote(item));
    return json::array(quoted);
}

}  // namespace

Runs::Runs(Host& host, const Folder& folder, OpenDocuments& documents) : host_(host), folder_(folder), documents_(documents) {}

Runs::~Runs() = default;

// -- Functions -----------------------------------------------------------------------------------

std::string Runs::functions() {
    if (functions_) return *functions_;
    std::vector<std::string> items;
    for (const auto& name : classNamesOfKind(host_.registry(), PluginKind::Function)) {
        json::Object item;
        item.add("name", name);
        try {
            const auto function = host_.createFunction(name);
            std::vector<std::string> inputs;
            for (const auto& d : function->inputDescriptors())
                inputs.push_back(json::Object().add("purpose", d.purpose).add("type", d.type).text());
            bool dialog = false;
            try {
                dialog = !ns::DialogResource::readFolder((fs::path(function->bundlePath()) / "resources").string()).empty();
            } catch (const Failure&) {
            }
            item.addRaw("inputs", json::array(inputs)).add("needsInput", function->needsInput()).add("hasDialog", dialog);
        } catch (const Failure& failure) {
            item.addRaw("inputs", "[]").add("refused", failure.error().message());
        }
        items.push_back(item.text());
    }
    functions_ = json::Object().addRaw("functions", json::array(items)).text();
    return *functions_;
}

std::string Runs::run(const std::string& name, const std::map<std::string, int>& documentInputs,
                           const std::map<std::string, std::string>& fileInputs, const std::string& dataFile) {
    auto function = host_.createFunction(name);
    const InputDescriptors descriptors = function->inputDescriptors();
    std::vector<std::string> declared;
    for (const auto& d : descriptors) declared.push_back(d.purpose);
    const auto descriptorOf = [&](const std::string& purpose) -> const InputDescriptor& {
        const auto it = std::find_if(descriptors.begin(), descriptors.end(), [&](const InputDescriptor& d) { return d.purpose == purpose; });
        if (it == descriptors.end())
            throw Failure(ErrorKind::Usage, {},
                          fmt::format("{} has no input \"{}\"{} (its inputs: {})", name, purpose, didYouMean(purpose, declared, "\""),
                                      declared.empty() ? std::string("none") : fmt::format("{}", fmt::join(declared, ", "))));
        return *it;
    };
    auto run = std::make_unique<PendingRun>();
    run->name = name;
    for (const auto& [purpose, id] : documentInputs) {
        const InputDescriptor& d = descriptorOf(purpose);
        Document& doc = document(id);
        if (d.type == types::dataFile || d.type == types::empty)
            throw Failure(ErrorKind::Usage, {}, fmt::format("input \"{}\" takes {}, not a document", purpose, d.type == types::empty ? "nothing" : "a file"));
        if (d.type == types::envelope && doc.object->className() != types::envelope)
            throw Failure(ErrorKind::Usage, {},
                          fmt::format("{}: input \"{}\" takes an Envelope document, this is a {}", doc.name, purpose, doc.object->className()));
        if (!run->before.count(id)) run->before.emplace(id, compactText(*doc.object));
        function->setInputForPurpose(doc.object, purpose);
    }
    for (const auto& [purpose, file] : fileInputs) {
        const InputDescriptor& d = descriptorOf(purpose);
        if (d.type != types::dataFile) throw Failure(ErrorKind::Usage, {}, fmt::format("input \"{}\" takes a document, not a file", purpose));
        function->setInputForPurpose(DataFile::make(folder_.resolve(file)), purpose);
    }
    if (documentInputs.empty() && fileInputs.empty() && function->needsInput() &&
        std::any_of(descriptors.begin(), descriptors.end(), [](const InputDescriptor& d) { return d.type != types::empty; }))
        throw Failure(ErrorKind::Usage, {},
                      fmt::format("{} needs input (its inputs: {}); choose each from the open documents", name, fmt::join(declared, ", ")));
    const std::string dataPath = dataFile.empty() ? std::string() : folder_.resolve(dataFile);
    host_.mainController().dataFileProvider = [dataPath]() -> DataFileRef { return dataPath.empty() ? nullptr : DataFile::make(dataPath); };
    host_.mainController().clearAlerts();
    run->function = std::move(function);
    try {
        run->function->perform();
    } catch (const std::bad_alloc&) {
        run.reset();
        throw Failure(ErrorKind::OutOfMemory, {}, fmt::format("out of memory running {}", name));
    }
    run->id = nextRun_++;
    return afterRun(std::move(run));
}

std::string Runs::dialogJson(const PendingRun& run) const {
    auto* owner = dynamic_cast<ns::NibOwner*>(run.function.get());
    const auto window = owner ? owner->frontOwnedWindow() : nullptr;
    std::vector<std::string> controls;
    for (const auto& control : window->controls()) {
        const auto* description = window->resource() ? window->resource()->findControl(control->outletName()) : nullptr;
        json::Object c;
        c.add("outlet", control->outletName()).add("label", control->label());
        c.add("required", dialogFieldIsRequired(*window, control->outletName()));
        if (const auto* pop = dynamic_cast<const ns::NSPopUpButton*>(control.get())) {
            c.add("kind", "popUpButton").add("value", pop->titleOfSelectedItem()).addRaw("items", quotedList(pop->itemTitles()));
        } else if (const auto* box = dynamic_cast<const ns::NSButton*>(control.get())) {
            c.add("kind", "checkBox").add("value", box->state() == ns::NSOnState ? "on" : box->state() == ns::NSOffState ? "off" : "mixed");
        } else {
            c.add("kind", "textField").add("value", control->stringValue()).add("reads", description ? description->reads : std::string("text"));
            if (description && !description->example.empty()) c.add("example", description->example);
        }
        controls.push_back(c.text());
    }
    std::vector<std::string> buttons;
    for (const auto& b : window->buttons())
        buttons.push_back(json::Object().add("title", b->title()).add("action", b->action()).add("default", b->isDefault()).add("cancel", b->isCancel()).text());
    return json::Object()
        .add("state", "dialog")
        .add("run", run.id)
        .add("function", run.name)
        .add("title", window->title())
        .addRaw("controls", json::array(controls))
        .addRaw("buttons", json::array(buttons))
        .addRaw("alerts", quotedList(host_.mainController().alerts()))
        .text();
}

std::string Runs::afterRun(std::unique_ptr<PendingRun> run) {
    Function& function = *run->function;
    const auto& alerts = host_.mainController().alerts();
    if (!function.isDone()) {
        auto* owner = dynamic_cast<ns::NibOwner*>(&function);
        if (owner && owner->frontOwnedWindow()) {
            const int id = run->id;
            std::string answer = dialogJson(*run);
            runs_[id] = std::move(run);
            return answer;
        }
        runs_.erase(run->id);
        if (!alerts.empty()) throw Failure(ErrorKind::Refused, {}, fmt::format("{}", fmt::join(alerts, "; ")));
        return json::Object().add("state", "closed").add("message", fmt::format("{}: the dialog was closed; nothing changed", run->name)).text();
    }
    runs_.erase(run->id);
    std::vector<std::string> changed;
    for (auto& [id, before] : run->before) {
        Document& doc = document(id);
        if (!documents_.recordIfChanged(doc, std::move(before))) continue;
        changed.push_back(std::to_string(id));
    }
    std::string opened = "null";
    const ObjectRef& output = function.outputObject();
    const bool inPlace = documents_.holds(output);
    if (output && !inPlace) opened = documentJson(documents_.adopt(output, run->name));
    return json::Object()
        .add("state", "done")
        .add("function", run->name)
        .addRaw("changed", json::array(changed))
        .addRaw("opened", opened)
        .addRaw("alerts", quotedList(alerts))
        .text();
}

std::string Runs::answer(int id, const std::map<std::string, std::string>& fields, const std::string& buttonName) {
    const auto it = runs_.find(id);
    if (it == runs_.end()) throw NotFound(fmt::format("no run {} waits for its dialog", id));
    PendingRun& run = *it->second;
    auto* owner = dynamic_cast<ns::NibOwner*>(run.function.get());
    const auto window = owner->frontOwnedWindow();
    const auto button = buttonName.empty() ? window->defaultButton() : dialogButtonNamed(*window, buttonName);
    if (!button)
        throw Failure(ErrorKind::Usage, run.name,
                      buttonName.empty() ? fmt::format("the dialog \"{}\" has no default button", window->title())
                                         : fmt::format("the dialog \"{}\" has no button \"{}\"", window->title(), buttonName));
    // A cancel button takes the dialog as it stands; any other wants the needed fields first.
    if (!button->isCancel()) {
        std::vector<std::string> missing;
        for (const auto& c : window->controls()) {
            if (!dialogFieldIsRequired(*window, c->outletName())) continue;
            const auto given = fields.find(c->outletName());
            if ((given != fields.end() ? given->second : c->stringValue()).empty()) missing.push_back(c->outletName());
        }
        if (!missing.empty())
            throw Failure(ErrorKind::Usage, run.name,
                          fmt::format("the dialog \"{}\" waits for {}: {} needed", window->title(), fmt::join(missing, ", "),
                                      missing.size() == 1 ? "it is" : "they are"));
        for (const auto& [outlet, value] : fields)
            if (const auto why = setDialogField(*window, outlet, value); !why.empty()) throw Failure(ErrorKind::Usage, run.name, why);
    }
    host_.mainController().clearAlerts();
    auto pending = std::move(it->second);
    runs_.erase(it);
    try {
        button->performClick(nullptr);
    } catch (const std::bad_alloc&) {
        throw Failure(ErrorKind::OutOfMemory, {}, fmt::format("out of memory running {}", pending->name));
    }
    return afterRun(std::move(pending));
}

void Runs::discard(int id) {
    if (!runs_.erase(id)) throw NotFound(fmt::format("no run {} waits for its dialog", id));
}

}  // namespace corvena::host::serve
