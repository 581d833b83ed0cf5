// The screen record: format presets against SDL's own description of the same
// layouts, the art scale, and the analysis of created surfaces.
#include "graphics/display_descriptor.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

struct SdlLayout {
    DisplayFormat format;
    uint32_t sdlFormat;
};

// Our 24-bit pixels are bytes blue, green, red: SDL's BGR24.
constexpr SdlLayout kLayouts[] = {
    {kDisplayFormat555, SDL_PIXELFORMAT_RGB555},
    {kDisplayFormat565, SDL_PIXELFORMAT_RGB565},
    {kDisplayFormat24Bit, SDL_PIXELFORMAT_BGR24},
    {kDisplayFormat32Bit, SDL_PIXELFORMAT_XRGB8888},
};

// Each preset is compared with two SDL sources: the masks that belong to the enum value, and the
// shifts and losses of an allocated format, which the test has to free.
TEST(DisplayDescriptor, PresetsEqualSdlLayouts) {
    for (const SdlLayout& l : kLayouts) {
        SCOPED_TRACE(SDL_GetPixelFormatName(l.sdlFormat));
        DisplayDescriptor d;
        d.width = 800;
        d.height = 600;
        d.format = l.format;
        SetupDisplayDescriptor(&d);

        int bpp = 0;
        Uint32 r = 0, g = 0, b = 0, a = 0;
        ASSERT_EQ(SDL_PixelFormatEnumToMasks(l.sdlFormat, &bpp, &r, &g, &b, &a), SDL_TRUE);
        EXPECT_EQ(d.redMask, r);
        EXPECT_EQ(d.greenMask, g);
        EXPECT_EQ(d.blueMask, b);

        SDL_PixelFormat* f = SDL_AllocFormat(l.sdlFormat);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(d.bytesPerPixel, f->BytesPerPixel);
        EXPECT_EQ(d.redShift, f->Rshift);
        EXPECT_EQ(d.greenShift, f->Gshift);
        EXPECT_EQ(d.blueShift, f->Bshift);
        // Loss is the number of low bits an 8-bit value gives up, and bits is what remains: green
        // in 5-6-5 has loss 2 and 6 bits.
        EXPECT_EQ(d.redLoss, f->Rloss);
        EXPECT_EQ(d.greenLoss, f->Gloss);
        EXPECT_EQ(d.blueLoss, f->Bloss);
        EXPECT_EQ(d.redBits, 8 - f->Rloss);
        EXPECT_EQ(d.greenBits, 8 - f->Gloss);
        EXPECT_EQ(d.blueBits, 8 - f->Bloss);
        SDL_FreeFormat(f);

        // Rows have no padding at this stage: the 24-bit preset gives a pitch of 2400 and a frame
        // of 1440000 bytes.
        EXPECT_EQ(d.pitch, 800 * d.bytesPerPixel);
        EXPECT_EQ(d.frameSize, d.pitch * 600);
    }
    // And the other way round: SDL names our 5-5-5 masks as its RGB555.
    EXPECT_EQ(SDL_MasksToPixelFormatEnum(16, 0x7C00, 0x03E0, 0x001F, 0), SDL_PIXELFORMAT_RGB555);
}

TEST(DisplayDescriptor, SetupScalesAndClearsPointers) {
    struct Case {
        int32_t width;
        double scale, inverse;
        int32_t scaled;
    };
    // The scale is the width over 1024: 640 / 1024 = 0.625, with 1.6 as its inverse. The height is
    // 480 in all three cases, so the differences come from the width alone.
    for (const Case& c : {Case{640, 0.625, 1.6, 1}, Case{800, 0.78125, 1.28, 1}, Case{1024, 1.0, 1.0, 0}}) {
        DisplayDescriptor d;
        uint8_t dummy = 0;
        // The pointers start out non-null, so null afterwards proves that the setup cleared them.
        d.drawTarget = d.surface = d.backgroundBuffer = d.workBuffer = &dummy;
        d.width = c.width;
        d.height = 480;
        d.format = kDisplayFormat8Bit;
        SetupDisplayDescriptor(&d);
        EXPECT_DOUBLE_EQ(d.scale, c.scale) << c.width;
        EXPECT_DOUBLE_EQ(d.inverseScale, c.inverse) << c.width;
        EXPECT_EQ(d.scaled, c.scaled) << c.width;
        EXPECT_EQ(d.pitch, c.width);
        EXPECT_EQ(d.drawTarget, nullptr);
        EXPECT_EQ(d.surface, nullptr);
        EXPECT_EQ(d.backgroundBuffer, nullptr);
        EXPECT_EQ(d.workBuffer, nullptr);
    }
}

TEST(DisplayDescriptor, FormatOutsideRangeKeepsChannels) {
    DisplayDescriptor d;
    d.width = 1024;
    d.height = 768;
    d.format = kDisplayFormat565;
    SetupDisplayDescriptor(&d);
    // The second setup works on the record left by the 5-6-5 one. An unknown format gives 0 bytes
    // per pixel but does not touch masks and bit counts, so the old channel values are still
    // there.
    d.format = 9;
    SetupDisplayDescriptor(&d);
    EXPECT_EQ(d.bytesPerPixel, 0);
    EXPECT_EQ(d.redMask, 0xF800u);
    EXPECT_EQ(d.greenBits, 6);
}

