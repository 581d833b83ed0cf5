#pragma once
// The shell's timer and attract constants, the phase name the flags describe
// and the shell's reset. The flags themselves are program-wide state
// (resources/program_state.h).

#include <cstdint>

#include "resources/program_state.h"

constexpr int32_t AttractIdleLimit = 200;
constexpr uint32_t MainTimerId = 1;
constexpr uint32_t MainTimerPeriodMs = 50;

// The phase the flags describe, for traces and script checks ("Splash",
// "QuickTips", "MainMenu", "Paused", "Attract", "Playing", "Loading", ...).
const char* CurrentPhaseName();

// Every phase flag and control input back to its start value (tests run
// several start-ups in one process; the frame driver and start-up reset their
// own values).
void ResetShellState();
