#include "shell/commands.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "audio/sound_slots.h"
#include "game/ball_game_logic.h"
#include "game/game_flow.h"
#include "game/level_script.h"
#include "game/level_sequence.h"
#include "platform/messages.h"
#include "resources/program_state.h"
#include "resources/score_file.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "support/shell_fixture.h"
#include "table/balls.h"
#include "table/loader_thread.h"
#include "table/table_loading.h"

namespace {

class CommandsTest : public zeph_test::ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        CollisionMap.width = 1024;
        CollisionMap.height = 2048;
        // Levels 1 and 2 wait; level 2 is on backdrop 1.
        for (int32_t n : {0, 1, 2}) {
            LevelRecord& r = LevelRecords[n];
            r.Valid = 1;
            r.Background = n == 2 ? 1 : 0;
            r.Commands[0].Opcode = kOpWait;
            SetCommandFloat(&r.Commands[0], 1, 100000.0f);
        }
        StartupPending = 1;
        SplashShown = 0;
        CurrentSettings.Difficulty = 1;
    }

    static void Send(int32_t id) { MainWindowProc(0, plat::WM_COMMAND, static_cast<plat::WParam>(id), 0); }

    static void SaveGameAt(int32_t counter, int32_t backdrop) {
        LoadedSavedGame = SavedGame{};
        LoadedSavedGame.Present = 1;
        LoadedSavedGame.Score = 22875;
        LoadedSavedGame.LevelCounter = counter;
        LoadedSavedGame.Lives = 2;
        LoadedSavedGame.World = 2;
        LoadedSavedGame.Mission = 1;
        LoadedSavedGame.Difficulty = 1;
        LoadedSavedGame.Backdrop = backdrop;
    }

    zeph_test::TempWorkDir dir_;
};

TEST_F(CommandsTest, ANewGameStartsPlayAndClearsTheSavedGame) {
    SavedGameToWrite.Present = 1;
    GameFinished = 1;
    Send(CommandNewGame);
    EXPECT_EQ(AttractMode, 0);
    EXPECT_EQ(MainMenuShown, 0);
    EXPECT_EQ(StartupPending, 0);
    EXPECT_EQ(GameFinished, 0);
    EXPECT_EQ(SavedGameToWrite.Present, 0);
    EXPECT_EQ(SavedGameToWrite.Difficulty, 1);
    EXPECT_EQ(SavedGameToWrite.Lives, 4);
    EXPECT_EQ(SavedGameToWrite.LevelCounter, 1);
    EXPECT_EQ(SavedGameToWrite.World, 1);
    EXPECT_EQ(SavedGameToWrite.Mission, 1);
    EXPECT_EQ(LevelCounter, 1);
    EXPECT_EQ(StartDelay, 1u);
}

TEST_F(CommandsTest, CommandsWaitForTheLoaderAndUnknownIdsDoNothing) {
    SetLoading(1);
    Send(CommandNewGame);
    EXPECT_EQ(MainMenuShown, 1);
    EXPECT_EQ(StartupPending, 1);
    SetLoading(0);
    Send(117);
    Send(CommandNewGame + 0x10000 * 5);  // the high word is not the id
    EXPECT_EQ(MainMenuShown, 0);
}

TEST_F(CommandsTest, TheAttractGameLeavesTheSavedGameAndEndsOnLeaving) {
    SaveGameAt(5, 1);
    SavedGameToWrite = LoadedSavedGame;
    Send(CommandAttractGame);
    EXPECT_EQ(AttractMode, 1);
    EXPECT_EQ(MainMenuShown, 0);
    EXPECT_EQ(SavedGameToWrite.Present, 1);
    EXPECT_EQ(SavedGameToWrite.LevelCounter, 5);
    LeaveAttractMode();
    EXPECT_EQ(MainMenuShown, 1);
    EXPECT_EQ(AttractMode, 1) << "until the next game starts";
    EXPECT_EQ(SoundStopRequests[100], 2);
    EXPECT_EQ(TableObjects[4].Active, 1) << "the displays close";
    // Only once.
    LeaveAttractMode();
    EXPECT_EQ(SoundStopRequests[100], 2);
}

