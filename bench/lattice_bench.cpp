// The grid layers on 100,000 sub-objects: rebuild, a full redraw, and a redraw of a rectangle
// 50 pixels wide, beside a bare loop of 100,000 rectangle tests (the floor of a redraw that
// tests every cached path once). Drawing goes to a context that only counts what it is given,
// so the figures are the layer's own cost, not a renderer's.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "CorvenaApi/CorvenaObjectController.h"
#include "OnsetLatticeView.h"
#include "ToneLatticeView.h"
#include "platform/graphics/Graphics.h"

using namespace corvena;

namespace {

constexpr int kEvents = 100000;
constexpr float kSpacing = 10.0f;  // pixels between two onsets at 100 pixels per second
constexpr float kWidth = kEvents * kSpacing;
constexpr float kHeight = 400.0f;

class CountingContext final : public ns::NSGraphicsContext {
public:
    std::size_t paints = 0;

protected:
    void draw(const ns::PaintRequest& request) override {
        benchmark::DoNotOptimize(request.elements.data());
        ++paints;
    }
};

ObjectRef content() {
    auto object = CorvenaObject::make();
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> pitch(16.0, 129.0);
    for (int i = 0; i < kEvents; ++i) {
        auto e = CorvenaObject::make();
        e->setValueForKey(Value(i * 0.1), "start");
        e->setValueForKey(Value(0.1), "duration");
        const double p = pitch(rng);
        e->setValueForKey(Value(p), "pitchF");
        e->setValueForKey(Value(440.0 * std::exp2((p - 69.0) / 12.0)), "frequency");
        object->addSubObject(e);
    }
    return object;
}

template <typename View>
std::shared_ptr<View> boundView(const ObjectRef& object) {
    auto view = std::make_shared<View>();
    view->initWithFrame(ns::NSMakeRect(0, 0, kWidth, kHeight));
    view->prepareToDisplayObjectWithController(object->controller());
    view->createViewsForCorvenaObjectController(object->controller());
    return view;
}

template <typename View>
void BM_Rebuild(benchmark::State& state) {
    const ObjectRef object = content();
    auto view = boundView<View>(object);
    for (auto _ : state) view->createViewsForCorvenaObjectController(object->controller());
    state.SetItemsProcessed(state.iterations() * kEvents);
}

template <typename View>
void BM_FullRedraw(benchmark::State& state) {
    auto view = boundView<View>(content());
    CountingContext context;
    ns::ContextScope scope(context);
    for (auto _ : state) view->drawRect(view->bounds());
    state.counters["paints"] = static_cast<double>(context.paints) / static_cast<double>(state.iterations());
}

template <typename View>
void BM_NarrowRedraw(benchmark::State& state) {
    auto view = boundView<View>(content());
    CountingContext context;
    ns::ContextScope scope(context);
    const ns::NSRect rect = ns::NSMakeRect(kWidth / 2 + 3, 0, 50, kHeight);
    for (auto _ : state) view->drawRect(rect);
    state.counters["paints"] = static_cast<double>(context.paints) / static_cast<double>(state.iterations());
}

// The floor: one rectangle test for each of 100,000 rectangles held in one array.
void BM_BareRectTests(benchmark::State& state) {
    std::vector<ns::NSRect> rects;
    for (int i = 0; i < kEvents; ++i) rects.push_back(ns::NSMakeRect(i * kSpacing, 0, 2.0f, kHeight));
    const ns::NSRect rect = ns::NSMakeRect(kWidth / 2 + 3, 0, 50, kHeight);
    for (auto _ : state) {
        int met = 0;
        for (const auto& r : rects) met += ns::NSIntersectsRect(r, rect);
        benchmark::DoNotOptimize(met);
    }
}

}  // namespace

BENCHMARK(BM_Rebuild<OnsetLatticeView>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rebuild<ToneLatticeView>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullRedraw<OnsetLatticeView>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullRedraw<ToneLatticeView>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NarrowRedraw<OnsetLatticeView>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareRectTests)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
