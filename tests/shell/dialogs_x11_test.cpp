// The dialogs on the real backend: a name typed through the X server reaches
// the high-score entry as SDL text input, a click sent through the X server
// lands on the keys dialog's Cancel, and the window shows exactly the screen
// picture with a dialog up. On an Xvfb of the test's own; skipped without
// Xvfb or a display.
#include <SDL.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "game/game_flow.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "platform/backend.h"
#include "platform/dialogs/dialogs.h"
#include "platform/display.h"
#include "platform/messages.h"
#include "platform/png_capture.h"
#include "platform/sdl/sdl_window.h"
#include "platform/window.h"
#include "resources/program_state.h"
#include "resources/score_file.h"
#include "shell/commands.h"
#include "shell/dialogs.h"
#include "shell/input.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "support/program_state_reset.h"
#include "support/shell_fixture.h"
#include "support/x11_keys.h"
#include "support/x11_server.h"

namespace {

constexpr uint32_t kStepTimer = 77;

// The test's steps run from the main window's timer while a dialog's loop
// runs; each returns true when it is done.
std::vector<std::function<bool()>> g_steps;
size_t g_step = 0;
int g_ticks = 0;

plat::LResult StepProc(plat::WindowId w, uint32_t m, plat::WParam wp, plat::LParam lp) {
    if (m == plat::WM_TIMER && wp == kStepTimer) {
        ++g_ticks;
        if (g_step < g_steps.size() && g_steps[g_step]()) ++g_step;
        // A dialog that does not react in time is closed, so the test ends.
        if (g_ticks > 400 && plat::TopDialog()) plat::EndDialog(plat::TopDialog(), -2);
        return 0;
    }
    return MainWindowProc(w, m, wp, lp);
}

class DialogsX11Test : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!zeph_test::UseOwnXServer(&why)) GTEST_SKIP() << why;
        unsetenv("ZEPHRANT_SCORE_DIR");
        ASSERT_TRUE(zeph_test::OpenWindowedMainWindow("dialogs test", StepProc));
        ASSERT_TRUE(plat::SetTimer(plat::MainWindow(), kStepTimer, 20));
        window_ = plat::sdl::MainWindowHandle();
        ASSERT_NE(window_, nullptr);
        zeph_test::PumpMessages(200);
        const zeph_test::X11KeySender::OpenResult opened = x_.Open(window_, &why);
        if (opened == zeph_test::X11KeySender::kNotX11) GTEST_SKIP() << why;
        ASSERT_EQ(opened, zeph_test::X11KeySender::kOpened) << why;
        g_steps.clear();
        g_step = 0;
        g_ticks = 0;
    }
    void TearDown() override {
        zeph_test::ResetProgramState();
        plat::Shutdown();
    }

    // A key pressed and released through the X server, with the focus on the window.
    void Key(unsigned long sym) {
        Reopen();
        SDL_SetWindowInputFocus(window_);
        x_.Send(sym, true);
        x_.Send(sym, false);
    }

    // The window as it is now (the display may have made it anew).
    void Reopen() {
        window_ = plat::sdl::MainWindowHandle();
        std::string why;
        x_ = zeph_test::X11KeySender();
        x_.Open(window_, &why);
    }

    SDL_Window* window_ = nullptr;
    zeph_test::X11KeySender x_;
    // The score file goes to a folder of the test's own.
    zeph_test::TempWorkDir dir_;
};

TEST_F(DialogsX11Test, ANameTypedThroughTheXServerLandsInTheTableAndTheFile) {
    ClearHighScores();
    for (int i = 0; i < 10; ++i) InsertHighScore(10000 - 1000 * i, "", 1, 0);
    std::memset(PlayerNames[0], 0, PlayerNameSize);
    std::strcpy(PlayerNames[0], "ANNA");
    Score = 8500;
    int wait = 0;
    g_steps = {
        [] { return plat::TopDialog() != 0; },
        [&] {
            // Other windows may take the focus for a moment: typed again until it shows.
            if (plat::DlgItemText(plat::TopDialog(), 42) == "bob") return true;
            if (wait++ % 15 == 0) {
                for (int i = 0; i < 10; ++i) Key(XK_BackSpace);
                for (unsigned long sym : {XK_b, XK_o, XK_b}) Key(sym);
            }
            return false;
        },
        [&] {
            Key(XK_Return);
            return true;
        },
    };
    // The new high score's command, as the timer sends it after a game.
    OnCommand(plat::MakeWParam(108, 0), 0);
    EXPECT_EQ(plat::OpenDialogCount(), 0);
    EXPECT_STREQ(HighScoreTable[2].Name, "bob");
    EXPECT_EQ(HighScoreTable[2].Score, 8500);
    ResetScoreFile();
    ASSERT_EQ(LoadScoreFile(), 1);
    EXPECT_STREQ(HighScoreTable[2].Name, "bob");
}

TEST_F(DialogsX11Test, AClickThroughTheXServerOnCancelClosesTheKeysDialog) {
    std::vector<std::string> problems;
    int clickX = 0, clickY = 0;
    g_steps = {
        [] { return plat::TopDialog() != 0; },
        [&] {
            // The window shows the screen picture, dialog and all.
            plat::RepaintDialogs();
            const std::string dir = std::string(ZEPH_BINARY_DIR) + "/dialog_captures";
            std::filesystem::create_directories(dir);
            const std::string window = dir + "/keys_window.png", screen = dir + "/keys_screen.png";
            int32_t w1 = 0, h1 = 0, w2 = 0, h2 = 0;
            std::vector<uint32_t> a, b;
            if (!plat::CaptureWindowPng(window.c_str()) || !plat::CaptureScreenPng(screen.c_str()) ||
                !plat::ReadPngRgb(window.c_str(), &w1, &h1, &a) ||
                !plat::ReadPngRgb(screen.c_str(), &w2, &h2, &b))
                problems.push_back("no captures");
            else if (w1 != w2 || h1 != h2 || a != b)
                problems.push_back("the window differs from the screen picture");
            return true;
        },
        [&] {
            plat::WindowRect r;
            plat::DlgItemScreenRect(plat::TopDialog(), plat::IDCANCEL, &r);
            int ww = 0, wh = 0;
            SDL_GetWindowSize(window_, &ww, &wh);
            // Window pixels of the game's point, as the window is scaled.
            const int x = (r.left + r.right) / 2 * ww / 640, y = (r.top + r.bottom) / 2 * wh / 480;
            Reopen();
            if (!x_.SendButton(window_, x, y, true)) problems.push_back("no XTest");
            clickX = x;
            clickY = y;
            return true;
        },
        [&] {
            // The release comes once the press and the pointer's move are taken.
            x_.SendButton(window_, clickX, clickY, false);
            return true;
        },
    };
    const KeyBinding before = KeyBindings[0][1];
    EXPECT_EQ(ShowKeysDialog(plat::MainWindow(), 0, 1), 0);
    EXPECT_LT(g_ticks, 400);
    EXPECT_EQ(KeyCaptureArmed, 0);
    EXPECT_EQ(KeyBindings[0][1].Code, before.Code);
    for (const std::string& p : problems) ADD_FAILURE() << p;
}

}  // namespace
