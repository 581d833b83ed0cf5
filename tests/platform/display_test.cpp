// The platform's screen: modes, the flip chain's rotation and memory, lost
// surfaces, faults, the palette, screen bitmaps and PNG captures.
#include "platform/display.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/png_capture.h"

namespace {

// Exercises the emulated screen from outside: tests draw through locked surfaces, flip, and check
// the result in GetDisplayChainInfo, ChainBufferPixels and ScreenPixels. Chain makes a device,
// sets its mode, creates the primary surface and fetches the back buffer, in that order, and
// leaves all three handles in the fixture for the test body. StampAndFlip then marks and shows one
// frame. Failures come from DisplayFaultInjection, whose settings stay in force until they are
// used up, changed or reset. The PNG test at the end needs no chain and works on plain pixel
// arrays.
class PlatformDisplay : public ::testing::Test {
  protected:
    // The display state is global, so it is reset on both sides of a test: faults and offered
    // modes set in one must not reach the next.
    void SetUp() override { plat::ResetDisplayPlatform(); }
    void TearDown() override { plat::ResetDisplayPlatform(); }

    // A chain in the given mode; returns the primary.
    plat::VideoSurface* Chain(int w, int h, int bits, int backBuffers) {
        // Failures here are reported with EXPECT because gtest's ASSERT macros return without a
        // value and cannot be used in a function that returns one.
        device = plat::CreateVideoDevice();
        EXPECT_NE(device, nullptr);
        EXPECT_TRUE(plat::SetVideoDeviceMode(device, w, h, bits));
        // The last argument asks for video memory. A test that needs the fallback to ordinary
        // memory must create its own primary, as the fault test does.
        primary = plat::CreatePrimarySurface(device, backBuffers, true);
        EXPECT_NE(primary, nullptr);
        back = plat::GetAttachedBackBuffer(primary);
        EXPECT_NE(back, nullptr);
        return primary;
    }

    // Locks the back buffer, stamps its first byte and flips; returns the stamp's buffer index.
    int StampAndFlip(uint8_t stamp) {
        // Read before the flip, which moves this buffer to the front and makes another one the
        // back.
        const int index = plat::GetDisplayChainInfo().back;
        uint8_t* pixels = nullptr;
        int32_t pitch = 0;
        EXPECT_TRUE(plat::LockSurface(back, &pixels, &pitch));
        // One byte is a whole pixel at 8 bits, but just the low byte of the first pixel at 16.
        pixels[0] = stamp;
        // The unlock has to come first, since a flip is refused while the back buffer is locked.
        plat::UnlockSurface(back);
        EXPECT_TRUE(plat::FlipSurface(primary));
        return index;
    }

