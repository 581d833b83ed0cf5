/*
 * Turns the program-wide state flags into one phase name and sets them to their start values.
 * Several flags may be set at once, so the order of the tests decides the name: right after a
 * reset both the splash and the main menu are up, and the phase reads "Splash".
 */
#include "shell/shell_state.h"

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
    // No flag stands for play; it is what remains.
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
}
