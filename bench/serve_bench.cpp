// corvena serve in process on the generated documents of 100,000 and 1,000,000 events (share/
// corvena/examples-dense/events-N.json: a lane of N breakpoints, a time grid and a pitch grid of
// N notes; the argument is N), through its HTTP API on 127.0.0.1 as the page uses it, tiles
// fetched on six connections at once as a browser does; beside each, the same work through
// `corvena draw` (in process, one draw per row, of the same area at the same zoom) in the same run:
//   Open     open, the stack bound, the first screen of tiles (1200 pixels of each row: tiles 0..2)
//            / a draw of each row's first 1200 pixels
//   ZoomStep the stack zoomed in one step (2x), the screen's new tiles
//            / a draw of each row at --zoom 2,1
//   Scroll   at 2x, the next screen (pixels 1200..2399: tiles 2..4, tile 2 already there)
//            / a draw of each row at --zoom 2,1 --rect 1200,0,1200,150
//   Press    a press on the lane as the page makes it: the press handed to the layer and, beside
//            it, the child views the press needs (those under the pointer, the neighbours of a
//            drag) / a draw of the lane with --click at the same point
//   RunCommit UnfrmSprd_Tone run on the document through /api/run, the stack rebuilt, the first
//            screen of tiles again / corvena run UnfrmSprd_Tone, then a draw of each row of its result
//   DragCommit a breakpoint of the lane moved (/api/move, as the page commits a drag on release),
//            the stack rebuilt, the first screen of tiles again / a draw of each row of the
//            document (the command has no drag of its own: the redraw of the edited document)
// Every figure is the wall time of the whole step (manual time); a new server per iteration keeps
// the tiles of one iteration from serving the next. Open's rss_mib is the process's resident
// memory with the stack open and its first screen drawn (a draw's: after its draws).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>
#include <rapidjson/document.h>

#include "Host.h"
#include "serve/ServerFixture.h"

using namespace corvena;
using namespace corvena::host;
namespace fs = std::filesystem;

