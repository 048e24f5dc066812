// The envelope and automation layers.
//
// LoudnessCurveView on a one-hour envelope at 100 values a second (360,000 values): the rebuild
// (windows and outlines) beside a bare max-reduction loop over the same values, at two zooms
// (100 pixels per second, four values per window; a 1200-pixel overview, 1200 values per window);
// a full redraw beside a redraw of a rectangle 50 pixels wide, for one and four hours, so the
// narrow redraw's growth with the envelope's length shows. BreakpointLaneView: createPaths for
// 10,000 breakpoints, and setting one value on one of its knobs (which rebuilds the lane).
// Drawing goes to a context that only counts what it is given: the figures are the layers' own.
// BreakpointLaneView bound and drawn into a Cairo picture as the command does, for 10^4, 10^5 and
// 10^6 breakpoints, with the cost of one breakpoint at each size.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "BreakpointLaneView.h"
#include "CountingContext.h"
#include "CorvenaApi/ChildView.h"
#include "CorvenaApi/CorvenaObjectController.h"
#include "CorvenaApi/LayerController.h"
#include "CorvenaApi/MainController.h"
#include "CorvenaApi/ModelClasses.h"
#include "CorvenaApi/Registry.h"
#include "LoudnessCurveView.h"
#include "platform/graphics/CairoContext.h"
#include "platform/graphics/Graphics.h"

using namespace corvena;

namespace {

constexpr int kValuesPerSecond = 100;

std::shared_ptr<Envelope> envelopeOf(int hours) {
    auto envelope = Envelope::make();
    const int n = hours * 3600 * kValuesPerSecond;
    ValueArray values;
    values.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) values.emplace_back(0.5 + 0.45 * std::sin(i * 0.001) * std::sin(i * 0.37));
    envelope->setValueForKey(Value(std::move(values)), "envelope");
    envelope->setValueForKey(Value(1.0 / kValuesPerSecond), "windowDuration");
    envelope->setValueForKey(Value(hours * 3600.0), "duration");
    envelope->setValueForKey(Value(441), "samplesPerWindow");
    return envelope;
}

std::shared_ptr<LoudnessCurveView> curveOf(const std::shared_ptr<Envelope>& envelope, double pixelsPerSecond) {
    auto view = std::make_shared<LoudnessCurveView>();
    const float width = static_cast<float>(envelope->valueForKey("duration").doubleValue() * pixelsPerSecond);
    view->initWithFrame(ns::NSMakeRect(0, 0, width, 400));
    view->setValueForKey(Value(-90.0), "minYValue");
    view->setValueForKey(Value(400.0 / 90.0), "pixelsPerUnitY");
    view->setValueForKey(Value(pixelsPerSecond), "pixelsPerUnitX");
    view->prepareToDisplayObjectWithController(envelope->controller());
    return view;
}

// Arg: pixels per second × 1000.
double pixelsPerSecondOf(const benchmark::State& state) { return static_cast<double>(state.range(0)) / 1000.0; }

void BM_CurveRebuild(benchmark::State& state) {
    const auto envelope = envelopeOf(1);
    const ControllerRef controller = envelope->controller();
    auto view = curveOf(envelope, pixelsPerSecondOf(state));
    for (auto _ : state) view->createViewsForCorvenaObjectController(controller);
    state.SetItemsProcessed(state.iterations() * 3600 * kValuesPerSecond);
    state.counters["windows"] = static_cast<double>(view->windows().size());
    state.counters["chunks"] = static_cast<double>(view->fillPaths().size());
}

