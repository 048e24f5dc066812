// The note roll (NoteRollView) at 10^4, 10^5 and 10^6 notes.
//
// A document of n notes, out of order in the list (a tenth of them glissandi, a few overlapping),
// 20 notes a second over pitches 36 to 96 with fractional cents. BM_NoteRollBind is what corvena
// draw does once the document is read (for the document out of order, and in time order, which
// needs no sort): a new layer of 1200 x 400, scaled to the document, bound
// (prepare and create views); its counters give the cost per note and the layer's own bytes per
// note (the index it keeps, beside the document's model, which the benchmark measures too as
// the heap a document of n events takes). BM_NoteRollDraw draws the whole layer into a Cairo
// picture, and BM_NoteRollDrawCounted into a context that counts the paints, so the layer's own
// share shows; BM_NoteRollDrawNarrow a rectangle 50 pixels wide (a tile's column), whose cost
// should hardly grow with n; BM_NoteRollHitTest a press at a random note's middle (its frame's
// centre, which a glissando's slant runs through), at the zoom where a second is 1000 pixels.

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cmath>
#include <memory>
#include <random>

#include "CorvenaApi/CorvenaObjectController.h"
#include "CorvenaApi/LayerController.h"
#include "CorvenaApi/MainController.h"
#include "CountingContext.h"
#include "NoteRollView.h"
#include "platform/graphics/CairoContext.h"
#include "platform/graphics/Graphics.h"

using namespace corvena;

namespace {

constexpr double kNotesPerSecond = 20;

std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// n notes, out of order in the list unless inTimeOrder.
ObjectRef notesOf(int n, bool inTimeOrder = false) {
    ObjectRef content = CorvenaObject::make();
    for (int i = 0; i < n; ++i) {
        auto e = CorvenaObject::make();
        const int at = inTimeOrder ? i : static_cast<int>((static_cast<long long>(i) * 7919) % n);
        const double pitch = 36 + (at * 37 % 6000) / 100.0;
        e->setValueForKey(Value(at / kNotesPerSecond), "start");
        e->setValueForKey(Value(0.04 + (at % 7) * 0.03), "duration");
        e->setValueForKey(Value(pitch), "pitchF");
        e->setValueForKey(Value(440.0 * std::pow(2.0, (pitch - 69) / 12)), "frequency");
        e->setValueForKey(Value(-40.0 + (at % 41)), "volume");
        if (at % 10 == 0) e->setValueForKey(Value(440.0 * std::pow(2.0, (pitch + 5 - 69) / 12)), "frequencyB");
        content->addSubObject(e);
    }
    return content;
}

std::shared_ptr<NoteRollView> rollOf(const ControllerRef& controller, int n, const std::shared_ptr<LayerController>& layers) {
    auto view = std::make_shared<NoteRollView>();
    view->setLayerController(layers);
    view->initWithFrame(ns::NSMakeRect(0, 0, 1200, 400));
    view->setValueForKey(Value(35.0), "minYValue");
    view->setValueForKey(Value(400.0 / 62.0), "pixelsPerUnitY");
    view->setValueForKey(Value(1200.0 / (n / kNotesPerSecond + 1)), "pixelsPerUnitX");
    view->prepareToDisplayObjectWithController(controller);
    view->createViewsForCorvenaObjectController(controller);
    return view;
}

struct Fixture {
    std::shared_ptr<LayerController> layers = std::make_shared<LayerController>(silentMainController(), nullptr);
    ObjectRef content;
    ControllerRef controller;
    std::size_t documentBytes;
    explicit Fixture(int n, bool inTimeOrder = false) {
        const std::size_t before = heapInUse();
        content = notesOf(n, inTimeOrder);
        documentBytes = heapInUse() - before;
        controller = content->controller();
    }
};

void perNote(benchmark::State& state, int n) {
    state.counters["per_note"] = benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Arg 1: 1 for a document in time order (no sort: the bind is one pass).
void BM_NoteRollBind(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Fixture f(n, state.range(1) != 0);
    std::size_t layerBytes = 0, indexBytes = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        auto view = rollOf(f.controller, n, f.layers);
        layerBytes = heapInUse() - before;
        indexBytes = view->indexBytes();
        benchmark::DoNotOptimize(view.get());
    }
    perNote(state, n);
    state.counters["layer_bytes_per_note"] = static_cast<double>(layerBytes) / n;
    state.counters["index_bytes_per_note"] = static_cast<double>(indexBytes) / n;
    state.counters["document_bytes_per_note"] = static_cast<double>(f.documentBytes) / n;
}

void BM_NoteRollDraw(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Fixture f(n);
    auto view = rollOf(f.controller, n, f.layers);
    for (auto _ : state) {
        ns::CairoContext picture(ns::CairoSurfaceKind::image, 1200, 400, {.whiteBackground = true});
        {
            ns::ContextScope scope(picture);
            view->drawRect(view->bounds());
        }
        benchmark::DoNotOptimize(picture.finish());
    }
    perNote(state, n);
}

void BM_NoteRollDrawCounted(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Fixture f(n);
    auto view = rollOf(f.controller, n, f.layers);
    CountingContext context;
    ns::ContextScope scope(context);
    for (auto _ : state) view->drawRect(view->bounds());
    perNote(state, n);
    state.counters["paints"] = static_cast<double>(context.paints) / static_cast<double>(state.iterations());
}

void BM_NoteRollDrawNarrow(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Fixture f(n);
    auto view = rollOf(f.controller, n, f.layers);
    // At the zoom where a second is 40 pixels wide, so a 50-pixel column holds a few dozen notes.
    const float zoom = static_cast<float>(40.0 / view->valueForKey("pixelsPerUnitX").doubleValue());
    view->scaleByXAndY(zoom, 1);
    const ns::NSRect rect = ns::NSMakeRect(static_cast<float>(n / kNotesPerSecond * 40 / 2), 0, 50, 400);
    CountingContext context;
    ns::ContextScope scope(context);
    for (auto _ : state) view->drawRect(rect);
    state.counters["paints"] = static_cast<double>(context.paints) / static_cast<double>(state.iterations());
}

void BM_NoteRollHitTest(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Fixture f(n);
    auto view = rollOf(f.controller, n, f.layers);
    const float zoom = static_cast<float>(1000.0 / view->valueForKey("pixelsPerUnitX").doubleValue());  // 1000 px a second
    view->scaleByXAndY(zoom, 1);
    std::mt19937 random(7);
    std::vector<ns::NSPoint> points;
    for (int i = 0; i < 1024; ++i) {
        const std::size_t index = random() % static_cast<unsigned>(n);
        const auto frame = view->frameOfSubObjectAtIndex(index);
        points.push_back(ns::NSMakePoint(frame->origin.x + frame->size.width / 2, frame->origin.y + frame->size.height / 2));  // on a slant too
    }
    std::size_t k = 0, hits = 0;
    for (auto _ : state) {
        const auto hit = view->subObjectIndexAtPoint(points[k++ % points.size()]);
        hits += hit.has_value();
        benchmark::DoNotOptimize(hit);
    }
    state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}

}  // namespace

BENCHMARK(BM_NoteRollBind)
    ->ArgNames({"notes", "inTimeOrder"})
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoteRollDraw)->ArgName("notes")->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoteRollDrawCounted)->ArgName("notes")->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoteRollDrawNarrow)->ArgName("notes")->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NoteRollHitTest)->ArgName("notes")->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kNanosecond);
BENCHMARK_MAIN();
