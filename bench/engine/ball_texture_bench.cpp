// The ball texture: one draw of the overlay over a ball frame at radius 20
// (the demo ball at 1024 wide), 63 and 127, and one colour-cycling step of a
// 128 x 64 texture.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "graphics/ball_texture_overlay.h"
#include "lib/archive_writer.h"
#include "lib/raster_writers.h"
#include "resources/helpers.h"

namespace {

// A 128 x 64 texture of 40 colours in slot 0 through the game's loader, and a
// MAPS table that shades by the frame pixel.
void SetUpTexture() {
    static bool done = false;
    if (done) return;
    done = true;
    char pattern[] = "/tmp/zeph-bench-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    char* cwd = getcwd(nullptr, 0);
    std::vector<uint8_t> pixels(128 * 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x) pixels[size_t(y) * 128 + x] = uint8_t(10 + (x / 8 + y / 4) % 40);
    if (chdir(dir.c_str()) != 0) std::abort();
    zdat::WriteBytesToFile("BALLMAP.LSC", zdat::WriteScreenFile(128, 64, pixels.data(), nullptr));
    if (!LoadBallTexture(0, "BALLMAP.LSC")) std::abort();
    if (chdir(cwd) != 0) std::abort();
    std::free(cwd);
    std::system(("rm -rf '" + dir + "'").c_str());
    MapsTable = static_cast<uint8_t*>(AllocZeroed(kMapsTableSize));
    for (int p = 0; p < 256; ++p)
        for (int t = 0; t < 256; ++t) MapsTable[p * 256 + t] = uint8_t((p + t) / 2);
}

void BM_DrawBallTexture(benchmark::State& state) {
    SetUpTexture();
    const int32_t r = int32_t(state.range(0));
    const int32_t size = 2 * r + 3;
    std::vector<uint8_t> frame(size_t(size) * size, 0), copy;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const int dx = x - size / 2, dy = y - size / 2;
            if (dx * dx + dy * dy <= r * r) frame[size_t(y) * size + x] = uint8_t(10 + (x + y) % 100);
        }
    copy = frame;
    BallTextureOverlay overlay{0, r, size / 2, size / 2, 3.7f, -2.1f, 0.9f};
    for (auto _ : state) {
        DrawBallTexture(frame.data(), copy.data(), size, size, 0, &overlay);
        RollBallTextureForward(&overlay, 0.3f);
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetLabel("per ball");
}
BENCHMARK(BM_DrawBallTexture)->Arg(20)->Arg(63)->Arg(127)->Unit(benchmark::kMicrosecond);

void BM_CycleBallTextureStep(benchmark::State& state) {
    SetUpTexture();
    CycleBallTextureColours(0, 0.0f);
    for (auto _ : state) benchmark::DoNotOptimize(CycleBallTextureColours(0, 1.0f));
    state.SetLabel("one step, 128 x 64");
}
BENCHMARK(BM_CycleBallTextureStep)->Unit(benchmark::kMicrosecond);

}  // namespace
