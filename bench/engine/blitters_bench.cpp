// Sprite loops on a 1024x768 screen in every format, on frames of 32x32, 64x64
// and 190x180 with half their pixels transparent, next to SDL's colour-keyed
// blit of the same frames. Rates are frame pixels per second (Gpixel/s).
// Pattern 0 is sprite-like (an opaque diamond, transparent corners), pattern 1
// scatters the transparent pixels at random.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "graphics/blitters.h"
#include "graphics/composition.h"
#include "graphics/depth_maps.h"
#include "graphics/display_descriptor.h"

namespace {

// The rows of kSizes are picked by a benchmark's size argument, 0 to 2, each as width then height.
constexpr int32_t kScreenW = 1024, kScreenH = 768;
constexpr int32_t kSizes[3][2] = {{32, 32}, {64, 64}, {190, 180}};
// Indexed by the DisplayFormat value, so the order has to follow that enum: 8-bit, 5-5-5, 5-6-5,
// 24-bit, 32-bit.
constexpr Uint32 kSdlFormats[5] = {SDL_PIXELFORMAT_INDEX8, SDL_PIXELFORMAT_RGB555, SDL_PIXELFORMAT_RGB565,
                                   SDL_PIXELFORMAT_BGR24, SDL_PIXELFORMAT_XRGB8888};

// One screen, its buffers and one frame in every source form.
struct Scene {
    // The frame's size in pixels; indexed, shadow, words16 and words32 each hold w * h entries,
    // row by row without padding.
    int32_t w = 0, h = 0;
    std::vector<uint8_t> target, work;
    std::vector<int16_t> depth;
    std::vector<uint8_t> indexed, shadow;
    std::vector<uint16_t> words16;
    std::vector<uint32_t> words32;
    std::vector<uint32_t> lookup32;
    std::vector<uint16_t> lookup16;
    std::vector<uint8_t> shadeBytes;
    std::vector<uint16_t> shadeWords;
    SDL_Color palette[256];

    // Sets the global display first, because the buffer sizes below depend on the pitch that
    // SetupDisplayDescriptor leaves in Display. Since it also fills other globals with pointers
    // into this object, only one Scene should be alive at a time.
    Scene(DisplayFormat format, int32_t size, int32_t pattern) {
        Display.width = kScreenW;
        Display.height = kScreenH;
        Display.format = format;
        SetupDisplayDescriptor(&Display);
        // The clip edges are inclusive: the last column is 1023 and the last row 767.
        ScreenClip = CurrentClip = {0, 0, kScreenW - 1, kScreenH - 1};
        w = kSizes[size][0];
        h = kSizes[size][1];
        // A fixed seed gives the same frames and tables on each run, so timings can be compared.
        std::mt19937 rng(42);
        target.resize(size_t(Display.pitch) * kScreenH);
        work.resize(target.size());
        for (uint8_t& b : target) b = uint8_t(rng());
        work = target;
        depth.assign(size_t(kScreenW) * kScreenH, kEmptyDepth);
        const size_t n = size_t(w) * h;
        indexed.resize(n);
        shadow.resize(n);
        words16.resize(n);
        words32.resize(n);
        const uint16_t key16 = format == kDisplayFormat565 ? kTrueColorKey565 : kTrueColorKey555;
        for (size_t i = 0; i < n; ++i) {
            // Maps the pixel's centre to -1..1 and takes the distance from the middle. At w = 32,
            // column 0 gives 0.96875 and column 16 gives 0.03125. The diamond dx + dy <= 1 covers
            // half the rectangle, which matches the share of clear pixels in pattern 1.
            const double dx = std::abs((double(i % w) + 0.5) / w * 2 - 1);
            const double dy = std::abs((double(i / w) + 0.5) / h * 2 - 1);
            const bool clear = pattern == 0 ? dx + dy > 1 : (rng() & 1) != 0;
            // Index 0 is the transparent one, so opaque pixels are drawn from 1 to 255; shadow
            // levels below follow the same rule with 1 to 7.
            indexed[i] = clear ? 0 : uint8_t(1 + rng() % 255);
            shadow[i] = clear ? 0 : uint8_t(1 + rng() % 7);
            words16[i] = clear ? key16 : uint16_t(rng() & 0x7FFF);
            words32[i] = clear ? kTrueColorKey32 : uint32_t(rng() & 0xFFFFFF);
        }
        for (SDL_Color& c : palette) c = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 255};
        lookup32.resize(256);
        lookup16.resize(256);
        for (int i = 0; i < 256; ++i) {
            lookup32[i] = uint32_t(palette[i].r) << 16 | uint32_t(palette[i].g) << 8 | palette[i].b;
            // Keeps the low 16 bits, the green and blue bytes: colour (1, 2, 3) gives 0x010203
            // above and 0x0203 here. The timing needs a word per index, not a matching colour.
            lookup16[i] = uint16_t(lookup32[i]);
        }
        // The entry width must suit the pixel size: 16-bit entries for two-byte pixels, 32-bit
        // entries for the rest. The pointer is untyped, so a mismatch would not be caught by the
        // compiler.
        CurrentPixelLookup = Display.bytesPerPixel == 2 ? static_cast<const void*>(lookup16.data())
                                                        : static_cast<const void*>(lookup32.data());
        // 65536 entries cover every 16-bit index, so random contents cannot lead to a read past
        // the end.
        shadeBytes.resize(65536);
        shadeWords.resize(65536);
        for (uint8_t& b : shadeBytes) b = uint8_t(rng());
        for (uint16_t& v : shadeWords) v = uint16_t(rng());
        ShadeTables = {shadeBytes.data(), shadeBytes.data(), shadeWords.data(), shadeWords.data()};
    }
    // Clears the globals that point into this object's vectors, which are freed right after this
    // body.
    ~Scene() {
        CurrentPixelLookup = nullptr;
        ShadeTables = {};
    }
};

