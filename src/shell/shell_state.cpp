#include "shell/shell_state.h"

#include "shell/frame_step.h"
#include "shell/input.h"
#include "shell/startup.h"

int32_t StartupPending = 1;
int32_t AppActive = 1;
int32_t MainMenuShown = 1;
int32_t SplashShown = 1;
int32_t QuickTipsShown = 0;
int32_t PauseMenuOpen = 0;
int32_t PauseHoldFrames = 0;
int32_t ModalDialogDepth = 0;
int32_t MenuLoopActive = 0;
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

// The first matching row wins.
const char* CurrentPhaseName() {
    if (IsLoading()) return "Loading";
    if (!AppActive) return "Inactive";
    if (MenuLoopActive) return "WindowMenu";
    if (ModalDialogDepth > 0) return "Dialog";
    if (SplashShown) return "Splash";
    if (QuickTipsShown) return "QuickTips";
    if (MainMenuShown) return "MainMenu";
    if (PauseMenuOpen) return "Paused";
    if (PauseHoldFrames > 0) return "PauseHold";
    if (AttractMode) return "Attract";
    return "Playing";
}

void ResetShellState() {
    StartupPending = 1;
    AppActive = 1;
    MainMenuShown = 1;
    SplashShown = 1;
    QuickTipsShown = 0;
    PauseMenuOpen = 0;
    PauseHoldFrames = 0;
    ModalDialogDepth = 0;
    MenuLoopActive = 0;
    SetLoading(0);
    AttractMode = 0;
    GameFinished = 0;
    HighScorePending = 0;
    ResumedGame = 0;
    VideoModeChanged = 0;
    PaletteRealizeRequest = 0;
    PaletteRealizePending = 1;
    DummyDialogRequest = 1;
    KeyCaptureArmed = 0;
    FirstActivation = 1;
    AttractIdleTicks = 0;
    KeepAliveTicks = 0;
    TipIndicatorBlink = 1;
    LeftFlipperInput = RightFlipperInput = 0;
    NudgeLeftInput = NudgeUpInput = NudgeRightInput = StartInput = 0;
    ResetFrameStep();
    ResetStartupState();
}