namespace {

constexpr int kScreen = 1200, kTileWidth = 512, kRowHeight = 150, kConnections = 6;
const std::string kFolder = std::string(CORVENA_BINARY_DIR) + "/share/corvena/examples-dense";
std::string documentOf(long events) { return fmt::format("events-{}.json", events); }

Host& sharedHost() {
    static Host host(std::string(CORVENA_BINARY_DIR) + "/bin/corvena");
    return host;
}

// A folder of the benchmark's own: web/ the page, the commands' outputs beside it.
std::string scratch() {
    static const std::string dir = [] {
        const fs::path p = fs::temp_directory_path() / fmt::format("corvena-serve-bench-{}", ::getpid());
        serve::test::freshFolder(p);
        return p.string();
    }();
    return dir;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// A server on the dense folder and a client of its API; a status other than 200 is thrown.
serve::ServeOptions denseFolder() {
    serve::ServeOptions options;
    options.folder = kFolder;
    options.webFolder = scratch() + "/web";
    options.workspace.rowSize = ns::NSMakeSize(kScreen, kRowHeight);
    options.timeoutSeconds = 60;
    return options;
}

class Session {
public:
    explicit Session(long events) : Session(documentOf(events)) {}
    explicit Session(std::string document) : served_(sharedHost(), denseFolder(), 120), document_(std::move(document)) {}

    std::unique_ptr<httplib::Client> client() const { return served_.client(); }
    rapidjson::Document post(const std::string& path, const std::string& body) { return served_.post(path, body); }
    rapidjson::Document get(const std::string& path) { return served_.get(path); }

    // Opens the document and its stack at zoom 0.
    void open() {
        id_ = post("/api/open", fmt::format(R"({{"path": "{}"}})", document_))["id"].GetInt();
        stack(0);
    }
    void stack(int zoom) {
        const auto layout = post("/api/stack", fmt::format(R"({{"documents": "{}", "zoom": {}}})", id_, zoom));
        rows_ = static_cast<int>(layout["rows"].Size());
        tiles_ = layout["tiles"].GetInt();
        pixelsPerSecond_ = layout["pixelsPerSecond"].GetDouble();
        zoom_ = zoom;
    }
    // Every row's tiles that meet the screen at x (only's alone when given), on kConnections
    // connections at once.
    void screen(int x, std::optional<int> only = std::nullopt) {
        std::vector<std::pair<int, int>> wanted;  // row, index
        for (int row = 0; row < rows_; ++row)
            if (!only || row == *only)
            for (int index = x / kTileWidth; index * kTileWidth < x + kScreen && index < tiles_; ++index) wanted.emplace_back(row, index);
        std::atomic<std::size_t> next{0};
        std::atomic<int> failed{0};
        std::vector<std::thread> threads;
        for (int c = 0; c < kConnections; ++c)
            threads.emplace_back([&] {
                const auto http = client();
                for (std::size_t i; (i = next++) < wanted.size();) {
                    const auto path = fmt::format("/api/tile?stack={}&row={}&zoom={}&index={}", id_, wanted[i].first, zoom_, wanted[i].second);
                    const auto result = http->Get(path.c_str());
                    if (!result || result->status != 200 || result->body.size() < 8) ++failed;
                }
            });
        for (auto& t : threads) t.join();
        if (failed > 0) throw std::runtime_error(fmt::format("{} tiles failed", failed.load()));
    }
    void run() {
        const auto answer = post("/api/run", fmt::format(R"({{"function": "UnfrmSprd_Tone", "inputs": {{"source": {}}}, {}}})", id_, served_.revisions({id_})));
        if (std::string(answer["state"].GetString()) != "done") throw std::runtime_error("the run did not finish");
    }
    // Moves a breakpoint of the lane (the row of BreakpointLaneView) near the screen's middle by
    // a few pixels up.
    void drag(int row) {
        const auto children = get(fmt::format("/api/children?stack={}&row={}&zoom={}&from={}&to={}", id_, row, zoom_, kScreen / 2, kScreen / 2 + 20));
        const auto& knob = children["knobs"][0];
        post("/api/move", fmt::format(R"({{"documents": "{}", "row": {}, "zoom": {}, "index": {}, "revision": {}, "x": {}, "y": {}}})", id_, row, zoom_,
                                      knob["index"].GetInt(), children["revision"].GetUint64(), knob["x"].GetDouble(), knob["y"].GetDouble() + 7));
    }
    // The times of count small answers (a tile of the screen shown, kept) asked one after
    // another on one kept-alive connection, in milliseconds.
    std::vector<double> tilesInTurn(int count) {
        const auto http = client();
        std::vector<double> times;
        for (int i = 0; i < count; ++i) {
            const auto path = fmt::format("/api/tile?stack={}&row={}&zoom={}&index={}", id_, i % rows_, zoom_, (i / rows_) % 2);
            const auto start = std::chrono::steady_clock::now();
            const auto result = http->Get(path.c_str());
            times.push_back(seconds(start) * 1e3);
            if (!result || result->status != 200) throw std::runtime_error("a tile failed");
        }
        return times;
    }
    // A press on row at x, y as the page makes it: the press and the child views near it, on
    // two connections at once. Answers the number of child views listed.
    std::size_t press(int row, int x, int y) {
        std::thread pressed([&] {
            post("/api/press", fmt::format(R"({{"documents": "{}", "row": {}, "zoom": {}, "x": {}, "y": {}, "clickCount": 1}})", id_, row, zoom_, x, y));
        });
        const auto near = get(fmt::format("/api/children?stack={}&row={}&zoom={}&x={}&y={}&near={}", id_, row, zoom_, x, y, kScreen));
        pressed.join();
        return near["knobs"].Size();
    }
    int rows() const { return rows_; }
    int id() const { return id_; }
    std::uint64_t revision() { return served_.revisionOf(id_); }
    int zoom() const { return zoom_; }
    double pixelsPerSecond() const { return pixelsPerSecond_; }

private:
    serve::test::ServerFixture served_;
    std::string document_;
    int id_ = 0, rows_ = 0, tiles_ = 0, zoom_ = 0;
    double pixelsPerSecond_ = 0;
};

// The views the stack shows the documents in, in its order.
const std::vector<std::string>& views() {
    static const std::vector<std::string> names = [] {
        Session session(100000);
        const int id = session.post("/api/open", fmt::format(R"({{"path": "{}"}})", documentOf(100000)))["id"].GetInt();
        const auto layout = session.post("/api/stack", fmt::format(R"({{"documents": "{}"}})", id));
        std::vector<std::string> v;
        for (const auto& row : layout["rows"].GetArray()) v.emplace_back(row["view"].GetString());
        return v;
    }();
    return names;
}

// corvena draw of each row's view, in process: the document read, the layer bound, zoomed,
// the area drawn and written as PNG.
void drawEach(const std::string& document, const std::vector<std::string>& more, const std::string& only = {}) {
    for (const auto& view : views()) {
        if (!only.empty() && view != only) continue;
        std::vector<std::string> args{"--quiet", "draw", view, document, "--size", fmt::format("{},{}", kScreen, kRowHeight),
                                      "--output", scratch() + "/draw.png"};
        args.insert(args.end(), more.begin(), more.end());
        if (runCommandLine(sharedHost(), args) != 0) throw std::runtime_error("corvena draw failed");
    }
}

// The parts of a step: the time from one mark to the next, summed over the iterations, shown as
// counters (milliseconds per iteration).
class Phases {
public:
    explicit Phases(benchmark::State& state) : state_(state) {}
    void start() { last_ = std::chrono::steady_clock::now(); }
    void mark(const char* name) {
        const auto now = std::chrono::steady_clock::now();
        sums_[name] += std::chrono::duration<double>(now - last_).count();
        last_ = now;
    }
    ~Phases() {
        for (const auto& [name, sum] : sums_) state_.counters[name] = sum * 1e3 / static_cast<double>(state_.iterations());
    }

private:
    benchmark::State& state_;
    std::chrono::steady_clock::time_point last_;
    std::map<std::string, double> sums_;
};

// Each iteration: a draw of each row of the document, more added to the command line.
void timedDraws(benchmark::State& state, const std::vector<std::string>& more, const std::string& only = {}) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        drawEach(kFolder + "/" + documentOf(state.range(0)), more, only);
        state.SetIterationTime(seconds(start));
    }
}