// The largest frame, 190x180, ends at column 290 and row 256 from here, so no case is clipped and
// every pixel of the frame counts.
constexpr int32_t kX = 101, kY = 77;

// Counts transparent pixels too, so the rate is for the whole frame area. kIsRate divides by the
// elapsed time, and the factor 1e-9 turns pixels into Gpixels.
void Report(benchmark::State& state, const Scene& s) {
    const double pixels = double(state.iterations()) * s.w * s.h;
    state.counters["Gpixel/s"] = benchmark::Counter(pixels * 1e-9, benchmark::Counter::kIsRate);
}

// The arguments are format, size and pattern, as in the benchmarks below. ClobberMemory makes the
// compiler treat the written pixels as observed, so the blit cannot be dropped.
void BM_BlitKeyed(benchmark::State& state) {
    Scene s(DisplayFormat(state.range(0)), int32_t(state.range(1)), int32_t(state.range(2)));
    for (auto _ : state) {
        BlitKeyed(kX, kY, s.w, s.h, s.indexed.data(), s.target.data(), Display.pitch, 0);
        benchmark::ClobberMemory();
    }
    Report(state, s);
}

void BM_BlitDepthTested(benchmark::State& state) {
    Scene s(DisplayFormat(state.range(0)), int32_t(state.range(1)), int32_t(state.range(2)));
    for (auto _ : state) {
        BlitDepthTested(kX, kY, s.w, s.h, s.indexed.data(), s.target.data(), Display.pitch, s.depth.data(), 0,
                        100);
        benchmark::ClobberMemory();
    }
    Report(state, s);
}

void BM_MaskOccludedPixels(benchmark::State& state) {
    Scene s(DisplayFormat(state.range(0)), int32_t(state.range(1)), int32_t(state.range(2)));
    for (auto _ : state) {
        MaskOccludedPixels(kX, kY, s.w, s.h, s.shadow.data(), s.depth.data(), 0, 100);
        benchmark::ClobberMemory();
    }
    Report(state, s);
}

void BM_BlitShadow(benchmark::State& state) {
    Scene s(DisplayFormat(state.range(0)), int32_t(state.range(1)), int32_t(state.range(2)));
    for (auto _ : state) {
        BlitShadow(kX, kY, s.w, s.h, s.shadow.data(), s.target.data(), Display.pitch, s.work.data(), 0);
        benchmark::ClobberMemory();
    }
    Report(state, s);
}

void BM_BlitTrueColor(benchmark::State& state) {
    const DisplayFormat format = DisplayFormat(state.range(0));
    Scene s(format, int32_t(state.range(1)), int32_t(state.range(2)));
    for (auto _ : state) {
        // The 32- and 24-bit loops both read the 32-bit source words. Everything else falls to the
        // 16-bit loop, which is why 8-bit is not registered for this benchmark.
        if (format == kDisplayFormat32Bit)
            BlitTrueColorSprite32(kX, kY, s.w, s.h, s.words32.data(), s.target.data(), Display.pitch);
        else if (format == kDisplayFormat24Bit)
            BlitTrueColorSprite24(kX, kY, s.w, s.h, s.words32.data(), s.target.data(), Display.pitch);
        else
            BlitTrueColorSprite16(kX, kY, s.w, s.h, s.words16.data(), s.target.data(), Display.pitch);
        benchmark::ClobberMemory();
    }
    Report(state, s);
}

// The same rectangle restored, as the composition restores a sprite's area.
void BM_CopyRectToSurface(benchmark::State& state) {
    Scene s(DisplayFormat(state.range(0)), int32_t(state.range(1)), int32_t(state.range(2)));
    for (auto _ : state) {
        // The right edge is passed as one past the last column and the bottom edge as the last
        // row: a 32x32 frame gives 133 and 108.
        CopyRectToSurface(s.work.data(), s.target.data(), Display.pitch, kX, kY, kX + s.w, kY + s.h - 1);
        benchmark::ClobberMemory();
    }
    Report(state, s);
}

