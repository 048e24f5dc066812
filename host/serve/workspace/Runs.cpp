#include "serve/workspace/Runs.h"

#include <algorithm>
#include <filesystem>
#include <new>

#include <fmt/format.h>

#include "CorvenaApi/Document.h"
#include "CorvenaApi/ModelClasses.h"
#include "CorvenaApi/Names.h"
#include "Dialogs.h"
#include "FunctionRuns.h"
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

// Whether edited is the document of text before with its events put in time order, and nothing
// else changed (the order of events at one time kept, as the sort keeps it).
bool onlyPutInTimeOrder(const std::string& before, const CorvenaObject& edited, const std::string& name) {
    const std::string now = compactText(edited);
    if (now == before) return true;
    const auto sortedText = [&](const std::string& text) {
        Error error;
        const ObjectRef object = readDocument(text, name, &error);
        if (!object) return std::string();
        if (object->subObjects()) object->sortChronologically();
        return compactText(*object);
    };
    const std::string sorted = sortedText(before);
    return !sorted.empty() && sorted == sortedText(now);
}

// The path a plug-in opens the regular file at relative by: the file is opened here, through the
// folder's descriptor (a link is not followed, a FIFO or a device is refused before a plug-in
// could wait on it), and held for the run, so a link swapped in at its name meanwhile leads
// nowhere.
std::string heldFile(const Folder& folder, const std::string& relative, std::vector<Folder::HeldFile>& held) {
    held.push_back(folder.holdFile(relative));
    return held.back().path;
}

