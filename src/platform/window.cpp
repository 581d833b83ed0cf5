#include "platform/window.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/backend.h"
#include "platform/headless/headless_input.h"
#include "platform/headless/script.h"
#include "platform/instance.h"
#include "platform/platform_internal.h"
#include "platform/sdl/sdl_window.h"

namespace plat {

namespace {
WindowId g_main = 0;
bool g_active = false;
}  // namespace

namespace detail {

void ResetWindowState() {
    g_main = 0;
    g_active = false;
}

void SetProgramActive(bool active) {
    if (active == g_active) return;
    g_active = active;
    if (g_main) PostInputMessage(g_main, WM_ACTIVATEAPP, active ? 1 : 0, 0);
}

bool PumpBackend(bool idle, int waitMs) {
    if (IsHeadless()) return idle ? headless::RunScriptWhenIdle() : false;
    if (sdl::MainWindowHandle()) {
        sdl::PumpEvents(waitMs);
    } else if (waitMs > 0) {
        // No window, no events: only timers and other threads can wake us.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(waitMs, 5)));
    }
    PollInstanceRequests();
    return false;
}

void WakeUserInterfaceThread() {
    if (!IsHeadless()) sdl::Wake();
}

}  // namespace detail

WindowId CreateMainWindow(const char* className, const char* title, int width, int height, WindowProc proc) {
    if (g_main) return g_main;
    if (!IsHeadless()) {
        if (!sdl::CreateWindow(title ? title : "", width, height)) return 0;
        if (className) ListenAsInstance(className);
    } else {
        headless::JournalLine("window create " + std::to_string(width) + "x" + std::to_string(height) + " " +
                              (title ? title : ""));
    }
    g_main = CreateWindowRecord(std::move(proc));
    g_active = false;
    SendMessage(g_main, WM_CREATE, 0, 0);
    return g_main;
}

void DestroyMainWindow() {
    if (!g_main) return;
    StopListeningAsInstance();
    if (!IsHeadless()) sdl::DestroyWindow();
    DestroyWindowRecord(g_main);
    g_main = 0;
    g_active = false;
}

WindowId MainWindow() { return g_main; }

void ShowMainWindow() {
    if (!g_main) return;
    bool focused;
    if (IsHeadless()) {
        headless::JournalLine("window show");
        focused = headless::StartsActive();
    } else {
        sdl::ShowWindow();
        focused = sdl::HasInputFocus();
    }
    if (focused && !g_active) {
        g_active = true;
        SendMessage(g_main, WM_ACTIVATEAPP, 1, 0);
    }
    // A window that has just appeared needs painting.
    InvalidateWindow(g_main);
}

void MinimizeMainWindow() {
    if (!g_main) return;
    if (IsHeadless()) {
        headless::SetMinimized(true);
    } else {
        sdl::MinimizeWindow();
    }
}

void RestoreMainWindow() {
    if (!g_main) return;
    if (IsHeadless()) {
        headless::SetMinimized(false);
    } else {
        sdl::RestoreWindow();
    }
}

bool IsMainWindowMinimized() {
    if (!g_main) return false;
    return IsHeadless() ? headless::Minimized() : sdl::IsMinimized();
}

void SetMainWindowSize(int width, int height) {
    if (!g_main) return;
    if (IsHeadless()) {
        headless::JournalLine("window size " + std::to_string(width) + "x" + std::to_string(height));
    } else {
        sdl::SetWindowSize(width, height);
    }
}

bool ProgramIsActive() { return g_active; }

void BringMainWindowToFront() {
    if (!g_main) return;
    if (IsHeadless()) {
        headless::SetMinimized(false);
        headless::SetActive(true);
    } else {
        sdl::RestoreWindow();
        sdl::ShowWindow();
    }
}

void GetCursorPosition(int* x, int* y) {
    int cx = 0, cy = 0;
    if (IsHeadless()) {
        detail::HeadlessCursor(&cx, &cy);
    } else if (sdl::MainWindowHandle()) {
        SDL_GetMouseState(&cx, &cy);
    }
    if (x) *x = cx;
    if (y) *y = cy;
}

void SetCursorPosition(int x, int y) {
    if (IsHeadless()) {
        detail::SetHeadlessCursor(x, y);
        return;
    }
    // Only while the pointer is over our window: never pull it in from outside.
    SDL_Window* w = sdl::MainWindowHandle();
    if (w && SDL_GetMouseFocus() == w) SDL_WarpMouseInWindow(w, x, y);
}

void ShowCursor(bool show) {
    if (!IsHeadless() && SDL_WasInit(SDL_INIT_VIDEO)) SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

bool PrimaryButtonHeld() {
    if (IsHeadless()) return detail::HeadlessPrimaryButton();
    if (!sdl::MainWindowHandle()) return false;
    return (SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0;
}

namespace {
bool HeldAtMessageTime(uint8_t a, uint8_t b) {
    return detail::KeyDownAtMessageTime(a) || detail::KeyDownAtMessageTime(b);
}
}  // namespace

bool ShiftHeld() { return HeldAtMessageTime(42, 54); }
bool ControlHeld() { return HeldAtMessageTime(29, 157); }
bool AltHeld() { return HeldAtMessageTime(56, 184); }

bool ReadKeyboardState(uint8_t state[256]) {
    if (!state) return false;
    if (IsHeadless()) {
        if (!headless::Active()) return false;
        detail::HeadlessKeyboard(state);
        return true;
    }
    if (!sdl::MainWindowHandle() || !sdl::HasInputFocus()) return false;
    sdl::ReadKeyboard(state);
    return true;
}

bool GetStickyKeys(uint32_t* flags) {
    if (flags) *flags = 0;
    return false;
}

bool SetStickyKeys(uint32_t) { return false; }

void DetachInputMethod() {}
void RestoreInputMethod() {}

void SetTextInput(bool on) {
    if (IsHeadless() || !SDL_WasInit(SDL_INIT_VIDEO)) return;
    if (on) {
        SDL_StartTextInput();
    } else {
        SDL_StopTextInput();
    }
}

bool UserLanguageIsJapanese() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        if (v && *v) return std::strncmp(v, "ja", 2) == 0;
    }
    return false;
}

}  // namespace plat
