// The scan-out of every pixel format against SDL's own conversion of the same
// bytes: exact for 5-5-5, 24 and 32 bits, within one step per channel for
// 5-6-5 (SDL widens 6-bit green by a table of its own, not by scaling).
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "platform/display.h"

namespace {

// Pixels through SDL: rows of `pitch` bytes in `sdlFormat` to ARGB8888.
std::vector<uint32_t> SdlConvert(const std::vector<uint8_t>& src, int w, int h, int pitch,
                                 uint32_t sdlFormat) {
    std::vector<uint32_t> out(size_t(w) * h);
    EXPECT_EQ(
        SDL_ConvertPixels(w, h, sdlFormat, src.data(), pitch, SDL_PIXELFORMAT_ARGB8888, out.data(), w * 4), 0)
        << SDL_GetError();
    return out;
}

std::vector<uint32_t> OurConvert(const std::vector<uint8_t>& src, int w, int h, int pitch, int bits,
                                 const plat::Rgb* palette = nullptr) {
    std::vector<uint32_t> out(size_t(w) * h, 0x12345678u);
    plat::ConvertToXrgb(src.data(), pitch, w, h, plat::LayoutForBits(bits), palette, out.data(), w);
    return out;
}

// Every 16-bit value once: 256 x 256 pixels.
std::vector<uint8_t> AllSixteenBitValues() {
    std::vector<uint8_t> src(65536 * 2);
    for (uint32_t v = 0; v < 65536; ++v) {
        src[2 * v] = uint8_t(v);
        src[2 * v + 1] = uint8_t(v >> 8);
    }
    return src;
}

// Random bytes with rows padded past the pixels, to catch pitch mistakes.
std::vector<uint8_t> RandomRows(int w, int h, int bytes, int* pitch) {
    *pitch = w * bytes + 13;
    std::vector<uint8_t> src(size_t(*pitch) * h);
    std::mt19937 rng(1234);
    for (auto& b : src) b = uint8_t(rng());
    return src;
}

TEST(DisplayScanOut, FiveFiveFiveEqualsSdl) {
    const auto src = AllSixteenBitValues();
    EXPECT_EQ(OurConvert(src, 256, 256, 512, 15), SdlConvert(src, 256, 256, 512, SDL_PIXELFORMAT_RGB555));
}

TEST(DisplayScanOut, FiveSixFiveWithinOneStepOfSdl) {
    const auto src = AllSixteenBitValues();
    const auto ours = OurConvert(src, 256, 256, 512, 16);
    const auto sdl = SdlConvert(src, 256, 256, 512, SDL_PIXELFORMAT_RGB565);
    for (uint32_t v = 0; v < 65536; ++v) {
        const uint32_t a = ours[v], b = sdl[v];
        ASSERT_EQ(a >> 24, 0xFFu);
        for (int shift : {16, 8, 0}) {
            const int ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
            ASSERT_LE(std::abs(ca - cb), 1) << std::hex << "pixel " << v << " channel shift " << shift;
        }
        // Both widenings keep the stored value: quantising back gives it again.
        ASSERT_EQ(((a >> 19) & 31) << 11 | ((a >> 10) & 63) << 5 | ((a >> 3) & 31), v);
    }
}

TEST(DisplayScanOut, TwentyFourAndThirtyTwoBitEqualSdl) {
    const int w = 37, h = 11;
    int pitch = 0;
    auto src24 = RandomRows(w, h, 3, &pitch);
    EXPECT_EQ(OurConvert(src24, w, h, pitch, 24), SdlConvert(src24, w, h, pitch, SDL_PIXELFORMAT_BGR24));
    auto src32 = RandomRows(w, h, 4, &pitch);
    // The unused top byte of a 32-bit pixel never shows.
    auto sdl32 = SdlConvert(src32, w, h, pitch, SDL_PIXELFORMAT_XRGB8888);
    for (auto& p : sdl32) p |= 0xFF000000u;
    EXPECT_EQ(OurConvert(src32, w, h, pitch, 32), sdl32);
}

TEST(DisplayScanOut, EightBitGoesThroughThePalette) {
    // SDL converts indexed pixels only by blitting; that is the oracle here.
    plat::Rgb palette[256];
    SDL_Color colours[256];
    std::mt19937 rng(99);
    for (int i = 0; i < 256; ++i) {
        palette[i] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        colours[i] = {palette[i].r, palette[i].g, palette[i].b, 255};
    }
    const int w = 256, h = 3;
    SDL_Surface* indexed = SDL_CreateRGBSurfaceWithFormat(0, w, h, 8, SDL_PIXELFORMAT_INDEX8);
    ASSERT_NE(indexed, nullptr);
    SDL_SetPaletteColors(indexed->format->palette, colours, 0, 256);
    std::vector<uint8_t> src(size_t(indexed->pitch) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) src[y * indexed->pitch + x] = uint8_t(x * 7 + y);
    std::memcpy(indexed->pixels, src.data(), src.size());
    SDL_Surface* argb = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(argb, nullptr);
    ASSERT_EQ(SDL_BlitSurface(indexed, nullptr, argb, nullptr), 0);
    std::vector<uint32_t> sdl(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        std::memcpy(sdl.data() + y * w, static_cast<uint8_t*>(argb->pixels) + y * argb->pitch, w * 4);
    EXPECT_EQ(OurConvert(src, w, h, indexed->pitch, 8, palette), sdl);
    SDL_FreeSurface(indexed);
    SDL_FreeSurface(argb);

    // Without a palette, black.
    for (uint32_t p : OurConvert(src, w, h, w, 8)) ASSERT_EQ(p, 0xFF000000u);
}

}  // namespace