// The floor of the windows' pass: the peak of each run of values, read as doubles from the
// envelope's values, stored as floats.
void BM_BareMaxReduction(benchmark::State& state) {
    const auto envelope = envelopeOf(1);
    const ValueArray& values = *envelope->envelope();
    const double framesPerWindow = 4.0 / pixelsPerSecondOf(state) * kValuesPerSecond;
    const std::size_t n = framesPerWindow < 1.0 ? 1 : static_cast<std::size_t>(framesPerWindow + 0.5);
    std::vector<float> peaks;
    for (auto _ : state) {
        peaks.clear();
        for (std::size_t g = 0; g < values.size(); g += n) {
            float peak = 0;
            const std::size_t end = std::min(values.size(), g + n);
            for (std::size_t i = g; i < end; ++i) {
                const double v = values[i].doubleValue();
                if (v > peak) peak = static_cast<float>(v);
            }
            peaks.push_back(peak);
        }
        benchmark::DoNotOptimize(peaks.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(values.size()));
}

// Arg 0: hours; arg 1: 1 for a rectangle 50 pixels wide in the middle, 0 for the whole layer.
void BM_CurveRedraw(benchmark::State& state) {
    auto view = curveOf(envelopeOf(static_cast<int>(state.range(0))), 100.0);
    const ns::NSRect bounds = view->bounds();
    const ns::NSRect rect = state.range(1) ? ns::NSMakeRect(bounds.size.width / 2 + 3, 0, 50, 400) : bounds;
    CountingContext context;
    ns::ContextScope scope(context);
    for (auto _ : state) view->drawRect(rect);
    state.counters["paints"] = static_cast<double>(context.paints) / static_cast<double>(state.iterations());
    state.counters["chunks"] = static_cast<double>(view->fillPaths().size());
}

// A lane 20,000 pixels wide with one knob per breakpoint, made through the build's modules as
// the host makes them.
struct LaneFixture {
    Registry registry;
    std::shared_ptr<LayerController> layers;
    std::shared_ptr<ContainerView> lane;
    ObjectRef content = CorvenaObject::make();

    explicit LaneFixture(int breakpoints) {
        registry.loadBundleDirectory(CORVENA_BUNDLE_DIR);
        layers = std::make_shared<LayerController>(silentMainController(), registry.childViewMaker());
        lane = registry.createAs<ContainerView>("BreakpointLaneView");
        lane->setLayerController(layers);
        lane->initWithFrame(ns::NSMakeRect(0, 0, 20000, 400));
        lane->setValueForKey(Value(-90.0), "minYValue");
        lane->setValueForKey(Value(400.0 / 90.0), "pixelsPerUnitY");
        for (int i = 0; i < breakpoints; ++i) {
            auto e = CorvenaObject::make();
            // Out of order in the list, so the sort has work to do.
            e->setValueForKey(Value(((i * 7919) % breakpoints) * 0.02), "start");
            e->setValueForKey(Value(-80.0 + 70.0 * std::fabs(std::sin(i * 0.01))), "volume");
            content->addSubObject(e);
        }
        lane->prepareToDisplayObjectWithController(content->controller());
    }
};

void BM_LaneCreatePaths(benchmark::State& state) {
    LaneFixture f(static_cast<int>(state.range(0)));
    for (auto _ : state) f.lane->performSelector("createPaths");
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// What corvena draw BreakpointLaneView does once the document is read, for n breakpoints: a new
// lane of 1200 x 400 scaled to the document, its knobs bound in one pass (made through the
// build's modules), the segments built, and the whole lane drawn into a Cairo picture.
void BM_LaneBindAndDraw(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Registry registry;
    registry.loadBundleDirectory(CORVENA_BUNDLE_DIR);
    const auto layers = std::make_shared<LayerController>(silentMainController(), registry.childViewMaker());
    ObjectRef content = CorvenaObject::make();
    for (int i = 0; i < n; ++i) {
        auto e = CorvenaObject::make();
        e->setValueForKey(Value(i * 0.02), "start");
        e->setValueForKey(Value(-80.0 + 70.0 * std::fabs(std::sin(i * 0.01))), "volume");
        content->addSubObject(e);
    }
    const ControllerRef controller = content->controller();
    for (auto _ : state) {
        auto lane = registry.createAs<ContainerView>("BreakpointLaneView");
        lane->setLayerController(layers);
        lane->initWithFrame(ns::NSMakeRect(0, 0, 1200, 400));
        lane->setValueForKey(Value(-90.0), "minYValue");
        lane->setValueForKey(Value(400.0 / 90.0), "pixelsPerUnitY");
        lane->setValueForKey(Value(1200.0 / (n * 0.02)), "pixelsPerUnitX");
        lane->prepareToDisplayObjectWithController(controller);
        lane->createViewsForCorvenaObjectController(controller);
        ns::CairoContext picture(ns::CairoSurfaceKind::image, 1200, 400, {.whiteBackground = true});
        {
            ns::ContextScope scope(picture);
            lane->drawRect(lane->bounds());
        }
        benchmark::DoNotOptimize(picture.finish());
    }
    state.counters["per_breakpoint"] =
        benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_KnobSetValue(benchmark::State& state) {
    LaneFixture f(static_cast<int>(state.range(0)));
    const ChildViewRef knob = f.lane->childViews()[f.lane->childViews().size() / 2];
    const Value colour(Color{1.0f, 0.5f, 0.0f, 1.0f});
    for (auto _ : state) knob->setValueForKey(colour, "interiorColor");
}

}  // namespace

BENCHMARK(BM_CurveRebuild)->Arg(100000)->Arg(333)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareMaxReduction)->Arg(100000)->Arg(333)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CurveRedraw)->Args({1, 0})->Args({1, 1})->Args({4, 1})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LaneCreatePaths)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KnobSetValue)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LaneBindAndDraw)->ArgName("breakpoints")->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