std::string jsonEscaped(const std::string& text) {
    const std::string quoted = json::quote(text);
    return quoted.substr(1, quoted.size() - 2);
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

template <class Step>
std::string Runs::shownAs(const std::vector<Folder::HeldFile>& held, Step&& step) {
    if (held.empty()) return step();
    try {
        return Folder::shownPaths(step(), held, &jsonEscaped);
    } catch (const Failure& failure) {
        Error shown = failure.error();
        shown.subject = Folder::shownPaths(shown.subject, held);
        shown.reason = Folder::shownPaths(shown.reason, held);
        throw Failure(shown);
    }
}

template <class Step>
std::optional<std::string> Runs::guarded(const PendingRun& run, Step&& step) {
    try {
        step();
    } catch (const std::bad_alloc&) {
        throw Failure(ErrorKind::OutOfMemory, {}, fmt::format("out of memory running {}", run.name));
    } catch (const RunCancelled&) {
        return json::Object().add("state", "cancelled").add("message", fmt::format("{}: cancelled; nothing changed", run.name)).text();
    } catch (const Failure&) {
        throw;
    } catch (const std::exception& e) {
        throw Failure(ErrorKind::Module, run.name, fmt::format("the function failed: {}; nothing changed", e.what()));
    }
    return std::nullopt;
}

std::string Runs::run(const std::string& name, const std::map<std::string, int>& documentInputs,
                      const std::map<std::string, std::string>& fileInputs, const std::string& dataFile,
                      const std::map<int, std::uint64_t>& revisions) {
    for (const auto& [purpose, id] : documentInputs) {
        const Document& doc = document(id);
        const auto seen = revisions.find(id);
        if (seen == revisions.end())
            throw Failure(ErrorKind::Usage, "request",
                          fmt::format("\"revisions\" names no revision of document {} (input \"{}\"): name the revision the page shows", id, purpose));
        documents_.checkRevision(doc.id, seen->second);
    }
    auto function = host_.createFunction(name);
    const InputDescriptors descriptors = function->inputDescriptors();
    auto run = std::make_unique<PendingRun>();
    run->name = name;
    std::vector<std::string> given;
    for (const auto& [purpose, id] : documentInputs) {
        const InputDescriptor& d = declaredInput(name, descriptors, purpose);
        Document& doc = document(id);
        if (const auto why = whyNotTaken(d, GivenAs::document); !why.empty()) throw Failure(ErrorKind::Usage, {}, why);
        if (const auto why = whyNotTaken(d, *doc.object); !why.empty())
            throw Failure(ErrorKind::Usage, {}, fmt::format("{}: {}", doc.name, why));
        if (!run->before.count(id)) {
            // The plug-in works on a copy: the document itself changes only once the run is done.
            std::string before = documents_.textOf(doc);
            Error error;
            ObjectRef copy = readDocument(before, doc.name, &error);
            if (!copy) throw Failure(error);
            run->copies.emplace(id, std::move(copy));
            run->before.emplace(id, std::move(before));
            run->revisions.emplace(id, doc.revision);
        }
        function->setInputForPurpose(run->copies.at(id), purpose);
        given.push_back(purpose);
    }
    for (const auto& [purpose, file] : fileInputs) {
        const InputDescriptor& d = declaredInput(name, descriptors, purpose);
        if (const auto why = whyNotTaken(d, GivenAs::file); !why.empty()) throw Failure(ErrorKind::Usage, {}, why);
        function->setInputForPurpose(DataFile::make(heldFile(folder_, file, *run->held)), purpose);
        given.push_back(purpose);
    }
    refuseMissingInputs(name, descriptors, function->needsInput(), given,
                        {"choose each from the open documents", [](const InputDescriptors& missing) {
                             const auto files = std::count_if(missing.begin(), missing.end(),
                                                              [](const InputDescriptor& d) { return d.type == types::dataFile; });
                             const auto documents = static_cast<std::ptrdiff_t>(missing.size()) - files;
                             return fmt::format("choose {} from {}", missing.size() == 1 ? "it" : "them",
                                                files == 0       ? "the open documents"
                                                : documents == 0 ? "the folder's files"
                                                                 : "the open documents and the folder's files");
                         }});
    const std::string dataPath = dataFile.empty() ? std::string() : heldFile(folder_, dataFile, *run->held);
    // The path is handed out while the run holds its descriptor alone (a number closed may be
    // another file's by then).
    host_.mainController().dataFileProvider = [dataPath, held = std::weak_ptr(run->held)]() -> DataFileRef {
        return dataPath.empty() || held.expired() ? nullptr : DataFile::make(dataPath);
    };
    host_.mainController().clearAlerts();
    run->function = std::move(function);
    const auto held = run->held;
    return shownAs(*held, [&] {
        if (auto ended = guarded(*run, [&] { run->function->perform(); })) return *ended;
        run->id = nextRun_++;
        return afterRun(std::move(run));
    });
}

std::string Runs::dialogJson(const PendingRun& run) const {
    const auto window = dialogShowing(*run.function);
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
    switch (judgeRunEnd(function, alerts)) {
    case RunEnd::dialog: {
        const int id = run->id;
        std::string answer = dialogJson(*run);
        runs_[id] = std::move(run);
        return answer;
    }
    case RunEnd::refused:
        runs_.erase(run->id);
        throw Failure(ErrorKind::Refused, {}, fmt::format("{}", fmt::join(alerts, "; ")));
    case RunEnd::unfinished:
        runs_.erase(run->id);
        return json::Object().add("state", "closed").add("message", fmt::format("{}: the dialog was closed; nothing changed", run->name)).text();
    case RunEnd::done:
    case RunEnd::noResult:
        break;  // the documents it changed, and the one it made
    }
    runs_.erase(run->id);
    const ObjectRef& output = function.outputObject();
    const bool inPlace = documents_.holds(output) ||
                         std::any_of(run->copies.begin(), run->copies.end(), [&](const auto& c) { return c.second == output; });
    std::vector<std::string> changed;
    for (auto& [id, before] : run->before) {
        Document& doc = document(id);
        // A function that makes a document of its own may put its sources in time order to read
        // them: that is no edit of theirs.
        if (output && !inPlace && onlyPutInTimeOrder(before, *run->copies.at(id), doc.name)) continue;
        if (!documents_.commit(doc, run->copies.at(id), std::move(before), "run " + run->name)) continue;
        changed.push_back(std::to_string(id));
    }
    std::string opened = "null";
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
    const auto window = dialogShowing(*run.function);
    const auto button = buttonName.empty() ? window->defaultButton() : dialogButtonNamed(*window, buttonName);
    if (!button)
        throw Failure(ErrorKind::Usage, run.name,
                      buttonName.empty() ? fmt::format("the dialog \"{}\" has no default button", window->title())
                                         : fmt::format("the dialog \"{}\" has no button \"{}\"", window->title(), buttonName));
    // A cancel button takes the dialog as it stands; any other wants the needed fields first.
    if (!button->isCancel()) {
        const auto missing = fieldsWaitedFor(*window, [&](const ns::NSControl& c) {
            const auto given = fields.find(c.outletName());
            return !(given != fields.end() ? given->second : c.stringValue()).empty();
        });
        if (!missing.empty())
            throw Failure(ErrorKind::Usage, run.name,
                          fmt::format("the dialog \"{}\" waits for {}: {} needed", window->title(), fmt::join(missing, ", "),
                                      missing.size() == 1 ? "it is" : "they are"));
        for (const auto& [outlet, value] : fields)
            if (const auto why = setDialogField(*window, outlet, value); !why.empty()) throw Failure(ErrorKind::Usage, run.name, why);
    }
    // Another client's edit of an input meanwhile: the run is given up, that edit kept.
    for (const auto& [doc, revision] : run.revisions) {
        if (document(doc).revision == revision) continue;
        const std::string message = fmt::format("{}: document {} changed while the dialog was open; the run was given up", run.name, doc);
        runs_.erase(it);  // run goes with it
        throw StaleRevision(message);
    }
    host_.mainController().clearAlerts();
    auto pending = std::move(it->second);
    runs_.erase(it);
    const auto held = pending->held;
    return shownAs(*held, [&] {
        if (auto ended = guarded(*pending, [&] { button->performClick(nullptr); })) return *ended;
        return afterRun(std::move(pending));
    });
}

void Runs::discard(int id) {
    const auto it = runs_.find(id);
    if (it == runs_.end()) throw NotFound(fmt::format("no run {} waits for its dialog", id));
    runs_.erase(it);  // its copies go with it
}

}  // namespace corvena::host::serve
