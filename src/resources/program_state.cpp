/*
 * Gives the shared flags, clocks and inputs their values at program start; all are constants, so
 * they are in place before any run-time initialiser can read them.
 */
#include "resources/program_state.h"

int32_t StartupPending = 1;
int32_t AppActive = 1;
int32_t MainMenuShown = 1;
int32_t SplashShown = 1;
int32_t QuickTipsShown = 0;
int32_t PauseMenuOpen = 0;
int32_t PauseHoldFrames = 0;
int32_t ModalDialogDepth = 0;
int32_t MenuLoopActive = 0;
// Starts at 0, so IsLoading reports no load until SetLoading is first called with a non-zero
// value.
std::atomic<int32_t> LoadingInProgress{0};
int32_t AttractMode = 0;
int32_t GameFinished = 0;
int32_t HighScorePending = 0;
int32_t ResumedGame = 0;
int32_t VideoModeChanged = 0;
int32_t PaletteRealizeRequest = 0;
int32_t PaletteRealizePending = 1;
int32_t DummyDialogRequest = 1;
int32_t KeyCaptureArmed = 0;
int32_t FirstActivation = 1;
int32_t AttractIdleTicks = 0;
int32_t KeepAliveTicks = 0;
int32_t TipIndicatorBlink = 1;

double FrameNow = 0.0;
double PreviousFrameTime = 0.0;
double FrameDelta = 0.0;
double PhysicsTime = 0.0;
double PhysicsLag = 0.0;
int32_t NowMs = 0;
int32_t FrameDeltaMs = 0;

int32_t LeftFlipperInput = 0;
int32_t RightFlipperInput = 0;
int32_t NudgeLeftInput = 0;
int32_t NudgeUpInput = 0;
int32_t NudgeRightInput = 0;
int32_t StartInput = 0;