// The process's resident memory now, in MiB.
double residentMiB() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return 0;
    char line[256];
    double kib = 0;
    while (std::fgets(line, sizeof line, status))
        if (std::sscanf(line, "VmRSS: %lf kB", &kib) == 1) break;
    std::fclose(status);
    return kib / 1024;
}

int laneRow() {
    const auto& names = views();
    return static_cast<int>(std::find(names.begin(), names.end(), "BreakpointLaneView") - names.begin());
}

void BM_ServeOpen(benchmark::State& state) {
    Phases phases(state);
    for (auto _ : state) {
        Session session(state.range(0));
        const auto start = std::chrono::steady_clock::now();
        phases.start();
        session.open();
        phases.mark("open_and_bind_ms");
        session.screen(0);
        phases.mark("tiles_ms");
        state.SetIterationTime(seconds(start));
        state.counters["rss_mib"] = residentMiB();
    }
}

void BM_DrawOpen(benchmark::State& state) {
    timedDraws(state, {});
    state.counters["rss_mib"] = residentMiB();
}

void BM_ServeZoomStep(benchmark::State& state) {
    Phases phases(state);
    for (auto _ : state) {
        Session session(state.range(0));
        session.open();
        session.screen(0);
        const auto start = std::chrono::steady_clock::now();
        phases.start();
        session.stack(1);
        phases.mark("zoom_ms");
        session.screen(0);
        phases.mark("tiles_ms");
        state.SetIterationTime(seconds(start));
    }
}

