// The real backend's presentation: a flip waits for the display's refresh,
// and a lost rendering device costs no memory however often it happens.
// Skipped without a display (./test runs it under xvfb).
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "platform/backend.h"
#include "platform/display.h"
#include "platform/messages.h"
#include "platform/window.h"

using namespace plat;

namespace {

class SdlDisplay : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no DISPLAY";
        ASSERT_TRUE(InitWithArgs({"--windowed"}));
        ASSERT_NE(CreateMainWindow("ZephDisplayTest", "display test", 320, 240,
                                   [](WindowId, uint32_t, WParam, LParam) -> LResult { return 0; }),
                  0);
        ShowMainWindow();
        ResetDisplayPlatform();
        device = CreateVideoDevice();
        ASSERT_TRUE(SetVideoDeviceMode(device, 640, 480, 32));
        primary = CreatePrimarySurface(device, 1, true);
        ASSERT_NE(primary, nullptr);
    }
    void TearDown() override {
        ResetDisplayPlatform();
        Shutdown();
    }
    void Pump() {
        Message m;
        while (PeekMessage(&m)) DispatchMessage(m);
    }

    VideoDevice* device = nullptr;
    VideoSurface* primary = nullptr;
};

TEST_F(SdlDisplay, FlipsArePacedToTheRefreshRate) {
    SDL_DisplayMode mode{};
    int hz = 60;
    if (SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate >= 24 && mode.refresh_rate <= 500)
        hz = mode.refresh_rate;
    ASSERT_TRUE(FlipSurface(primary));  // the first present makes the renderer
    const auto start = std::chrono::steady_clock::now();
    constexpr int kFlips = 30;
    for (int i = 0; i < kFlips; ++i) ASSERT_TRUE(FlipSurface(primary));
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Vsync or the sleep: never faster than the display shows them (a tenth of slack).
    EXPECT_GE(ms, 0.9 * (kFlips - 1) * 1000.0 / hz);
    EXPECT_EQ(GetDisplayChainInfo().flips, kFlips + 1);
}

TEST_F(SdlDisplay, DeviceResetsKeepNoTextureBehind) {
    // Each reset drops the texture and makes a new one; SDL's own allocation
    // count shows whether the old ones are freed.
    auto resetAndShow = [&] {
        SDL_Event e{};
        e.type = SDL_RENDER_DEVICE_RESET;
        ASSERT_EQ(SDL_PushEvent(&e), 1);
        Pump();
        ASSERT_TRUE(FlipSurface(primary));  // this present finds the reset
        EXPECT_TRUE(IsSurfaceLost(primary));
        ASSERT_TRUE(RestoreSurface(primary));
        ASSERT_TRUE(FlipSurface(primary));
    };
    ASSERT_TRUE(FlipSurface(primary));
    for (int i = 0; i < 3; ++i) resetAndShow();
    const int before = SDL_GetNumAllocations();
    constexpr int kResets = 40;
    for (int i = 0; i < kResets; ++i) resetAndShow();
    EXPECT_LT(SDL_GetNumAllocations() - before, kResets / 2);
}

}  // namespace
