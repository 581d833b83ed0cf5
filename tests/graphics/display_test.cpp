// The display: mode choice, setting a mode with its fallbacks under injected
// failures, the per-frame lock and flip with lost surfaces, the 8-bit palette,
// dialog mode and release.
#include "graphics/display.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "graphics/composition.h"
#include "graphics/display_descriptor.h"
#include "graphics/palette.h"
#include "platform/display.h"

namespace {

// Indexes VideoModeAvailable: r 0, 1 and 2 stand for widths 640, 800 and 1024, and f is the
// display format, so {1, 2} is 800 x 600 in 5-6-5.
struct ModeKey {
    int r, f;
};

void Offer(std::initializer_list<ModeKey> modes) {
    std::memset(VideoModeAvailable, 0, sizeof(VideoModeAvailable));
    for (const ModeKey& m : modes) VideoModeAvailable[m.r][m.f] = 1;
}

// The rows pin down the order of the search: the stored mode itself, then its sibling depth (15
// with 16, 24 with 32), then the same resolution in the order 8, 16, 15, 32, 24, and last a global
// order over all resolutions. Settings out of range are first clamped to 2 and 4.
TEST(VideoModeChoice, Table) {
    struct Case {
        const char* name;
        std::vector<ModeKey> offered;
        int32_t r, f;  // stored settings
        int32_t result, wantR, wantF;
    };
    const Case cases[] = {
        {"kept", {{1, 2}, {2, 4}}, 1, 2, 1, 1, 2},
        {"16 bits at 800 with only 15: format 1", {{1, 1}, {2, 2}}, 1, 2, 1, 1, 1},
        {"15 bits with only 16: format 2", {{0, 2}}, 0, 1, 1, 0, 2},
        {"32 bits with only 24", {{2, 3}, {2, 0}}, 2, 4, 1, 2, 3},
        {"24 bits with only 32", {{2, 4}, {2, 0}}, 2, 3, 1, 2, 4},
        {"8 bits at 1024 with 16 there: format 2", {{2, 2}, {2, 3}, {0, 0}}, 2, 0, 1, 2, 2},
        {"no sibling: 8 bits first", {{1, 0}, {1, 4}}, 1, 1, 1, 1, 0},
        {"no sibling: 16, then 15, 32, 24", {{1, 3}, {1, 4}, {1, 1}}, 1, 0, 1, 1, 1},
        {"only 1024x768x32, stored 640x480: global order", {{2, 4}}, 0, 0, 1, 2, 4},
        {"global order prefers 8 bits at any size", {{2, 0}, {0, 3}}, 1, 2, 1, 2, 0},
        {"resolution 7 is 2, format 9 is 4", {{2, 4}, {0, 0}}, 7, 9, 1, 2, 4},
        {"negative settings clamp to the maximum", {{2, 4}, {0, 0}}, -1, -5, 1, 2, 4},
        {"nothing offered", {}, 2, 3, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::memset(VideoModeAvailable, 0, sizeof(VideoModeAvailable));
        for (const ModeKey& m : c.offered) VideoModeAvailable[m.r][m.f] = 1;
        // Both settings are read and written back through the pointers. With nothing offered they
        // come back as 0, 0, unlike in DefaultVideoMode, which leaves them alone.
        int32_t r = c.r, f = c.f;
        EXPECT_EQ(ChooseVideoMode(&r, &f), c.result);
        EXPECT_EQ(r, c.wantR);
        EXPECT_EQ(f, c.wantF);
    }
}

TEST(VideoModeChoice, DefaultAndNearestDirectly) {
    Offer({});
    int32_t r = 5, f = 6;
    EXPECT_EQ(DefaultVideoMode(&r, &f), 0);
    EXPECT_EQ(r, 5);  // untouched when nothing exists
    EXPECT_EQ(f, 6);
    Offer({{1, 2}, {0, 1}});
    EXPECT_EQ(DefaultVideoMode(&r, &f), 1);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(f, 2);
    r = 9;  // outside the resolutions: the global order
    f = 0;
    EXPECT_EQ(NearestVideoMode(&r, &f), 1);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(f, 2);
}

// Class 0 takes format 0, class 1 takes 2 before 1, and class 2 takes 4 before 3, all at the given
// resolution. There is no move to another size; a failed search returns 0 and sets the format to
// 0.
TEST(VideoModeChoice, FormatForColourClass) {
    struct Case {
        std::vector<ModeKey> offered;
        int32_t r, c, result, format;
    };
    const Case cases[] = {
        {{{1, 0}}, 1, 0, 1, 0},   {{{1, 2}}, 1, 0, 0, 0}, {{{1, 1}, {1, 2}}, 1, 1, 1, 2},
        {{{1, 1}}, 1, 1, 1, 1},   {{{1, 3}}, 1, 2, 1, 3}, {{{1, 3}, {1, 4}}, 1, 2, 1, 4},
        {{{0, 4}}, 1, 2, 0, 0},   {{{2, 4}}, 9, 7, 1, 4},  // both clamped to 2
        {{{2, 4}}, -1, -1, 1, 4},                          // negatives clamp as unsigned
    };
    for (const Case& c : cases) {
        std::memset(VideoModeAvailable, 0, sizeof(VideoModeAvailable));
        for (const ModeKey& m : c.offered) VideoModeAvailable[m.r][m.f] = 1;
        int32_t format = 77;
        EXPECT_EQ(FormatForColourClass(c.r, c.c, &format), c.result) << c.r << " " << c.c;
        EXPECT_EQ(format, c.format) << c.r << " " << c.c;
    }
}

// Display, DisplayDevice and the counters are globals, so Reset runs before and after each test
// and also between the cases inside some of them. It releases the display before it resets the
// platform layer underneath, and the case loops rely on that reset to drop the faults injected
// last.
class DisplayTest : public ::testing::Test {
  protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }

    static void Reset() {
        ReleaseDisplay();
        SetGdiMode(0);
        FreeGdiBackBuffer();
        plat::ResetDisplayPlatform();
        // The tests change these counts. A FlipBufferCount of 3 does not match one back buffer, so
        // a later 2 proves that setting the mode wrote it.
        DisplayDevice.BackBufferCount = 1;
        FullRedrawsPending = 3;
        FlipBufferCount = 3;
        UseFileColourMaps = 0;
        std::memset(GamePalette, 0, sizeof(GamePalette));
    }

    // The start-up's steps up to a set mode.
    static int32_t Start(int32_t width, int32_t height, DisplayFormat format, int32_t bits) {
        // Fills the display record, opens the device and then sets the mode, and gives up with 0
        // if the device cannot be opened. The bits are passed apart from the format, so a test can
        // ask for a depth that disagrees with the record.
        Display.width = width;
        Display.height = height;
        Display.format = format;
        SetupDisplayDescriptor(&Display);
        if (!InitDirectDraw()) return 0;
        return SetVideoMode(width, height, bits);
    }

    static int32_t ChainBuffers() { return plat::GetDisplayChainInfo().buffers; }
};

TEST_F(DisplayTest, EnumerationCountsExactModesAndFifteenBits) {
    // Of these five only 800 x 600 at 15 bits and 1024 x 768 at 16 bits count. The size must match
    // exactly, and neither 1280 x 1024 nor the 12-bit layout has a place in the table.
    plat::SetOfferedVideoModes({
        {800, 600, plat::LayoutForBits(15)},
        {1024, 768, plat::LayoutForBits(16)},
        {1024, 600, plat::LayoutForBits(32)},  // wrong height: not 1024x768
        {1280, 1024, plat::LayoutForBits(32)},
        {640, 480, {12, 0xF00, 0xF0, 0xF}},
    });
    VideoModeAvailable[0][0] = 1;  // cleared by the enumeration
    ASSERT_EQ(EnumerateVideoModes(), 1);
    int count = 0;
    for (auto& row : VideoModeAvailable)
        for (int32_t flag : row) count += flag;
    EXPECT_EQ(count, 2);
    EXPECT_EQ(VideoModeAvailable[1][1], 1);
    EXPECT_EQ(VideoModeAvailable[2][2], 1);
    EXPECT_EQ(plat::GetDisplayChainInfo().deviceExists, false);  // the temporary device is gone

    // A failed enumeration also empties the table, so modes found earlier do not linger.
    plat::DisplayFaultInjection().refuseDevice = true;
    EXPECT_EQ(EnumerateVideoModes(), 0);
    EXPECT_EQ(VideoModeAvailable[1][1], 0);
}

TEST_F(DisplayTest, InitFailsWithoutDeviceOrExclusiveMode) {
    plat::DisplayFaultInjection().refuseDevice = true;
    EXPECT_EQ(InitDirectDraw(), 0);
    plat::DisplayFaultInjection().refuseDevice = false;
    plat::DisplayFaultInjection().refuseExclusive = true;
    EXPECT_EQ(InitDirectDraw(), 0);
}

TEST_F(DisplayTest, EachFormatSetsItsLayout) {
    struct Case {
        int32_t bits;
        DisplayFormat format;
        int32_t bytes;
    };
    for (const Case& c : {Case{8, 0, 1}, Case{15, 1, 2}, Case{16, 2, 2}, Case{24, 3, 3}, Case{32, 4, 4}}) {
        SCOPED_TRACE(c.bits);
        Reset();
        ASSERT_EQ(Start(800, 600, c.format, c.bits), 1);
        EXPECT_EQ(Display.format, c.format);
        EXPECT_EQ(Display.bytesPerPixel, c.bytes);
        EXPECT_EQ(Display.width, 800);
        // Reset leaves one back buffer, and with the front buffer that makes a chain of two.
        EXPECT_EQ(FlipBufferCount, 2);
        EXPECT_EQ(ChainBuffers(), 2);
        EXPECT_TRUE(plat::GetDisplayChainInfo().videoMemory);
        EXPECT_EQ(DisplayDevice.displayPalette != nullptr, c.bits == 8);
    }
}

TEST_F(DisplayTest, DepthFallbacks) {
    struct Case {
        const char* name;
        std::vector<int32_t> refused;
        int32_t asked, result;
        DisplayFormat format;
    };
    const Case cases[] = {
        {"32 refused: 24", {32}, 32, 1, kDisplayFormat24Bit},
        {"24 refused: 32", {24}, 24, 1, kDisplayFormat32Bit},
        {"both refused", {24, 32}, 32, 0, 0},
        {"16 refused: no other try", {16}, 16, 0, 0},
        {"8 refused", {8}, 8, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        plat::DisplayFaultInjection().refusedBits = c.refused;
        // The record starts as format 4 whatever depth is asked for, so a 24-bit result shows that
        // format and sizes were worked out again from the mode that was set: the pitch becomes
        // 1024 * 3 = 3072.
        ASSERT_EQ(Start(1024, 768, 4, c.asked), c.result);
        if (!c.result) continue;
        EXPECT_EQ(Display.format, c.format);
        EXPECT_EQ(Display.pitch, 1024 * BytesPerPixel(c.format));
        EXPECT_EQ(Display.frameSize, Display.pitch * 768);
    }
    // The start-up's 15-then-16 for format 1 on a display whose 16-bit modes are 5-6-5.
    Reset();
    plat::SetOfferedVideoModes({{640, 480, plat::LayoutForBits(16)}});
    ASSERT_EQ(Start(640, 480, 1, 15), 0);
    // The first call fails because the only mode on offer is 5-6-5, yet the device has to stay
    // usable: this second SetVideoMode runs without a new InitDirectDraw.
    ASSERT_EQ(SetVideoMode(640, 480, 16), 1);
    EXPECT_EQ(Display.format, kDisplayFormat565);
}

// The attempts go from the wanted chain in video memory, to one back buffer in video memory, to
// one back buffer in system memory. That is three tries, so two failed creations still end in a
// working chain and three do not.
TEST_F(DisplayTest, ChainFallbacks) {
    struct Case {
        const char* name;
        int32_t backBuffers;
        int32_t failCreations;
        bool refuseVideoMemory;
        int32_t result, wantBack;
        bool videoMemory;
    };
    const Case cases[] = {
        {"two back buffers", 2, 0, false, 1, 2, true},
        {"too many back buffers are capped", 9, 0, false, 1, 3, true},
        {"first creation fails: one back buffer", 2, 1, false, 1, 1, true},
        {"no video memory: system memory", 2, 0, true, 1, 1, false},
        {"two failures: system memory", 1, 2, false, 1, 1, false},
        {"three failures", 1, 3, false, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        DisplayDevice.BackBufferCount = c.backBuffers;
        plat::DisplayFaultInjection().failChainCreations = c.failCreations;
        plat::DisplayFaultInjection().refuseVideoMemory = c.refuseVideoMemory;
        ASSERT_EQ(Start(640, 480, 2, 16), c.result);
        // Both counts are checked before the failed case is skipped. FlipBufferCount is one more
        // than BackBufferCount because it includes the front buffer, so the cap of 3 back buffers
        // gives 4.
        EXPECT_EQ(DisplayDevice.BackBufferCount, c.wantBack);
        EXPECT_EQ(FlipBufferCount, c.wantBack + 1);
        if (!c.result) continue;
        EXPECT_EQ(ChainBuffers(), c.wantBack + 1);
        EXPECT_EQ(plat::GetDisplayChainInfo().videoMemory, c.videoMemory);
    }
    Reset();
    // A chain without a back buffer counts as a failed start, and a later lock must then return 0
    // too.
    plat::DisplayFaultInjection().noBackBuffer = true;
    EXPECT_EQ(Start(640, 480, 2, 16), 0);
    EXPECT_EQ(LockBackBuffer(), 0);
}

TEST_F(DisplayTest, EightBitPlaceholderPaletteAndGamePalette) {
    ASSERT_EQ(Start(640, 480, 0, 8), 1);
    ASSERT_NE(DisplayDevice.displayPalette, nullptr);
    const plat::Rgb* shown = plat::CurrentVideoPaletteEntries();
    ASSERT_NE(shown, nullptr);
    plat::Rgb system[256];
    plat::GetSystemPaletteEntries(system);
    // The placeholder palette has three ramps of 64 steps: red from 10, green from 74 and blue
    // from 138 up to 201. Values go by i * 255 / 63, so step 1 is 4 and step 63 is 255.
    for (int i = 0; i < 64; ++i) {
        const int v = i * 255 / 63;
        EXPECT_EQ(shown[10 + i].r, v);
        EXPECT_EQ(shown[10 + i].g + shown[10 + i].b, 0);
        EXPECT_EQ(shown[74 + i].g, v);
        EXPECT_EQ(shown[74 + i].r + shown[74 + i].b, 0);
        EXPECT_EQ(shown[138 + i].b, v);
        EXPECT_EQ(shown[138 + i].r + shown[138 + i].g, 0);
    }
    // Indexes outside the ramps keep the system colours; 202 and 245 are the two ends of the
    // stretch between the blue ramp and the upper system entries.
    for (int i : {0, 9, 202, 245, 246, 255}) {
        EXPECT_EQ(shown[i].r, system[i].r) << i;
        EXPECT_EQ(shown[i].b, system[i].b) << i;
    }
    EXPECT_TRUE(plat::GetDisplayChainInfo().paletteAttached);

    // Neighbouring bytes differ by 7, so a shifted index or swapped channels would show.
    for (int i = 0; i < 768; ++i) GamePalette[i] = uint8_t(i * 7 + 1);
    const int64_t flips = plat::GetDisplayChainInfo().flips;
    PresentAndLoadPalette(0);
    EXPECT_EQ(plat::GetDisplayChainInfo().flips, flips);
    for (int i = 10; i <= 245; ++i) {
        EXPECT_EQ(shown[i].r, GamePalette[i * 3]) << i;
        EXPECT_EQ(shown[i].g, GamePalette[i * 3 + 1]) << i;
        EXPECT_EQ(shown[i].b, GamePalette[i * 3 + 2]) << i;
        EXPECT_EQ(DisplayDevice.paletteEntries[i].green, GamePalette[i * 3 + 1]);
    }
    EXPECT_EQ(shown[9].r, system[9].r);  // the system colours stay
    EXPECT_EQ(shown[246].r, system[246].r);

    // With clear: the back buffer is zeroed and shown first.
    ASSERT_EQ(LockBackBuffer(), 1);
    // 0x33 and 0x44 dirty both buffers, and the second lock ends without a flip, so zeros in the
    // front buffer can come only from the clear. The two flips are one from UnlockAndFlip and one
    // from PresentAndLoadPalette.
    std::memset(Display.surface, 0x33, Display.frameSize);
    UnlockAndFlip();
    ASSERT_EQ(LockBackBuffer(), 1);
    std::memset(Display.surface, 0x44, Display.frameSize);
    plat::UnlockSurface(DisplayDevice.backBuffer);
    PresentAndLoadPalette(1);
    const auto info = plat::GetDisplayChainInfo();
    EXPECT_EQ(info.flips, flips + 2);
    const uint8_t* front = plat::ChainBufferPixels(info.front);
    for (int i = 0; i < Display.frameSize; i += 997) ASSERT_EQ(front[i], 0) << i;
    const uint32_t index0 = 0xFF000000u | (system[0].r << 16) | (system[0].g << 8) | system[0].b;
    EXPECT_EQ(plat::ScreenPixels()[0], index0);
}

TEST_F(DisplayTest, NoPaletteOnAnUnpalettisedScreen) {
    plat::DisplayFaultInjection().notPalettised = true;
    ASSERT_EQ(Start(640, 480, 0, 8), 1);
    EXPECT_EQ(Display.format, kDisplayFormat8Bit);
    EXPECT_EQ(DisplayDevice.displayPalette, nullptr);
    // Without a palette object both calls must return without a flip, even when a clear is asked
    // for.
    const int64_t flips = plat::GetDisplayChainInfo().flips;
    PresentAndLoadPalette(1);
    AttachDisplayPalette();
    EXPECT_EQ(plat::GetDisplayChainInfo().flips, flips);
}

TEST_F(DisplayTest, LockHandsOutTheBackBufferWithAFullPitch) {
    plat::DisplayFaultInjection().pitchPadding = 40;
    ASSERT_EQ(Start(800, 600, 3, 24), 1);
    ASSERT_EQ(LockBackBuffer(), 1);
    // The pitch may exceed the row by more than the 40 bytes asked for, hence at least. The frame
    // size counts the padding, since it is height times pitch.
    EXPECT_GE(Display.pitch, 800 * 3 + 40);
    EXPECT_EQ(Display.frameSize, 600 * Display.pitch);
    EXPECT_EQ(Display.drawTarget, Display.surface);
    EXPECT_EQ(Display.surface, plat::ChainBufferPixels(plat::GetDisplayChainInfo().back));
    EXPECT_EQ(UnlockAndFlip(), 1);

    // A surface that reports a pitch shorter than a row gives no frame.
    plat::DisplayFaultInjection().reportedPitch = 800 * 3 - 1;
    // 2399 bytes is one short of a row of 800 * 3, and 2400 is just enough. The refused lock has
    // to leave drawTarget alone and give back the platform lock, or the surface would stay held.
    Display.drawTarget = nullptr;
    EXPECT_EQ(LockBackBuffer(), 0);
    EXPECT_EQ(Display.drawTarget, nullptr);
    EXPECT_FALSE(plat::GetDisplayChainInfo().locked);
    plat::DisplayFaultInjection().reportedPitch = 800 * 3;
    EXPECT_EQ(LockBackBuffer(), 1);
    EXPECT_EQ(Display.pitch, 800 * 3);

    plat::UnlockSurface(DisplayDevice.backBuffer);
    // The count stands for one failure, so the next lock works again and the refused flip can be
    // tested by itself.
    plat::DisplayFaultInjection().failLocks = 1;
    EXPECT_EQ(LockBackBuffer(), 0);
    plat::DisplayFaultInjection().failFlips = 1;
    ASSERT_EQ(LockBackBuffer(), 1);
    EXPECT_EQ(UnlockAndFlip(), 0);  // a refused flip is reported
}

// A minimal frame as the composition makes it: full copies of the background
// while full redraws are pending, nothing otherwise.
int32_t ComposeTestFrame(const std::vector<uint8_t>& background) {
    // The lock comes first because it can restore lost surfaces and raise FullRedrawsPending,
    // which is read just below. If it fails, the function returns before it changes any counter.
    if (!LockBackBuffer()) return 0;
    if (FullRedrawsPending > 0) {
        // The source rows are packed while the surface steps by its pitch, so rows are copied one
        // by one and the padding is left alone.
        const int32_t row = Display.width * Display.bytesPerPixel;
        for (int32_t y = 0; y < Display.height; ++y)
            std::memcpy(Display.surface + size_t(y) * Display.pitch, background.data() + size_t(y) * row,
                        row);
        --FullRedrawsPending;
    }
    UnlockAndFlip();
    CurrentFlipBuffer = (CurrentFlipBuffer + 1) % FlipBufferCount;
    return 1;
}

TEST_F(DisplayTest, LostSurfacesAreRestoredWithThreeFullRedraws) {
    plat::DisplayFaultInjection().pitchPadding = 16;
    ASSERT_EQ(Start(640, 480, 2, 16), 1);
    std::vector<uint8_t> background(640 * 2 * 480);
    for (size_t i = 0; i < background.size(); ++i) background[i] = uint8_t(i * 31 / 7);
    auto everyBufferShowsBackground = [&] {
        const auto info = plat::GetDisplayChainInfo();
        for (int b = 0; b < info.buffers; ++b) {
            const uint8_t* pixels = plat::ChainBufferPixels(b);
            for (int y = 0; y < 480; ++y)
                if (std::memcmp(pixels + size_t(y) * info.pitch, background.data() + size_t(y) * 1280, 1280))
                    return false;
        }
        return true;
    };
    while (FullRedrawsPending > 0) ASSERT_EQ(ComposeTestFrame(background), 1);
    // Three pending redraws on a chain of two buffers reach both of them, since each frame ends in
    // a flip.
    ASSERT_TRUE(everyBufferShowsBackground());

    plat::LoseSurfaces(0xEE);
    // While the restore keeps failing, every frame fails and nothing is drawn or flipped.
    plat::DisplayFaultInjection().restoreFails = true;
    const int64_t flips = plat::GetDisplayChainInfo().flips;
    const int32_t flipBuffer = CurrentFlipBuffer;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ComposeTestFrame(background), 0);
    EXPECT_EQ(plat::GetDisplayChainInfo().flips, flips);
    EXPECT_EQ(CurrentFlipBuffer, flipBuffer);
    EXPECT_EQ(plat::ChainBufferPixels(0)[0], 0xEE);
    // The count has gone from 0 to 3 although no frame was drawn, and five failures do not add up.
    EXPECT_EQ(FullRedrawsPending, 3);

    plat::DisplayFaultInjection().restoreFails = false;
    // Zeroed again so that the 2 below can come only from the restore: it sets 3, and this frame
    // uses up one.
    FullRedrawsPending = 0;
    ASSERT_EQ(ComposeTestFrame(background), 1);  // restores and asks for three full redraws
    EXPECT_FALSE(plat::GetDisplayChainInfo().lost);
    EXPECT_EQ(FullRedrawsPending, 2);
    ASSERT_EQ(ComposeTestFrame(background), 1);
    ASSERT_EQ(ComposeTestFrame(background), 1);
    EXPECT_EQ(FullRedrawsPending, 0);
    EXPECT_TRUE(everyBufferShowsBackground());
    EXPECT_EQ(plat::GetDisplayChainInfo().flips, flips + 3);
}

TEST_F(DisplayTest, NestedDialogModeKeepsOneSnapshot) {
    ASSERT_EQ(Start(640, 480, 4, 32), 1);
    ASSERT_EQ(LockBackBuffer(), 1);
    // Two flips on a chain of two bring buffer 0 back to the front. The greys differ, so the
    // snapshot shows which buffer it was taken from.
    std::memset(Display.surface, 0x80, Display.frameSize);  // grey into buffer 1
    UnlockAndFlip();
    ASSERT_EQ(LockBackBuffer(), 1);
    std::memset(Display.surface, 0x40, Display.frameSize);  // darker into buffer 0
    UnlockAndFlip();

    FullRedrawsPending = 0;
    SetGdiMode(1);
    EXPECT_EQ(FullRedrawsPending, 3);
    EXPECT_EQ(DisplayDevice.GdiModeDepth, 1);
    plat::ScreenBitmap* snapshot = DisplayDevice.GdiSnapshot;
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(plat::ScreenBitmapWidth(snapshot), 640);
    EXPECT_EQ(plat::ScreenBitmapHeight(snapshot), 480);
    EXPECT_TRUE(plat::GetDisplayChainInfo().gdiMode);
    // The screen is the chain's first buffer, and the snapshot holds it.
    EXPECT_EQ(plat::ScreenBitmapPixels(snapshot)[1234], 0xFF404040u);

    FullRedrawsPending = 0;
    // The inner enter and leave change the depth but keep the snapshot pointer, because the
    // picture belongs to the outermost dialog. It goes away when the depth is back at 0, and that
    // leave asks for three full redraws again.
    SetGdiMode(1);
    EXPECT_EQ(DisplayDevice.GdiModeDepth, 2);
    EXPECT_EQ(DisplayDevice.GdiSnapshot, snapshot);
    SetGdiMode(0);
    EXPECT_EQ(DisplayDevice.GdiModeDepth, 1);
    EXPECT_EQ(DisplayDevice.GdiSnapshot, snapshot);
    FullRedrawsPending = 0;
    SetGdiMode(0);
    EXPECT_EQ(FullRedrawsPending, 3);
    EXPECT_EQ(DisplayDevice.GdiModeDepth, 0);
    EXPECT_EQ(DisplayDevice.GdiSnapshot, nullptr);
    SetGdiMode(0);  // an extra leave stays at 0
    EXPECT_EQ(DisplayDevice.GdiModeDepth, 0);

    // The next frame gives the screen back to the game.
    ASSERT_EQ(LockBackBuffer(), 1);
    UnlockAndFlip();
    EXPECT_FALSE(plat::GetDisplayChainInfo().gdiMode);
}

TEST_F(DisplayTest, DialogModeNeedsADevice) {
    // Without a device the request is not counted, so no matching leave is needed.
    SetGdiMode(1);
    EXPECT_EQ(DisplayDevice.GdiModeDepth, 0);
    EXPECT_EQ(DisplayDevice.GdiSnapshot, nullptr);
    EXPECT_EQ(FullRedrawsPending, 3);
}

TEST_F(DisplayTest, GdiBackBufferPerFormat) {
    ASSERT_EQ(Start(640, 480, 2, 16), 1);
    // A 16-bit format needs no palette: the call sets UseFileColourMaps to 1 and makes no handle.
    // In the 8-bit half below the flag stays 0 and a handle appears.
    CreateGdiBackBuffer();
    EXPECT_EQ(UseFileColourMaps, 1);
    EXPECT_EQ(GamePaletteHandle, nullptr);
    EXPECT_EQ(Display.drawTarget, nullptr);

    Reset();
    ASSERT_EQ(Start(640, 480, 0, 8), 1);
    for (int i = 0; i < 768; ++i) GamePalette[i] = uint8_t(255 - i % 256);
    CreateGdiBackBuffer();
    EXPECT_EQ(UseFileColourMaps, 0);
    ASSERT_NE(GamePaletteHandle, nullptr);
    plat::Rgb system[256];
    plat::GetSystemPaletteEntries(system);
    const plat::Rgb* entries = plat::GdiPaletteEntries(GamePaletteHandle);
    for (int i = 0; i < 256; ++i) {
        // The game owns entries 10 to 245 and the system the ten at each end. Only game entries
        // carry the flag, and the entries behind the handle must agree with LogicalPalette.
        const bool game = i >= 10 && i <= 245;
        const PaletteEntry& e = LogicalPalette.entries[i];
        EXPECT_EQ(e.red, game ? GamePalette[i * 3] : system[i].r) << i;
        EXPECT_EQ(e.blue, game ? GamePalette[i * 3 + 2] : system[i].b) << i;
        EXPECT_EQ(e.flags, game ? kPaletteNoCollapse : 0) << i;
        EXPECT_EQ(entries[i].g, e.green) << i;
    }
    EXPECT_EQ(plat::RealizeGdiPalette(GamePaletteHandle), 0);
    FreeGdiBackBuffer();
    EXPECT_EQ(GamePaletteHandle, nullptr);
}

TEST_F(DisplayTest, ReleaseTwiceIsHarmless) {
    ASSERT_EQ(Start(1024, 768, 0, 8), 1);
    // The first release must leave the pointers null. After that a second release and both palette
    // calls must do no harm, and lock and flip must return 0.
    ReleaseDisplay();
    EXPECT_EQ(DisplayDevice.device, nullptr);
    EXPECT_EQ(DisplayDevice.primarySurface, nullptr);
    EXPECT_EQ(DisplayDevice.backBuffer, nullptr);
    EXPECT_EQ(DisplayDevice.displayPalette, nullptr);
    EXPECT_FALSE(plat::GetDisplayChainInfo().deviceExists);
    ReleaseDisplay();
    EXPECT_EQ(LockBackBuffer(), 0);
    EXPECT_EQ(UnlockAndFlip(), 0);
    PresentAndLoadPalette(1);
    AttachDisplayPalette();
}

TEST_F(DisplayTest, LoadSettings) {
    // Different values, one of them negative, show that each argument reaches its own variable
    // unchanged.
    SetRescaleOffset(-3, 7);
    SetRescaleFillIndex(10, 12);
    EXPECT_EQ(RescaleOffsetX, -3);
    EXPECT_EQ(RescaleOffsetY, 7);
    EXPECT_EQ(RescaleFillIndex, 10);
    EXPECT_EQ(LayerRescaleFillIndex, 12);
}

}  // namespace
