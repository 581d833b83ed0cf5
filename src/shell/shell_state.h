#pragma once
// The shell's state flags. There is no single state variable: the screen or
// phase follows from these flags (program-wide, user-interface thread only,
// except LoadingInProgress).

#include <atomic>
#include <cstdint>

extern int32_t StartupPending;
extern int32_t AppActive;
extern int32_t MainMenuShown;
extern int32_t SplashShown;
extern int32_t QuickTipsShown;
extern int32_t PauseMenuOpen;
extern int32_t PauseHoldFrames;
extern int32_t ModalDialogDepth;
extern int32_t MenuLoopActive;
// Written by the loader thread as its last act (release) and read by the
// user-interface thread (acquire): the table pictures belong to the loader
// while it is set.
extern std::atomic<int32_t> LoadingInProgress;
extern int32_t AttractMode;
extern int32_t GameFinished;
extern int32_t HighScorePending;
extern int32_t ResumedGame;
extern int32_t VideoModeChanged;
extern int32_t PaletteRealizeRequest;
extern int32_t PaletteRealizePending;
extern int32_t DummyDialogRequest;
extern int32_t KeyCaptureArmed;
extern int32_t FirstActivation;
extern int32_t AttractIdleTicks;
extern int32_t KeepAliveTicks;
extern int32_t TipIndicatorBlink;

constexpr int32_t AttractIdleLimit = 200;
constexpr uint32_t MainTimerId = 1;
constexpr uint32_t MainTimerPeriodMs = 50;

inline int32_t IsLoading() { return LoadingInProgress.load(std::memory_order_acquire); }
inline void SetLoading(int32_t on) { LoadingInProgress.store(on, std::memory_order_release); }

// The phase the flags describe, for traces and script checks ("Splash",
// "QuickTips", "MainMenu", "Paused", "Attract", "Playing", "Loading", ...).
const char* CurrentPhaseName();

// Every flag, clock and start-up value of the shell back to its start value
// (tests run several start-ups in one process).
void ResetShellState();
