// The headless backend's window and input state, driven by the script and
// by tests.
#pragma once

#include <cstdint>

namespace plat::headless {

// Key presses and releases: update the key state and post WM_KEYDOWN /
// WM_KEYUP (with the virtual key and the scan code) to the main window.
// While the program is inactive keys go elsewhere: nothing happens.
void KeyDown(uint8_t scan);
void KeyUp(uint8_t scan);
bool KeyHeld(uint8_t scan);
// Mouse: moves the cursor and posts the mouse messages.
void MouseMove(int x, int y);
void MouseButton(bool right, bool down, int x, int y);
// Focus: posts WM_ACTIVATEAPP (1 or 0) to the main window when it changes.
void SetActive(bool active);
bool Active();
// Whether the program starts with the focus when its window is shown
// (default true).
void SetStartsActive(bool active);
bool StartsActive();

// The headless window record.
void SetMinimized(bool minimized);
bool Minimized();

void ResetInput();

}  // namespace plat::headless
