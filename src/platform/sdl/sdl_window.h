// The SDL backend's window. The display layer creates its renderer and
// texture on this window and presents through it; creation, events, size and
// the full-screen/windowed choice live here.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace plat::sdl {

// The main window, or nullptr when there is none (headless, or not created).
SDL_Window* MainWindowHandle();

// Creates the SDL window (hidden until shown), desktop full screen unless
// the windowed switch was given. Initialises SDL video on first use.
bool CreateWindow(const char* title, int width, int height);
void DestroyWindow();
// Shows and raises the window and gives it the input focus.
void ShowWindow();
void MinimizeWindow();
void RestoreWindow();
bool IsMinimized();
bool HasInputFocus();
// The game's screen size changed (a new video mode): windowed, the window
// takes that size.
void SetWindowSize(int width, int height);
// Full screen: back over the whole desktop if something took it out; a
// window (--windowed) is left where and as large as its user put it.
void PlaceOverScreen();
// The window's icon: size x size pixels, 0xAARRGGBB.
bool SetWindowIcon(const uint32_t* argb, int size);

// Translates every waiting SDL event into the queue; with timeoutMs > 0 it
// first waits up to that long for one.
void PumpEvents(int timeoutMs);
// Ends a wait in PumpEvents from another thread.
void Wake();

// The game's scan code (0 to 255) for an SDL scancode, 0 when none; and the
// virtual-key code for an SDL scancode, 0 when none.
uint8_t ScanCodeFromSdl(SDL_Scancode sc);
uint8_t VirtualKeyFromSdl(SDL_Scancode sc);

// Keyboard state in the game's scan codes (0x80 pressed).
void ReadKeyboard(uint8_t state[256]);

}  // namespace plat::sdl
