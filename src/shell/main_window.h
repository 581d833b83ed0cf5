#pragma once
// The main window's procedure, its 50 ms timer work, activation and the close
// road, and the splash's end.

#include <cstdint>

#include "graphics/jpeg_images.h"
#include "platform/messages.h"
#include "shell/shell_calls.h"

// Virtual keys the window procedure looks at.
constexpr uint32_t VirtualKeyPause = 19;
constexpr uint32_t VirtualKeyEscape = 27;

// Where the quick tips' indicator blinks (art pixels) and its depth.
constexpr int32_t TipIndicatorX = 676;
constexpr int32_t TipIndicatorY = 513;
constexpr int32_t TipIndicatorDepth = 1;
// Timer ticks between two keep-alives (cursor and score file).
constexpr int32_t KeepAliveLimit = 500;
// The ambient wind loops and their period.
constexpr int32_t AmbientSlotA = 100;
constexpr int32_t AmbientSlotB = 101;
constexpr uint32_t AmbientPeriodSeconds = 70;
constexpr uint32_t AmbientSecondSlotFrom = 23;

plat::LResult MainWindowProc(plat::WindowId window, uint32_t message, plat::WParam wParam,
                             plat::LParam lParam);
// The answer to WM_CLOSE: the pause menu during play, else save and end.
plat::LResult OnClose(plat::WParam wParam, plat::LParam lParam);
// Activation (wParam 1) and deactivation (0) of the program.
void OnActivateApp(plat::WParam wParam, plat::LParam lParam);
// The game palette realised in the window; the number of entries realised.
int32_t RealizeGamePalette();

// The 50 ms timer's work in its nine steps.
void RunTimerWork();
// Shows the background picture behind the quick tips.
void EndSplash();
// The ambient wind loops while a game is played.
void PlayAmbientLoop();
// The quick tips close and the main menu appears over the playfield.
void CloseQuickTips();
// Click hooks of play; they do nothing.
void OnLeftClick(int32_t x, int32_t y);
void OnRightClick(int32_t x, int32_t y);
// Returns once no loader thread owns the table pictures.
void WaitForLoaderToFinish();

// The phase trace: a line when the phase the flags describe changed since
// the last call (the window procedure and the idle step call it).
void TracePhaseChange();
// The main window's own values back to their start (tests).
void ResetMainWindowState();
