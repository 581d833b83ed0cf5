#include "shell/commands.h"

#include "game/game_flow.h"
#include "graphics/display.h"
#include "platform/window.h"
#include "resources/program_state.h"
#include "resources/score_file.h"
#include "resources/tuning.h"
#include "shell/frame_step.h"
#include "shell/input.h"
#include "shell/screens.h"
#include "shell/shell_calls.h"
#include "table/balls.h"
#include "table/loader_thread.h"

namespace {

// The steps every game start shares.
void StartSteps() {
    GameFinished = 0;
    int x = 0;
    int y = 0;
    plat::GetCursorPosition(&x, &y);
    plat::SetCursorPosition(x, y);
    DetectJoysticks();
    StartupPending = 0;
    MainMenuShown = 0;
    FullRedrawsPending = 3;
}

void ReadTuning() {
    ReadTuningConstants();
    ApplyTuningToBalls();
}

void NewGame() {
    AttractMode = 0;
    StartSteps();
    SavedGameToWrite.Difficulty = CurrentSettings.Difficulty;
    CopyPictureToBackBuffers(&PlayfieldPicture);
    StartNewGame();
    ReadTuning();
    // A new game replaces any saved game once the score file is written.
    SavedGameToWrite.Lives = Lives;
    SavedGameToWrite.Score = Score;
    SavedGameToWrite.LevelCounter = LevelCounter;
    SavedGameToWrite.World = World;
    SavedGameToWrite.Mission = Mission;
    SavedGameToWrite.Present = 0;
}

void AttractGame() {
    AttractMode = 1;
    StartSteps();
    CopyPictureToBackBuffers(&PlayfieldPicture);
    StartNewGame();
    ReadTuning();
}

void Continue() {
    if (!LoadedSavedGame.Present) return;
    AttractMode = 0;
    StartSteps();
    StartNewGame();
    ReadTuning();
    LevelCounter = LoadedSavedGame.LevelCounter;
    World = LoadedSavedGame.World;
    Mission = LoadedSavedGame.Mission;
    Score = LoadedSavedGame.Score;
    Lives = LoadedSavedGame.Lives;
    ResumedGame = 1;
    StartShieldTimers();
    for (int i = 0; i < 3; ++i) Present();
    ShowLoadGameScreen();
    StartRestoredLevel();
    // Without a load the loader never brings the table back: show it here.
    if (!BackdropLoadRequested) CopyPictureToBackBuffers(&PlayfieldPicture);
}

void QuitToMainMenu() {
    ClosePauseMenu();
    EndGame(0);
    MainMenuShown = 1;
    ResetTableToIdle();
    if (ResumedGame) {
        SavedGameToWrite.Present = 0;
        LoadedSavedGame.Present = 0;
    }
    // A failed save must not bring the old file's settings and scores back.
    if (SaveScoreFile()) LoadScoreFile();
}

}  // namespace

void OnCommand(plat::WParam wParam, plat::LParam lParam) {
    (void)lParam;
    switch (static_cast<int32_t>(wParam & 0xFFFF)) {
        case CommandNewGame:
            NewGame();
            break;
        case CommandQuitToMainMenu:
            QuitToMainMenu();
            break;
        case CommandAttractGame:
            AttractGame();
            break;
        case CommandContinue:
            Continue();
            break;
        default:
            break;
    }
}
