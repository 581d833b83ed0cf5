/*
 * Keeps the main window's identity and the program's active state, and passes window, cursor and
 * keyboard requests to the backend through detail::Ops(). CreateMainWindow makes the backend
 * window first and then the record that receives messages. Most window calls do nothing until that
 * has happened.
 */
#include "platform/window.h"

#include <cstdlib>
#include <cstring>

#include "platform/backend_internal.h"
#include "platform/instance.h"
#include "platform/platform_internal.h"

namespace plat {

namespace {
// 0 means there is no main window.
WindowId g_main = 0;
bool g_active = false;
}  // namespace

namespace detail {

void ResetWindowState() {
    g_main = 0;
    g_active = false;
}

void SetProgramActive(bool active) {
    // Repeated focus reports stop here, so the program gets one WM_ACTIVATEAPP per change.
    if (active == g_active) return;
    g_active = active;
    if (g_main) PostInputMessage(g_main, WM_ACTIVATEAPP, active ? 1 : 0, 0);
}

bool PumpBackend(bool idle, int waitMs) { return Ops().pump(idle, waitMs); }

void WakeUserInterfaceThread() { Ops().wake(); }

}  // namespace detail

WindowId CreateMainWindow(const char* className, const char* title, int width, int height, WindowProc proc) {
    if (g_main) return g_main;
    if (!detail::Ops().createWindow(className, title ? title : "", width, height)) return 0;
    g_main = CreateWindowRecord(std::move(proc));
    g_active = false;
    // Sent after g_main is set, so the window procedure can already use MainWindow() while it
    // handles WM_CREATE.
    SendMessage(g_main, WM_CREATE, 0, 0);
    return g_main;
}

void DestroyMainWindow() {
    if (!g_main) return;
    StopListeningAsInstance();
    detail::Ops().destroyWindow();
    DestroyWindowRecord(g_main);
    // Cleared last, so MainWindow() still answers while the backend window and the record are torn
    // down.
    g_main = 0;
    g_active = false;
}

WindowId MainWindow() { return g_main; }

void ShowMainWindow() {
    if (!g_main) return;
    const bool focused = detail::Ops().showWindow();
    // Activation is sent at once instead of waiting for the focus event. Setting g_active first
    // makes that later event count as no change, so the message is not doubled.
    if (focused && !g_active) {
        g_active = true;
        SendMessage(g_main, WM_ACTIVATEAPP, 1, 0);
    }
    // A window that has just appeared needs painting.
    InvalidateWindow(g_main);
}

void MinimizeMainWindow() {
    if (g_main) detail::Ops().minimizeWindow();
}

void RestoreMainWindow() {
    if (g_main) detail::Ops().restoreWindow();
}

bool IsMainWindowMinimized() { return g_main && detail::Ops().isMinimized(); }

void SetMainWindowSize(int width, int height) {
    if (g_main) detail::Ops().setWindowSize(width, height);
}

bool ProgramIsActive() { return g_active; }

void BringMainWindowToFront() {
    if (g_main) detail::Ops().bringToFront();
}

void PlaceMainWindowOverScreen() {
    if (g_main) detail::Ops().placeOverScreen();
}

void GetCursorPosition(int* x, int* y) {
    // Locals let the caller pass null for a coordinate it does not need.
    int cx = 0, cy = 0;
    detail::Ops().cursorPosition(&cx, &cy);
    if (x) *x = cx;
    if (y) *y = cy;
}

void SetCursorPosition(int x, int y) { detail::Ops().setCursorPosition(x, y); }

void ShowCursor(bool show) { detail::Ops().showCursor(show); }

bool PrimaryButtonHeld() { return detail::Ops().primaryButtonHeld(); }

namespace {
// Asks for the key state that belongs to the message being handled, not the live keyboard. Each
// caller gives the left and right scan codes, such as 42 and 54 for Shift.
bool HeldAtMessageTime(uint8_t a, uint8_t b) {
    return detail::KeyDownAtMessageTime(a) || detail::KeyDownAtMessageTime(b);
}
}  // namespace

bool ShiftHeld() { return HeldAtMessageTime(42, 54); }
bool ControlHeld() { return HeldAtMessageTime(29, 157); }
bool AltHeld() { return HeldAtMessageTime(56, 184); }

bool ReadKeyboardState(uint8_t state[256]) {
    if (!state) return false;
    return detail::Ops().readKeyboard(state);
}

// Reports failure, with the flags zeroed for callers that read them anyway.
bool GetStickyKeys(uint32_t* flags) {
    if (flags) *flags = 0;
    return false;
}

bool SetStickyKeys(uint32_t) { return false; }

void DetachInputMethod() {}
void RestoreInputMethod() {}

void SetTextInput(bool on) { detail::Ops().setTextInput(on); }

bool UserLanguageIsJapanese() {
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(var);
        // The first variable that is set and not empty decides. LC_ALL=en_US with LANG=ja_JP gives
        // false, while an empty LC_ALL passes the question on.
        if (v && *v) return std::strncmp(v, "ja", 2) == 0;
    }
    return false;
}

}  // namespace plat
