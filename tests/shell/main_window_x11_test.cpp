// The main window on the real backend under an X server: buttons sent
// through the server arrive at game pixels in a window twice the game's
// size, the window carries the program's own icon, the screen saver is off,
// and Escape in play opens the pause menu. On an Xvfb of the test's own;
// skipped without Xvfb or a display.
#include <SDL.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "platform/backend.h"
#include "platform/icons.h"
#include "platform/messages.h"
#include "platform/png_capture.h"
#include "platform/sdl/sdl_window.h"
#include "platform/window.h"
#include "resources/program_state.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "support/program_state_reset.h"
#include "support/shell_fixture.h"
#include "support/x11_keys.h"
#include "support/x11_server.h"

namespace {

// One button press as the window procedure received it. The position is taken from the two words
// of lParam, so it is in whatever pixels the backend reports, and the test compares it with half
// of the position it sent.
struct Click {
    uint32_t message;
    int x, y;
};
std::vector<Click> g_clicks;

// Notes the two button-down messages and then passes every message on to MainWindowProc, so the
// window behaves as it does in the program while the test listens. Releases are not recorded.
plat::LResult RecordingProc(plat::WindowId w, uint32_t m, plat::WParam wp, plat::LParam lp) {
    if (m == plat::WM_LBUTTONDOWN || m == plat::WM_RBUTTONDOWN)
        g_clicks.push_back(
            {m, plat::LowWord(static_cast<uintptr_t>(lp)), plat::HighWord(static_cast<uintptr_t>(lp))});
    return MainWindowProc(w, m, wp, lp);
}

class MainWindowX11Test : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        // A skip here leaves SetUp before a window exists. GoogleTest still calls TearDown after a
        // skip, so the shutdown there also runs without a window.
        if (!zeph_test::UseOwnXServer(&why)) GTEST_SKIP() << why;
        g_clicks.clear();
        ASSERT_TRUE(zeph_test::OpenWindowedMainWindow("main window test", RecordingProc));
        window_ = plat::sdl::MainWindowHandle();
        ASSERT_NE(window_, nullptr);
        // Twice the game's size: the picture and the pointer are scaled.
        SDL_SetWindowSize(window_, 1280, 960);
        SDL_SetWindowPosition(window_, 0, 0);
        // The server applies the new size and place asynchronously. Pumping for a while lets those
        // events arrive before the key sender opens its own view of the window.
        zeph_test::PumpMessages(300);
        const zeph_test::X11KeySender::OpenResult opened = x_.Open(window_, &why);
        if (opened == zeph_test::X11KeySender::kNotX11) GTEST_SKIP() << why;
        ASSERT_EQ(opened, zeph_test::X11KeySender::kOpened) << why;
        // Play: no splash, no menu.
        StartupPending = 0;
        SplashShown = 0;
        MainMenuShown = 0;
    }
    void TearDown() override {
        zeph_test::ResetProgramState();
        plat::Shutdown();
    }

    SDL_Window* window_ = nullptr;
    zeph_test::X11KeySender x_;
};

TEST_F(MainWindowX11Test, ButtonsArriveAtGamePixels) {
    int ww = 0, wh = 0;
    // The halving below holds only at exactly 1280 by 960, so a window that ended up with another
    // size stops the test here instead of giving misleading positions.
    SDL_GetWindowSize(window_, &ww, &wh);
    ASSERT_EQ(ww, 1280);
    ASSERT_EQ(wh, 960);
    struct Press {
        unsigned button;
        int x, y;
        uint32_t message;
    } const presses[] = {{1, 400, 300, plat::WM_LBUTTONDOWN}, {3, 1000, 800, plat::WM_RBUTTONDOWN}};
    for (const Press& p : presses) {
        bool seen = false;
        // Delivery through a real server can fail for a moment, so each button gets up to five
        // tries. Each try raises the window and starts with an empty list.
        for (int attempt = 0; attempt < 5 && !seen; ++attempt) {
            g_clicks.clear();
            SDL_RaiseWindow(window_);
            zeph_test::PumpMessages(50);
            if (!x_.SendButton(window_, p.x, p.y, true, p.button)) GTEST_SKIP() << "no XTest";
            zeph_test::PumpMessages(100);
            x_.SendButton(window_, p.x, p.y, false, p.button);
            zeph_test::PumpMessages(100);
            for (const Click& c : g_clicks) {
                if (c.message != p.message) continue;
                seen = true;
                // 400, 300 must arrive as 200, 150, and 1000, 800 as 500, 400.
                EXPECT_EQ(c.x, p.x / 2);
                EXPECT_EQ(c.y, p.y / 2);
            }
        }
        // The position checks run only for a recorded click, so without this one a button that
        // never arrived would pass.
        EXPECT_TRUE(seen) << "button " << p.button;
    }
}

TEST_F(MainWindowX11Test, TheWindowCarriesTheIconAndKeepsTheScreenSaverOff) {
    std::vector<unsigned long> icon;
    ASSERT_TRUE(x_.ReadIconProperty(&icon));
    const plat::IconPicture& main = plat::IconNamed("MAINICON").back();
    // The property holds width, height and then one element per pixel: a picture 32 pixels wide
    // would give 2 + 1024 = 1026 elements.
    ASSERT_EQ(icon.size(), 2 + main.pixels.size());
    EXPECT_EQ(icon[0], static_cast<unsigned long>(main.size));
    EXPECT_EQ(icon[1], static_cast<unsigned long>(main.size));
    size_t same = 0;
    // Xlib hands 32-bit property data back in unsigned longs, which can be 64 bits wide, so only
    // the low half is compared. Counting the matches gives one failure instead of one per pixel.
    for (size_t i = 0; i < main.pixels.size(); ++i) same += (icon[2 + i] & 0xFFFFFFFFu) == main.pixels[i];
    EXPECT_EQ(same, main.pixels.size());
    EXPECT_EQ(SDL_IsScreenSaverEnabled(), SDL_FALSE);
    // The icon for people to look at.
    const std::string dir = std::string(ZEPH_BINARY_DIR) + "/window_captures";
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(plat::WritePngRgb((dir + "/mainicon.png").c_str(), main.pixels.data(), main.size, main.size,
                                  main.size));
}

TEST_F(MainWindowX11Test, EscapeInPlayOpensThePauseMenu) {
    // The loop stops as soon as the menu is open, so a later try never sends Escape into an open
    // menu.
    for (int attempt = 0; attempt < 5 && !PauseMenuOpen; ++attempt) {
        SDL_SetWindowInputFocus(window_);
        zeph_test::PumpMessages(50);
        x_.Send(XK_Escape, true);
        x_.Send(XK_Escape, false);
        zeph_test::PumpMessages(150);
    }
    EXPECT_EQ(PauseMenuOpen, 1);
}

}  // namespace
