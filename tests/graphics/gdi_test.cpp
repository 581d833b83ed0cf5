// The main window's device context and the bitmap copy behind dialogs.
#include "graphics/gdi.h"

#include <gtest/gtest.h>

#include "platform/display.h"
#include "platform/window.h"
#include "support/headless_platform.h"

namespace {

// Sets up a 640 by 480, 32-bit headless display with a main window, so a test can draw through the
// window's device context and read the result straight from the screen memory.
class GdiTest : public zeph_test::HeadlessPlatformTest {
  protected:
    void SetUp() override {
        HeadlessPlatformTest::SetUp();
        plat::ResetDisplayPlatform();
        device = plat::CreateVideoDevice();
        ASSERT_TRUE(plat::SetVideoDeviceMode(device, 640, 480, 32));
        primary = plat::CreatePrimarySurface(device, 1, true);
        ASSERT_NE(primary, nullptr);
        ASSERT_TRUE(plat::FlipToGdiSurface(device));
        ASSERT_NE(plat::CreateMainWindow("ZephrantTest", "t", 640, 480, plat::DefaultWindowProc), 0);
        uint32_t* screen = plat::ScreenPixels();
        ASSERT_NE(screen, nullptr);
        // A known colour that is not black marks every pixel, so whatever a blit touches shows up
        // against it.
        for (int i = 0; i < 640 * 480; ++i) screen[i] = 0xFF123456u;
    }
    void TearDown() override {
        // Teardown runs in the reverse order of SetUp: the window goes before the display state is
        // reset.
        plat::DestroyMainWindow();
        plat::ResetDisplayPlatform();
        HeadlessPlatformTest::TearDown();
    }
    plat::VideoDevice* device = nullptr;
    plat::VideoSurface* primary = nullptr;
};

TEST_F(GdiTest, BlitWithoutBitmapDrawsNothingAndBitmapLandsAtItsPlace) {
    GetMainWindowDc(1);
    ASSERT_NE(MainWindowDc, nullptr);
    const uint32_t before = 0xFF123456u;
    EXPECT_EQ(BlitBitmap(MainWindowDc, nullptr, 0, 0), 0);
    EXPECT_EQ(plat::ScreenPixels()[0], before);

    plat::ScreenBitmap* bitmap = plat::CreateScreenBitmap(2, 2);
    EXPECT_EQ(BlitBitmap(MainWindowDc, bitmap, 3, 1), 1);
    // A fresh bitmap is opaque black; the pixels around it are untouched.
    const uint32_t* screen = plat::ScreenPixels();
    // The 2 by 2 bitmap placed at (3, 1) covers columns 3 and 4 of rows 1 and 2, so column 5 is
    // the first pixel to its right.
    EXPECT_EQ(screen[1 * 640 + 3], 0xFF000000u);
    EXPECT_EQ(screen[2 * 640 + 4], 0xFF000000u);
    EXPECT_EQ(screen[1 * 640 + 5], before);
    ReleaseMainWindowDc(1);
    EXPECT_EQ(MainWindowDc, nullptr);
    plat::DeleteScreenBitmap(bitmap);
}

}  // namespace
