// The keyboard device on the real backend: keys pressed through the X server
// show in the keyboard state under the game's scan codes. Skipped without a
// display (./test runs it under xvfb).
#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/backend.h"
#include "platform/messages.h"
#include "platform/sdl/sdl_window.h"
#include "platform/window.h"
#include "resources/score_file.h"
#include "shell/input.h"

// Xlib's macros (None, Bool, Status...) clash with the test framework, so it
// comes last.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace {

// Loaded at run time, as SDL does, so the test needs no extra link step.
struct Xlib {
    void* lib = nullptr;
    KeyCode (*keysymToKeycode)(Display*, KeySym) = nullptr;
    Status (*sendEvent)(Display*, Window, Bool, long, XEvent*) = nullptr;
    int (*flush)(Display*) = nullptr;
    bool Load() {
        lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (!lib) return false;
        keysymToKeycode = reinterpret_cast<decltype(keysymToKeycode)>(dlsym(lib, "XKeysymToKeycode"));
        sendEvent = reinterpret_cast<decltype(sendEvent)>(dlsym(lib, "XSendEvent"));
        flush = reinterpret_cast<decltype(flush)>(dlsym(lib, "XFlush"));
        return keysymToKeycode && sendEvent && flush;
    }
};

void Pump(int ms) {
    const Uint32 end = SDL_GetTicks() + static_cast<Uint32>(ms);
    plat::Message m;
    while (SDL_GetTicks() < end) {
        while (plat::PeekMessage(&m)) plat::DispatchMessage(m);
        SDL_Delay(5);
    }
}

TEST(KeyboardX11, KeysThroughTheXServerShowUnderTheirScanCodes) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no DISPLAY";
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
    Pump(200);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(w, &info)) << SDL_GetError();
    if (info.subsystem != SDL_SYSWM_X11) GTEST_SKIP() << "not an X11 display";
    Xlib x;
    ASSERT_TRUE(x.Load());
    Display* dpy = info.info.x11.display;
    const Window win = info.info.x11.window;

    auto send = [&](KeySym sym, bool press) {
        XEvent ev{};
        ev.xkey.type = press ? KeyPress : KeyRelease;
        ev.xkey.display = dpy;
        ev.xkey.window = win;
        ev.xkey.root = DefaultRootWindow(dpy);
        ev.xkey.time = CurrentTime;
        ev.xkey.same_screen = True;
        ev.xkey.keycode = x.keysymToKeycode(dpy, sym);
        x.sendEvent(dpy, win, True, press ? KeyPressMask : KeyReleaseMask, &ev);
        x.flush(dpy);
    };
    // Whether the key shows as held, then as released. Other tests may take
    // the focus away, so each key is tried a few times.
    auto heldThenReleased = [&](KeySym sym, int32_t scan) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            SDL_SetWindowInputFocus(w);
            Pump(50);
            send(sym, true);
            bool held = false;
            for (int i = 0; i < 20 && !held; ++i) {
                Pump(25);
                held = ReadKeyboard() == 1 && IsInputPressed(DeviceKeyboard, scan) == 1;
            }
            send(sym, false);
            bool released = false;
            for (int i = 0; i < 20 && !released; ++i) {
                Pump(25);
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
