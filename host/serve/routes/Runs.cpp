// Functions, their runs and dialogs, and the progress of what runs.

#include <chrono>
#include <memory>

#include "Routes.h"
#include "serve/workspace/Runs.h"

namespace corvena::host::serve::routes {

Answer functions(const Request&, Context& c) {
    return Answer::json(c.onHost([](Workspace& w) { return w.runs().functions(); }));
}

Answer run(const Request& r, Context& c) {
    const std::string function = r.body.text("function");
    const Body::Inputs inputs = r.body.inputs();
    const std::string dataFile = r.body.optionalText("dataFile");
    const std::map<int, std::uint64_t> revisions = r.body.revisions();
    return Answer::json(c.onHost([&](Workspace& w) { return w.runs().run(function, inputs.documents, inputs.files, dataFile, revisions); }));
}

Answer answer(const Request& r, Context& c) {
    const int run = r.body.whole("run");
    const std::map<std::string, std::string> fields = r.body.fields();
    const std::string button = r.body.optionalText("button");
    return Answer::json(c.onHost([&](Workspace& w) { return w.runs().answer(run, fields, button); }));
}

Answer discard(const Request& r, Context& c) {
    const int run = r.body.whole("run");
    c.onHost([&](Workspace& w) { w.runs().discard(run); });
    return Answer::json("{}");
}

// Server-Sent Events: the progress of the run going on, a comment now and then to keep it open.
Answer progress(const Request&, Context& c) {
    auto seen = std::make_shared<std::uint64_t>(c.progress.version());
    return Answer::stream("text/event-stream", [&channel = c.progress, seen]() -> std::optional<std::string> {
        const auto event = channel.next(*seen, std::chrono::milliseconds(500));
        if (!event) return std::nullopt;
        return event->empty() ? std::string(": waiting\n\n") : "data: " + *event + "\n\n";
    });
}

}  // namespace corvena::host::serve::routes
