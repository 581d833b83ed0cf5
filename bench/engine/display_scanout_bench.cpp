// Presentation cost: one 1024x768 front buffer scanned out to 32 bits per flip.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/display.h"

namespace {

void BM_ScanOut(benchmark::State& state) {
    const int bits = static_cast<int>(state.range(0));
    const int w = 1024, h = 768;
    const plat::PixelLayout layout = plat::LayoutForBits(bits);
    // Rounds 15 bits up to two bytes, where 15 / 8 would give one; 24 and 32 give 3 and 4.
    const int bytes = bits <= 8 ? 1 : bits <= 16 ? 2 : bits / 8;
    std::vector<uint8_t> src(size_t(w) * bytes * h);
    // A multiplicative scramble of the index: varied bytes, yet the same on every run.
    for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i * 2654435761u >> 13);
    std::vector<uint32_t> dst(size_t(w) * h);
    plat::Rgb palette[256];
    for (int i = 0; i < 256; ++i) palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 3)};
    for (auto _ : state) {
        plat::ConvertToXrgb(src.data(), w * bytes, w, h, layout, palette, dst.data(), w);
        benchmark::DoNotOptimize(dst.data());
    }
    // Counts pixels, not bytes, so rates are comparable between depths.
    state.SetItemsProcessed(state.iterations() * int64_t{w} * h);
}
BENCHMARK(BM_ScanOut)->Arg(8)->Arg(15)->Arg(16)->Arg(24)->Arg(32)->Unit(benchmark::kMicrosecond);

}  // namespace
