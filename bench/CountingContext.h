#pragma once
// A graphics context for the drawing benchmarks: it counts the paints it is sent and keeps each
// request alive to the optimiser, so what is timed is the layer's own work, not a renderer's.

#include <benchmark/benchmark.h>

#include <cstddef>

#include "platform/graphics/Graphics.h"

class CountingContext final : public ns::NSGraphicsContext {
public:
    std::size_t paints = 0;

protected:
    void draw(const ns::PaintRequest& request) override {
        benchmark::DoNotOptimize(request.elements.data());
        ++paints;
    }
};
