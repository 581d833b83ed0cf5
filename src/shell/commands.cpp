/*
 * Carries out the shell's commands: OnCommand takes the id from the message, CommandHandler maps
 * it to a function without arguments, and that function runs. The handlers share global state,
 * mainly the settings, the menu flag and two saved-game records, one loaded and one to be written.
 * Handlers that change what is kept on disk update those records first and call SaveScoreFile
 * afterwards, and those that end the program post the destroy message last.
 */
#include "shell/commands.h"

#include <cstring>
#include <string>

#include "audio/sound_slots.h"
#include "game/game_flow.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "platform/backend.h"
#include "platform/display.h"
#include "platform/process.h"
#include "platform/window.h"
#include "resources/program_state.h"
#include "resources/score_file.h"
#include "resources/score_report.h"
#include "resources/tuning.h"
#include "shell/dialogs.h"
#include "shell/frame_step.h"
#include "shell/input.h"
#include "shell/screens.h"
#include "shell/shell_calls.h"
#include "shell/startup.h"
#include "table/balls.h"
#include "table/loader_thread.h"

namespace {

// The send-score question's Yes.
constexpr int32_t kAnswerYes = plat::IDOK;

// The window is not destroyed inside the handler; a message is posted for it. Callers save the
// score file beforehand.
void PostDestroy() { plat::PostMessage(MainWindow, plat::WM_DESTROY, 0, 0); }

// Quitting a continued game uses up its saved game.
void DropResumedSavedGame() {
    // A game that was not continued leaves the stored one alone. Otherwise both records are
    // cleared: one goes into the file, the other is what Continue checks.
    if (!ResumedGame) return;
    SavedGameToWrite.Present = 0;
    LoadedSavedGame.Present = 0;
}

void CopyPlayerName(char* to, const char* from) {
    // Copies the full fixed size, so both buffers must hold PlayerNameSize bytes. The last byte is
    // then forced to zero, which cuts a name that fills the buffer by one character.
    std::memcpy(to, from, PlayerNameSize);
    to[PlayerNameSize - 1] = 0;
}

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

// The read must come first, as the second call hands its ball values on to the balls. Every game
// start does this, so an edited tuning text takes effect with the next game. The result is not
// needed: without a file the current values stay.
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
    // Copied after StartNewGame, so the record holds the new game's starting values.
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
    // Checked before anything is touched, so the command has no effect without a saved game.
    if (!LoadedSavedGame.Present) return;
    AttractMode = 0;
    StartSteps();
    StartNewGame();
    ReadTuning();
    // The saved progress goes in after StartNewGame and before StartRestoredLevel, so the level
    // start works with the restored values.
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

void NextDifficulty() {
    CurrentSettings.Difficulty += 1;
    // Steps through 0, 1, 2 and back to 0.
    if (CurrentSettings.Difficulty > 2) CurrentSettings.Difficulty = 0;
    SaveScoreFile();
    FullRedrawsPending = 3;
}

void Options() {
    // The resolution and colour depth can change only from the main menu.
    ShowOptionsDialog(MainMenuShown);
    // With the mode unchanged the game or menu simply goes on; the steps below are only for the
    // restart.
    if (!VideoModeChanged) return;
    // The program ends and restarts itself in the new mode.
    MainMenuShown = 1;
    ClosePauseMenu();
    SaveScoreFile();
    PostDestroy();
}

void Help() {
    // The game stays minimised until the user brings it back.
    plat::MinimizeMainWindow();
    plat::OpenHelp(HelpFileName, "");
}

void Quit() {
    DropResumedSavedGame();
    SaveScoreFile();
    PostDestroy();
}

void EnterHighScore() {
    int32_t place = 0;
    // A score without a place in the list ends here, before the name, the saved game or the file
    // is changed.
    if (!FindHighScoreRank(Score, &place) || place >= HighScoreCount) return;
    // The name last used is offered for editing.
    CopyPlayerName(CurrentPlayerName, PlayerNames[0]);
    ShowHighScoresDialog(place, Score);
    CopyPlayerName(PlayerNames[0], CurrentPlayerName);
    InsertHighScore(Score, "", LevelCounter, 0);
    SavedGameToWrite.Present = 0;
    LoadedSavedGame.Present = 0;
    SaveScoreFile();
    // The question is put only for first place, and after the file is saved, so the answer has no
    // bearing on what was stored.
    if (place == 0 && ShowSendScoreDialog(MainWindow) == kAnswerYes)
        SendScoreReport(CurrentPlayerName, Score, World, Mission);
}

void About() {
    PlaySoundAt(AboutSoundSlot, TableCentreX, TableTopY, 0.0f, 1, 0);
    ShowAboutDialog(MainWindow);
}

// Like Quit, but the pause menu has to be closed first.
void PauseQuit() {
    MainMenuShown = 1;
    ClosePauseMenu();
    DropResumedSavedGame();
    SaveScoreFile();
    PostDestroy();
}

void RealizePalette() {
    // Only the 8-bit display format uses a palette. The two handles are tested separately, so the
    // window is still redrawn when there is no palette.
    if (Display.format != kDisplayFormat8Bit) return;
    if (GamePaletteHandle) plat::RealizeGdiPalette(GamePaletteHandle);
    if (MainWindow) plat::InvalidateWindow(MainWindow);
}

// The command's handler, or null for an id that is not a command.
void (*CommandHandler(int32_t id))() {
    switch (id) {
        case CommandNewGame:
            return NewGame;
        case CommandNextDifficulty:
            return NextDifficulty;
        case CommandOptions:
        // One handler serves both ids, since Options itself looks at whether the main menu is
        // shown.
        case CommandPauseOptions:
            return Options;
        case CommandHighScores:
            // A lambda without captures converts to the plain function pointer returned here. It
            // passes -1 where EnterHighScore passes the place reached.
            return [] { ShowHighScoresDialog(-1, 0); };
        case CommandHelp:
            return Help;
        case CommandQuit:
            return Quit;
        case CommandEnterHighScore:
            return EnterHighScore;
        case CommandAbout:
            return About;
        case CommandReturnToGame:
            return ClosePauseMenu;
        case CommandQuitToMainMenu:
            return QuitToMainMenu;
        case CommandPauseQuit:
            return PauseQuit;
        case CommandAttractGame:
            return AttractGame;
        case CommandRealizePalette:
            return RealizePalette;
        case CommandContinue:
            return Continue;
        default:
            return nullptr;
    }
}

}  // namespace

void OnCommand(plat::WParam wParam, plat::LParam lParam) {
    (void)lParam;
    // The id is in the low word, as in a Win32 WM_COMMAND message, so the upper bits must be cut
    // off before the lookup.
    const int32_t id = plat::LowWord(wParam);
    void (*handler)() = CommandHandler(id);
    const std::string line = std::to_string(id) + (handler ? "" : " ignored");
    // Traced before the handler runs, so the id is recorded even if the handler does not return.
    // An unknown id such as 999 is logged as "999 ignored".
    plat::Trace("commands", line.c_str());
    if (handler) handler();
}
