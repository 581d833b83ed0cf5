// The main window, cursor, keyboard state and the system switches the game
// touches (StickyKeys, input method), for both backends.
#pragma once

#include <cstdint>

#include "platform/messages.h"

namespace plat {

// Creates the main window with its procedure: the message target, and on the
// SDL backend a real window of width x height (hidden until shown). Sends
// WM_CREATE to the procedure before returning. The window answers a running
// instance search for className (instance.h). Returns 0 on failure (SDL
// video cannot start). Only one main window exists; it lives until
// DestroyMainWindow or Shutdown.
WindowId CreateMainWindow(const char* className, const char* title, int width, int height, WindowProc proc);
void DestroyMainWindow();
WindowId MainWindow();
// Shows the window. When the program has the input focus afterwards, the
// first WM_ACTIVATEAPP (1) is sent at once, as a window system does while a
// window is shown; later focus changes arrive as posted WM_ACTIVATEAPP.
// The window then gets a WM_PAINT.
void ShowMainWindow();
void MinimizeMainWindow();
void RestoreMainWindow();
bool IsMainWindowMinimized();
// The game's screen size changed (windowed: the window follows).
void SetMainWindowSize(int width, int height);
// Whether the program is the active application (has the input focus).
bool ProgramIsActive();
// Brings the main window to the front (restoring it when minimised).
void BringMainWindowToFront();
// Keeps the main window over the whole screen (full screen); a --windowed
// window keeps the size its user gave it.
void PlaceMainWindowOverScreen();

// Cursor, in screen (window) pixels.
void GetCursorPosition(int* x, int* y);
void SetCursorPosition(int x, int y);
void ShowCursor(bool show);
bool PrimaryButtonHeld();
// Modifier keys as of the last key message taken from the queue, so a
// procedure handling a key sees the modifiers that went with it.
bool ShiftHeld();
bool ControlHeld();
bool AltHeld();

// The keyboard in the game's scan codes (0x80 pressed). Returns false, and
// leaves state untouched, while the program is not in the foreground (the
// keyboard reads only for the active window).
bool ReadKeyboardState(uint8_t state[256]);

// StickyKeys: there is nothing to save or switch on Linux; Get fails, so
// the game's save reports failure and it never writes them back.
bool GetStickyKeys(uint32_t* flags);
bool SetStickyKeys(uint32_t flags);
// The input method: detach and restore are no-ops (SDL starts text input
// only on request); text input is switched on while an edit has the focus.
void DetachInputMethod();
void RestoreInputMethod();
void SetTextInput(bool on);
// The user's language is Japanese (LC_ALL, LC_MESSAGES or LANG starts with "ja").
bool UserLanguageIsJapanese();

}  // namespace plat
