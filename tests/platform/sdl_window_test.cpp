// Smoke test of the real backend: a window on the X display receives a key
// press sent to it through the X server, and the queue delivers it as the
// game's key messages. On an Xvfb of the test's own; skipped without Xvfb
// or a display.
#include "platform/sdl/sdl_window.h"

#include <SDL.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/keys.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "support/x11_keys.h"
#include "support/x11_server.h"

using namespace plat;

namespace {

struct Seen {
    uint32_t message;
    WParam wParam;
    uint8_t scan;
};

class SdlWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!zeph_test::UseOwnXServer(&why)) GTEST_SKIP() << why;
        ASSERT_TRUE(InitWithArgs({"--windowed"}));
        ASSERT_EQ(ActiveBackend(), Backend::kSdl);
        main = CreateMainWindow("ZephTestWndClass", "platform smoke test", 320, 240,
                                [this](WindowId, uint32_t msg, WParam w, LParam l) -> LResult {
                                    if (msg == WM_CREATE) created = true;
                                    if (msg == WM_KEYDOWN || msg == WM_KEYUP)
                                        seen.push_back({msg, w, ScanCodeFromKeyLParam(l)});
                                    if (msg == WM_ACTIVATEAPP) activations.push_back(w);
                                    return 0;
                                });
        ASSERT_NE(main, 0) << SDL_GetError();
        ShowMainWindow();
    }
    void TearDown() override { Shutdown(); }

    WindowId main = 0;
    bool created = false;
    std::vector<Seen> seen;
    std::vector<WParam> activations;
};

TEST_F(SdlWindow, RealWindowReceivesAKeyPress) {
    EXPECT_TRUE(created);
    SDL_Window* w = sdl::MainWindowHandle();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);  // windowed on request
    zeph_test::PumpMessages(200);

    zeph_test::X11KeySender keys;
    std::string why;
    const zeph_test::X11KeySender::OpenResult opened = keys.Open(w, &why);
    if (opened == zeph_test::X11KeySender::kNotX11) GTEST_SKIP() << why;
    ASSERT_EQ(opened, zeph_test::X11KeySender::kOpened) << why;

    // Other tests may open windows on the same display at the same time and
    // take the focus away, so each key is tried a few times.
    auto press = [&](unsigned long sym) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            seen.clear();
            SDL_SetWindowInputFocus(w);
            zeph_test::PumpMessages(50);
            keys.Send(sym, true);
            keys.Send(sym, false);
            for (int i = 0; i < 20 && seen.size() < 2; ++i) zeph_test::PumpMessages(25);
            if (seen.size() >= 2) return;
        }
    };
    std::vector<Seen> all;
    // The key left of X on the bottom row: scan code 44 on every layout.
    press(XK_z);
    all.insert(all.end(), seen.begin(), seen.end());
    press(XK_Escape);
    all.insert(all.end(), seen.begin(), seen.end());
    seen = all;
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].message, WM_KEYDOWN);
    EXPECT_EQ(seen[0].wParam, static_cast<WParam>('Z'));
    EXPECT_EQ(seen[0].scan, SCAN_Z);
    EXPECT_EQ(seen[1].message, WM_KEYUP);
    EXPECT_EQ(seen[1].scan, SCAN_Z);
    EXPECT_EQ(seen[2].message, WM_KEYDOWN);
    EXPECT_EQ(seen[2].wParam, VK_ESCAPE);
    EXPECT_EQ(seen[2].scan, SCAN_ESCAPE);
    EXPECT_EQ(seen[3].message, WM_KEYUP);

    RecordProperty("focus", sdl::HasInputFocus() ? "yes" : "no");
    // With the focus the program counts as active, and activation came once.
    if (sdl::HasInputFocus()) {
        EXPECT_TRUE(ProgramIsActive());
        ASSERT_FALSE(activations.empty());
        EXPECT_EQ(activations[0], 1u);
    }
}

TEST_F(SdlWindow, TimersRunOnTheRealClock) {
    ASSERT_TRUE(SetTimer(main, 1, 20));
    int ticks = 0;
    SetWindowProcedure(main, [&](WindowId, uint32_t msg, WParam, LParam) -> LResult {
        ticks += msg == WM_TIMER;
        return 0;
    });
    Uint32 start = SDL_GetTicks();
    Message m;
    while (ticks < 3 && SDL_GetTicks() - start < 10000) {
        if (PeekMessage(&m)) {
            DispatchMessage(m);
        } else {
            WaitMessage();
        }
    }
    EXPECT_EQ(ticks, 3);
}

}  // namespace

namespace {

TEST(SdlFullScreen, DesktopFullScreenUnlessWindowed) {
    std::string why;
    if (!zeph_test::UseOwnXServer(&why)) GTEST_SKIP() << why;
    const char* saved = std::getenv("ZEPHRANT_BACKEND");
    std::string savedValue = saved ? saved : "";
    setenv("ZEPHRANT_BACKEND", "sdl", 1);
    bool ok = InitWithArgs({});
    if (saved) {
        setenv("ZEPHRANT_BACKEND", savedValue.c_str(), 1);
    } else {
        unsetenv("ZEPHRANT_BACKEND");
    }
    ASSERT_TRUE(ok);
    ASSERT_EQ(ActiveBackend(), Backend::kSdl);
    EXPECT_FALSE(WindowedRequested());
    ASSERT_NE(CreateMainWindow("ZephTestWndClass2", "full screen", 640, 480,
                               [](WindowId, uint32_t, WParam, LParam) -> LResult { return 0; }),
              0);
    ShowMainWindow();
    SDL_Window* w = sdl::MainWindowHandle();
    ASSERT_NE(w, nullptr);
    EXPECT_NE(SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    // Whether the window system has made it the desktop's size yet depends on
    // the other clients of the display (tests run side by side), so only the
    // request is checked here.
    Message m;
    for (int i = 0; i < 10; ++i) {
        while (PeekMessage(&m)) DispatchMessage(m);
        SDL_Delay(10);
    }
    Shutdown();
    EXPECT_EQ(sdl::MainWindowHandle(), nullptr);
}

}  // namespace
