#pragma once
// The main window's device context and the copy of a screen bitmap into it:
// the paint behind dialogs and the palette steps hold the context while
// they draw. The main window's context draws into the screen picture.

#include <cstdint>

#include "platform/display.h"
#include "platform/messages.h"

struct DeviceContextRecord {
    plat::WindowId Window;
    int32_t Painting;  // 1 while a paint holds it (begun by GetMainWindowDc with 1)
};
using DeviceContext = DeviceContextRecord*;

// The main window's context while a paint or palette step holds it, else null.
extern DeviceContext MainWindowDc;

// paint 1 begins a paint of the main window (its paint request is taken);
// paint 0 just takes its context. Either way the context goes to MainWindowDc.
void GetMainWindowDc(int32_t paint);
void ReleaseMainWindowDc(int32_t paint);
// Copies the whole bitmap to (x, y) of the context's window. 1 when a bitmap
// was given, else 0 (nothing drawn).
int32_t BlitBitmap(DeviceContext dc, const plat::ScreenBitmap* bitmap, int32_t x, int32_t y);
