// The keyboard device on the real backend: keys pressed through the X server
// show in the keyboard state under the game's scan codes. On an Xvfb of the
// test's own; skipped without Xvfb or a display.
#include <SDL.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/backend.h"
#include "platform/messages.h"
#include "platform/sdl/sdl_window.h"
#include "platform/window.h"
#include "resources/score_file.h"
#include "shell/input.h"
#include "support/x11_keys.h"
#include "support/x11_server.h"

namespace {

TEST(KeyboardX11, KeysThroughTheXServerShowUnderTheirScanCodes) {
    std::string why;
    if (!zeph_test::UseOwnXServer(&why)) GTEST_SKIP() << why;
    ASSERT_TRUE(plat::InitWithArgs({"--windowed"}));
    ResetInputState();
    ASSERT_NE(
        plat::CreateMainWindow("ZephKeyboardTestClass", "keyboard test", 320, 240, plat::DefaultWindowProc),
        0);
    plat::ShowMainWindow();
    ASSERT_EQ(InitKeyboard(plat::MainWindow()), 1);
    AcquireKeyboard(1);
    SDL_Window* w = plat::sdl::MainWindowHandle();
    ASSERT_NE(w, nullptr);
    zeph_test::PumpMessages(200);
    zeph_test::X11KeySender keys;
    const zeph_test::X11KeySender::OpenResult opened = keys.Open(w, &why);
    if (opened == zeph_test::X11KeySender::kNotX11) GTEST_SKIP() << why;
    ASSERT_EQ(opened, zeph_test::X11KeySender::kOpened) << why;
    // Whether the key shows as held, then as released. Other tests may take
    // the focus away, so each key is tried a few times.
    auto heldThenReleased = [&](unsigned long sym, int32_t scan) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            SDL_SetWindowInputFocus(w);
            zeph_test::PumpMessages(50);
            keys.Send(sym, true);
            bool held = false;
            for (int i = 0; i < 20 && !held; ++i) {
                zeph_test::PumpMessages(25);
                held = ReadKeyboard() == 1 && IsInputPressed(DeviceKeyboard, scan) == 1;
            }
            keys.Send(sym, false);
            bool released = false;
            for (int i = 0; i < 20 && !released; ++i) {
                zeph_test::PumpMessages(25);
                released = ReadKeyboard() == 1 && IsInputPressed(DeviceKeyboard, scan) == 0;
            }
            if (held && released) return true;
        }
        return false;
    };
    EXPECT_TRUE(heldThenReleased(XK_z, 44));
    EXPECT_TRUE(heldThenReleased(XK_Shift_L, 42));
    EXPECT_TRUE(heldThenReleased(XK_Up, 200));
    EXPECT_TRUE(heldThenReleased(XK_KP_Enter, 156));

    ReleaseKeyboard();
    ResetInputState();
    plat::Shutdown();
}

}  // namespace
