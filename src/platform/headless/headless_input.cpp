/*
 * Turns scripted key and mouse calls into the window messages a real system would post, and keeps
 * the resulting state for polling. Each key event updates a 256-entry table indexed by scan code
 * and posts a message to the main window, so both ways of reading input agree. Focus gates the
 * keys but not the mouse, and minimising drives the focus.
 */
#include "platform/headless/headless_input.h"

#include <cstring>
#include <mutex>

#include "platform/backend.h"
#include "platform/keys.h"
#include "platform/messages.h"
#include "platform/platform_internal.h"
#include "platform/window.h"

namespace plat::headless {

namespace {
uint8_t g_keys[256] = {};
int g_cursorX = 0, g_cursorY = 0;
bool g_leftButton = false, g_rightButton = false;
bool g_startsActive = true;
bool g_minimized = false;

void PostKey(uint8_t scan, bool down, bool repeat) {
    WindowId w = MainWindow();
    if (!w) return;
    uint32_t vk = VirtualKeyFromScanCode(scan);
    bool alt = g_keys[56] || g_keys[184] || scan == 56 || scan == 184;
    // Keys pressed with Alt held (and Alt itself) are system keys.
    uint32_t msg = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
    LParam l = KeyMessageLParam(scan, down, repeat);
    // Bit 29 is the Win32 context code, which marks a key message sent with Alt down.
    if (alt) l |= static_cast<LParam>(1) << 29;
    detail::PostInputMessage(w, msg, vk, l);
}
}  // namespace

// Keys reach only the program that has the focus.
void KeyDown(uint8_t scan) {
    if (!Active()) return;
    // Read before the table is written: a second press without a release between counts as a
    // repeat.
    bool repeat = g_keys[scan] != 0;
    g_keys[scan] = 0x80;
    PostKey(scan, true, repeat);
}

void KeyUp(uint8_t scan) {
    if (!Active()) return;
    PostKey(scan, false, false);
    g_keys[scan] = 0;
}

bool KeyHeld(uint8_t scan) { return g_keys[scan] != 0; }

// The position is kept even without a window, so polling still sees it.
void MouseMove(int x, int y) {
    g_cursorX = x;
    g_cursorY = y;
    WindowId w = MainWindow();
    if (w) detail::PostInputMessage(w, WM_MOUSEMOVE, 0, MakeMouseLParam(x, y));
}

void MouseButton(bool right, bool down, int x, int y) {
    // Moving first makes the program see WM_MOUSEMOVE at the same point before the button message.
    MouseMove(x, y);
    (right ? g_rightButton : g_leftButton) = down;
    WindowId w = MainWindow();
    if (!w) return;
    uint32_t msg = right ? (down ? WM_RBUTTONDOWN : WM_RBUTTONUP) : (down ? WM_LBUTTONDOWN : WM_LBUTTONUP);
    detail::PostInputMessage(w, msg, 0, MakeMouseLParam(x, y));
}

// No key-up messages are posted for the cleared keys, and a later KeyUp is ignored while inactive.
void SetActive(bool active) {
    if (!active) {
        // Keys held when the focus goes are released for the program.
        std::memset(g_keys, 0, sizeof g_keys);
    }
    detail::SetProgramActive(active);
}

bool Active() { return ProgramIsActive(); }

void SetStartsActive(bool active) { g_startsActive = active; }
bool StartsActive() { return g_startsActive; }

void SetMinimized(bool minimized) {
    // An unchanged state must not journal a second line or touch the focus.
    if (minimized == g_minimized) return;
    g_minimized = minimized;
    JournalLine(minimized ? "window minimize" : "window restore");
    // A minimised window loses the focus; restoring it brings the focus back.
    SetActive(!minimized);
}

bool Minimized() { return g_minimized; }

// Writes the fields directly, so a reset posts no messages and journals nothing.
void ResetInput() {
    std::memset(g_keys, 0, sizeof g_keys);
    g_cursorX = g_cursorY = 0;
    g_leftButton = g_rightButton = false;
    g_startsActive = true;
    g_minimized = false;
}

}  // namespace plat::headless

namespace plat::detail {

void ResetHeadlessState() { headless::ResetInput(); }

void HeadlessKeyboard(uint8_t state[256]) { std::memcpy(state, headless::g_keys, 256); }

bool HeadlessPrimaryButton() { return headless::g_leftButton; }

void HeadlessCursor(int* x, int* y) {
    *x = headless::g_cursorX;
    *y = headless::g_cursorY;
}

// Unlike MouseMove, this posts no WM_MOUSEMOVE.
void SetHeadlessCursor(int x, int y) {
    headless::g_cursorX = x;
    headless::g_cursorY = y;
}

}  // namespace plat::detail
