/*
 * Sets the program's global state by hand, runs one step of the game flow and compares the globals
 * it leaves. Campaigns are written straight into LevelRecords, so these tests need no script
 * files. Sounds and loads are checked through counters that keep adding up, so an expected count
 * covers everything since the last reset or clear. A change of backdrop takes two calls:
 * AdvanceLevel asks for the load, and StartRequestedLoad, called after it, carries it out.
 */
#include "game/game_flow.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <thread>
#include <vector>

#include "audio/sound_slots.h"
#include "game/ball_game_logic.h"
#include "game/enemy_units.h"
#include "game/level_script.h"
#include "platform/threads.h"
#include "resources/program_state.h"
#include "resources/score_file.h"
#include "support/program_state_reset.h"
#include "support/shell_fixture.h"
#include "table/balls.h"
#include "table/flippers.h"
#include "table/loader_thread.h"
#include "table/table_loading.h"

namespace {

// A campaign of valid level slots 1..n with these BACKGROUND values; slot 0
// is the dummy first line and slot n + 1 holds nothing.
void MakeCampaign(const std::vector<int32_t>& backgrounds) {
    // Entry i of the list lands in slot i + 1, so backgrounds {0, 1} fill slots 1 and 2. Slots
    // past the list are not cleared here: the end of the campaign is found only if they were
    // invalid before the call, so call this on freshly reset state.
    LevelRecords[0].Valid = 1;
    for (size_t i = 0; i < backgrounds.size(); ++i) {
        LevelRecord& r = LevelRecords[i + 1];
        r.Valid = 1;
        r.Background = backgrounds[i];
        r.Commands[0].Opcode = kOpEndLevel;
    }
}

class GameFlowTest : public zeph_test::ShellTest {
  protected:
    // The map size has to be set before balls are lost or relaunched: a width of 1024 puts the
    // middle that decides the launch lane at 512.
    void SetUp() override {
        ShellTest::SetUp();
        CollisionMap.width = 1024;
        CollisionMap.height = 2048;
        ResetTableObjects(0);
    }
};

// One persistent unit on the table, to see which steps keep it.
void PlacePersistentUnit() {
    EnemyUnits[0].Active = 1;
    EnemyUnits[0].State = kUnitIdle;
    EnemyUnits[0].Type.Persistent = 1;
}

struct PointsCase {
    int32_t difficulty;
    int32_t balls;
    int32_t world;
    int32_t gameFinished;
    int32_t startScore;
    int32_t points;
    int32_t score;
    int32_t award;
};

// The rows fit this arithmetic: the award is the scaled points times the world, and the score
// grows by the scaled points plus half the award. 1000 points in world 3 give an award of 3000 and
// a score of 1000 + 1500 = 2500. Difficulty 0 quarters the points, so 500 become 125 and score 125
// + 62 = 187, while 3 points round down to nothing. A finished game keeps its score and awards 0,
// and sums beyond INT32_MAX stop there.
TEST_F(GameFlowTest, AddPointsCountsBallsDifficultyAndWorld) {
    const PointsCase cases[] = {
        {2, 1, 3, 0, 0, 1000, 2500, 3000},
        {0, 1, 1, 0, 0, 500, 187, 125},
        {2, 2, 2, 0, 0, 7, 28, 28},
        {1, 3, 1, 0, 0, 1001, 1501, 1001},
        {0, 1, 1, 0, 0, 3, 0, 0},
        {2, 1, 1, 1, 50, 1000, 50, 0},
        {2, 1, 1, 0, INT32_MAX - 10, 1000, INT32_MAX, 1000},
        {2, 3, 1000, 0, 0, INT32_MAX, INT32_MAX, INT32_MAX},
    };
    for (const PointsCase& c : cases) {
        const std::string what = "difficulty " + std::to_string(c.difficulty) + " balls " +
                                 std::to_string(c.balls) + " world " + std::to_string(c.world) + " points " +
                                 std::to_string(c.points);
        CurrentSettings.Difficulty = c.difficulty;
        for (int32_t k = 0; k < 3; ++k) Balls[k].Active = k < c.balls ? 1 : 0;
        World = c.world;
        GameFinished = c.gameFinished;
        Score = c.startScore;
        EXPECT_EQ(AddPoints(c.points, 7), 1) << what;
        EXPECT_EQ(Score, c.score) << what;
        EXPECT_EQ(LastAwardTimesWorld, c.award) << what;
    }
}

// In world 10 the counters from 57 on repeat slots 48 to 56, a cycle of nine: 57 gives 48, 60
// gives 51 and 66 gives 48 again. In the rows from 128 up the slot is the remainder by 128 plus
// one, so 200 gives 72 + 1 = 73. For 255 that would be 128, one past the last slot, and it becomes
// 1. Slot 0 is not a result in these rows.
TEST_F(GameFlowTest, LevelSlotsOfLateWorldsAndWraps) {
    struct Case {
        int32_t counter, world, slot;
    };
    const Case cases[] = {{1, 1, 1},    {9, 9, 9},     {40, 10, 40}, {57, 10, 48}, {60, 10, 51},
                          {56, 12, 56}, {127, 3, 127}, {128, 3, 1},  {200, 3, 73}, {255, 3, 1},
                          {256, 3, 1},  {383, 3, 1},   {47, 10, 47}, {66, 10, 48}};
    for (const Case& c : cases)
        EXPECT_EQ(LevelSlotFor(c.counter, c.world), c.slot) << c.counter << " in world " << c.world;
}

// What each advance of the walk leaves, by hand from the rules.
struct AdvanceRow {
    int32_t counter;
    int32_t world;
    int32_t mission;
    int32_t backgroundIndex;
    int32_t savedPresent;
    int32_t savedWorld;
    int32_t savedMission;
    int32_t savedBackdrop;
    int64_t nextLevelSounds;  // 55 so far
    int64_t newWorldSounds;   // 57 so far
    int64_t loads;
    int32_t persistentKept;
};

// The sound and load fields are running totals, so a caller has to bring those counters to 0
// before the first row. Each advance in kWalkRows adds one to exactly one of the two sounds: after
// seven advances they stand at 5 and 2.
void ExpectRow(const AdvanceRow& r, const std::string& what) {
    EXPECT_EQ(LevelCounter, r.counter) << what;
    EXPECT_EQ(World, r.world) << what;
    EXPECT_EQ(Mission, r.mission) << what;
    EXPECT_EQ(BackgroundIndex, r.backgroundIndex) << what;
    EXPECT_EQ(SavedGameToWrite.Present, r.savedPresent) << what;
    EXPECT_EQ(SavedGameToWrite.World, r.savedWorld) << what;
    EXPECT_EQ(SavedGameToWrite.Mission, r.savedMission) << what;
    EXPECT_EQ(SavedGameToWrite.Backdrop, r.savedBackdrop) << what;
    EXPECT_EQ(SoundPlayRequests[55], r.nextLevelSounds) << what;
    EXPECT_EQ(SoundPlayRequests[57], r.newWorldSounds) << what;
    EXPECT_EQ(LoadsStarted, r.loads) << what;
    EXPECT_EQ(EnemyUnits[0].Active, r.persistentKept) << what;
}

// BACKGROUND 0, 0, 1, 8, -1, 6, -2, 2, then no slot.
const std::vector<int32_t> kWalk = {0, 0, 1, 8, -1, 6, -2, 2};

const AdvanceRow kWalkRows[] = {
    // counter world mission index | saved present world mission backdrop | 55 57 loads kept
    {2, 1, 2, 0, 1, 1, 2, 0, 1, 0, 0, 0},  // slot 2: the same backdrop
    {3, 2, 1, 1, 1, 2, 1, 1, 1, 1, 1, 0},  // slot 3: a new world
    {4, 2, 2, 1, 1, 2, 2, 1, 2, 1, 1, 1},  // slot 4: 8 keeps backdrop and persistent units
    {5, 2, 3, 1, 1, 2, 3, 1, 3, 1, 1, 0},  // slot 5: -1 names nothing
    {6, 2, 4, 1, 1, 2, 4, 1, 4, 1, 1, 0},  // slot 6: an empty name
    {7, 2, 5, 1, 1, 2, 5, 1, 5, 1, 1, 0},  // slot 7: -2
    {8, 3, 1, 2, 1, 3, 1, 2, 5, 2, 2, 0},  // slot 8: another world
};

// Expects level 1 to be current, with slots 1 to 8 filled from kWalk. The caller's road name goes
// into each message, since both the new game and the continue run these same rows.
void WalkAdvances(const std::string& road) {
    for (size_t i = 0; i < std::size(kWalkRows); ++i) {
        Score += 100;
        // Placed anew before each advance, because most advances drop the unit and the next row
        // needs one to be there again.
        PlacePersistentUnit();
        AdvanceLevel(1);
        // With inline threads the load is over when this returns, so the next advance does not
        // meet a load still running. When no load was asked for, the call does nothing and the
        // load total stays as it was.
        StartRequestedLoad();
        ASSERT_EQ(IsLoading(), 0);
        ExpectRow(kWalkRows[i], road + " advance " + std::to_string(i + 1));
    }
    // No slot 9: the game is won.
    Score += 100;
    // The counter moves on from 8 to 9, which has no valid slot. Mission had already been counted
    // from 1 to 2 by then. Winning drops both saved games, and the backdrop goes from 2 back to 0,
    // which asks for a load that this walk leaves unstarted.
    AdvanceLevel(1);
    EXPECT_EQ(GameFinished, 1) << road;
    EXPECT_EQ(Mission, 2) << road;
    EXPECT_EQ(SavedGameToWrite.Present, 0) << road;
    EXPECT_EQ(LoadedSavedGame.Present, 0) << road;
    EXPECT_EQ(SoundPlayRequests[62], 1) << road;
    EXPECT_EQ(Lives, 0) << road;
    EXPECT_EQ(MainMenuShown, 1) << road;
    EXPECT_EQ(HighScorePending, 1) << road;
    EXPECT_EQ(BackgroundIndex, 0) << road;
    EXPECT_EQ(BackdropLoadRequested, 1) << road;
}

TEST_F(GameFlowTest, LevelAdvanceWalkFromANewGame) {
    MakeCampaign(kWalk);
    StartNewGame();
    EXPECT_EQ(LevelCounter, 1);
    EXPECT_EQ(World, 1);
    EXPECT_EQ(Mission, 1);
    EXPECT_EQ(Lives, 4);
    EXPECT_EQ(StartDelay, 1u);
    EXPECT_EQ(SoundPlayRequests[55], 0);
    EXPECT_EQ(SoundPlayRequests[57], 0);
    EXPECT_EQ(LoadsStarted, 0);
    // Level 1 restores the shield.
    EXPECT_EQ(LeftGateTime, GateShieldMs);
    EXPECT_EQ(CentreSaverTime, SaverShieldMs);
    // Starting the game may have asked for other sounds; the rows count only from the first
    // advance.
    ClearSoundRequests();
    WalkAdvances("new game");
}

TEST_F(GameFlowTest, LevelAdvanceWalkFromAContinue) {
    MakeCampaign(kWalk);
    // Saved at level 1 on the first backdrop: the walk then runs as from a
    // new game, with the continue's flag cleared by the first advance.
    LoadedSavedGame = SavedGame{};
    LoadedSavedGame.Present = 1;
    LoadedSavedGame.Score = 500;
    LoadedSavedGame.LevelCounter = 1;
    LoadedSavedGame.Lives = 2;
    LoadedSavedGame.World = 1;
    LoadedSavedGame.Mission = 1;
    LoadedSavedGame.Backdrop = 0;
    // StartNewGame gives a complete running game first. The lines after it then put the saved
    // values over its globals by hand, which have to be in place before StartRestoredLevel picks
    // the slot from LevelCounter and World.
    StartNewGame();
    LevelCounter = 1;
    World = 1;
    Mission = 1;
    Score = 500;
    Lives = 2;
    ResumedGame = 1;
    StartShieldTimers();
    EXPECT_EQ(StartRestoredLevel(), 1);
    EXPECT_EQ(SavedGameToWrite.Present, 1);
    // Backdrop 0 names a file: the continue reloads it.
    EXPECT_EQ(BackdropLoadRequested, 1);
    StartRequestedLoad();
    EXPECT_EQ(IsLoading(), 0);
    ClearSoundRequests();
    // The reload of backdrop 0 counted as a load. Without this reset each row of the walk would be
    // one load too high.
    LoadsStarted = 0;
    WalkAdvances("continue");
    EXPECT_EQ(ResumedGame, 0);
}

TEST_F(GameFlowTest, TheAttractGameRecordsNothingAndKeepsItsWorld) {
    MakeCampaign(kWalk);
    AttractMode = 1;
    StartNewGame();
    // Emptied after the start, so that anything the advances recorded would show up in the checks
    // below.
    SavedGameToWrite = SavedGame{};
    // The seven advances pass slots 3 and 8, whose backgrounds 1 and 2 would change the world in a
    // normal game. Here Mission simply counts on to 8, and no load is asked for.
    for (int i = 0; i < 7; ++i) {
        Score += 100;
        AdvanceLevel(1);
        ASSERT_EQ(IsLoading(), 0) << i;
    }
    EXPECT_EQ(LevelCounter, 8);
    EXPECT_EQ(World, 1);
    EXPECT_EQ(Mission, 8);
    EXPECT_EQ(BackgroundIndex, 0);
    EXPECT_EQ(SavedGameToWrite.Present, 0);
    EXPECT_EQ(SavedGameToWrite.LevelCounter, 0);
    EXPECT_EQ(SoundPlayRequests[57], 0);
    AdvanceLevel(1);
    EXPECT_EQ(GameFinished, 1);
    EXPECT_EQ(HighScorePending, 0);
}

// No campaign is made, so level 1 has no valid slot. The start then ends the way the last advance
// of the walk does, with the winning sound 62 and no lives left.
TEST_F(GameFlowTest, WithoutALevelScriptANewGameIsWonAtOnce) {
    StartNewGame();
    EXPECT_EQ(GameFinished, 1);
    EXPECT_EQ(MainMenuShown, 1);
    EXPECT_EQ(Lives, 0);
    EXPECT_EQ(SoundPlayRequests[62], 1);
    EXPECT_EQ(BackdropLoadRequested, 1);
}

TEST_F(GameFlowTest, ARestoredLevelWhoseSlotIsGoneFails) {
    MakeCampaign({0, 1});
    StartNewGame();
    LoadedSavedGame = SavedGame{};
    LoadedSavedGame.Present = 1;
    LoadedSavedGame.Backdrop = 1;
    LevelCounter = 5;
    World = 2;
    // Only slots 1 and 2 are filled, so counter 5 finds nothing. The failure has to come before
    // the backdrop is touched: the saved Backdrop 1 is neither taken over nor loaded.
    EXPECT_EQ(StartRestoredLevel(), 0);
    EXPECT_EQ(BackdropLoadRequested, 0);
    EXPECT_EQ(BackgroundIndex, 0);
    // Level 1 stays the current level.
    EXPECT_EQ(CurrentLevel.Background, 0);
    // 255 in world 3 wraps onto slot 1, never onto slot 0.
    LevelRecords[0].Background = 77;
    LevelCounter = 255;
    World = 3;
    EXPECT_EQ(StartRestoredLevel(), 1);
    // Slot 1 itself has BACKGROUND 0. The 1 comes from the saved game, whose Backdrop replaces the
    // background of the restored level.
    EXPECT_EQ(CurrentLevel.Background, 1);
    EXPECT_EQ(BackgroundIndex, 1);
    EXPECT_EQ(BackdropLoadRequested, 1);
}

struct LostCase {
    const char* what;
    int32_t lives;
    int32_t attract;
    float x;
    int32_t livesAfter;
    int32_t finished;
    int32_t highScore;
    int32_t leftLane;  // -1 no relaunch
    float soundX;
};

// With no lives left the game ends; otherwise one life is used and ball 0 is launched again. The
// side follows from where the ball was lost: 511 is left of 1024 / 2 and uses the left lane with
// the sound at 0, while 512 already counts as right, with the sound at the map's width.
TEST_F(GameFlowTest, LosingTheLastBall) {
    const LostCase cases[] = {
        {"game over", 0, 0, 300.0f, 0, 1, 1, -1, 0.0f},
        {"attract game over", 0, 1, 300.0f, 0, 1, 0, -1, 0.0f},
        {"left of the middle", 2, 0, 511.0f, 1, 0, 0, 1, 0.0f},
        {"the middle", 2, 0, 512.0f, 1, 0, 0, 0, 1024.0f},
    };
    for (const LostCase& c : cases) {
        // Every case starts from reset state, as lives, saved games and sound counters would carry
        // over. The reset comes first because the map size and table objects have to be set up
        // again after it.
        zeph_test::ResetProgramState();
        CollisionMap.width = 1024;
        CollisionMap.height = 2048;
        ResetTableObjects(0);
        InitBalls();
        SavedGameToWrite.Present = 1;
        LoadedSavedGame.Present = 1;
        MainMenuShown = 0;
        AttractMode = c.attract;
        Lives = c.lives;
        FlipperHealth[0] = 10.0f;
        Balls[0].X = c.x;
        Balls[0].Y = 2100.0f;
        HandleBallLost(0);
        EXPECT_EQ(SoundPlayRequests[9], 1) << c.what;
        EXPECT_EQ(Lives, c.livesAfter) << c.what;
        EXPECT_EQ(GameFinished, c.finished) << c.what;
        EXPECT_EQ(HighScorePending, c.highScore) << c.what;
        EXPECT_EQ(LeftGateTime, GateShieldMs) << c.what;
        if (c.leftLane < 0) {
            EXPECT_EQ(SoundPlayRequests[61], 1) << c.what;
            EXPECT_EQ(MainMenuShown, 1) << c.what;
            EXPECT_EQ(SavedGameToWrite.Present, 0) << c.what;
            EXPECT_EQ(LoadedSavedGame.Present, 0) << c.what;
            EXPECT_EQ(BackdropLoadRequested, 1) << c.what;
        } else {
            EXPECT_EQ(SoundPlayRequests[61], 0) << c.what;
            EXPECT_EQ(SoundPlayRequests[1], 1) << c.what;
            // The log is a ring, so the newest entry lies at the count minus one, modulo its size.
            // The launch sound has to be the last request, after the sound of the loss.
            const SoundRequest& last = SoundRequestLog[(SoundRequestCount - 1) % kSoundRequestLogSize];
            EXPECT_EQ(last.slot, 1) << c.what;
            EXPECT_EQ(last.x, c.soundX) << c.what;
            EXPECT_EQ(Balls[0].X, static_cast<float>(c.leftLane ? kLeftLaneX : kRightLaneX)) << c.what;
            EXPECT_EQ(Balls[0].Active, 1) << c.what;
            EXPECT_EQ(FlipperHealth[0], FullFlipperHealth) << c.what;
            EXPECT_EQ(SavedGameToWrite.Present, 1) << c.what;
        }
    }
}

// While other balls remain, a loss costs no life. Ball 0 must stay in play, so losing it moves
// another ball into its place: the balls start at X 100, 101 and 102, and afterwards ball 0 holds
// 102, ball 2 holds 101 and slot 1 is free. Losing ball 2 then just clears its slot.
TEST_F(GameFlowTest, LosingOneOfSeveralBalls) {
    InitBalls();
    Lives = 3;
    for (int32_t k = 0; k < 3; ++k) {
        Balls[k].Active = 1;
        Balls[k].X = 100.0f + static_cast<float>(k);
    }
    HandleBallLost(0);
    EXPECT_EQ(Lives, 3);
    EXPECT_EQ(Balls[0].Active, 1);
    EXPECT_EQ(Balls[0].X, 102.0f);
    EXPECT_EQ(Balls[1].Active, 0);
    EXPECT_EQ(Balls[2].Active, 1);
    EXPECT_EQ(Balls[2].X, 101.0f);
    HandleBallLost(2);
    EXPECT_EQ(Balls[0].X, 102.0f);
    EXPECT_EQ(Balls[2].Active, 0);
    EXPECT_EQ(SoundPlayRequests[9], 2);

    // Ignored while a load runs and for balls that are not there.
    SetLoading(1);
    HandleBallLost(0);
    SetLoading(0);
    HandleBallLost(3);
    HandleBallLost(-1);
    EXPECT_EQ(SoundPlayRequests[9], 2);
    EXPECT_EQ(Lives, 3);
    EXPECT_EQ(Balls[0].Active, 1);
}

// Each update takes 20 ms off. LeftGateTime goes from 30 to 10 and then stops at 0; it is
// unsigned, so a plain subtraction would wrap to a huge value. CentreSaverTime falls from 1000 to
// 960 over two updates, the first of them during a load, so a load does not stop the timers.
TEST_F(GameFlowTest, TheGameTimersInPlayAndInTheMainMenu) {
    ResetTableObjects(0);
    FrameDeltaMs = 20;
    MainMenuShown = 0;
    LeftGateTime = 30;
    RightGateTime = 0;
    CentreSaverTime = 1000;
    StartDelay = 30;
    Balls[0].Active = 1;
    Balls[0].FireballTime = 25;
    DisplaySoundPending = 1;
    SetLoading(1);
    UpdateGameTimers();
    // No display sound while a load runs.
    EXPECT_EQ(SoundPlayRequests[31], 0);
    EXPECT_EQ(DisplaySoundPending, 1);
    SetLoading(0);
    UpdateGameTimers();
    EXPECT_EQ(SoundPlayRequests[31], 1);
    EXPECT_EQ(DisplaySoundPending, 0);
    EXPECT_EQ(LeftGateTime, 0u);
    EXPECT_EQ(CentreSaverTime, 960u);
    EXPECT_EQ(StartDelay, 0u);
    EXPECT_EQ(Balls[0].FireballTime, 0);
    EXPECT_EQ(ScorePanelTicks, 2);
    // Four more updates make six, and the panel tick, which stood at 2, is back at 0.
    for (int i = 0; i < 4; ++i) UpdateGameTimers();
    EXPECT_EQ(ScorePanelTicks, 0);

    // The main menu counts no shield and runs no shooter layer.
    MainMenuShown = 1;
    StartDelay = 30;
    UpdateGameTimers();
    EXPECT_EQ(CentreSaverTime, 880u);
    EXPECT_EQ(StartDelay, 10u);
}

TEST_F(GameFlowTest, AWorldChangeLoadsOnARealThreadAfterTheTurn) {
    // Loads now run on a thread of their own, so the state between the request and the end of the
    // load can be seen. The inline mode has to be put back at the end, since other tests rely on
    // loads finishing within StartRequestedLoad.
    plat::SetInlineThreads(false);
    MakeCampaign({0, 1});
    StartNewGame();
    Score = 100;
    AdvanceLevel(1);
    // Asked for, not started: the rest of the turn still owns the pictures.
    EXPECT_EQ(IsLoading(), 1);
    EXPECT_EQ(BackdropLoadRequested, 1);
    EXPECT_EQ(LoadsStarted, 0);
    // No second load while one is asked for or runs.
    EndGame(0);
    EXPECT_EQ(SoundPlayRequests[61], 0);
    StartRequestedLoad();
    EXPECT_EQ(LoadsStarted, 1);
    while (IsLoading()) std::this_thread::yield();
    // The flag falling to 0 only tells that the load is done; the thread still has to be joined.
    JoinLoaderThread();
    EXPECT_EQ(BackdropLoadRequested, 0);
    EXPECT_EQ(World, 2);
    StartRequestedLoad();
    EXPECT_EQ(LoadsStarted, 1) << "nothing asked for";
    plat::SetInlineThreads(true);
}

TEST_F(GameFlowTest, BackgroundsOutsideTheBackdropsChangeNoWorld) {
    // Each value sits in slot 2 and is reached by one advance. It must count as a plain next
    // level, with sound 55 and no load, and must not be used as a backdrop index. The reset per
    // value keeps the sound count at 1.
    for (int32_t background : {9, 8, 100000, -2, INT32_MIN, 6, 7}) {
        zeph_test::ResetProgramState();
        MakeCampaign({0, background});
        StartNewGame();
        Score = 100;
        AdvanceLevel(1);
        EXPECT_EQ(World, 1) << background;
        EXPECT_EQ(BackgroundIndex, 0) << background;
        EXPECT_EQ(BackdropLoadRequested, 0) << background;
        EXPECT_EQ(SoundPlayRequests[55], 1) << background;
        EXPECT_EQ(SavedGameToWrite.Backdrop, 0) << background;
    }
}

}  // namespace
