/*
 * Owns the one SDL window and turns SDL's events into the program's window messages. PumpEvents
 * takes events from SDL and hands them to Translate, which drops those for other windows and posts
 * the rest to the main window through PostToMain. Focus changes go to SetProgramActive and
 * exposure to InvalidateWindow instead. CreateWindow has to succeed before the other window calls
 * do anything, since they test g_window first. Keyboard input, both events and polled state,
 * shares the scan code mapping at the end.
 */
#include "platform/sdl/sdl_window.h"

#include <cstring>

#include "platform/backend.h"
#include "platform/display_present.h"
#include "platform/keys.h"
#include "platform/messages.h"
#include "platform/platform_internal.h"
#include "platform/window.h"

namespace plat::sdl {

namespace {

// Owned here: set by CreateWindow, cleared by DestroyWindow, null whenever there is no window.
SDL_Window* g_window = nullptr;
// The size the program last asked for, which in full screen can differ from the size of the SDL
// window.
int g_width = 0, g_height = 0;

// The hint has to be set before the subsystem starts, because SDL decides about its signal
// handlers during that start.
bool StartVideo() {
    if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
    // Interrupt and terminate signals end the program as usual.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

// False when there is no window, so events still queued for a destroyed one are ignored.
bool OurWindow(uint32_t windowId) { return g_window && SDL_GetWindowID(g_window) == windowId; }
// Keyboard events name the window with the keyboard focus, or none while
// the focus is elsewhere for a moment; the program has one window only.
bool OurKeyboardEvent(uint32_t windowId) { return windowId == 0 || OurWindow(windowId); }

// Input that arrives while no main window is registered is dropped, not kept for later.
void PostToMain(uint32_t msg, WParam w, LParam l) {
    WindowId main = MainWindow();
    if (main) detail::PostInputMessage(main, msg, w, l);
}

// Builds one key message from an SDL key event. Pressing F4 with Alt held gives scan code 59 + 3 =
// 62, WM_SYSKEYDOWN, and bit 29 set in l; without Alt the same key gives WM_KEYDOWN with that bit
// left alone.
void TranslateKey(const SDL_KeyboardEvent& e) {
    uint8_t scan = ScanCodeFromSdl(e.keysym.scancode);
    uint32_t vk = VirtualKeyFromSdl(e.keysym.scancode);
    // The virtual key is derived from the scan code, so a key without a scan code has neither and
    // produces no message.
    if (!scan && !vk) return;
    bool down = e.type == SDL_KEYDOWN;
    // Uses the modifiers stored in the event, not the present ones, since the event may have
    // waited in the queue. Either Alt key counts.
    bool alt = (e.keysym.mod & KMOD_ALT) != 0;
    uint32_t msg = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
    LParam l = KeyMessageLParam(scan, down, e.repeat != 0);
    // Bit 29 is the context code, which tells the receiver that Alt was down.
    if (alt) l |= static_cast<LParam>(1) << 29;
    PostToMain(msg, vk, l);
}

void TranslateText(const SDL_TextInputEvent& e) {
    // Decode UTF-8; characters beyond Latin-1 are dropped (the edits hold bytes).
    const unsigned char* p = reinterpret_cast<const unsigned char*>(e.text);
    // The text is zero-terminated and may hold several characters; each one kept becomes its own
    // WM_CHAR.
    while (*p) {
        uint32_t cp;
        int n;
        if (*p < 0x80) {
            cp = *p;
            n = 1;
        } else if ((*p & 0xE0) == 0xC0 && (p[1] & 0xC0) == 0x80) {
            // Joins the low five bits of the first byte with the low six of the second. C3 A9
            // gives (3 << 6) | 0x29 = 0xE9, which is kept; C4 80 gives 0x100, which the range test
            // below drops.
            cp = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
            n = 2;
        } else {
            // Skip the rest of a longer sequence.
            n = 1;
            while ((p[n] & 0xC0) == 0x80) ++n;
            // For E2 82 AC n has reached 3, so the whole character is passed over. A stray byte
            // still advances by one, so the loop cannot stall, and the terminator is not a
            // continuation byte, so the skip stops before it.
            p += n;
            continue;
        }
        p += n;
        // Control characters below 0x20 are left out, so Enter or Backspace reach the program only
        // as key messages from here. The 1 is the repeat count.
        if (cp >= 0x20 && cp <= 0xFF) PostToMain(WM_CHAR, cp, 1);
    }
}

// Each case checks the window id before it acts, except SDL_QUIT and the default, which do
// nothing.
void Translate(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            // Follows the window's own close event, which already asked.
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (OurKeyboardEvent(e.key.windowID)) TranslateKey(e.key);
            break;
        case SDL_TEXTINPUT:
            if (OurKeyboardEvent(e.text.windowID)) TranslateText(e.text);
            break;
        case SDL_MOUSEMOTION:
            // Positions are in window coordinates, the same units SDL uses for the window size.
            if (OurWindow(e.motion.windowID))
                PostToMain(WM_MOUSEMOVE, 0, MakeMouseLParam(e.motion.x, e.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            if (!OurWindow(e.button.windowID)) break;
            bool down = e.type == SDL_MOUSEBUTTONDOWN;
            uint32_t msg;
            if (e.button.button == SDL_BUTTON_LEFT) {
                // SDL counts clicks in a quick series. The second press is sent as
                // WM_LBUTTONDBLCLK in place of WM_LBUTTONDOWN, and a third counts 3, so it is a
                // plain press again.
                msg = down ? (e.button.clicks == 2 ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN) : WM_LBUTTONUP;
            } else if (e.button.button == SDL_BUTTON_RIGHT) {
                // Right presses are never reported as double clicks.
                msg = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
            } else {
                // Leaves the outer switch, so the middle and extra buttons post nothing and msg is
                // never used unset.
                break;
            }
            PostToMain(msg, 0, MakeMouseLParam(e.button.x, e.button.y));
            break;
        }
        case SDL_WINDOWEVENT:
            if (!OurWindow(e.window.windowID)) break;
            switch (e.window.event) {
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    // Repeated reports are harmless: SetProgramActive posts only when the state
                    // really changes.
                    detail::SetProgramActive(true);
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    detail::SetProgramActive(false);
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                    if (MainWindow()) InvalidateWindow(MainWindow());
                    break;
                case SDL_WINDOWEVENT_MOVED:
                    PostToMain(WM_MOVE, 0, MakeMouseLParam(e.window.data1, e.window.data2));
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    // The new width and height are packed the way a mouse position is. A first
                    // argument of 0 marks a normal size, 1 below marks minimized.
                    PostToMain(WM_SIZE, 0, MakeMouseLParam(e.window.data1, e.window.data2));
                    break;
                case SDL_WINDOWEVENT_MINIMIZED:
                    PostToMain(WM_SIZE, 1, 0);
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                    // SDL's restore event carries no size, so the size the program last asked for
                    // is sent.
                    PostToMain(WM_SIZE, 0, MakeMouseLParam(g_width, g_height));
                    break;
                case SDL_WINDOWEVENT_CLOSE:
                    PostToMain(WM_CLOSE, 0, 0);
                    break;
                default:
                    break;
            }
            break;
        default:
            break;
    }
}

}  // namespace

SDL_Window* MainWindowHandle() { return g_window; }

bool CreateWindow(const char* title, int width, int height) {
    // A second call succeeds and ignores its arguments; the existing window keeps its title and
    // size.
    if (g_window) return true;
    // The size is tested first, so a rejected call does not start SDL video.
    if (width <= 0 || height <= 0 || !StartVideo()) return false;
    // With high DPI allowed, the drawable area can have more pixels than the window size says.
    uint32_t flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    if (WindowedRequested()) {
        flags |= SDL_WINDOW_RESIZABLE;
    } else {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    // Full screen is created at the desktop's size: without a window manager
    // the window would otherwise keep its requested size while SDL reports the
    // desktop's, and the picture would be cut.
    int createWidth = width, createHeight = height;
    SDL_DisplayMode desktop;
    // If the desktop mode cannot be read, the requested size is used for full screen too.
    if (!WindowedRequested() && SDL_GetDesktopDisplayMode(0, &desktop) == 0 && desktop.w > 0 &&
        desktop.h > 0) {
        createWidth = desktop.w;
        createHeight = desktop.h;
    }
    g_window = SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                createWidth, createHeight, flags);
    if (!g_window) return false;
    // Keeps the requested size, not createWidth and createHeight. Asking for 640 x 480 on a 1920 x
    // 1080 desktop makes a desktop-sized window but records 640 x 480, which the restore event
    // later reports.
    g_width = width;
    g_height = height;
    // Text arrives only while an edit asks for it.
    SDL_StopTextInput();
    // No screen saver for as long as the program runs.
    SDL_DisableScreenSaver();
    return true;
}

void DestroyWindow() {
    if (!g_window) return;
    // The presenter's renderer lives on this window: it goes first.
    detail::ReleaseBackendPresenter();
    SDL_DestroyWindow(g_window);
    // Cleared so that a second DestroyWindow does nothing and CreateWindow can make a new window.
    g_window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void ShowWindow() {
    if (!g_window) return;
    SDL_ShowWindow(g_window);
    SDL_RaiseWindow(g_window);
    // Without a window manager nobody hands out the focus: take it.
    SDL_PumpEvents();
    if (!HasInputFocus()) SDL_SetWindowInputFocus(g_window);
    // SDL updates the focus flag while events are pumped, so the loop pumps between short sleeps:
    // at most 20 x 5 = 100 ms. It then goes on without focus. Pumping only gathers events; they
    // stay queued for PumpEvents.
    for (int i = 0; i < 20 && !HasInputFocus(); ++i) {
        SDL_Delay(5);
        SDL_PumpEvents();
    }
}

void MinimizeWindow() {
    if (g_window) SDL_MinimizeWindow(g_window);
}

void RestoreWindow() {
    if (g_window) SDL_RestoreWindow(g_window);
}

bool IsMinimized() { return g_window && (SDL_GetWindowFlags(g_window) & SDL_WINDOW_MINIMIZED) != 0; }

bool HasInputFocus() { return g_window && (SDL_GetWindowFlags(g_window) & SDL_WINDOW_INPUT_FOCUS) != 0; }

void SetWindowSize(int width, int height) {
    if (!g_window || width <= 0 || height <= 0) return;
    // Recorded in full screen as well, where the SDL window itself is not resized.
    g_width = width;
    g_height = height;
    // This flag contains the plain full-screen bit, so the test is nonzero in either full-screen
    // mode.
    if (!(SDL_GetWindowFlags(g_window) & SDL_WINDOW_FULLSCREEN_DESKTOP))
        SDL_SetWindowSize(g_window, width, height);
}

bool SetWindowIcon(const uint32_t* argb, int size) {
    if (!g_window || !argb || size <= 0) return false;
    // Wraps the caller's pixels without copying them, so argb must stay valid during this call.
    // The row length is in bytes: a 32-pixel icon has rows of 128. The cast is needed because SDL
    // takes a non-const pointer.
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(argb), size, size, 32,
                                                           size * 4, SDL_PIXELFORMAT_ARGB8888);
    if (!icon) return false;
    SDL_SetWindowIcon(g_window, icon);
    // SDL has made its own copy of the icon by now. Freeing the surface leaves the pixels alone,
    // since they belong to the caller.
    SDL_FreeSurface(icon);
    return true;
}

void PlaceOverScreen() {
    if (!g_window || WindowedRequested()) return;
    if (!(SDL_GetWindowFlags(g_window) & SDL_WINDOW_FULLSCREEN_DESKTOP))
        SDL_SetWindowFullscreen(g_window, SDL_WINDOW_FULLSCREEN_DESKTOP);
}

void Wake() {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    // SDL_PushEvent may be called from any thread, which lets a worker end the user interface
    // thread's wait.
    SDL_Event e{};
    e.type = SDL_USEREVENT;  // ignored by Translate; it only ends the wait
    SDL_PushEvent(&e);
}

void PumpEvents(int timeoutMs) {
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    SDL_Event e;
    if (timeoutMs > 0) {
        // Zero means the time ran out with nothing queued, so there is nothing to drain.
        if (!SDL_WaitEventTimeout(&e, timeoutMs)) return;
        // The wait has already removed this event from the queue, so the loop below would not see
        // it.
        Translate(e);
    }
    while (SDL_PollEvent(&e)) Translate(e);
}

// Maps physical key positions, so the result does not depend on the keyboard layout. Keys of the
// extended group carry their base code plus 128: left Control is 29 and right Control 157, keypad
// 8 is 72 and the up arrow 200.
uint8_t ScanCodeFromSdl(SDL_Scancode sc) {
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) {
        // Ordered A to Z like SDL's scancodes, while the values follow the keyboard rows: Q, W and
        // E are 16, 17 and 18.
        static const uint8_t letters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                            49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
        return letters[sc - SDL_SCANCODE_A];
    }
    // SDL places 0 after 9, as the keyboard does, so 1 gives 2 and 0 gives 2 + 9 = 11.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) return static_cast<uint8_t>(2 + (sc - SDL_SCANCODE_1));
    // F1 to F10 give 59 to 68. F11 and F12 do not continue that run and have their own cases
    // below.
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10)
        return static_cast<uint8_t>(59 + (sc - SDL_SCANCODE_F1));
    switch (sc) {
        case SDL_SCANCODE_ESCAPE:
            return 1;
        case SDL_SCANCODE_MINUS:
            return 12;
        case SDL_SCANCODE_EQUALS:
            return 13;
        case SDL_SCANCODE_BACKSPACE:
            return 14;
        case SDL_SCANCODE_TAB:
            return 15;
        case SDL_SCANCODE_LEFTBRACKET:
            return 26;
        case SDL_SCANCODE_RIGHTBRACKET:
            return 27;
        case SDL_SCANCODE_RETURN:
            return 28;
        case SDL_SCANCODE_LCTRL:
            return 29;
        case SDL_SCANCODE_SEMICOLON:
            return 39;
        case SDL_SCANCODE_APOSTROPHE:
            return 40;
        case SDL_SCANCODE_GRAVE:
            return 41;
        case SDL_SCANCODE_LSHIFT:
            return 42;
        case SDL_SCANCODE_BACKSLASH:
            return 43;
        // Shares 43 with the backslash key, so the program cannot tell these two apart.
        case SDL_SCANCODE_NONUSHASH:
            return 43;
        case SDL_SCANCODE_COMMA:
            return 51;
        case SDL_SCANCODE_PERIOD:
            return 52;
        case SDL_SCANCODE_SLASH:
            return 53;
        case SDL_SCANCODE_RSHIFT:
            return 54;
        case SDL_SCANCODE_KP_MULTIPLY:
            return 55;
        case SDL_SCANCODE_LALT:
            return 56;
        case SDL_SCANCODE_SPACE:
            return 57;
        case SDL_SCANCODE_CAPSLOCK:
            return 58;
        case SDL_SCANCODE_NUMLOCKCLEAR:
            return 69;
        case SDL_SCANCODE_SCROLLLOCK:
            return 70;
        case SDL_SCANCODE_KP_7:
            return 71;
        case SDL_SCANCODE_KP_8:
            return 72;
        case SDL_SCANCODE_KP_9:
            return 73;
        case SDL_SCANCODE_KP_MINUS:
            return 74;
        case SDL_SCANCODE_KP_4:
            return 75;
        case SDL_SCANCODE_KP_5:
            return 76;
        case SDL_SCANCODE_KP_6:
            return 77;
        case SDL_SCANCODE_KP_PLUS:
            return 78;
        case SDL_SCANCODE_KP_1:
            return 79;
        case SDL_SCANCODE_KP_2:
            return 80;
        case SDL_SCANCODE_KP_3:
            return 81;
        case SDL_SCANCODE_KP_0:
            return 82;
        case SDL_SCANCODE_KP_PERIOD:
            return 83;
        case SDL_SCANCODE_NONUSBACKSLASH:
            return 86;
        case SDL_SCANCODE_F11:
            return 87;
        case SDL_SCANCODE_F12:
            return 88;
        case SDL_SCANCODE_KP_ENTER:
            return 156;
        case SDL_SCANCODE_RCTRL:
            return 157;
        case SDL_SCANCODE_KP_DIVIDE:
            return 181;
        case SDL_SCANCODE_PRINTSCREEN:
            return 183;
        case SDL_SCANCODE_RALT:
            return 184;
        case SDL_SCANCODE_PAUSE:
            return 197;
        case SDL_SCANCODE_HOME:
            return 199;
        case SDL_SCANCODE_UP:
            return 200;
        case SDL_SCANCODE_PAGEUP:
            return 201;
        case SDL_SCANCODE_LEFT:
            return 203;
        case SDL_SCANCODE_RIGHT:
            return 205;
        case SDL_SCANCODE_END:
            return 207;
        case SDL_SCANCODE_DOWN:
            return 208;
        case SDL_SCANCODE_PAGEDOWN:
            return 209;
        case SDL_SCANCODE_INSERT:
            return 210;
        case SDL_SCANCODE_DELETE:
            return 211;
        case SDL_SCANCODE_LGUI:
            return 219;
        case SDL_SCANCODE_RGUI:
            return 220;
        case SDL_SCANCODE_APPLICATION:
            return 221;
        default:
            return 0;
    }
}

// Goes through the scan code so that both codes of a key message describe the same key.
uint8_t VirtualKeyFromSdl(SDL_Scancode sc) {
    uint8_t scan = ScanCodeFromSdl(sc);
    return scan ? static_cast<uint8_t>(VirtualKeyFromScanCode(scan)) : 0;
}

void ReadKeyboard(uint8_t state[256]) {
    // Cleared first, so the result is all keys up if SDL returns no array.
    std::memset(state, 0, 256);
    int count = 0;
    // SDL owns this array and updates it as events are pumped, so the answer is only as fresh as
    // the last pump.
    const Uint8* keys = SDL_GetKeyboardState(&count);
    if (!keys) return;
    for (int sc = 0; sc < count; ++sc) {
        if (!keys[sc]) continue;
        uint8_t scan = ScanCodeFromSdl(static_cast<SDL_Scancode>(sc));
        // Only ever sets entries, so when two SDL keys share a scan code, either one held shows as
        // pressed. Unmapped keys give 0 and are skipped, which keeps state[0] clear.
        if (scan) state[scan] = 0x80;
    }
}

}  // namespace plat::sdl
