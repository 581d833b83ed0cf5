#pragma once
// Program-wide state every module may read: the phase flags (there is no single
// state variable: the screen or phase follows from these flags), the frame
// clocks and the control inputs. User-interface thread only, except
// LoadingInProgress. The shell writes the flags and clocks, the keyboard and
// joystick code the inputs.

#include <atomic>
#include <cstdint>

// ---- phase flags -----------------------------------------------------------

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

inline int32_t IsLoading() { return LoadingInProgress.load(std::memory_order_acquire); }
inline void SetLoading(int32_t on) { LoadingInProgress.store(on, std::memory_order_release); }

// ---- frame clocks (milliseconds) -------------------------------------------

extern double FrameNow;
extern double PreviousFrameTime;
extern double FrameDelta;
extern double PhysicsTime;
extern double PhysicsLag;
extern int32_t NowMs;
extern int32_t FrameDeltaMs;

// ---- control inputs, evaluated once per frame ------------------------------

extern int32_t LeftFlipperInput;
extern int32_t RightFlipperInput;
extern int32_t NudgeLeftInput;
extern int32_t NudgeUpInput;
extern int32_t NudgeRightInput;
extern int32_t StartInput;
