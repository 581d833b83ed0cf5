// Rotated sprites on a 1024x768 screen in every format, 64x64 and 140x140
// frames at random angles, next to the keyed blit of the same frames. Rates
// are frame pixels per second (Mpixel/s), so the two compare directly; the
// rotated draw should reach a tenth of the blit's rate on the 8-bit display.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "graphics/animation.h"
#include "graphics/blitters.h"
#include "graphics/display_descriptor.h"
#include "graphics/sprite_instance.h"
#include "graphics/transformed_sprites.h"

namespace {

// Times a rotated sprite draw and a keyed blit over identical pixels. Each benchmark builds a
// Scene from its format and size arguments, which sets the renderer's global display, clip and
// lookup state and fills the buffers behind it. The timed loop then draws the one frame around the
// screen centre again and again. Setup stays outside the loop, so only drawing is measured.
constexpr int32_t kScreenW = 1024, kScreenH = 768;
constexpr int32_t kSizes[2] = {64, 140};

// The globals and the instance keep raw pointers into this object's members, so it must stay in
// place, uncopied, for as long as anything draws.
struct Scene {
    std::vector<uint8_t> target, pixels;
    std::vector<uint16_t> lookup16;
    std::vector<uint32_t> lookup32;
    AnimationFrame frame{};
    SpriteAnimation animation{};
    SpriteInstance instance{};
    std::vector<int32_t> angles;

    Scene(DisplayFormat format, int32_t side) {
        Display.width = kScreenW;
        Display.height = kScreenH;
        Display.format = format;
        // Has to come before the buffers: the pitch and bytesPerPixel read below are not set here
        // by hand.
        SetupDisplayDescriptor(&Display);
        ScreenClip = CurrentClip = {0, 0, kScreenW - 1, kScreenH - 1};
        // The fixed seed gives both benchmarks the same pixels for equal arguments. Filling the
        // target uses up draws first, so a different pitch changes the pixels and angles that
        // follow.
        std::mt19937 rng(42);
        target.resize(size_t(Display.pitch) * kScreenH);
        for (uint8_t& b : target) b = uint8_t(rng());
        Display.drawTarget = target.data();
        // A disc of opaque pixels with transparent corners, as sprites are.
        pixels.resize(size_t(side) * side);
        for (int32_t y = 0; y < side; ++y)
            for (int32_t x = 0; x < side; ++x) {
                const int32_t dx = 2 * x - side, dy = 2 * y - side;
                // With side 64, the corner (0, 0) gives 4096 + 4096 > 4096 and becomes 0, while
                // (0, 32) gives exactly 4096 and stays opaque. Opaque values run from 1 to 255, so
                // 0 occurs only outside the disc.
                pixels[size_t(y * side + x)] = dx * dx + dy * dy > side * side ? 0 : uint8_t(1 + rng() % 255);
            }
        lookup16.resize(256);
        lookup32.resize(256);
        for (int32_t i = 0; i < 256; ++i)
            lookup32[size_t(i)] = rng() & 0xFFFFFF, lookup16[size_t(i)] = uint16_t(rng());
        CurrentPixelLookup = Display.bytesPerPixel == 2 ? static_cast<const void*>(lookup16.data())
                                                        : static_cast<const void*>(lookup32.data());
        frame.Width = frame.Height = side;
        frame.HotSpotX = frame.HotSpotY = side / 2;
        frame.PixelCount = frame.StoredSize = side * side;
        frame.Pixels = pixels.data();
        animation.FrameCount = 1;
        animation.Frames = &frame;
        instance.Animation = &animation;
        instance.Transformed = 1;
        instance.X = kScreenW / 2;
        instance.Y = kScreenH / 2;
        for (int32_t i = 0; i < 256; ++i) angles.push_back(int32_t(rng() % 3600));
    }
};

void BM_DrawRotatedSprite(benchmark::State& state) {
    Scene scene(DisplayFormat(state.range(0)), kSizes[state.range(1)]);
    size_t i = 0;
    for (auto _ : state) {
        // The mask wraps at the 256 stored angles, so the two numbers must change together.
        scene.instance.Angle = scene.angles[i++ & 255];
        DrawRotatedSprite(&scene.instance);
        benchmark::ClobberMemory();
    }
    // Counts the whole square, transparent corners included: 4096 per draw at side 64.
    state.SetItemsProcessed(state.iterations() * int64_t(scene.pixels.size()));
}

void BM_BlitKeyedSameFrame(benchmark::State& state) {
    Scene scene(DisplayFormat(state.range(0)), kSizes[state.range(1)]);
    const int32_t side = kSizes[state.range(1)];
    for (auto _ : state) {
        // Side 140 puts the top left corner at (442, 314), so the frame lies wholly on the screen.
        BlitKeyed(scene.instance.X - side / 2, scene.instance.Y - side / 2, side, side, scene.pixels.data(),
                  scene.target.data(), Display.pitch, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(scene.pixels.size()));
}

void Args(benchmark::internal::Benchmark* b) {
    b->ArgNames({"format", "size"});
    // Size is an index into kSizes, so "size:1" in the results means 140.
    for (int64_t format = 0; format < 5; ++format)
        for (int64_t size = 0; size < 2; ++size) b->Args({format, size});
}

BENCHMARK(BM_DrawRotatedSprite)->Apply(Args);
BENCHMARK(BM_BlitKeyedSameFrame)->Apply(Args);

}  // namespace
