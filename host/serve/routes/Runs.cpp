// Functions, their runs and dialogs, and the progress of what runs.

#include <chrono>
#include <memory>

#include "Routes.h"
#include "serve/Json.h"
#include "serve/workspace/Runs.h"

namespace corvena::host::serve::routes {

// Kept once answered (ReadCache.h): asked again, it is answered on the request's thread.
Answer functions(const Request&, Context& c) {
    if (const ReadCache::Bytes kept = c.reads.find("functions")) return Answer::json(*kept);
    const auto [list, generation] = c.onHostReading([](Workspace& w, std::uint64_t seen) { return std::make_pair(w.runs().functions(), seen); });
    c.reads.keep("functions", generation, std::make_shared<const std::string>(list));
    return Answer::json(list);
}

Answer run(const Request& r, Context& c) {
    const std::string function = r.body.text("function");
    const Body::Inputs inputs = r.body.inputs();
    const std::string dataFile = r.body.optionalText("dataFile");
    const std::map<int, std::uint64_t> revisions = r.body.revisions();
    return Answer::json(c.onHostCancellable([&](Workspace& w) { return w.runs().run(function, inputs.documents, inputs.files, dataFile, revisions); }));
}

Answer answer(const Request& r, Context& c) {
    const int run = r.body.whole("run");
    const std::map<std::string, std::string> fields = r.body.fields();
    const std::string button = r.body.optionalText("button");
    return Answer::json(c.onHostCancellable([&](Workspace& w) { return w.runs().answer(run, fields, button); }));
}

Answer discard(const Request& r, Context& c) {
    const int run = r.body.whole("run");
    c.onHost([&](Workspace& w) { w.runs().discard(run); });
    return Answer::json("{}");
}

// The progress after ?seen= (a version; 0 or none: any), waited for a second at most, so a page
// holds no connection for long, and asks again only while it waits for an answer:
// {"seen": the version now, "event": {"title", "percent", "shown"} or null, "running"}.
// Answered on the request's thread.
Answer progress(const Request& r, Context& c) {
    std::uint64_t seen = 0;
    if (r.query.has("seen")) seen = static_cast<std::uint64_t>(r.query.notBelowZero("seen", r.query.whole("seen")));
    const auto event = c.progress.next(seen, std::chrono::milliseconds(1000));
    return Answer::json(json::Object()
                            .add("seen", seen)
                            .addRaw("event", event && !event->empty() ? *event : std::string("null"))
                            .add("running", c.running.load() > 0)
                            .text());
}

// The run going on asked to stop, on the request's thread (the host thread is the run's): it stops
// at the next progress it reports, its inputs as they were. {"cancelling": whether a run goes on}.
Answer cancel(const Request&, Context& c) {
    const bool running = c.running.load() > 0;
    if (running) c.cancelRequested = true;
    return Answer::json(json::Object().add("cancelling", running).text());
}

}  // namespace corvena::host::serve::routes
