// Building the colour-to-index table of a palette, which every start-up does
// once (and an animation load may do again for its own palette); the goal is
// under 20 ms. The palettes: random, and the demo's 6x6x6 cube with a grey ramp.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "graphics/palette.h"

namespace {

std::vector<uint8_t> BenchPalette(int kind) {
    std::vector<uint8_t> p(768);
    std::mt19937 rng(3);
    for (uint8_t& b : p) b = static_cast<uint8_t>(rng());
    if (kind == 1) {
        for (int i = 0; i < 216; ++i) {
            p[3 * (10 + i)] = static_cast<uint8_t>(51 * (i / 36));
            p[3 * (10 + i) + 1] = static_cast<uint8_t>(51 * (i / 6 % 6));
            p[3 * (10 + i) + 2] = static_cast<uint8_t>(51 * (i % 6));
        }
        for (int i = 0; i < 20; ++i)
            p[3 * (226 + i)] = p[3 * (226 + i) + 1] = p[3 * (226 + i) + 2] = 10 + 12 * i;
    }
    return p;
}

void BM_BuildInverseColourTable(benchmark::State& state) {
    const std::vector<uint8_t> palette = BenchPalette(static_cast<int>(state.range(0)));
    std::vector<uint8_t> table(kInverseColourMapSize);
    for (auto _ : state) {
        BuildInverseColourTable(palette.data(), table.data());
        benchmark::DoNotOptimize(table.data());
        benchmark::ClobberMemory();
    }
    state.SetLabel(state.range(0) ? "cube and greys" : "random");
}
BENCHMARK(BM_BuildInverseColourTable)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
