/*
 * Drives the shell's menu commands by id through the window procedure and checks the game's global
 * flags, the saved game, the score file on disk, the sound requests and the queued messages they
 * leave behind. CommandsTest sets up small level records and a main window whose own procedure
 * does nothing, so posted messages stay in the queue to be read. A table of cases then runs
 * commands from the menu, play, pause, continued and game-over states, and single tests cover what
 * the table cannot express. The high-score tests start from a score file written by a Python
 * script, so reading is checked against bytes the game did not produce. Because the state is
 * global, setup steps must finish before the journal, queue and sound requests are cleared.
 */
#include "shell/commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "audio/sound_slots.h"
#include "game/ball_game_logic.h"
#include "game/game_flow.h"
#include "game/level_script.h"
#include "game/level_sequence.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "platform/backend.h"
#include "platform/display.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "resources/program_state.h"
#include "resources/score_file.h"
#include "shell/frame_step.h"
#include "shell/main_window.h"
#include "shell/screens.h"
#include "shell/startup.h"
#include "support/headless_platform.h"
#include "support/shell_fixture.h"
#include "table/balls.h"
#include "table/loader_thread.h"
#include "table/table_loading.h"

namespace {

// Shared ground for the command tests: helpers to send a command, fake a saved game or a game
// over, and read back the journal, the message queue and the score file in the temporary folder.
class CommandsTest : public zeph_test::ShellTest {
  protected:
    void SetUp() override {
        // The base fixture is set up first; the assignments after it put this class's own values
        // over whatever state it leaves.
        ShellTest::SetUp();
        CollisionMap.width = 1024;
        CollisionMap.height = 2048;
        // Levels 1 and 2 wait; level 2 is on backdrop 1.
        for (int32_t n : {0, 1, 2}) {
            LevelRecord& r = LevelRecords[n];
            r.Valid = 1;
            r.Background = n == 2 ? 1 : 0;
            r.Commands[0].Opcode = kOpWait;
            // The long wait keeps each level's script on its first command, so nothing later in
            // the record can change the flags while a test looks at them.
            SetCommandFloat(&r.Commands[0], 1, 100000.0f);
        }
        // Starting a game has to clear this flag, so it begins at 1; a test that expects 0
        // afterwards then sees a real change.
        StartupPending = 1;
        SplashShown = 0;
        CurrentSettings.Difficulty = 1;
        // Without their font the dialogs answer as a cancel at once (their
        // openers still journal); a test that drives one lets it have the font.
        setenv("ZEPHRANT_DIALOG_FONT", "/nonexistent/dialog-font.ttf", 1);
        // Posted requests (the end of the program) wait in the queue.
        MainWindow = plat::CreateMainWindow(
            "test", "test", 1024, 768,
            [](plat::WindowId, uint32_t, plat::WParam, plat::LParam) { return plat::LResult{0}; });
    }

    void TearDown() override {
        // Environment variables belong to the whole process, so they are removed here, or the next
        // test would run with this one's dialog font and score host.
        unsetenv("ZEPHRANT_DIALOG_FONT");
        unsetenv("ZEPHRANT_SCORE_HOST");
        ShellTest::TearDown();
    }

