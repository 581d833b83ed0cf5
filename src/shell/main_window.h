#pragma once
// The main window's procedure and the close road.

#include <cstdint>

#include "graphics/jpeg_images.h"
#include "platform/messages.h"
#include "shell/shell_calls.h"

plat::LResult MainWindowProc(plat::WindowId window, uint32_t message, plat::WParam wParam,
                             plat::LParam lParam);
// The answer to WM_CLOSE: the pause menu during play, else save and end.
plat::LResult OnClose(plat::WParam wParam, plat::LParam lParam);

// The 50 ms timer's work; so far the end of the splash.
void RunTimerWork();
// Shows the background picture behind the quick tips.
void EndSplash();
// Returns once no loader thread owns the table pictures.
void WaitForLoaderToFinish();