void BM_DrawZoomStep(benchmark::State& state) { timedDraws(state, {"--zoom", "2,1"}); }

void BM_ServeScroll(benchmark::State& state) {
    for (auto _ : state) {
        Session session(state.range(0));
        session.open();
        session.stack(1);
        session.screen(0);
        const auto start = std::chrono::steady_clock::now();
        session.screen(kScreen);
        state.SetIterationTime(seconds(start));
    }
}

// 40 small answers in turn on one connection: each would wait about 40 ms for Nagle's algorithm
// (the client's delayed acknowledgement) without TCP_NODELAY; the median is bounded at 10 ms.
void BM_ServeSmallAnswersInTurn(benchmark::State& state) {
    Session session(100000);
    session.open();
    session.stack(1);
    session.screen(0);
    std::vector<double> all;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::vector<double> times = session.tilesInTurn(40);
        state.SetIterationTime(seconds(start));
        all.insert(all.end(), times.begin(), times.end());
    }
    std::sort(all.begin(), all.end());
    const double median = all[all.size() / 2];
    state.counters["median_ms"] = median;
    if (median > 10) state.SkipWithError(fmt::format("the median small answer took {:.2f} ms (Nagle's algorithm?)", median).c_str());
}

void BM_DrawScroll(benchmark::State& state) {
    timedDraws(state, {"--zoom", "2,1", "--rect", fmt::format("{},0,{},{}", kScreen, kScreen, kRowHeight)});
}

// A press on the lane in the middle of the screen, at zoom 0 (where every breakpoint is in view).
void BM_ServePress(benchmark::State& state) {
    Session session(state.range(0));
    session.open();
    session.screen(0);
    const int lane = laneRow();
    std::size_t listed = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        listed = session.press(lane, kScreen / 2, kRowHeight / 2);
        state.SetIterationTime(seconds(start));
    }
    state.counters["knobs_listed"] = static_cast<double>(listed);
}

void BM_DrawPress(benchmark::State& state) {
    timedDraws(state, {"--click", fmt::format("{},{}", kScreen / 2, kRowHeight / 2)}, "BreakpointLaneView");
}

// An edit committed (edit, its part named what), the stack rebuilt, the first screen of tiles
// again; each iteration on a server of its own, the document opened and its first screen drawn
// outside the time (a snapshot of 10^6 events is more than the history keeps, so no undo).
template <class Edit>
void commit(benchmark::State& state, const char* what, Edit edit) {
    Phases phases(state);
    for (auto _ : state) {
        state.PauseTiming();
        Session session(state.range(0));
        session.open();
        session.screen(0);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        phases.start();
        edit(session);
        phases.mark(what);
        session.stack(0);
        phases.mark("rebuild_ms");
        session.screen(0);
        phases.mark("tiles_ms");
        state.SetIterationTime(seconds(start));
    }
}

void BM_ServeRunCommit(benchmark::State& state) {
    commit(state, "run_ms", [](Session& session) { session.run(); });
}

void BM_DrawRunCommit(benchmark::State& state) {
    const std::string result = scratch() + "/run.json";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (runCommandLine(sharedHost(), {"--quiet", "run", "UnfrmSprd_Tone", kFolder + "/" + documentOf(state.range(0)), "--output", result}) != 0)
            throw std::runtime_error("corvena run failed");
        drawEach(result, {});
        state.SetIterationTime(seconds(start));
    }
}

void BM_ServeDragCommit(benchmark::State& state) {
    const int lane = laneRow();
    commit(state, "move_ms", [lane](Session& session) { session.drag(lane); });
}

void BM_DrawDragCommit(benchmark::State& state) { timedDraws(state, {}); }