    // Saves since the journal was last cleared, and whether they reached the disk.
    static int32_t Saves() { return int32_t(zeph_test::JournalLinesWith("trace scorefile: save").size()); }
    static int32_t FailedSaves() {
        int32_t n = 0;
        for (const std::string& l : zeph_test::JournalLinesWith("trace scorefile: save"))
            n += l.find(" failed") != std::string::npos ? 1 : 0;
        return n;
    }
    // Whether the end of the program was asked for (the posted messages are taken).
    static bool DestroyPosted() {
        // Empties the whole queue, so a second call right after returns false and messages of
        // other kinds are lost too. Tests also call it only for that effect, to drop what their
        // setup posted.
        bool destroy = false;
        plat::Message m;
        while (plat::PeekMessage(&m, true))
            if (m.message == plat::WM_DESTROY) destroy = true;
        return destroy;
    }
    std::vector<uint8_t> FileBytes() const {
        // A file that does not exist gives an empty vector rather than an error; WordAt then
        // returns its marker value and the comparison in the test fails.
        std::ifstream in(dir_.path() + "/CFPB_ZE.DAT", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static int32_t WordAt(const std::vector<uint8_t>& d, size_t at) {
        // -99 stands for a word beyond the end of the data. It is none of the values the tests
        // expect, so a short or absent file cannot pass as a match.
        if (d.size() < at + 4) return -99;
        // Puts the word together from its lowest byte up, whatever the byte order of the machine:
        // 10 27 00 00 in hex gives 0x2710, which is 10000. The casts to unsigned keep the shift by
        // 24 out of the sign bit of an int.
        return int32_t(uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 |
                       uint32_t(d[at + 3]) << 24);
    }

    // The game flow's game over: back in the main menu once its load ended.
    static void GameOver() {
        GameFinished = 1;
        EndGame(0);
        MainMenuShown = 1;
        // Commands are ignored while a load runs, so a test that sends one right after the game
        // over needs the loader to be idle first.
        WaitForLoaderToFinish();
    }

    // Calls the procedure directly instead of posting, so the command has been handled when this
    // returns. Only what the command itself posts is left in the queue.
    static void Send(int32_t id) { MainWindowProc(0, plat::WM_COMMAND, static_cast<plat::WParam>(id), 0); }

    // Fills the copy that the continue command reads, not SavedGameToWrite; tests that need both
    // assign the one to the other. Counter 2 with backdrop 1 agrees with the level records made in
    // SetUp, while a counter above 2 names a level that SetUp did not provide.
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

    // Holds the score file that FileBytes reads; each test has its own folder, so no saves carry
    // over from one test to another.
    zeph_test::TempWorkDir dir_;
};

TEST_F(CommandsTest, ANewGameStartsPlayAndClearsTheSavedGame) {
    // Both flags start at the value opposite to the expected one, so the zeros checked below must
    // come from the command.
    SavedGameToWrite.Present = 1;
    GameFinished = 1;
    Send(CommandNewGame);
    EXPECT_EQ(AttractMode, 0);
    EXPECT_EQ(MainMenuShown, 0);
    EXPECT_EQ(StartupPending, 0);
    EXPECT_EQ(GameFinished, 0);
    EXPECT_EQ(SavedGameToWrite.Present, 0);
    EXPECT_EQ(SavedGameToWrite.Difficulty, 1);
    // The saved game is not just marked absent: it is refilled with the start of a game, four
    // lives at level 1, world 1, mission 1, on the current difficulty.
    EXPECT_EQ(SavedGameToWrite.Lives, 4);
    EXPECT_EQ(SavedGameToWrite.LevelCounter, 1);
    EXPECT_EQ(SavedGameToWrite.World, 1);
    EXPECT_EQ(SavedGameToWrite.Mission, 1);
    EXPECT_EQ(LevelCounter, 1);
    EXPECT_EQ(StartDelay, 1u);
}

TEST_F(CommandsTest, CommandsWaitForTheLoaderAndUnknownIdsDoNothing) {
    // Only the loading flag is raised, no load is started. The new-game command sent meanwhile is
    // dropped, not kept for later, as both flags still have their old values.
    SetLoading(1);
    Send(CommandNewGame);
    EXPECT_EQ(MainMenuShown, 1);
    EXPECT_EQ(StartupPending, 1);
    SetLoading(0);
    Send(117);
    // Adding 5 * 65536 changes only the upper half of the parameter, so the lower half still
    // selects a new game and the main menu goes away.
    Send(CommandNewGame + 0x10000 * 5);  // the high word is not the id
    EXPECT_EQ(MainMenuShown, 0);
}

TEST_F(CommandsTest, TheAttractGameLeavesTheSavedGameAndEndsOnLeaving) {
    SaveGameAt(5, 1);
    // Both copies are filled, so the checks can tell that the attract game leaves the one to be
    // written as it was, where a new game would clear it.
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
    // The request still reads 2 after the second call, and a repeat while the main menu is already
    // up changes nothing.
    EXPECT_EQ(SoundStopRequests[100], 2);
}

TEST_F(CommandsTest, TheAttractGameEndsAfterAClearedLevelFromTheFourth) {
    Send(CommandAttractGame);
    // The counter is set by hand to reach the limit without playing. Finishing level 4 moves it to
    // 5 and brings the menu back in the same update.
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

    // The score, lives and world expected below are those that SaveGameAt stores; level 2 lies on
    // backdrop 1, which differs from the menu's backdrop 0 and therefore needs a load.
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
    // SetUp fills records 0 to 2 only, so counter 9 finds no level. The counter stays at 9 while
    // the commands and backdrop come from level 1, and as that backdrop is 0 already, no load
    // starts.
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
    // Cleared after the continue, so the two play requests below can only come from quitting.
    ClearSoundRequests();
    Send(CommandQuitToMainMenu);
    EXPECT_EQ(MainMenuShown, 1);
    EXPECT_EQ(PauseMenuOpen, 0);
    EXPECT_EQ(SoundPlayRequests[61], 1);
    EXPECT_EQ(SoundPlayRequests[31], 1) << "the displays close";
    EXPECT_EQ(BackgroundIndex, 0);
    // One load took the continued game to backdrop 1 and the second brought the menu back to
    // backdrop 0.
    EXPECT_EQ(LoadsStarted, 2);
    // The file was written and read back: it holds no saved game.
    EXPECT_TRUE(std::filesystem::exists(dir_.path() + "/CFPB_ZE.DAT"));
    EXPECT_EQ(LoadedSavedGame.Present, 0);
    EXPECT_EQ(SavedGameToWrite.Present, 0);
}

TEST_F(CommandsTest, TheSplashEndsAtTheFirstActiveTick) {
    SplashShown = 1;
    // An inactive program ignores the timer: the splash stays and the level counter is still 0.
    // The same tick with AppActive at 1 ends the splash and starts level 1 behind the menu.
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
    // The splash is raised again so that a second end can be seen with the restart switch off, the
    // one difference that lets the quick tips appear.
    SplashShown = 1;
    RestartSwitch = 0;
    MainWindowProc(0, plat::WM_TIMER, 1, 0);
    EXPECT_EQ(QuickTipsShown, 1);
}

// ---- every command from where the menus send it ----

enum class From { kMenu, kMenuWithSavedGame, kPlay, kPause, kContinued, kContinuedPause, kGameOver };

// One row of the command table: the state to start from, the command id, and what must hold
// afterwards. The count of saves must match exactly, and destroy says whether the end of the
// program must be in the queue.
struct CommandCase {
    const char* what;
    From from;
    int32_t id;
    bool videoModeChanged;
    // The flags afterwards; -1 unchanged.
    int32_t mainMenu, attract, finished, startup, resumed;
    int32_t saves;
    bool destroy;
    const char* journal;  // a journal line that must start so, or null
};

// A snapshot of the global state taken before and after a command. The table test checks the first
// five members; the test for unknown ids compares all nine through the defaulted equality.
struct Flags {
    int32_t mainMenu, attract, finished, startup, resumed, paused, difficulty, score, lives;
    bool operator==(const Flags&) const = default;
};
Flags ReadFlags() {
    // The order must follow the members of Flags. They share one type, so two swapped values would
    // still compile and end up under the wrong names.
    return {MainMenuShown,
            AttractMode,
            GameFinished,
            StartupPending,
            ResumedGame,
            PauseMenuOpen,
            CurrentSettings.Difficulty,
            Score,
            Lives};
}

class CommandTableTest : public CommandsTest, public ::testing::WithParamInterface<CommandCase> {
  protected:
    // Reaches the starting state by sending the same commands a player would, except that the
    // saved game and the game over are set up by the fixture's helpers.
    void Enter(From from) {
        switch (from) {
            case From::kMenu:
                break;
            case From::kMenuWithSavedGame:
                SaveGameAt(2, 1);
                break;
            case From::kPlay:
                Send(CommandNewGame);
                break;
            case From::kPause:
                Send(CommandNewGame);
                OpenPauseMenu(1);
                break;
            case From::kContinued:
            case From::kContinuedPause:
                SaveGameAt(2, 1);
                Send(CommandContinue);
                // Both continued states share this path and differ only in the open pause menu.
                if (from == From::kContinuedPause) OpenPauseMenu(1);
                break;
            case From::kGameOver:
                Send(CommandNewGame);
                GameOver();
                break;
        }
        // Everything the way here posted, traced or played is thrown away last, so the saves and
        // messages counted in the test belong to the one command under test.
        DestroyPosted();
        plat::headless::ClearJournal();
        ClearSoundRequests();
    }
};

TEST_P(CommandTableTest, FlagsSavesAndTheEnd) {
    const CommandCase& c = GetParam();
    Enter(c.from);
    VideoModeChanged = c.videoModeChanged ? 1 : 0;
    const Flags before = ReadFlags();
    Send(c.id);
    const Flags after = ReadFlags();
    // A negative want compares with the value from before the command. Quitting to the menu, for
    // example, has 1 for MainMenuShown, which must become 1, and -1 for AttractMode, which must
    // keep its value.
    auto expect = [](int32_t want, int32_t was, int32_t now, const char* name) {
        EXPECT_EQ(now, want < 0 ? was : want) << name;
    };
    expect(c.mainMenu, before.mainMenu, after.mainMenu, "MainMenuShown");
    expect(c.attract, before.attract, after.attract, "AttractMode");
    expect(c.finished, before.finished, after.finished, "GameFinished");
    expect(c.startup, before.startup, after.startup, "StartupPending");
    expect(c.resumed, before.resumed, after.resumed, "ResumedGame");
    EXPECT_EQ(Saves(), c.saves);
    EXPECT_EQ(DestroyPosted(), c.destroy);
    if (c.journal) {
        bool seen = false;
        // Searching backwards from position 0 can match only at the start of the line, so this is
        // a test for a prefix and the rest of the line may differ.
        for (const std::string& l : plat::headless::Journal()) seen = seen || l.rfind(c.journal, 0) == 0;
        EXPECT_TRUE(seen) << c.journal;
    }
}

// Each row reads from left to right like CommandCase. In "Quit" the five values of -1 say that no
// flag moves, the 1 asks for one save and true asks for the posted end. Ids are plain numbers
// here, so renumbering a command constant means changing its rows too.
const CommandCase kCommandCases[] = {
    {"NewGame", From::kMenu, 101, false, 0, 0, 0, 0, -1, 0, false, nullptr},
    {"NewGameAfterTheAttractGame", From::kGameOver, 101, false, 0, 0, 0, 0, -1, 0, false, nullptr},
    {"AttractGame", From::kMenu, 116, false, 0, 1, 0, 0, -1, 0, false, nullptr},
    {"AttractGameAfterAGameOver", From::kGameOver, 116, false, 0, 1, 0, 0, -1, 0, false, nullptr},
    {"Continue", From::kMenuWithSavedGame, 125, false, 0, 0, 0, 0, 1, 0, false, nullptr},
    {"ContinueWithoutASavedGame", From::kMenu, 125, false, -1, -1, -1, -1, -1, 0, false, nullptr},
    {"NextDifficulty", From::kMenu, 102, false, -1, -1, -1, -1, -1, 1, false, nullptr},
    {"OptionsFromTheMenu", From::kMenu, 103, false, -1, -1, -1, -1, -1, 0, false, "dialog OPTIONS 1"},
    {"OptionsFromThePause", From::kPause, 111, false, -1, -1, -1, -1, -1, 0, false, "dialog OPTIONS 0"},
    {"HighScores", From::kMenu, 104, false, -1, -1, -1, -1, -1, 0, false, "dialog TOPDIALOG -1 0"},
    {"Help", From::kMenu, 106, false, -1, -1, -1, -1, -1, 0, false, "help ZEPHRANT.CHM"},
    {"Quit", From::kMenu, 107, false, -1, -1, -1, -1, -1, 1, true, nullptr},
    {"QuitAContinuedGame", From::kContinued, 107, false, -1, -1, -1, -1, -1, 1, true, nullptr},
    {"NoScoreToEnter", From::kGameOver, 108, false, -1, -1, -1, -1, -1, 0, false, nullptr},
    {"About", From::kMenu, 109, false, -1, -1, -1, -1, -1, 0, false, "dialog ABOUT"},
    {"Return", From::kPause, 110, false, -1, -1, -1, -1, -1, 0, false, nullptr},
    // The game flow's game over sets GameFinished; quitting to the menu does not.
    {"QuitToTheMenu", From::kPause, 112, false, 1, -1, -1, -1, -1, 1, false, nullptr},
    {"QuitAContinuedGameToTheMenu", From::kContinuedPause, 112, false, 1, -1, -1, -1, -1, 1, false, nullptr},
    {"QuitFromThePause", From::kPause, 113, false, 1, -1, -1, -1, -1, 1, true, nullptr},
    {"QuitAContinuedGameFromThePause", From::kContinuedPause, 113, false, 1, -1, -1, -1, -1, 1, true,
     nullptr},
    {"Palette", From::kPlay, 120, false, -1, -1, -1, -1, -1, 0, false, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Commands, CommandTableTest, ::testing::ValuesIn(kCommandCases),
                         [](const ::testing::TestParamInfo<CommandCase>& i) {
                             // The text becomes part of the test's name, so it must be unique in
                             // the table and hold only letters, digits and underscores.
                             return std::string(i.param.what);
                         });

// A new mode confirmed in the options ends the program for its restart.
TEST_F(CommandsTest, ANewVideoModeEndsTheProgramAfterASave) {
    // This test needs dialogs that stay open for the script, so the missing font from SetUp is
    // taken away again.
    unsetenv("ZEPHRANT_DIALOG_FONT");
    zeph_test::LoadScript(
        "dialog expect OPTIONS\n"
        "dialog click 502\n"
        "dialog click 1\n"
        "dialog expect NEWVIDEOMODE\n"
        "dialog click 1\n"
        "dialog expect none\n");
    // The pause menu is opened and the main menu flag set by hand, so that closing the pause menu
    // shows as a change while the main menu stays.
    OpenPauseMenu(1);
    MainMenuShown = 1;
    DestroyPosted();
    plat::headless::ClearJournal();
    Send(CommandOptions);
    EXPECT_EQ(VideoModeChanged, 1);
    EXPECT_EQ(MainMenuShown, 1);
    EXPECT_EQ(PauseMenuOpen, 0);
    EXPECT_GE(Saves(), 1);
    EXPECT_TRUE(DestroyPosted());
}

// Runs the ids once in the menu and once during play, since a stray id could be harmless in one
// state and not in the other.
TEST_F(CommandsTest, IdsOutsideTheTableChangeNothingAnywhere) {
    for (bool playing : {false, true}) {
        if (playing) Send(CommandNewGame);
        DestroyPosted();
        plat::headless::ClearJournal();
        for (int32_t id : {0, 100, 105, 114, 117, 141, 65535}) {
            const Flags before = ReadFlags();
            // Kept apart because Flags does not hold the pause frames.
            const int32_t hold = PauseHoldFrames;
            Send(id);
            EXPECT_EQ(ReadFlags(), before) << id;
            EXPECT_EQ(PauseHoldFrames, hold) << id;
        }
        EXPECT_EQ(Saves(), 0);
        EXPECT_FALSE(DestroyPosted());
        // The journal is cleared at the start of each pass, so exactly one line for 141 is
        // expected every time, not two after the second pass.
        EXPECT_EQ(zeph_test::JournalLinesWith("trace commands: 141 ignored").size(), 1u);
        EXPECT_TRUE(zeph_test::JournalLinesWith("dialog").empty());
    }
}

TEST_F(CommandsTest, TheSkillGoesRoundWithASaveEachTime) {
    CurrentSettings.Difficulty = 0;
    // Starting from 0 the command gives 1, then 2, then 0 again, so the last step checks the wrap.
    for (int32_t want : {1, 2, 0}) {
        // Reset on each round, or the 3 left by the round before would satisfy the check without a
        // new request.
        FullRedrawsPending = 0;
        Send(CommandNextDifficulty);
        EXPECT_EQ(CurrentSettings.Difficulty, want);
        EXPECT_EQ(FullRedrawsPending, 3);
        // Settings start at 20 in the file; the difficulty is their eighth word.
        EXPECT_EQ(WordAt(FileBytes(), 48), want);
    }
    EXPECT_EQ(Saves(), 3);
}

TEST_F(CommandsTest, QuittingAContinuedGameDropsItsSavedGameAndANewGameKeepsTheFiles) {
    // A continued game: the quit roads leave present 0 in the file.
    for (int32_t id : {CommandQuit, CommandPauseQuit}) {
        // Repeated for each id because the quit before it has dropped the saved game.
        SaveGameAt(2, 1);
        SavedGameToWrite = LoadedSavedGame;
        Send(CommandContinue);
        Send(id);
        EXPECT_EQ(WordAt(FileBytes(), 1612), 0) << id;
        EXPECT_TRUE(DestroyPosted());
    }
    // A new game: the saved game stays as the game flow wrote it.
    SaveGameAt(2, 1);
    SavedGameToWrite = LoadedSavedGame;
    // The continued games above leave this flag at 1, so it is put back before the new games
    // begin.
    ResumedGame = 0;
    for (int32_t id : {CommandQuit, CommandPauseQuit}) {
        Send(CommandNewGame);
        // Has to come after the new-game command, which clears the flag.
        SavedGameToWrite.Present = 1;  // the game flow saved at a level's end
        Send(id);
        EXPECT_EQ(WordAt(FileBytes(), 1612), 1) << id;
        // The level counter is the fourth word of the saved game, 12 bytes after its present word
        // at 1612.
        EXPECT_EQ(WordAt(FileBytes(), 1612 + 12), SavedGameToWrite.LevelCounter) << id;
    }
}

TEST_F(CommandsTest, ReturnHoldsTheGameTenFramesAndTheAboutBoxSpeaksFirst) {
    Send(CommandNewGame);
    OpenPauseMenu(1);
    Send(CommandReturnToGame);
    EXPECT_EQ(PauseMenuOpen, 0);
    EXPECT_EQ(PauseHoldFrames, 10);

    ClearSoundRequests();
    Send(CommandAbout);
    // Stops the test unless there is exactly one request, as the lines below read the first entry
    // of the log.
    ASSERT_EQ(SoundRequestCount, 1);
    EXPECT_EQ(SoundRequestLog[0].slot, AboutSoundSlot);
    EXPECT_EQ(SoundRequestLog[0].restart, 1);
    EXPECT_EQ(SoundRequestLog[0].loop, 0);
}

TEST_F(CommandsTest, HelpMinimisesTheGameBeforeTheHelpOpens) {
    // Checks the starting state, so the minimised window seen later must be the command's doing.
    EXPECT_FALSE(plat::IsMainWindowMinimized());
    Send(CommandHelp);
    EXPECT_TRUE(plat::IsMainWindowMinimized());
    EXPECT_EQ(zeph_test::JournalLinesWith("help ").size(), 1u);
    EXPECT_EQ(zeph_test::JournalLinesWith("help ")[0], "help ZEPHRANT.CHM");
}

// On the real backend the help folder's index page goes to the desktop's
// opener: a recording xdg-open first on the PATH gets one file address.
TEST(HelpCommand, TheIndexPageGoesToTheDesktopsOpener) {
    zeph_test::TempWorkDir dir;
    const std::string bin = dir.path() + "/bin", log = dir.path() + "/opened.txt";
    std::filesystem::create_directories(bin);
    std::ofstream(bin + "/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << log << "'\n";
    std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
    const char* oldPath = std::getenv("PATH");
    // Copied at once, because setenv may invalidate the pointer that getenv returned.
    const std::string path = oldPath ? oldPath : "";
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    ASSERT_TRUE(plat::InitWithArgs({"--windowed"}));
    OnCommand(CommandHelp, 0);
    std::string line;
    // The opener runs as a process of its own, so its output arrives some time after the command
    // returns. The loop polls for up to 200 * 10 ms, two seconds, and stops at the first line.
    for (int i = 0; i < 200 && line.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(log);
        std::getline(in, line);
    }
    // Put back before the ASSERT below, which can leave the test early; the folder at the front of
    // this PATH is gone once the test ends.
    setenv("PATH", path.c_str(), 1);
    plat::Shutdown();
    EXPECT_EQ(line.rfind("file://", 0), 0u) << line;
    const std::string tail = "ZEPHRANT/index.htm";
    // Guards the subtraction in the next line, which would wrap around for a line shorter than the
    // tail.
    ASSERT_GE(line.size(), tail.size());
    EXPECT_EQ(line.substr(line.size() - tail.size()), tail);
    std::ifstream in(log);
    int lines = 0;
    for (std::string l; std::getline(in, l);) ++lines;
    EXPECT_EQ(lines, 1);
}

TEST_F(CommandsTest, ThePaletteIsRealisedOnlyOnAPalettisedScreen) {
    const plat::Rgb grey[256] = {};
    GamePaletteHandle = plat::CreateGdiPalette(grey);
    for (int32_t format : {kDisplayFormat32Bit, kDisplayFormat565, kDisplayFormat8Bit}) {
        Display.format = format;
        // The backend's counter keeps growing, so each format is judged by the difference from
        // here.
        const int64_t before = plat::GdiPaletteRealizations();
        // Emptied first, so that the next message found can only be the paint request of this
        // command.
        DestroyPosted();
        Send(CommandRealizePalette);
        plat::Message m;
        const bool painted = plat::PeekMessage(&m, true) && m.message == plat::WM_PAINT;
        EXPECT_EQ(plat::GdiPaletteRealizations() - before, format == kDisplayFormat8Bit ? 1 : 0) << format;
        EXPECT_EQ(painted, format == kDisplayFormat8Bit) << format;
    }
    // The handle is global, so it is cleared after the deletion to keep later code from using a
    // palette that no longer exists.
    plat::DeleteGdiPalette(GamePaletteHandle);
    GamePaletteHandle = nullptr;
}

TEST_F(CommandsTest, TheAttractGameAfterAGameOverRunsItsPhysics) {
    Send(CommandNewGame);
    GameOver();
    Send(CommandAttractGame);
    EXPECT_EQ(GameFinished, 0);
    // Starting a game leaves a delay of 1; it is removed here so that the single frame below can
    // step the physics.
    StartDelay = 0;
    const int64_t steps = PhysicsStepsRun;
    plat::headless::AdvanceMs(20);
    RunFrame();
    EXPECT_GT(PhysicsStepsRun, steps);
}

// ---- the high-score entry on a full table that Python wrote ----

// A score file whose table holds 10000, 9000, ... 1000 under the names P0 to
// P9, the player names "Ann", "Bob", ...; written with the file's own layout
// and check words, not with the game's writer.
const char* kPythonTableWriter = R"PY(
import struct, sys
def mix(text, k):
    w = 0
    for j, c in enumerate(text.encode('latin-1')):
        sh = 8 * (j & 3)
        b = (((w >> sh) & 0xff) + (c ^ k)) & 0xff
        w = (w & ~(0xff << sh) & 0xffffffff) | (b << sh)
        w = ((w << 1) | (w >> 31)) & 0xffffffff
    return struct.unpack('<i', struct.pack('<I', w))[0]
d = bytearray(1924)
for o in (0, 1596, 1908):
    d[o:o+13] = b'CFPB_ZEPHRANT'
struct.pack_into('<i', d, 16, 150)
struct.pack_into('<10i', d, 20, 2, 4, 1, 1, 5, 5, 1, 1, 0, 77)
for i, n in enumerate((b'Ann', b'Bob', b'Cy', b'Di')):
    d[380 + 40*i:380 + 40*i + len(n)] = n
d[540:548] = b'ZEPHRANT'
for i in range(10):
    o = 556 + 104*i
    name = 'P%d' % i
    score = 10000 - 1000*i
    d[o:o+len(name)] = name.encode()
    struct.pack_into('<i', d, o + 40, score)
    struct.pack_into('<ii', d, o + 96, mix('%s %d' % (name, score), 0x6B),
                     mix('%s %d %x %x' % (name, score, 0, 0), 0xD3))
open(sys.argv[1], 'wb').write(bytes(d))
)PY";

class HighScoreEntryTest : public CommandsTest {
  protected:
    // The file is loaded before the new game starts, and the level and the present flags are set
    // after it, since a new game puts its own values there. The game over comes last, as the score
    // is entered from the menu.
    void SetUp() override {
        CommandsTest::SetUp();
        // The temporary stream closes at the end of this statement, so the script is complete on
        // disk before Python opens it.
        std::ofstream(dir_.path() + "/write.py") << kPythonTableWriter;
        const std::string cmd = "python3 '" + dir_.path() + "/write.py' '" + dir_.path() + "/CFPB_ZE.DAT'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        ASSERT_EQ(LoadScoreFile(), 1);
        // The tenth row, 10000 - 1000 * 9. Finding it proves that the table was read in full,
        // which the places expected below depend on.
        ASSERT_EQ(HighScoreTable[9].Score, 1000);
        Send(CommandNewGame);
        LevelCounter = 3;
        SavedGameToWrite.Present = 1;
        LoadedSavedGame.Present = 1;
        GameOver();
        plat::headless::ClearJournal();
    }
    std::vector<std::string> Dialogs() const { return zeph_test::JournalLinesWith("dialog "); }
};

TEST_F(HighScoreEntryTest, AFirstPlaceTakesTheLastNameSavesAndAsks) {
    // The player keeps the name offered and answers No.
    unsetenv("ZEPHRANT_DIALOG_FONT");
    setenv("ZEPHRANT_SCORE_HOST", "https://scores.example", 1);
    zeph_test::LoadScript(
        "dialog expect TOPDIALOG\n"
        "dialog expect 40 text Ann\n"
        "dialog click 1\n"
        "dialog expect SENDSCORE\n"
        "dialog click 2\n");
    // A different name is put in place first, so the "Ann" found afterwards must come from the
    // player names in the file.
    std::strcpy(CurrentPlayerName, "someone else");
    Score = 10500;
    Send(CommandEnterHighScore);
    EXPECT_EQ(Dialogs(), (std::vector<std::string>{"dialog TOPDIALOG 0 10500", "dialog SENDSCORE"}));
    EXPECT_STREQ(CurrentPlayerName, "Ann");
    EXPECT_STREQ(HighScoreTable[0].Name, "Ann");
    EXPECT_EQ(HighScoreTable[0].Score, 10500);
    EXPECT_EQ(HighScoreTable[0].Level, 3);
    EXPECT_EQ(HighScoreTable[1].Score, 10000);
    // The table keeps ten rows: the new score moves all others down by one, 2000 becomes the last
    // and the old 1000 falls off.
    EXPECT_EQ(HighScoreTable[9].Score, 2000);
    EXPECT_EQ(Saves(), 1);
    const std::vector<uint8_t> file = FileBytes();
    // Scores lie 40 bytes into an entry, so this is the first row of the table on disk.
    EXPECT_EQ(WordAt(file, 556 + 40), 10500);
    EXPECT_EQ(WordAt(file, 1612), 0);
    EXPECT_EQ(SavedGameToWrite.Present, 0);
    EXPECT_EQ(LoadedSavedGame.Present, 0);
    // "No" sends nothing.
    EXPECT_TRUE(zeph_test::JournalLinesWith("open ").empty());
}

TEST_F(HighScoreEntryTest, AYesSendsTheReportForTheName) {
    unsetenv("ZEPHRANT_DIALOG_FONT");
    setenv("ZEPHRANT_SCORE_HOST", "https://scores.example", 1);
    zeph_test::LoadScript(
        "dialog expect TOPDIALOG\n"
        "dialog click 1\n"
        "dialog expect SENDSCORE\n"
        "dialog click 1\n");
    // Above the first place, because lower places never bring up the question whether to send the
    // score.
    Score = 20000;
    Send(CommandEnterHighScore);
    const std::vector<std::string> opened = zeph_test::JournalLinesWith("open ");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].rfind("open https://scores.example/hico.php?tt=z&sc=", 0), 0u) << opened[0];
}

TEST_F(HighScoreEntryTest, LowerPlacesAskNothingAndAScoreBelowTheTableWritesNothing) {
    // Falls between 9000 and 8000, so it takes index 2. The dialog closes at once for want of its
    // font, yet the score is entered all the same.
    Score = 8500;
    Send(CommandEnterHighScore);
    EXPECT_EQ(Dialogs(), (std::vector<std::string>{"dialog TOPDIALOG 2 8500"}));
    EXPECT_EQ(HighScoreTable[2].Score, 8500);
    EXPECT_EQ(HighScoreTable[3].Score, 8000);

    plat::headless::ClearJournal();
    // A score equal to one in the table goes below it: the old 8000 stays at index 3, the new one
    // lands at 4 and 7000 moves to 5.
    Score = 8000;
    Send(CommandEnterHighScore);
    EXPECT_EQ(Dialogs(), (std::vector<std::string>{"dialog TOPDIALOG 4 8000"}));
    EXPECT_EQ(HighScoreTable[3].Score, 8000);
    EXPECT_EQ(HighScoreTable[4].Score, 8000);
    EXPECT_EQ(HighScoreTable[5].Score, 7000);

    plat::headless::ClearJournal();
    const std::vector<uint8_t> file = FileBytes();
    SavedGameToWrite.Present = 1;
    // The two entries before this one pushed out 1000 and 2000, so the lowest score is now 3000
    // and 500 finds no place.
    Score = 500;
    Send(CommandEnterHighScore);
    EXPECT_TRUE(Dialogs().empty());
    EXPECT_EQ(Saves(), 0);
    EXPECT_EQ(FileBytes(), file);
    EXPECT_EQ(SavedGameToWrite.Present, 1) << "the saved game stays as the game flow left it";
}

}  // namespace
