// Frame composition on the headless 1024x768 display in the 32- and 8-bit
// formats: 200 moving instances of 64x64 frames (half their pixels
// transparent, half the instances depth-tested against a full-screen map) and
// two 150x120 canvases (slots 510 and 511), per steady frame (dirty restores) and per full-redraw
// frame, beside a bare full-frame copy; 512 instances as a stress case.
// Reported in ms per frame, with the worst frame of the run as a counter.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "graphics/animation.h"
#include "graphics/composition.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/sprite_instance.h"
#include "platform/display.h"
#include "support/engine_state.h"

namespace {

constexpr int32_t kSpriteSize = 64;
constexpr int32_t kCanvasW = 150, kCanvasH = 120;

// Owns the pixels, frames, colour lookup and depth map that the global animation and instance
// tables point into. It must therefore outlive every ComposeFrame call, and it is built anew for
// each run.
struct Bench {
    std::vector<uint8_t> spritePixels, canvasPixels;
    AnimationFrame spriteFrame{}, canvasFrame{};
    std::vector<int16_t> depth;
    std::vector<uint32_t> lookup;
    std::vector<int32_t> vx, vy;
    // Turns true only at the end of the constructor. A display that fails to start returns early
    // and leaves it false, and Run then skips the benchmark.
    bool ready = false;

    // instances must not exceed 510, because slots 510 and 511 are taken by the canvases.
    Bench(DisplayFormat format, int32_t instances) {
        zeph_test::ResetEngineState();
        // Bits per pixel by DisplayFormat value, in the enum's order.
        static const int32_t kBits[5] = {8, 15, 16, 24, 32};
        Display.width = 1024;
        Display.height = 768;
        Display.format = format;
        DisplayDevice.BackBufferCount = 1;
        SetupDisplayDescriptor(&Display);
        if (!InitDirectDraw() || !SetVideoMode(1024, 768, kBits[format]) || !InitRenderBuffers()) return;
        std::mt19937 rng(9);
        const size_t bytes = size_t(Display.width) * Display.height * Display.bytesPerPixel;
        for (size_t i = 0; i < bytes; ++i) Display.backgroundBuffer[i] = uint8_t(rng());
        // Starts the work buffer as an exact copy of the background, so the first frames hold no
        // leftovers.
        std::memcpy(Display.workBuffer, Display.backgroundBuffer, bytes);
        lookup.resize(256);
        for (uint32_t& v : lookup) v = rng() & 0xFFFFFF;
        // An opaque disc, the corners transparent: about half the pixels.
        spritePixels.resize(kSpriteSize * kSpriteSize);
        for (int32_t y = 0; y < kSpriteSize; ++y)
            for (int32_t x = 0; x < kSpriteSize; ++x) {
                // Doubled coordinates put the centre between pixels 31 and 32, which become -1 and
                // 1, without fractions.
                const int32_t dx = 2 * x - kSpriteSize + 1, dy = 2 * y - kSpriteSize + 1;
                // The limit is 2 * 64 * 64 / 3 = 2730 in doubled units, a radius of about 26
                // pixels. That makes some 2140 of 4096 pixels opaque, or 52 percent.
                const bool inside = dx * dx + dy * dy < 2 * kSpriteSize * kSpriteSize / 3;
                spritePixels[size_t(y * kSpriteSize + x)] = inside ? uint8_t(1 + rng() % 255) : 0;
            }
        canvasPixels.assign(size_t(kCanvasW) * kCanvasH, 0);
        // Two of three canvas pixels are opaque on average, scattered instead of forming a shape.
        for (uint8_t& p : canvasPixels) p = rng() % 3 ? uint8_t(1 + rng() % 255) : 0;
        auto frame = [](AnimationFrame* f, int32_t w, int32_t h, uint8_t* pixels) {
            f->Width = w;
            f->Height = h;
            f->HotSpotX = w / 2;
            f->HotSpotY = h / 2;
            f->PixelCount = f->StoredSize = w * h;
            f->Pixels = pixels;
        };
        frame(&spriteFrame, kSpriteSize, kSpriteSize, spritePixels.data());
        frame(&canvasFrame, kCanvasW, kCanvasH, canvasPixels.data());
        // Animation 0 is the sprite and animation 1 the canvas, each with a single frame, so no
        // instance changes its picture during a run.
        for (int32_t slot : {0, 1}) {
            SpriteAnimations[slot].FrameCount = 1;
            SpriteAnimations[slot].Frames = slot == 0 ? &spriteFrame : &canvasFrame;
            SpriteAnimations[slot].PixelLookup = lookup.data();
        }
        // A table-like map: broad regions nearer and farther than the sprites.
        depth.assign(size_t(Display.width) * Display.height, 0);
        // A chequerboard of 96x80 cells holding 20 or 0, either side of the sprites' 10. Pixel
        // (100, 0) sums to 1 and gets 20; pixel (100, 80) sums to 2 and gets 0.
        for (int32_t y = 0; y < Display.height; ++y)
            for (int32_t x = 0; x < Display.width; ++x)
                depth[size_t(y) * Display.width + x] = int16_t((x / 96 + y / 80) % 2 ? 20 : 0);
        vx.resize(SpriteInstanceCount);
        vy.resize(SpriteInstanceCount);
        for (int32_t i = 0; i < instances; ++i) {
            SpriteInstance* s = &SpriteInstances[i];
            SpriteSetAnimation(&SpriteAnimations[0], s);
            SpriteSetPosition(s, int32_t(rng() % 1024), int32_t(rng() % 768), 10);
            // Only odd instances get the map, so half of them take the depth-tested path.
            if (i % 2) SpriteSetDepthMap(s, depth.data());
            // Speeds run from -4 to 4 pixels a frame on each axis; an instance that draws 0 for
            // both stays still.
            vx[size_t(i)] = int32_t(rng() % 9) - 4;
            vy[size_t(i)] = int32_t(rng() % 9) - 4;
        }
        for (int32_t i : {510, 511}) {
            SpriteSetAnimation(&SpriteAnimations[1], &SpriteInstances[i]);
            SpriteSetPosition(&SpriteInstances[i], i == 510 ? 100 : 800, 60, 20);
        }
        // The parameter hides the member of the same name, hence the explicit this.
        this->instances = instances;
        ready = true;
    }
    // Resets the engine while the vectors still exist, so the global tables stop pointing at them
    // before they are freed.
    ~Bench() { zeph_test::ResetEngineState(); }