// SDL's keyed blit of the same frame: indexed frames through the palette
// (truecolour 0), or the true-colour frame in the display's format.
void BM_SdlKeyed(benchmark::State& state) {
    const DisplayFormat format = DisplayFormat(state.range(0));
    Scene s(format, int32_t(state.range(1)), int32_t(state.range(2)));
    const bool trueColour = state.range(3) != 0;
    SDL_Surface* source;
    Uint32 key;
    if (!trueColour) {
        source =
            SDL_CreateRGBSurfaceWithFormatFrom(s.indexed.data(), s.w, s.h, 8, s.w, SDL_PIXELFORMAT_INDEX8);
        SDL_SetPaletteColors(source->format->palette, s.palette, 0, 256);
        key = 0;
    } else if (format == kDisplayFormat555 || format == kDisplayFormat565) {
        source =
            SDL_CreateRGBSurfaceWithFormatFrom(s.words16.data(), s.w, s.h, 16, s.w * 2, kSdlFormats[format]);
        key = format == kDisplayFormat565 ? kTrueColorKey565 : kTrueColorKey555;
    } else {
        // Serves both the 24- and 32-bit displays, so at 24 bits SDL also converts each pixel from
        // four bytes to three.
        source = SDL_CreateRGBSurfaceWithFormatFrom(s.words32.data(), s.w, s.h, 32, s.w * 4,
                                                    SDL_PIXELFORMAT_XRGB8888);
        key = kTrueColorKey32;
    }
    // The key is given in the source surface's own pixel format, hence a different value in each
    // branch above.
    SDL_SetColorKey(source, SDL_TRUE, key);
    SDL_Surface* dest = SDL_CreateRGBSurfaceWithFormatFrom(s.target.data(), kScreenW, kScreenH,
                                                           SDL_BITSPERPIXEL(kSdlFormats[format]),
                                                           Display.pitch, kSdlFormats[format]);
    // Only an indexed surface has a palette; format->palette is null for the others. Equal
    // palettes on both sides let indices map to themselves or to an equal colour.
    if (format == kDisplayFormat8Bit) SDL_SetPaletteColors(dest->format->palette, s.palette, 0, 256);
    for (auto _ : state) {
        // Rebuilt for each blit because SDL writes the clipped rectangle back into it. SDL ignores
        // the width and height on input.
        SDL_Rect at{kX, kY, 0, 0};
        SDL_BlitSurface(source, nullptr, dest, &at);
        benchmark::ClobberMemory();
    }
    // Both surfaces wrap the Scene's vectors without copying, so freeing them leaves the pixels
    // alone, and they must go before the Scene does.
    SDL_FreeSurface(dest);
    SDL_FreeSurface(source);
    Report(state, s);
}

// Both format bounds are inclusive: 0 to 4 gives 5 x 3 x 2 = 30 cases.
void Formats(benchmark::internal::Benchmark* b, int firstFormat, int lastFormat) {
    b->ArgNames({"format", "size", "pattern"});
    for (int f = firstFormat; f <= lastFormat; ++f)
        for (int size = 0; size < 3; ++size)
            for (int pattern = 0; pattern < 2; ++pattern) b->Args({f, size, pattern});
}
void AllFormats(benchmark::internal::Benchmark* b) { Formats(b, 0, 4); }
void TrueColourFormats(benchmark::internal::Benchmark* b) { Formats(b, 1, 4); }
void SdlCases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"format", "size", "pattern", "truecolour"});
    for (int f = 0; f < 5; ++f)
        for (int size = 0; size < 3; ++size)
            for (int pattern = 0; pattern < 2; ++pattern) {
                b->Args({f, size, pattern, 0});
                // Format 0 has no true-colour source, so there are 30 indexed cases and 24
                // true-colour ones.
                if (f > 0) b->Args({f, size, pattern, 1});
            }
}

BENCHMARK(BM_BlitKeyed)->Apply(AllFormats);
BENCHMARK(BM_BlitDepthTested)->Apply(AllFormats);
BENCHMARK(BM_BlitTrueColor)->Apply(TrueColourFormats);
BENCHMARK(BM_BlitShadow)->Apply(AllFormats);
// The call takes neither a target nor a pitch, so one format is enough.
BENCHMARK(BM_MaskOccludedPixels)->Apply([](benchmark::internal::Benchmark* b) { Formats(b, 4, 4); });
BENCHMARK(BM_CopyRectToSurface)->Apply(AllFormats);
BENCHMARK(BM_SdlKeyed)->Apply(SdlCases);

}  // namespace