TEST_F(CommandsTest, TheAttractGameEndsAfterAClearedLevelFromTheFourth) {
    Send(CommandAttractGame);
    LevelCounter = 4;
    FrameDeltaMs = 20;
    CurrentLevel.EndLevelReached = 1;
    UpdateBallGameLogic(Balls);
    EXPECT_EQ(MainMenuShown, 1);
    EXPECT_EQ(LevelCounter, 5);
}

TEST_F(CommandsTest, AContinueResumesTheSavedLevelOnItsBackdrop) {
    // Without a saved game nothing happens.
    Send(CommandContinue);
    EXPECT_EQ(MainMenuShown, 1);

    SaveGameAt(2, 1);
    Send(CommandContinue);
    EXPECT_EQ(ResumedGame, 1);
    EXPECT_EQ(MainMenuShown, 0);
    EXPECT_EQ(LevelCounter, 2);
    EXPECT_EQ(World, 2);
    EXPECT_EQ(Score, 22875);
    EXPECT_EQ(Lives, 2);
    EXPECT_EQ(BackgroundIndex, 1);
    EXPECT_EQ(CurrentLevel.Background, 1);
    EXPECT_EQ(SavedGameToWrite.Present, 1);
    // The command's end started the load, which ran to its end.
    EXPECT_EQ(LoadsStarted, 1);
    EXPECT_EQ(IsLoading(), 0);
}

TEST_F(CommandsTest, AContinueWhoseSlotIsGonePlaysOnFromLevelOne) {
    SaveGameAt(9, 1);
    Send(CommandContinue);
    EXPECT_EQ(ResumedGame, 1);
    EXPECT_EQ(LevelCounter, 9);
    EXPECT_EQ(LoadsStarted, 0);
    EXPECT_EQ(BackgroundIndex, 0);
    EXPECT_EQ(CurrentLevel.Background, 0) << "level 1's commands";
}

TEST_F(CommandsTest, QuittingAContinuedGameToTheMenuDropsItsSavedGame) {
    SaveGameAt(2, 1);
    Send(CommandContinue);
    ClearSoundRequests();
    Send(CommandQuitToMainMenu);
    EXPECT_EQ(MainMenuShown, 1);
    EXPECT_EQ(PauseMenuOpen, 0);
    EXPECT_EQ(SoundPlayRequests[61], 1);
    EXPECT_EQ(SoundPlayRequests[31], 1) << "the displays close";
    EXPECT_EQ(BackgroundIndex, 0);
    EXPECT_EQ(LoadsStarted, 2);
    // The file was written and read back: it holds no saved game.
    EXPECT_TRUE(std::filesystem::exists(dir_.path() + "/CFPB_ZE.DAT"));
    EXPECT_EQ(LoadedSavedGame.Present, 0);
    EXPECT_EQ(SavedGameToWrite.Present, 0);
}

TEST_F(CommandsTest, TheSplashEndsAtTheFirstActiveTick) {
    SplashShown = 1;
    AppActive = 0;
    MainWindowProc(0, plat::WM_TIMER, 1, 0);
    EXPECT_EQ(SplashShown, 1);
    EXPECT_EQ(LevelCounter, 0);
    AppActive = 1;
    RestartSwitch = 1;
    MainWindowProc(0, plat::WM_TIMER, 1, 0);
    EXPECT_EQ(SplashShown, 0);
    EXPECT_EQ(QuickTipsShown, 0) << "no quick tips after a restart";
    EXPECT_EQ(MainMenuShown, 1);
    EXPECT_EQ(LevelCounter, 1);
    SplashShown = 1;
    RestartSwitch = 0;
    MainWindowProc(0, plat::WM_TIMER, 1, 0);
    EXPECT_EQ(QuickTipsShown, 1);
}

}  // namespace
