// The message queue, windows with window procedures, and window timers.
//
// One queue serves the whole program (the user-interface thread). Order of
// delivery by PeekMessage:
//   1. messages sent from other threads (their senders wait for the answer);
//   2. posted messages and input, first in, first out;
//   3. the quit message, once the posted messages are gone;
//   4. a paint message for a window that was invalidated (one per window);
//   5. timer messages: one pending per timer, however many periods passed.
// A message sent on the user-interface thread runs the window procedure at
// once, inside the sender. Message numbers are those the game's window
// procedures know (the Windows values).
#pragma once

#include <cstdint>
#include <functional>

namespace plat {

using WindowId = int32_t;  // 0: no window
using WParam = uintptr_t;
using LParam = intptr_t;
using LResult = intptr_t;

using WindowProc = std::function<LResult(WindowId, uint32_t, WParam, LParam)>;

struct Message {
    WindowId window = 0;
    uint32_t message = 0;
    WParam wParam = 0;
    LParam lParam = 0;
};

// Message numbers.
inline constexpr uint32_t WM_NULL = 0x0000;
inline constexpr uint32_t WM_CREATE = 0x0001;
inline constexpr uint32_t WM_DESTROY = 0x0002;
inline constexpr uint32_t WM_MOVE = 0x0003;
inline constexpr uint32_t WM_SIZE = 0x0005;
inline constexpr uint32_t WM_ACTIVATE = 0x0006;
inline constexpr uint32_t WM_SETFOCUS = 0x0007;
inline constexpr uint32_t WM_KILLFOCUS = 0x0008;
inline constexpr uint32_t WM_ENABLE = 0x000A;
inline constexpr uint32_t WM_PAINT = 0x000F;
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_QUIT = 0x0012;
inline constexpr uint32_t WM_ERASEBKGND = 0x0014;
inline constexpr uint32_t WM_SHOWWINDOW = 0x0018;
inline constexpr uint32_t WM_ACTIVATEAPP = 0x001C;
inline constexpr uint32_t WM_SETCURSOR = 0x0020;
inline constexpr uint32_t WM_NEXTDLGCTL = 0x0028;
inline constexpr uint32_t WM_HELP = 0x0053;
inline constexpr uint32_t WM_DISPLAYCHANGE = 0x007E;
inline constexpr uint32_t WM_NCPAINT = 0x0085;
inline constexpr uint32_t WM_KEYDOWN = 0x0100;
inline constexpr uint32_t WM_KEYUP = 0x0101;
inline constexpr uint32_t WM_CHAR = 0x0102;
inline constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
inline constexpr uint32_t WM_SYSKEYUP = 0x0105;
inline constexpr uint32_t WM_INITDIALOG = 0x0110;
inline constexpr uint32_t WM_COMMAND = 0x0111;
inline constexpr uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr uint32_t WM_TIMER = 0x0113;
inline constexpr uint32_t WM_HSCROLL = 0x0114;
inline constexpr uint32_t WM_VSCROLL = 0x0115;
inline constexpr uint32_t WM_MOUSEMOVE = 0x0200;
inline constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
inline constexpr uint32_t WM_LBUTTONUP = 0x0202;
inline constexpr uint32_t WM_LBUTTONDBLCLK = 0x0203;
inline constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
inline constexpr uint32_t WM_RBUTTONUP = 0x0205;
inline constexpr uint32_t WM_ENTERMENULOOP = 0x0211;
inline constexpr uint32_t WM_EXITMENULOOP = 0x0212;
inline constexpr uint32_t WM_QUERYNEWPALETTE = 0x030F;
inline constexpr uint32_t WM_PALETTECHANGED = 0x0311;
inline constexpr uint32_t MM_MCINOTIFY = 0x03B9;
inline constexpr uint32_t WM_USER = 0x0400;

// WM_SYSCOMMAND values (compare after masking with 0xFFF0).
inline constexpr uint32_t SC_MOVE = 0xF010;
inline constexpr uint32_t SC_MINIMIZE = 0xF020;
inline constexpr uint32_t SC_CLOSE = 0xF060;
inline constexpr uint32_t SC_KEYMENU = 0xF100;
inline constexpr uint32_t SC_RESTORE = 0xF120;

// WM_SETCURSOR hit-test code (low word of lParam; the high word is the
// mouse message that caused it).
inline constexpr uint32_t HTCLIENT = 1;

// Dialog results and the standard command ids.
inline constexpr int32_t IDOK = 1;
inline constexpr int32_t IDCANCEL = 2;

// WM_COMMAND notification codes (high word of wParam).
inline constexpr uint32_t BN_CLICKED = 0;
inline constexpr uint32_t EN_SETFOCUS = 0x0100;
inline constexpr uint32_t EN_KILLFOCUS = 0x0200;

inline constexpr uint16_t LowWord(uintptr_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
inline constexpr uint16_t HighWord(uintptr_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }
inline constexpr uintptr_t MakeWParam(uint16_t low, uint16_t high) {
    return static_cast<uintptr_t>(low) | (static_cast<uintptr_t>(high) << 16);
}
// Mouse messages carry x in the low and y in the high word of lParam.
inline constexpr LParam MakeMouseLParam(int x, int y) {
    return static_cast<LParam>((static_cast<uint32_t>(x) & 0xFFFF) |
                               ((static_cast<uint32_t>(y) & 0xFFFF) << 16));
}

// Windows. A window is a message target with a procedure; the main window
// also has the backend's real window (window.h). Creating a window does not
// send WM_CREATE: CreateMainWindow does that for the main window.
WindowId CreateWindowRecord(WindowProc proc, WindowId owner = 0);
void DestroyWindowRecord(WindowId window);  // drops its timers and queued messages
bool IsWindowRecord(WindowId window);
void SetWindowProcedure(WindowId window, WindowProc proc);
WindowId WindowOwner(WindowId window);
// What a window procedure does with a message it does not handle.
LResult DefaultWindowProc(WindowId window, uint32_t message, WParam wParam, LParam lParam);

// Posting is safe from any thread; false when the window does not exist.
bool PostMessage(WindowId window, uint32_t message, WParam wParam, LParam lParam);
// Runs the window procedure and returns its answer. On the user-interface
// thread it runs at once; from another thread it waits until the
// user-interface thread's next poll has run it. 0 for an unknown window.
LResult SendMessage(WindowId window, uint32_t message, WParam wParam, LParam lParam);
// Ends the message loop: PeekMessage returns WM_QUIT with wParam = code.
void PostQuitMessage(int32_t code);

// Takes the next message (removing it when remove is true). Returns false
// when none is waiting. Pumps the backend first (SDL events, the headless
// script). A WM_QUIT is returned like any message; the loop ends on it.
// Taking a mouse message first sends WM_SETCURSOR to its window (wParam the
// window, lParam HTCLIENT and the mouse message in the high word); the
// default answer shows the arrow, a procedure hides it with ShowCursor.
bool PeekMessage(Message* out, bool remove = true);
// Blocks until a message is waiting (SDL: until an event or the next due
// timer; headless: the virtual clock moves on to the next due timer, or the
// script runs, so it never blocks for real).
void WaitMessage();
// Peek with waiting; false when the message is WM_QUIT.
bool GetMessage(Message* out);
// Nothing to translate: character input arrives as WM_CHAR already.
bool TranslateMessage(const Message& message);
// Calls the window procedure of the message's window; 0 when none.
LResult DispatchMessage(const Message& message);

// Whether anything is waiting (without pumping or removing).
bool MessagePending();

// Paint requests: the window gets one WM_PAINT after the posted messages.
void InvalidateWindow(WindowId window);
void ValidateWindow(WindowId window);

// Window timers: WM_TIMER with wParam = id every period ms. Setting an
// existing id restarts it with the new period. At most one WM_TIMER per timer
// is pending; when time jumps past several periods it fires once.
bool SetTimer(WindowId window, uint32_t id, uint32_t periodMs);
bool KillTimer(WindowId window, uint32_t id);
// Milliseconds until the earliest timer is due (0 when one is due now);
// -1 when there is no timer.
double MsUntilNextTimer();

// The thread that runs the message loop (the one that called Init, or the
// first to poll).
bool OnUserInterfaceThread();

// Accelerators: one table, "ACCELERATORS_1", mapping F1 without modifiers
// to command 106.
struct AcceleratorEntry {
    uint32_t virtualKey;
    uint16_t command;
};
struct AcceleratorTable {
    const AcceleratorEntry* entries;
    int count;
};
// The named table, or nullptr.
const AcceleratorTable* LoadAcceleratorTable(const char* name);
// For a key-down of an entry's key with no Shift, Ctrl or Alt held: sends
// WM_COMMAND (command, high word 1) to window and returns true.
bool TranslateAccelerator(WindowId window, const AcceleratorTable* table, const Message& message);

// Test and backend hooks.
namespace detail {
// Appends an input message from the backend (coalescing mouse moves).
void PostInputMessage(WindowId window, uint32_t message, WParam wParam, LParam lParam);
void ResetQueue();
}  // namespace detail

}  // namespace plat
