// Smoke test of the real backend: a window on the X display receives a key
// press sent to it through the X server, and the queue delivers it as the
// game's key messages. Skipped without a display (./test runs it under xvfb).
#include "platform/sdl/sdl_window.h"

#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/keys.h"
#include "platform/messages.h"
#include "platform/window.h"

// Xlib's macros (None, Bool, Status...) clash with the test framework, so it
// comes last.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

using namespace plat;

namespace {

// Xlib is loaded at run time (SDL does the same), so the test needs no
// extra link step.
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

struct Seen {
    uint32_t message;
    WParam wParam;
    uint8_t scan;
};

class SdlWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no DISPLAY";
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

    void Pump(int ms) {
        Uint32 end = SDL_GetTicks() + static_cast<Uint32>(ms);
        Message m;
        while (SDL_GetTicks() < end) {
            while (PeekMessage(&m)) DispatchMessage(m);
            SDL_Delay(5);
        }
    }

    void SendKey(Xlib& x, Display* dpy, Window win, KeySym sym, bool press) {
        XEvent ev{};
        ev.xkey.type = press ? KeyPress : KeyRelease;
        ev.xkey.display = dpy;
        ev.xkey.window = win;
        ev.xkey.root = DefaultRootWindow(dpy);
        ev.xkey.subwindow = 0;
        ev.xkey.time = CurrentTime;
        ev.xkey.same_screen = True;
        ev.xkey.keycode = x.keysymToKeycode(dpy, sym);
        ev.xkey.state = 0;
        x.sendEvent(dpy, win, True, press ? KeyPressMask : KeyReleaseMask, &ev);
        x.flush(dpy);
    }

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
    Pump(200);

    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(w, &info)) << SDL_GetError();
    if (info.subsystem != SDL_SYSWM_X11) GTEST_SKIP() << "not an X11 display";
    Xlib x;
    ASSERT_TRUE(x.Load());
    Display* dpy = info.info.x11.display;
    Window win = info.info.x11.window;

    // Other tests may open windows on the same display at the same time and
    // take the focus away, so each key is tried a few times.
    auto press = [&](KeySym sym) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            seen.clear();
            SDL_SetWindowInputFocus(w);
            Pump(50);
            SendKey(x, dpy, win, sym, true);
            SendKey(x, dpy, win, sym, false);
            for (int i = 0; i < 20 && seen.size() < 2; ++i) Pump(25);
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
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no DISPLAY";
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