    // Turns the speed round when the unclamped position leaves the screen, then clamps. From X =
    // 1022 at speed 3 the sum is 1025, so X becomes 1023 and the speed -3, and the next step gives
    // 1020. The canvases are not moved.
    void Move() {
        for (int32_t i = 0; i < instances; ++i) {
            SpriteInstance* s = &SpriteInstances[i];
            int32_t x = s->X + vx[size_t(i)], y = s->Y + vy[size_t(i)];
            if (x < 0 || x > 1023) vx[size_t(i)] = -vx[size_t(i)];
            if (y < 0 || y > 767) vy[size_t(i)] = -vy[size_t(i)];
            s->X = std::clamp(x, 0, 1023);
            s->Y = std::clamp(y, 0, 767);
        }
    }
    int32_t instances = 0;
};

enum Kind { kSteady, kFullRedraw, kCopyOnly };

// Composes away any pending full redraws before timing, so a steady run measures dirty restores
// from its first iteration.
void Run(benchmark::State& state, DisplayFormat format, int32_t instances, Kind kind) {
    Bench bench(format, instances);
    if (!bench.ready) {
        state.SkipWithError("no display");
        return;
    }
    while (FullRedrawsPending > 0) ComposeFrame();
    double worst = 0;
    for (auto _ : state) {
        // Moving the sprites happens before the clock starts and is not part of the reported time.
        bench.Move();
        const auto start = std::chrono::steady_clock::now();
        if (kind == kCopyOnly) {
            // The lock and the flip are timed with the copy, since a composed frame has to be
            // presented as well.
            LockBackBuffer();
            CopyFrameToSurface(Display.drawTarget, Display.backgroundBuffer, Display.width, Display.height,
                               Display.pitch);
            UnlockAndFlip();
        } else {
            // Set again before every frame, because composing uses the count up; the drain loop
            // above relies on that.
            if (kind == kFullRedraw) FullRedrawsPending = 1;
            benchmark::DoNotOptimize(ComposeFrame());
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        worst = std::max(worst, ms);
        // Google Benchmark expects seconds, so 8 ms is passed as 0.008.
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["worst_ms"] = worst;
}

void BM_ComposeSteady32(benchmark::State& s) { Run(s, kDisplayFormat32Bit, 200, kSteady); }
void BM_ComposeFullRedraw32(benchmark::State& s) { Run(s, kDisplayFormat32Bit, 200, kFullRedraw); }
void BM_FullFrameCopy32(benchmark::State& s) { Run(s, kDisplayFormat32Bit, 0, kCopyOnly); }
// 510 sprites plus the two canvases make up the 512 instances.
void BM_ComposeStress512x32(benchmark::State& s) { Run(s, kDisplayFormat32Bit, 510, kSteady); }
void BM_ComposeSteady8(benchmark::State& s) { Run(s, kDisplayFormat8Bit, 200, kSteady); }
void BM_ComposeFullRedraw8(benchmark::State& s) { Run(s, kDisplayFormat8Bit, 200, kFullRedraw); }
void BM_FullFrameCopy8(benchmark::State& s) { Run(s, kDisplayFormat8Bit, 0, kCopyOnly); }
void BM_ComposeStress512x8(benchmark::State& s) { Run(s, kDisplayFormat8Bit, 510, kSteady); }

}  // namespace

// UseManualTime makes the report use the times set in Run; otherwise the cost of Move would be
// counted too.
BENCHMARK(BM_ComposeSteady32)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeFullRedraw32)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullFrameCopy32)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeStress512x32)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeSteady8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeFullRedraw8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullFrameCopy8)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComposeStress512x8)->UseManualTime()->Unit(benchmark::kMillisecond);