// The note roll at 10^5 notes (notes-100000.json: four voices, a glissando in every eleven), the
// first of the document's rows; its tiles alone fetched (the stack still binds every row), beside
// `corvena draw NoteRollView` of the same area.
const std::string kNoteDocument = "notes-100000.json";
constexpr int kRoll = 0;
// A note near the middle of the screen at zoom 0 (its onset at 2500 s of 5000).
constexpr int kMiddleNote = 50000;

void timedRollDraws(benchmark::State& state, const std::vector<std::string>& more) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::string> args{"--quiet", "draw", "NoteRollView", kFolder + "/" + kNoteDocument, "--size", fmt::format("{},{}", kScreen, kRowHeight),
                                      "--output", scratch() + "/draw.png"};
        args.insert(args.end(), more.begin(), more.end());
        if (runCommandLine(sharedHost(), args) != 0) throw std::runtime_error("corvena draw failed");
        state.SetIterationTime(seconds(start));
    }
}

void BM_ServeNotesOpen(benchmark::State& state) {
    Phases phases(state);
    for (auto _ : state) {
        Session session(kNoteDocument);
        const auto start = std::chrono::steady_clock::now();
        phases.start();
        session.open();
        phases.mark("open_and_bind_ms");
        session.screen(0, kRoll);
        phases.mark("tiles_ms");
        state.SetIterationTime(seconds(start));
        state.counters["rss_mib"] = residentMiB();
    }
}

void BM_DrawNotesOpen(benchmark::State& state) { timedRollDraws(state, {}); }

void BM_ServeNotesZoomStep(benchmark::State& state) {
    Phases phases(state);
    for (auto _ : state) {
        Session session(kNoteDocument);
        session.open();
        session.screen(0, kRoll);
        const auto start = std::chrono::steady_clock::now();
        phases.start();
        session.stack(1);
        phases.mark("zoom_ms");
        session.screen(0, kRoll);
        phases.mark("tiles_ms");
        state.SetIterationTime(seconds(start));
    }
}

void BM_DrawNotesZoomStep(benchmark::State& state) { timedRollDraws(state, {"--zoom", "2,1"}); }

void BM_ServeNotesScroll(benchmark::State& state) {
    for (auto _ : state) {
        Session session(kNoteDocument);
        session.open();
        session.stack(1);
        session.screen(0, kRoll);
        const auto start = std::chrono::steady_clock::now();
        session.screen(kScreen, kRoll);
        state.SetIterationTime(seconds(start));
    }
}

void BM_DrawNotesScroll(benchmark::State& state) {
    timedRollDraws(state, {"--zoom", "2,1", "--rect", fmt::format("{},0,{},{}", kScreen, kScreen, kRowHeight)});
}

// A press on the roll as the page makes it: the notes it hit-tests against asked (GET
// /api/notes of the time a few pixels about the pointer and the selection), then the note hit
// marked (POST /api/select) / a draw of the roll with --click at the same point.
void BM_ServeNotesPress(benchmark::State& state) {
    Session session(kNoteDocument);
    session.open();
    session.screen(0, kRoll);
    std::size_t listed = 0, bytes = 0;
    const double x = kScreen / 2, pps = session.pixelsPerSecond();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto http = session.client();
        const auto notes = http->Get(fmt::format("/api/notes?stack={}&row={}&fromMs={}&toMs={}&indices={}", session.id(), kRoll,
                                                 std::lround((x - 8) / pps * 1000), std::lround((x + 2) / pps * 1000), kMiddleNote)
                                         .c_str());
        if (!notes || notes->status != 200) throw std::runtime_error("the notes failed");
        bytes = notes->body.size();
        rapidjson::Document parsed;
        parsed.Parse(notes->body.c_str());
        listed = parsed["notes"].Size();
        session.post("/api/select", fmt::format(R"({{"documents": "{}", "row": {}, "zoom": 0, "mode": "replace", "indices": [{}]}})", session.id(), kRoll,
                                                kMiddleNote));
        state.SetIterationTime(seconds(start));
    }
    state.counters["notes_listed"] = static_cast<double>(listed);
    state.counters["answer_kib"] = static_cast<double>(bytes) / 1024;
}