TEST(DisplayDescriptor, BytesPerPixel) {
    const int32_t expected[] = {1, 2, 2, 3, 4};
    for (int32_t f = 0; f < 5; ++f) EXPECT_EQ(BytesPerPixel(f), expected[f]);
    EXPECT_EQ(BytesPerPixel(7), 0);
    EXPECT_EQ(BytesPerPixel(-1), 0);
}

TEST(DisplayDescriptor, AnalysisOfSurfaceLayouts) {
    struct Case {
        const char* name;
        // The depth asked for and the depth of the surface can differ, as when 15 is asked and the
        // surface has 16 bits. A shift is the position of a mask's lowest bit and a loss is 8
        // minus its bit count: 0x7C00 has 5 bits from bit 10 up, hence 10 and 3.
        int32_t requested, surfaceBits;
        uint32_t r, g, b;
        int32_t ok;
        DisplayFormat format;
        int32_t bytes;
        int32_t shifts[3];
        int32_t losses[3];
    };
    // Among the refused masks, 0x0FE0 shares bit 11 with 0xF800, 0x1F0000 lies above a 16-bit
    // pixel, and 0x7C01 has a gap between its bits.
    const Case cases[] = {
        {"5-5-5", 16, 16, 0x7C00, 0x03E0, 0x001F, 1, 1, 2, {10, 5, 0}, {3, 3, 3}},
        {"5-6-5", 16, 16, 0xF800, 0x07E0, 0x001F, 1, 2, 2, {11, 5, 0}, {3, 2, 3}},
        {"15 asked", 15, 16, 0x7C00, 0x03E0, 0x001F, 1, 1, 2, {10, 5, 0}, {3, 3, 3}},
        {"6-5-5 is 5-6-5 class", 16, 16, 0xFC00, 0x03E0, 0x001F, 1, 2, 2, {10, 5, 0}, {2, 3, 3}},
        {"4-4-4 taken as 5-5-5", 16, 16, 0x0F00, 0x00F0, 0x000F, 1, 1, 2, {8, 4, 0}, {4, 4, 4}},
        {"24-bit", 24, 24, 0xFF0000, 0xFF00, 0xFF, 1, 3, 3, {16, 8, 0}, {0, 0, 0}},
        {"32-bit", 32, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 1, 4, 4, {16, 8, 0}, {0, 0, 0}},
        {"8-bit ignores masks", 8, 32, 0xFF0000, 0xFF00, 0xFF, 1, 0, 1, {0, 0, 0}, {0, 0, 0}},
        // Layouts the drawing code would overrun or mis-shift with: refused.
        {"16 asked, 8-bit surface", 16, 8, 0xE0, 0x1C, 0x03, 0, 0, 0, {}, {}},
        {"10-10-10", 32, 32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0, 0, 0, {}, {}},
        {"holes in a mask", 16, 16, 0x7C01, 0x03E0, 0x001E, 0, 0, 0, {}, {}},
        {"overlapping", 16, 16, 0xF800, 0x0FE0, 0x001F, 0, 0, 0, {}, {}},
        {"empty channel", 16, 16, 0xF800, 0x07E0, 0, 0, 0, 0, {}, {}},
        {"mask beyond the pixel", 16, 16, 0x1F0000, 0x07E0, 0x001F, 0, 0, 0, {}, {}},
        {"blue-green-red 32-bit", 32, 32, 0xFF, 0xFF00, 0xFF0000, 0, 0, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayDescriptor d;
        // The 77s are marks: a refused layout must leave the format and pixel size in the record
        // as they were.
        d.format = 77;
        d.bytesPerPixel = 77;
        ASSERT_EQ(AnalysePixelFormat(&d, c.requested, c.surfaceBits, c.r, c.g, c.b), c.ok);
        if (!c.ok) {
            EXPECT_EQ(d.format, 77);
            EXPECT_EQ(d.bytesPerPixel, 77);
            continue;
        }
        EXPECT_EQ(d.format, c.format);
        EXPECT_EQ(d.bytesPerPixel, c.bytes);
        EXPECT_EQ(d.redShift, c.shifts[0]);
        EXPECT_EQ(d.greenShift, c.shifts[1]);
        EXPECT_EQ(d.blueShift, c.shifts[2]);
        EXPECT_EQ(d.redLoss, c.losses[0]);
        EXPECT_EQ(d.greenLoss, c.losses[1]);
        EXPECT_EQ(d.blueLoss, c.losses[2]);
        // An 8-bit pixel is a palette index, so masks and bit counts are 0 here even though the
        // case passes real masks.
        if (c.format == kDisplayFormat8Bit) {
            EXPECT_EQ(d.redMask | d.greenMask | d.blueMask, 0u);
            EXPECT_EQ(d.redBits + d.greenBits + d.blueBits, 0);
        } else {
            EXPECT_EQ(d.redMask, c.r);
            EXPECT_EQ(d.redBits, 8 - c.losses[0]);
        }
    }
}

}  // namespace