    plat::VideoDevice* device = nullptr;
    plat::VideoSurface* primary = nullptr;
    plat::VideoSurface* back = nullptr;
};

TEST_F(PlatformDisplay, StandardModesAndDepthRequests) {
    const auto modes = plat::StandardVideoModes();
    ASSERT_EQ(modes.size(), 15u);
    device = plat::CreateVideoDevice();
    int seen = 0;
    // The callback returns true for modes 1 to 3 and false at the fourth, so a count of 4 out of
    // 15 means the enumeration stopped there.
    plat::EnumerateVideoModes(device, [&](const plat::VideoModeDesc&) { return ++seen < 4; });
    EXPECT_EQ(seen, 4);  // the callback stops the enumeration

    // Only a 5-5-5 mode at 800x600: 15 bits sets it, and so does 16 (as its 16-bit mode).
    plat::SetOfferedVideoModes({{800, 600, plat::LayoutForBits(15)}});
    // Size and depth must both match: 24 bits fails on depth, and 601 lines fails on height.
    EXPECT_FALSE(plat::SetVideoDeviceMode(device, 800, 600, 24));
    EXPECT_FALSE(plat::SetVideoDeviceMode(device, 800, 601, 15));
    EXPECT_TRUE(plat::SetVideoDeviceMode(device, 800, 600, 15));
    EXPECT_TRUE(plat::SetVideoDeviceMode(device, 800, 600, 16));
    // The mask 0x03E0 is five bits of green; 5-6-5 would give 0x07E0. So the 16-bit request really
    // ended in the 5-5-5 layout.
    EXPECT_EQ(plat::GetDisplayChainInfo().layout.greenMask, 0x03E0u);
    // Only 5-6-5: a 15-bit request fails.
    plat::SetOfferedVideoModes({{800, 600, plat::LayoutForBits(16)}});
    EXPECT_FALSE(plat::SetVideoDeviceMode(device, 800, 600, 15));
    // The 5-6-5 mode is still on offer, so this failure can come only from the injected refusal.
    plat::DisplayFaultInjection().refusedBits = {16};
    EXPECT_FALSE(plat::SetVideoDeviceMode(device, 800, 600, 16));
}

TEST_F(PlatformDisplay, ChainRotatesThroughEveryBufferAndKeepsContents) {
    for (int backBuffers : {1, 2, 3}) {
        SCOPED_TRACE(backBuffers);
        plat::ResetDisplayPlatform();
        Chain(640, 480, 16, backBuffers);
        // The front buffer counts too: two back buffers make a chain of three.
        const int n = backBuffers + 1;
        ASSERT_EQ(plat::GetDisplayChainInfo().buffers, n);
        std::vector<int> order;
        // Two full rounds, so that each buffer is drawn twice and the second round can be compared
        // with the first.
        for (int i = 0; i < 2 * n; ++i) {
            const int stamped = StampAndFlip(uint8_t(i + 1));
            EXPECT_EQ(plat::GetDisplayChainInfo().front, stamped);  // the flip shows what was drawn
            order.push_back(stamped);
        }
        // Every buffer in turn, and a buffer still holds its own last frame when it comes back.
        for (int i = 0; i < n; ++i) EXPECT_EQ(order[i], order[i + n]);
        // Step k stamps k + 1. With three buffers, order[3] is the buffer first stamped 1 and then
        // 4, and it must now hold 4.
        for (int i = 0; i < n; ++i) EXPECT_EQ(plat::ChainBufferPixels(order[i + n])[0], uint8_t(i + n + 1));
    }
}

TEST_F(PlatformDisplay, PitchCoversARowAndPaddingShows) {
    // Set before Chain, so that the padding is in force when the buffers are made.
    plat::DisplayFaultInjection().pitchPadding = 64;
    Chain(800, 600, 24, 1);
    uint8_t* pixels = nullptr;
    int32_t pitch = 0;
    ASSERT_TRUE(plat::LockSurface(back, &pixels, &pitch));
    // A row of 800 three-byte pixels is 2400 bytes, and with the padding at least 2464. Callers
    // must step by the returned pitch, not by the width.
    EXPECT_GE(pitch, 800 * 3 + 64);
    EXPECT_EQ(pitch % 16, 0);
    std::memset(pixels, 0x5A, size_t(pitch) * 600);  // the whole frame is ours to write
    plat::UnlockSurface(back);
}

TEST_F(PlatformDisplay, LostSurfacesFailUntilRestored) {
    Chain(640, 480, 32, 1);
    plat::LoseSurfaces(0xAB);
    // The loss overwrites both buffers with the given byte, so code that counts on old contents
    // after a loss shows up.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(plat::ChainBufferPixels(i)[123], 0xAB);
    uint8_t* pixels = nullptr;
    int32_t pitch = 0;
    EXPECT_TRUE(plat::IsSurfaceLost(primary));
    EXPECT_FALSE(plat::LockSurface(back, &pixels, &pitch));
    EXPECT_FALSE(plat::FlipSurface(primary));

    // A failed restore must leave the surface lost, so that the caller can try again later.
    plat::DisplayFaultInjection().restoreFails = true;
    EXPECT_FALSE(plat::RestoreSurface(primary));
    EXPECT_TRUE(plat::IsSurfaceLost(primary));
    plat::DisplayFaultInjection().restoreFails = false;
    EXPECT_TRUE(plat::RestoreSurface(primary));
    EXPECT_FALSE(plat::IsSurfaceLost(primary));
    EXPECT_EQ(plat::ChainBufferPixels(0)[123], 0xAB);  // restored memory keeps its garbage
    // Restoring the primary brought the back buffer back as well; it needs no restore of its own.
    EXPECT_TRUE(plat::LockSurface(back, &pixels, &pitch));
    plat::UnlockSurface(back);
    EXPECT_TRUE(plat::FlipSurface(primary));
}

TEST_F(PlatformDisplay, InjectedLockFlipAndChainFailuresCountDown) {
    device = plat::CreateVideoDevice();
    ASSERT_TRUE(plat::SetVideoDeviceMode(device, 640, 480, 8));
    auto& faults = plat::DisplayFaultInjection();
    // The first attempt uses up this count, so the second failure is due to refuseVideoMemory,
    // which does not stop the third attempt because that one accepts ordinary memory.
    faults.failChainCreations = 1;
    EXPECT_EQ(plat::CreatePrimarySurface(device, 1, true), nullptr);
    faults.refuseVideoMemory = true;
    EXPECT_EQ(plat::CreatePrimarySurface(device, 1, true), nullptr);
    primary = plat::CreatePrimarySurface(device, 1, false);
    ASSERT_NE(primary, nullptr);
    EXPECT_FALSE(plat::GetDisplayChainInfo().videoMemory);
    faults.noBackBuffer = true;
    EXPECT_EQ(plat::GetAttachedBackBuffer(primary), nullptr);
    faults.noBackBuffer = false;
    back = plat::GetAttachedBackBuffer(primary);

    // These are counters: two locks fail and the third works.
    faults.failLocks = 2;
    faults.failFlips = 1;
    uint8_t* pixels = nullptr;
    int32_t pitch = 0;
    EXPECT_FALSE(plat::LockSurface(back, &pixels, &pitch));
    EXPECT_FALSE(plat::LockSurface(back, &pixels, &pitch));
    EXPECT_TRUE(plat::LockSurface(back, &pixels, &pitch));
    // A flip refused for the lock does not use up the injected failure, which is still there for
    // the next attempt.
    EXPECT_FALSE(plat::FlipSurface(primary));  // still locked
    plat::UnlockSurface(back);
    EXPECT_FALSE(plat::FlipSurface(primary));  // injected
    EXPECT_TRUE(plat::FlipSurface(primary));
    // Three flips were tried, and the two refused ones are not counted.
    EXPECT_EQ(plat::GetDisplayChainInfo().flips, 1);
}

TEST_F(PlatformDisplay, PaletteChangesShowAtOnce) {
    Chain(640, 480, 8, 1);
    EXPECT_TRUE(plat::IsScreenPalettised());
    plat::Rgb system[256];
    plat::GetSystemPaletteEntries(system);
    EXPECT_EQ(system[0].r + system[0].g + system[0].b, 0);
    // The AND is 255 only if all three channels are 255, so this entry is white.
    EXPECT_EQ(system[255].r & system[255].g & system[255].b, 255);
    EXPECT_EQ(system[100].r + system[100].g + system[100].b, 0);

    StampAndFlip(7);  // pixel 0 of the front is index 7, the rest index 0
    plat::Rgb entries[256] = {};
    plat::VideoPalette* palette = plat::CreateVideoPalette(device, entries);
    ASSERT_NE(palette, nullptr);
    // Attached after the flip: the colours below must change with no further flip.
    ASSERT_TRUE(plat::AttachVideoPalette(primary, palette));
    const plat::Rgb red{200, 10, 20};
    plat::SetVideoPaletteEntries(palette, 7, 1, &red);
    // Red 200, green 10 and blue 20 are C8, 0A and 14 in hex, under an opaque top byte.
    EXPECT_EQ(plat::ScreenPixels()[0], 0xFFC80A14u);
    EXPECT_EQ(plat::ScreenPixels()[1], 0xFF000000u);
    // Out-of-range changes are ignored.
    plat::SetVideoPaletteEntries(palette, 250, 10, entries);
    // Both ranges leave the 256 entries: 250 plus 10 runs to 259, and this one starts at -1.
    plat::SetVideoPaletteEntries(palette, -1, 2, entries);
    EXPECT_EQ(plat::CurrentVideoPaletteEntries()[7].r, 200);
}

// Headless, a flip converts nothing; the picture is scanned out when read,
// as it was shown (its palette, before later losses and releases).
TEST_F(PlatformDisplay, ShownFramesAreScannedOutOnlyWhenThePictureIsWanted) {
    Chain(640, 480, 8, 1);
    plat::Rgb entries[256] = {};
    entries[7] = {200, 10, 20};
    plat::VideoPalette* palette = plat::CreateVideoPalette(device, entries);
    ASSERT_TRUE(plat::AttachVideoPalette(primary, palette));
    for (int i = 0; i < 50; ++i) StampAndFlip(static_cast<uint8_t>(i));
    StampAndFlip(7);
    EXPECT_EQ(plat::GetDisplayChainInfo().flips, 51);
    // Still zero after 51 flips, because nothing has read the picture yet.
    EXPECT_EQ(plat::GetDisplayChainInfo().scanOuts, 0);

    plat::ReleaseVideoPalette(palette);  // nothing is shown again
    EXPECT_EQ(plat::ScreenPixels()[0], 0xFFC80A14u);
    EXPECT_EQ(plat::ScreenPixels()[1], 0xFF000000u);
    // Both reads above share one conversion; the picture is kept until it changes.
    EXPECT_EQ(plat::GetDisplayChainInfo().scanOuts, 1);

    // Each action takes away or overwrites the shown buffer after the flip but before the first
    // read, so the platform must save the picture in time.
    struct Case {
        const char* what;
        void (*after)(plat::VideoSurface* primary);
    };
    const Case cases[] = {
        {"lost", [](plat::VideoSurface*) { plat::LoseSurfaces(0x07); }},
        {"released", [](plat::VideoSurface* p) { plat::ReleaseSurface(p); }},
    };
    for (const Case& c : cases) {
        plat::ResetDisplayPlatform();
        Chain(640, 480, 32, 1);
        uint8_t* pixels = nullptr;
        int32_t pitch = 0;
        ASSERT_TRUE(plat::LockSurface(back, &pixels, &pitch));
        pixels[0] = 0x30;  // blue, green, red
        pixels[1] = 0x20;
        pixels[2] = 0x10;
        plat::UnlockSurface(back);
        ASSERT_TRUE(plat::FlipSurface(primary));
        c.after(primary);
        // Bytes 30, 20, 10 in memory read as 0x102030. Had the scan-out come after the loss, the
        // pixel would be 0xFF070707.
        EXPECT_EQ(plat::ScreenPixels()[0], 0xFF102030u) << c.what;
    }
}

TEST_F(PlatformDisplay, DialogModeShowsTheFirstBufferAndBitmapsClip) {
    Chain(640, 480, 32, 1);
    // Draw white into the back buffer and flip: buffer 1 is shown.
    uint8_t* pixels = nullptr;
    int32_t pitch = 0;
    ASSERT_TRUE(plat::LockSurface(back, &pixels, &pitch));
    std::memset(pixels, 0xFF, size_t(pitch) * 480);
    plat::UnlockSurface(back);
    ASSERT_TRUE(plat::FlipSurface(primary));
    EXPECT_EQ(plat::ScreenPixels()[0], 0xFFFFFFFFu);

    // Dialogs draw on buffer 0, so the white buffer 1 must give way to it.
    ASSERT_TRUE(plat::FlipToGdiSurface(device));
    auto info = plat::GetDisplayChainInfo();
    EXPECT_TRUE(info.gdiMode);
    EXPECT_EQ(info.front, 0);
    EXPECT_EQ(plat::ScreenPixels()[0], 0xFF000000u);  // buffer 0 was never drawn

    plat::ScreenBitmap* bitmap = plat::CreateScreenBitmap(4, 4);
    ASSERT_NE(bitmap, nullptr);
    plat::CopyScreenToBitmap(bitmap);
    EXPECT_EQ(plat::ScreenBitmapPixels(bitmap)[15], 0xFF000000u);
    std::vector<uint32_t> marks(16, 0xFF123456u);
    // Writes straight into the bitmap's own pixels: 16 of them at 4 bytes each.
    std::memcpy(const_cast<uint32_t*>(plat::ScreenBitmapPixels(bitmap)), marks.data(), 64);
    EXPECT_TRUE(plat::DrawBitmapToScreen(bitmap, -2, -3));  // only its last 2 x 1 pixels land
    EXPECT_EQ(plat::ScreenPixels()[0], 0xFF123456u);
    EXPECT_EQ(plat::ScreenPixels()[1], 0xFF123456u);
    // Pixel 2 and pixel 640, the start of the second row, stay black, which proves the clip at the
    // right and bottom of the landed part.
    EXPECT_EQ(plat::ScreenPixels()[2], 0xFF000000u);
    EXPECT_EQ(plat::ScreenPixels()[640], 0xFF000000u);
    EXPECT_TRUE(plat::DrawBitmapToScreen(bitmap, 639, 479));
    // A bitmap wholly off the screen still counts as success; a null one, below, does not.
    EXPECT_TRUE(plat::DrawBitmapToScreen(bitmap, 5000, -5000));
    EXPECT_EQ(plat::ScreenPixels()[640 * 480 - 1], 0xFF123456u);
    EXPECT_FALSE(plat::DrawBitmapToScreen(nullptr, 0, 0));
    plat::DeleteScreenBitmap(bitmap);

    // The next flip gives the screen back to the game.
    ASSERT_TRUE(plat::LockSurface(back, &pixels, &pitch));
    plat::UnlockSurface(back);
    ASSERT_TRUE(plat::FlipSurface(primary));
    EXPECT_FALSE(plat::GetDisplayChainInfo().gdiMode);
}

TEST_F(PlatformDisplay, PngCaptureRoundTrip) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("zeph_display_png_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "a.png").string();
    std::vector<uint32_t> pixels(7 * 5 + 3);
    // The largest index is 37, and 37 times 3 is 111, so no channel carries into the next and each
    // pixel has its own colour.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000u | uint32_t(i * 0x010203u);
    // Significant bits per channel, as for a 5-6-5 source. They describe the pixels and do not
    // reduce them, as the exact comparison below shows.
    const int32_t sbits[3] = {5, 6, 5};
    // Rows 8 pixels apart, 7 wide.
    ASSERT_TRUE(plat::WritePngRgb(path.c_str(), pixels.data(), 7, 4, 8, sbits));
    int32_t w = 0, h = 0;
    std::vector<uint32_t> back;
    ASSERT_TRUE(plat::ReadPngRgb(path.c_str(), &w, &h, &back));
    ASSERT_EQ(w, 7);
    ASSERT_EQ(h, 4);
    // The reader returns rows without gaps, so row 1 starts at 7 there but at 8 in the source.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_EQ(back[y * 7 + x], pixels[y * 8 + x]);

    // A channel with zero significant bits is refused.
    const int32_t badBits[3] = {0, 8, 8};
    EXPECT_FALSE(plat::WritePngRgb(path.c_str(), pixels.data(), 7, 4, 8, badBits));
    EXPECT_FALSE(plat::WritePngRgb((dir / "no/such/dir.png").c_str(), pixels.data(), 7, 4, 8));
    // Not a PNG, and a truncated one, are refused.
    std::FILE* f = std::fopen((dir / "bad.png").c_str(), "wb");
    std::fputs("not a png", f);
    std::fclose(f);
    EXPECT_FALSE(plat::ReadPngRgb((dir / "bad.png").c_str(), &w, &h, &back));
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
    EXPECT_FALSE(plat::ReadPngRgb(path.c_str(), &w, &h, &back));
    std::filesystem::remove_all(dir);
}

}  // namespace