void BM_DrawNotesPress(benchmark::State& state) { timedRollDraws(state, {"--click", fmt::format("{},{}", kScreen / 2, kRowHeight / 2)}); }

// A note moved as the page commits a drag on release (/api/notes/move: a tenth of a second later,
// a semitone up), the stack laid out again, the roll's first screen of tiles again; each
// iteration on a server of its own, opened and drawn outside the time / a draw of the roll.
void BM_ServeNotesDragCommit(benchmark::State& state) {
    Phases phases(state);
    for (auto _ : state) {
        state.PauseTiming();
        Session session(kNoteDocument);
        session.open();
        session.screen(0, kRoll);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        phases.start();
        session.post("/api/notes/move", fmt::format(R"({{"documents": "{}", "row": {}, "revision": {}, "indices": [{}], "seconds": 0.1, "semitones": 1}})",
                                                    session.id(), kRoll, session.revision(), kMiddleNote));
        phases.mark("move_ms");
        session.stack(0);
        phases.mark("rebuild_ms");
        session.screen(0, kRoll);
        phases.mark("tiles_ms");
        state.SetIterationTime(seconds(start));
    }
}

void BM_DrawNotesDragCommit(benchmark::State& state) { timedRollDraws(state, {}); }

}  // namespace

// Each at 10^5 events, five iterations, and at 10^6, two.
#define CORVENA_SERVE_BENCH(name) \
    BENCHMARK(name)->UseManualTime()->Unit(benchmark::kMillisecond)->Arg(100000)->Iterations(5); \
    BENCHMARK(name)->UseManualTime()->Unit(benchmark::kMillisecond)->Arg(1000000)->Iterations(2)

CORVENA_SERVE_BENCH(BM_ServeOpen);
CORVENA_SERVE_BENCH(BM_DrawOpen);
CORVENA_SERVE_BENCH(BM_ServeZoomStep);
CORVENA_SERVE_BENCH(BM_DrawZoomStep);
CORVENA_SERVE_BENCH(BM_ServeScroll);
CORVENA_SERVE_BENCH(BM_DrawScroll);
CORVENA_SERVE_BENCH(BM_ServePress);
CORVENA_SERVE_BENCH(BM_DrawPress);
BENCHMARK(BM_ServeSmallAnswersInTurn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
CORVENA_SERVE_BENCH(BM_ServeRunCommit);
CORVENA_SERVE_BENCH(BM_DrawRunCommit);
CORVENA_SERVE_BENCH(BM_ServeDragCommit);
CORVENA_SERVE_BENCH(BM_DrawDragCommit);

// The note roll at 10^5 notes, five iterations each.
#define CORVENA_NOTES_BENCH(name) BENCHMARK(name)->UseManualTime()->Unit(benchmark::kMillisecond)->Arg(100000)->Iterations(5)
CORVENA_NOTES_BENCH(BM_ServeNotesOpen);
CORVENA_NOTES_BENCH(BM_DrawNotesOpen);
CORVENA_NOTES_BENCH(BM_ServeNotesZoomStep);
CORVENA_NOTES_BENCH(BM_DrawNotesZoomStep);
CORVENA_NOTES_BENCH(BM_ServeNotesScroll);
CORVENA_NOTES_BENCH(BM_DrawNotesScroll);
CORVENA_NOTES_BENCH(BM_ServeNotesPress);
CORVENA_NOTES_BENCH(BM_DrawNotesPress);
CORVENA_NOTES_BENCH(BM_ServeNotesDragCommit);
CORVENA_NOTES_BENCH(BM_DrawNotesDragCommit);

BENCHMARK_MAIN();
