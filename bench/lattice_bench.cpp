// The grid layers on 100,000 sub-objects: rebuild, a full redraw, and a redraw of a rectangle
// 50 pixels wide, beside a bare loop of 100,000 rectangle tests (the floor of a redraw that
// tests every cached path once). Drawing goes to a context that only counts what it is given,
// so the figures are the layer's own cost, not a renderer's.
// Then the picture `corvena draw` makes of them (1200 x 400, into Cairo, encoded as PNG), beside
// the same fills and strokes issued straight to Cairo from arrays of coordinates: the floor
// that the rasteriser and the PNG encoder set, which any program drawing that picture pays.

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <random>
#include <string>
#include <vector>

#include "CountingContext.h"
#include "CorvenaApi/CorvenaObjectController.h"
#include "OnsetLatticeView.h"
#include "ToneLatticeView.h"
#include "platform/graphics/CairoContext.h"
#include "platform/graphics/Graphics.h"

using namespace corvena;

namespace {

constexpr int kEvents = 100000;
constexpr float kSpacing = 10.0f;  // pixels between two onsets at 100 pixels per second
constexpr float kWidth = kEvents * kSpacing;
constexpr float kHeight = 400.0f;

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

constexpr int kPictureWidth = 1200, kPictureHeight = 400;

// A view of the picture's size, with the scales `corvena draw` sets: the pitch grid its own
// 16 to 129 over the height, the time grid the content's time over the width.
template <typename View>
std::shared_ptr<View> pictureView(const ObjectRef& object) {
    auto view = std::make_shared<View>();
    view->initWithFrame(ns::NSMakeRect(0, 0, kPictureWidth, kPictureHeight));
    view->setValueForKey(Value(16.0), viewkeys::minYValue);
    view->setValueForKey(Value(kPictureWidth / (kEvents * 0.1)), viewkeys::pixelsPerUnitX);
    view->prepareToDisplayObjectWithController(object->controller());
    view->createViewsForCorvenaObjectController(object->controller());
    return view;
}

template <typename View>
void BM_PicturePng(benchmark::State& state) {
    auto view = pictureView<View>(content());
    for (auto _ : state) {
        ns::CairoContext picture(ns::CairoSurfaceKind::image, kPictureWidth, kPictureHeight, {.whiteBackground = true});
        {
            ns::ContextScope scope(picture);
            view->drawRect(view->bounds());
        }
        const auto png = picture.encodedBytes();
        benchmark::DoNotOptimize(png->size());
    }
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// The floor: the view's bands and lines taken out once as device coordinates (y flipped), then
// every iteration the picture the leanest bare Cairo program draws of them: white, each band
// filled from one of two patterns made beforehand, each line stroked one pixel wide in a third,
// anti-aliasing off, Cairo's matrix the identity; then encoded as PNG.
template <typename View>
void BM_CairoFloor(benchmark::State& state) {
    auto view = pictureView<View>(content());
    const double h = kPictureHeight;
    struct Band {
        double x0, y0, x1, y1;
        bool odd;
    };
    std::vector<Band> bands;
    for (const auto& band : view->regions()) {
        const ns::NSRect r = band->bounds();
        bands.push_back({ns::NSMinX(r), h - ns::NSMinY(r), ns::NSMaxX(r), h - ns::NSMaxY(r), LatticeLayer::parityOfBand(*band) == 1});
    }
    struct Line {
        double x0, y0, x1, y1;
    };
    std::vector<Line> lines;
    for (const auto& line : view->paths()) {
        const ns::NSPoint a = line->elementAtIndex(0).point, b = line->elementAtIndex(1).point;
        lines.push_back({a.x, h - a.y, b.x, h - b.y});
    }
    cairo_pattern_t* even = cairo_pattern_create_rgba(0.0, 0.1, 0.5, 0.4);
    cairo_pattern_t* odd = cairo_pattern_create_rgba(1.0, 1.0, 1.0, 0.3);
    cairo_pattern_t* red = cairo_pattern_create_rgba(0.6, 0.0, 0.0, 1.0);
    for (auto _ : state) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kPictureWidth, kPictureHeight);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        cairo_set_line_width(cr, 1.0);
        for (const Band& b : bands) {
            cairo_set_source(cr, b.odd ? odd : even);
            cairo_move_to(cr, b.x0, b.y0);
            cairo_line_to(cr, b.x1, b.y0);
            cairo_line_to(cr, b.x1, b.y1);
            cairo_line_to(cr, b.x0, b.y1);
            cairo_close_path(cr);
            cairo_fill(cr);
        }
        cairo_set_source(cr, red);
        for (const Line& l : lines) {
            cairo_move_to(cr, l.x0, l.y0);
            cairo_line_to(cr, l.x1, l.y1);
            cairo_stroke(cr);
        }
        std::string png;
        cairo_surface_write_to_png_stream(surface, appendBytes, &png);
        benchmark::DoNotOptimize(png.size());
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    cairo_pattern_destroy(even);
    cairo_pattern_destroy(odd);
    cairo_pattern_destroy(red);
}

}  // namespace

BENCHMARK(BM_Rebuild<OnsetLatticeView>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rebuild<ToneLatticeView>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullRedraw<OnsetLatticeView>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullRedraw<ToneLatticeView>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NarrowRedraw<OnsetLatticeView>)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareRectTests)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PicturePng<ToneLatticeView>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoFloor<ToneLatticeView>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PicturePng<OnsetLatticeView>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoFloor<OnsetLatticeView>)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
