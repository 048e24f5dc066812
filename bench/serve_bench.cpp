// corvena serve in process on the generated document of 100,000 events (share/corvena/
// examples-dense/events-100000.json: a lane of 100,000 breakpoints, a time grid and a pitch grid of
// 100,000 notes), through its HTTP API on 127.0.0.1 as the page uses it, tiles fetched on six
// connections at once as a browser does; beside each, the same work through `corvena draw` (in
// process, one draw per row, of the same area at the same zoom) in the same run:
//   Open     open, the stack bound, the first screen of tiles (1200 pixels of each row: tiles 0..2)
//            / a draw of each row's first 1200 pixels
//   ZoomStep the stack zoomed in one step (2x), the screen's new tiles
//            / a draw of each row at --zoom 2,1
//   Scroll   at 2x, the next screen (pixels 1200..2399: tiles 2..4, tile 2 already there)
//            / a draw of each row at --zoom 2,1 --rect 1200,0,1200,150
//   RunCommit UnfrmSprd_Tone run on the document through /api/run, the stack rebuilt, the first
//            screen of tiles again / corvena run UnfrmSprd_Tone, then a draw of each row of its result
//   DragCommit a breakpoint of the lane moved (/api/move, as the page commits a drag on release),
//            the stack rebuilt, the first screen of tiles again / a draw of each row of the
//            document (the command has no drag of its own: the redraw of the edited document)
// Every figure is the wall time of the whole step (manual time); a new server per iteration keeps
// the tiles of one iteration from serving the next.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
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
const std::string kDocument = "events-100000.json";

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
    Session() : served_(sharedHost(), denseFolder(), 60) {}

    std::unique_ptr<httplib::Client> client() const { return served_.client(); }
    rapidjson::Document post(const std::string& path, const std::string& body) { return served_.post(path, body); }
    rapidjson::Document get(const std::string& path) { return served_.get(path); }

    // Opens the document and its stack at zoom 0.
    void open() {
        id_ = post("/api/open", fmt::format(R"({{"path": "{}"}})", kDocument))["id"].GetInt();
        stack(0);
    }
    void stack(int zoom) {
        const auto layout = post("/api/stack", fmt::format(R"({{"documents": "{}", "zoom": {}}})", id_, zoom));
        rows_ = static_cast<int>(layout["rows"].Size());
        tiles_ = layout["tiles"].GetInt();
        zoom_ = zoom;
    }
    // Every row's tiles that meet the screen at x, on kConnections connections at once.
    void screen(int x) {
        std::vector<std::pair<int, int>> wanted;  // row, index
        for (int row = 0; row < rows_; ++row)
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
    void undo() { post("/api/undo", served_.atRevision(id_)); }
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
    int rows() const { return rows_; }

private:
    serve::test::ServerFixture served_;
    int id_ = 0, rows_ = 0, tiles_ = 0, zoom_ = 0;
};

// The views the stack shows the document in, in its order.
const std::vector<std::string>& views() {
    static const std::vector<std::string> names = [] {
        Session session;
        const int id = session.post("/api/open", fmt::format(R"({{"path": "{}"}})", kDocument))["id"].GetInt();
        const auto layout = session.post("/api/stack", fmt::format(R"({{"documents": "{}"}})", id));
        std::vector<std::string> v;
        for (const auto& row : layout["rows"].GetArray()) v.emplace_back(row["view"].GetString());
        return v;
    }();
    return names;
}

// corvena draw of each row's view, in process: the document read, the layer bound, zoomed,
// the area drawn and written as PNG.
void drawEach(const std::string& document, const std::vector<std::string>& more) {
    for (const auto& view : views()) {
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
void timedDraws(benchmark::State& state, const std::vector<std::string>& more) {
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        drawEach(kFolder + "/" + kDocument, more);
        state.SetIterationTime(seconds(start));
    }
}

void BM_ServeOpen(benchmark::State& state) {
    Phases phases(state);
    for (auto _ : state) {
        Session session;
        const auto start = std::chrono::steady_clock::now();
        phases.start();
        session.open();
        phases.mark("open_and_bind_ms");
        session.screen(0);
        phases.mark("tiles_ms");
        state.SetIterationTime(seconds(start));
    }
}

void BM_DrawOpen(benchmark::State& state) { timedDraws(state, {}); }

void BM_ServeZoomStep(benchmark::State& state) {
    Phases phases(state);
    for (auto _ : state) {
        Session session;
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
        Session session;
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
    Session session;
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

// An edit committed (edit, its part named what), the stack rebuilt, the first screen of tiles
// again; undone after each iteration, outside the time.
template <class Edit>
void commit(benchmark::State& state, const char* what, Edit edit) {
    Session session;
    session.open();
    session.screen(0);
    Phases phases(state);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        phases.start();
        edit(session);
        phases.mark(what);
        session.stack(0);
        phases.mark("rebuild_ms");
        session.screen(0);
        phases.mark("tiles_ms");
        state.SetIterationTime(seconds(start));
        session.undo();
        session.stack(0);
        session.screen(0);
    }
}

void BM_ServeRunCommit(benchmark::State& state) {
    commit(state, "run_ms", [](Session& session) { session.run(); });
}

void BM_DrawRunCommit(benchmark::State& state) {
    const std::string result = scratch() + "/run.json";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (runCommandLine(sharedHost(), {"--quiet", "run", "UnfrmSprd_Tone", kFolder + "/" + kDocument, "--output", result}) != 0)
            throw std::runtime_error("corvena run failed");
        drawEach(result, {});
        state.SetIterationTime(seconds(start));
    }
}

void BM_ServeDragCommit(benchmark::State& state) {
    const auto& names = views();
    const int lane = static_cast<int>(std::find(names.begin(), names.end(), "BreakpointLaneView") - names.begin());
    commit(state, "move_ms", [lane](Session& session) { session.drag(lane); });
}

void BM_DrawDragCommit(benchmark::State& state) { timedDraws(state, {}); }

}  // namespace

BENCHMARK(BM_ServeOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DrawOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ServeZoomStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DrawZoomStep)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ServeScroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DrawScroll)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ServeSmallAnswersInTurn)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ServeRunCommit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DrawRunCommit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ServeDragCommit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_DrawDragCommit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

BENCHMARK_MAIN();
