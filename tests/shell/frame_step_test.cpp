// The frame step on the virtual clock: step counts, interpolation, holds,
// the menu branch and the copy-and-restore of the balls around drawing.
#include "shell/frame_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/bosses.h"
#include "game/enemy_shots.h"
#include "game/game_flow.h"
#include "game/level_script.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "platform/backend.h"
#include "platform/display.h"
#include "platform/headless/headless_input.h"
#include "platform/keys.h"
#include "platform/messages.h"
#include "resources/score_file.h"
#include "resources/tuning.h"
#include "shell/input.h"
#include "shell/screens.h"
#include "shell/shell_state.h"
#include "support/headless_platform.h"
#include "support/play_fixture.h"
#include "support/shell_fixture.h"
#include "support/synthetic_table.h"
#include "table/flippers.h"
#include "table/surface_map.h"

namespace {

// The call into the bosses is what tells a boss core from a wall: the test's link
// wraps HitBossesWithShot (tests/CMakeLists.txt), so each call is recorded, with
// the shot's state at that moment, before the game's own runs.
struct BossHit {
    const EnemyShot* shot;
    int32_t shotActive;
};
std::vector<BossHit> BossHits;

}  // namespace

int RealHitBossesWithShot(EnemyShot* shot) asm("__real__Z17HitBossesWithShotP9EnemyShot");
int WrappedHitBossesWithShot(EnemyShot* shot) asm("__wrap__Z17HitBossesWithShotP9EnemyShot");

int WrappedHitBossesWithShot(EnemyShot* shot) {
    BossHits.push_back({shot, shot ? shot->Active : -1});
    return RealHitBossesWithShot(shot);
}

namespace {

using plat::headless::SetTimeMs;
using plat::headless::TimeMs;

using FrameStepTest = zeph_test::PlayingShellTest;

// Expected values are the frame formula evaluated in IEEE double precision
// (Python 3: n = min(5, max(0, trunc(lag / 6.6))), t = 1 - ((n + 1) * 6.6 +
// PhysicsTime - FrameNow) / 6.6 clamped to 0..1, after the 33 ms lag clamp).
struct StepCase {
    double frameNow;
    double physicsTime;
    int32_t presentOk;
    int32_t steps;
    double t;
    double physicsTimeAfter;
};

const StepCase kStepCases[] = {
    {10033.0, 10000.0, 1, 6, 0.0, 10039.6},                     // 33 ms after a pause
    {20000.0, 10000.0, 1, 6, 2.2037927038809357e-13, 20006.6},  // a long stall drops time
    {10003.0, 10000.0, 1, 1, 0.4545454545453994, 10006.6},      // physics runs ahead
    {10033.0, 10000.0, 0, 1, 0.0, 10006.6},                     // after a failed present
    {10020.0, 10000.0, 1, 4, 0.030303030303085343, 10026.4},
    {10006.5, 10000.0, 1, 1, 0.9848484848484297, 10006.6},
    {10032.5, 10000.0, 1, 5, 0.9242424242424242, 10033.0},
    {10000.0, 10000.0, 1, 1, 0.0, 10006.6},
};

TEST_F(FrameStepTest, StepCountInterpolationAndPhysicsTimeFollowTheLag) {
    for (const StepCase& c : kStepCases) {
        SCOPED_TRACE(testing::Message() << "now " << c.frameNow << " physics " << c.physicsTime);
        plat::ResetForTests();
        SetTimeMs(c.frameNow);
        PhysicsTime = c.physicsTime;
        PreviousFrameTime = c.frameNow;
        LastPresentOk = c.presentOk;
        PhysicsStepsRun = 0;
        RunFrame();
        EXPECT_EQ(PhysicsStepsRun, c.steps);
        EXPECT_EQ(LastFrameSteps, c.steps);
        EXPECT_DOUBLE_EQ(LastFrameInterpolation, c.t);
        EXPECT_DOUBLE_EQ(PhysicsTime, c.physicsTimeAfter);
        EXPECT_EQ(TimeMs(), c.frameNow) << "no wait was due";
    }
}

// The frame delta handed to the game rules: the time since the last frame, at most
// 33 ms, rounded to whole milliseconds; a clock that stepped back gives 0, never a
// negative delta (the rules' countdowns are unsigned).
TEST_F(FrameStepTest, FrameDeltaIsClampedRoundedAndZeroWhenTheClockSteppedBack) {
    struct Case {
        double previous;  // PreviousFrameTime, the clock being at 10000 ms
        double delta;
        int32_t deltaMs;
    };
    const Case kCases[] = {
        {9990.0, 10.0, 10}, {9983.4, 16.6, 17}, {9900.0, 33.0, 33},
        {10050.0, 0.0, 0},  {10000.4, 0.0, 0},  {10000.0, 0.0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(testing::Message() << "previous frame at " << c.previous);
        plat::ResetForTests();
        SetTimeMs(10000.0);
        PhysicsTime = 10000.0;
        PreviousFrameTime = c.previous;
        RunFrame();
        EXPECT_NEAR(FrameDelta, c.delta, 1e-9);
        EXPECT_EQ(FrameDeltaMs, c.deltaMs);
        EXPECT_EQ(PreviousFrameTime, 10000.0);
    }
}

TEST_F(FrameStepTest, PhysicsAheadMakesTheNextFrameWait) {
    SetTimeMs(10003.0);
    PhysicsTime = 10000.0;
    PreviousFrameTime = 10003.0;
    RunFrame();
    ASSERT_DOUBLE_EQ(PhysicsTime, 10006.6);
    // Same clock: the frame sleeps whole milliseconds until 10006.6 has passed.
    RunFrame();
    EXPECT_EQ(TimeMs(), 10007.0);
    EXPECT_EQ(PhysicsStepsRun, 2);
    EXPECT_DOUBLE_EQ(FrameNow, 10007.0);
    EXPECT_EQ(NowMs, 10007);
}

TEST_F(FrameStepTest, AVirtualSecondRunsAbout151AndAHalfStepsAndNoFrameMoreThanSix) {
    const double costs[] = {1.0, 1.0, 17.0, 1.0, 40.0, 3.0, 250.0, 1.0, 9.5};
    SetTimeMs(10000.0);
    PhysicsTime = PreviousFrameTime = 10000.0;
    int32_t most = 0;
    for (int k = 0; k < 400; ++k) {
        RunFrame();
        most = std::max(most, LastFrameSteps);
        plat::headless::AdvanceMs(costs[k % 9]);
    }
    EXPECT_LE(most, 6);
    EXPECT_EQ(most, 6) << "the stalls must have hit the cap";

    // Frames that cost 1 ms each: the wait paces the physics to 1000 / 6.6.
    const double start = TimeMs();
    const int64_t before = PhysicsStepsRun;
    while (TimeMs() - start < 3000.0) {
        RunFrame();
        EXPECT_LE(LastFrameSteps, 6);
        plat::headless::AdvanceMs(1.0);
    }
    const double perSecond = static_cast<double>(PhysicsStepsRun - before) / ((TimeMs() - start) / 1000.0);
    EXPECT_NEAR(perSecond, 1000.0 / 6.6, 0.7);
}

TEST_F(FrameStepTest, StartDelayFreezesTheFlippersAndAFinishedGameRelaxesThem) {
    SetTimeMs(10000.0);
    PhysicsTime = PreviousFrameTime = 10000.0;
    StartKeyboard();
    plat::headless::KeyDown(plat::SCAN_LSHIFT);
    plat::headless::KeyDown(plat::SCAN_RSHIFT);
    const int32_t phase0 = Flippers[0].Phase, phase1 = Flippers[1].Phase;
    StartDelay = 1000;
    for (int k = 0; k < 20; ++k) {
        plat::headless::AdvanceMs(7.0);
        RunFrame();
    }
    EXPECT_EQ(PhysicsStepsRun, 0);
    EXPECT_EQ(Flippers[0].Pressed, 0);
    EXPECT_EQ(Flippers[1].Pressed, 0);
    EXPECT_EQ(Flippers[0].Phase, phase0);
    EXPECT_EQ(Flippers[1].Phase, phase1);
    EXPECT_NEAR(PhysicsTime, FrameNow, 6.6 + 1e-9) << "held frames still move the physics clock";

    StartDelay = 0;
    plat::headless::AdvanceMs(7.0);
    RunFrame();
    EXPECT_GT(PhysicsStepsRun, 0);
    EXPECT_EQ(Flippers[0].Pressed, 1);
    EXPECT_EQ(Flippers[1].Pressed, 1);

    // Once the game is finished the flippers are stepped released.
    GameFinished = 1;
    const int64_t steps = PhysicsStepsRun;
    plat::headless::AdvanceMs(7.0);
    RunFrame();
    EXPECT_EQ(PhysicsStepsRun, steps);
    EXPECT_EQ(Flippers[0].Pressed, 0);
    EXPECT_EQ(Flippers[1].Pressed, 0);
}

TEST_F(FrameStepTest, TenFramesWithoutPhysicsFollowThePauseMenu) {
    SetTimeMs(10000.0);
    PhysicsTime = PreviousFrameTime = 10000.0;
    OpenPauseMenu(1);
    for (int k = 0; k < 30; ++k) {
        plat::headless::AdvanceMs(7.0);
        RunFrame();
    }
    EXPECT_EQ(PhysicsStepsRun, 0);
    EXPECT_LE(FrameNow - PhysicsTime, 33.0) << "the physics clock never lags more than 33 ms";

    ClosePauseMenu();
    int held = 0;
    while (PhysicsStepsRun == 0 && held < 100) {
        plat::headless::AdvanceMs(7.0);
        RunFrame();
        if (PhysicsStepsRun == 0) ++held;
    }
    EXPECT_EQ(held, 10);
    EXPECT_LE(LastFrameSteps, 6);
}

TEST_F(FrameStepTest, MainMenuRelaxesFlippersWithoutPhysicsAndSplashLeavesTheClocks) {
    SetTimeMs(10000.0);
    MainMenuShown = 1;
    Flippers[0].Pressed = Flippers[1].Pressed = 1;
    StartKeyboard();
    plat::headless::KeyDown(plat::SCAN_LSHIFT);
    plat::headless::AdvanceMs(100.0);
    RunFrame();
    EXPECT_EQ(PhysicsStepsRun, 0);
    EXPECT_EQ(Flippers[0].Pressed, 0);
    EXPECT_EQ(Flippers[1].Pressed, 0);
    EXPECT_DOUBLE_EQ(FrameNow, 10100.0);
    EXPECT_DOUBLE_EQ(PhysicsTime, 10100.0 - 33.0);
    EXPECT_DOUBLE_EQ(PreviousFrameTime, 10100.0);
    EXPECT_EQ(TimeMs(), 10101.0) << "the menu yields a millisecond";

    SplashShown = 1;
    const double now = FrameNow;
    plat::headless::AdvanceMs(50.0);
    RunFrame();
    EXPECT_DOUBLE_EQ(FrameNow, now);
    EXPECT_EQ(TimeMs(), 10152.0);
}

TEST_F(FrameStepTest, AFailedPresentMakesTheNextFrameOneStepWithoutInterpolation) {
    SetTimeMs(10000.0);
    PhysicsTime = PreviousFrameTime = 10000.0;
    RunFrame();
    ASSERT_EQ(LastPresentOk, 1);
    plat::DisplayFaultInjection().failLocks = 1;
    plat::headless::AdvanceMs(10.0);
    RunFrame();
    EXPECT_EQ(LastPresentOk, 0);
    // 29.8 ms of lag would be five steps; after the failure it is one, t = 0.
    plat::headless::AdvanceMs(33.0);
    const int64_t before = PhysicsStepsRun;
    RunFrame();
    EXPECT_EQ(PhysicsStepsRun - before, 1);
    EXPECT_EQ(LastFrameInterpolation, 0.0);
    EXPECT_EQ(LastPresentOk, 1);
    // The time not stepped is made up by the next frame: 10044 - 10019.8 =
    // 24.2 ms behind gives 3 + 1 steps.
    plat::headless::AdvanceMs(1.0);
    RunFrame();
    EXPECT_EQ(LastFrameSteps, 4);
}

TEST_F(FrameStepTest, BallRecordsAreTheSameAfterDrawingAsThePhysicsLeftThem) {
    Balls[0] = MakeBall(500.0f, 1000.0f, 2.0f, -3.0f);
    Balls[1] = MakeBall(300.0f, 800.0f, -1.5f, 0.5f);
    const BallRecord start[3] = {Balls[0], Balls[1], Balls[2]};
    SetTimeMs(10020.0);
    PhysicsTime = PreviousFrameTime = 10000.0;
    RunFrame();
    ASSERT_EQ(LastFrameSteps, 4);
    ASSERT_GT(LastFrameInterpolation, 0.0);
    ASSERT_NE(PreviousBalls[0].X, Balls[0].X) << "the drawn position differs from the physics";
    BallRecord framed[3];
    std::memcpy(framed, Balls, sizeof(framed));

    // The same four steps without drawing.
    ResetTableState();
    map_.Install();
    std::memcpy(Balls, start, sizeof(start));
    for (int k = 0; k < 4; ++k) RunPhysicsStep();
    EXPECT_EQ(std::memcmp(framed, Balls, sizeof(framed)), 0);
}

TEST_F(FrameStepTest, ABallAboveTheTopEdgeIsSteppedAsItsMirrorImage) {
    // In free space the step of a ball at -y is the negation of the step of
    // the same ball at +y with the y velocity negated.
    Balls[0] = MakeBall(500.0f, -120.0f, 1.25f, 2.5f);
    Balls[1] = MakeBall(500.0f, 120.0f, 1.25f, -2.5f);
    for (int k = 0; k < 5; ++k) RunPhysicsStep();
    EXPECT_EQ(MirrorModeActive, 0);
    EXPECT_EQ(Balls[0].X, Balls[1].X);
    EXPECT_EQ(Balls[0].Y, -Balls[1].Y);
    EXPECT_EQ(Balls[0].PrevY, -Balls[1].PrevY);
    EXPECT_EQ(Balls[0].VelY, -Balls[1].VelY);
    EXPECT_EQ(Balls[0].VelX, Balls[1].VelX);
    EXPECT_LT(Balls[0].Y, 0.0f);
    // The step's game logic ends on the last active ball.
    EXPECT_EQ(CurrentBall, 1);
}

TEST_F(FrameStepTest, ABallAboveTheTopEdgeCarriesItsFlipperIndexThroughTheMirror) {
    // While mirrored the ball's flipper index is 6 or 7, which names no flipper:
    // a carry that needs the flipper's phase ends. The index, the contact point
    // and the position come back in table coordinates.
    Flippers[1].Pressed = 1;
    Flippers[1].Phase = 20;
    Balls[0] = MakeBall(500.0f, -200.0f, 0.0f, -0.5f);
    Balls[0].FlipperContact = 1;
    Balls[0].ContactPhase = 10;
    Balls[0].ContactX = 500.0f;
    Balls[0].ContactY = -195.0f;
    RunPhysicsStep();
    EXPECT_EQ(Balls[0].FlipperContact, -1);
    EXPECT_EQ(Balls[0].CarrySteps, 0);
    EXPECT_EQ(Balls[0].ContactY, -195.0f);
    EXPECT_EQ(Balls[0].Y, -200.5f);
    EXPECT_EQ(MirrorModeActive, 0);
    EXPECT_EQ(Flippers[1].Delay, 0);  // no flipper was touched

    // A carry that holds without the flipper (a phase limit below any phase, no
    // pivot limit, flipper surface painted under the mirror image) keeps its
    // index: 1 is carried as 7 and given back as 1; the contact point where
    // the carry began stays put in table coordinates.
    MaxCbcfRange = 1e7f;
    map_.Rect(400, 201, 600, 230, SurfaceFlipper);
    map_.Install();
    Balls[0] = MakeBall(500.0f, -200.0f, 0.0f, -0.5f);
    Balls[0].FlipperContact = 1;
    Balls[0].ContactPhase = -1;
    Balls[0].ContactX = 500.0f;
    Balls[0].ContactY = -195.0f;
    RunPhysicsStep();
    EXPECT_EQ(Balls[0].FlipperContact, 1);
    EXPECT_EQ(Balls[0].CarrySteps, 1);
    EXPECT_EQ(Balls[0].ContactY, -195.0f);
    EXPECT_LT(Balls[0].Y, -200.0f);
    EXPECT_EQ(Flippers[1].Delay, 0);
}

TEST_F(FrameStepTest, RollingFireballWithoutALinkedShotTouchesNoShot) {
    RollingFireballs[0] = MakeBall(500.0f, 1000.0f, 0.0f, 3.0f);
    RollingFireballs[0].LinkedShot = -1;
    // Apart from each other and the ball, so the step's game logic meets none.
    for (int i = 0; i < EnemyShotCount; ++i) {
        EnemyShots[i].Active = 1;
        EnemyShots[i].X = EnemyShots[i].PrevX = 2000.0f + 40.0f * static_cast<float>(i);
        EnemyShots[i].Y = EnemyShots[i].PrevY = 100.0f;
    }
    for (int k = 0; k < 50; ++k) RunPhysicsStep();
    for (const EnemyShot& s : EnemyShots) EXPECT_EQ(s.Active, 1);
}

TEST_F(FrameStepTest, OnIdleHoldsWhileInactiveOrLoading) {
    SetTimeMs(10000.0);
    EXPECT_EQ(StartupPending, 0);
    StartupPending = 1;
    AppActive = 0;
    EXPECT_EQ(OnIdle(), 1);
    EXPECT_EQ(StartupPending, 0) << "the first idle step ends the start-up";
    EXPECT_EQ(FrameNow, 0.0) << "no frame while inactive";
    AppActive = 1;
    SetLoading(1);
    EXPECT_EQ(OnIdle(), 0);
    EXPECT_EQ(Present(), 0);
    EXPECT_EQ(FrameNow, 0.0);
    SetLoading(0);
    EXPECT_EQ(OnIdle(), 0);
    EXPECT_EQ(FrameNow, 10000.0);
}

// Frames of play on the virtual clock while a headless script runs: the
// left flipper's phase after each frame.
std::vector<int32_t> LeftFlipperPhasesWhileScripted(const std::string& script) {
    zeph_test::LoadScript(script);
    std::vector<int32_t> phases;
    const int code = zeph_test::RunMessageLoop([&phases] {
        plat::headless::AdvanceMs(7.0);
        RunFrame();
        phases.push_back(Flippers[0].Phase);
        return false;
    });
    EXPECT_EQ(code, 0);
    return phases;
}

int32_t Highest(const std::vector<int32_t>& v, size_t from, size_t to) {
    int32_t most = -1;
    for (size_t k = from; k < to && k < v.size(); ++k) most = std::max(most, v[k]);
    return most;
}

TEST_F(FrameStepTest, AHeldBoundKeyMovesTheLeftFlipperThroughTheControls) {
    SetTimeMs(10000.0);
    PhysicsTime = PreviousFrameTime = 10000.0;
    StartKeyboard();
    const std::vector<int32_t> phases = LeftFlipperPhasesWhileScripted(
        "frames 5; expect flag LeftFlipperInput 0\n"
        "key down LSHIFT; frames 30; expect flag LeftFlipperInput 1; expect flag RightFlipperInput 0\n"
        "key up LSHIFT; frames 60; expect flag LeftFlipperInput 0\n");
    ASSERT_GE(phases.size(), 95u);
    EXPECT_EQ(Highest(phases, 0, 5), 0) << "at rest before the key";
    EXPECT_GE(Highest(phases, 5, 35), FlipperFullStroke) << "a full stroke while held";
    EXPECT_EQ(phases.back(), 0) << "back at rest after the release";
    EXPECT_EQ(Flippers[1].Phase, 0);
    // The controls trace shows the key's frames.
    int held = 0;
    for (const std::string& line : zeph_test::JournalLinesWith("trace controls: left 1 ")) {
        (void)line;
        ++held;
    }
    EXPECT_EQ(held, 30);
}

TEST_F(FrameStepTest, ABindingLoadedFromTheScoreFileDrivesTheFlipper) {
    KeyBindings[0][ActionLeftFlipper] = {DeviceKeyboard, 30};  // A
    uint8_t file[ScoreFileSize];
    BuildScoreFileImage(file);
    ResetScoreFile();
    ASSERT_EQ(KeyBindings[0][ActionLeftFlipper].Code, plat::SCAN_LSHIFT);
    ASSERT_EQ(LoadScoreFileFromBytes(file, sizeof file), 1);
    ASSERT_EQ(KeyBindings[0][ActionLeftFlipper].Code, 30);

    SetTimeMs(10000.0);
    PhysicsTime = PreviousFrameTime = 10000.0;
    StartKeyboard();
    const std::vector<int32_t> phases = LeftFlipperPhasesWhileScripted(
        "key down LSHIFT; frames 30; key up LSHIFT; frames 5; key down A; frames 30\n");
    EXPECT_EQ(Highest(phases, 0, 35), 0) << "Left Shift no longer flips";
    EXPECT_GE(Highest(phases, 35, 65), FlipperFullStroke);
}

}  // namespace

namespace {

// A fireball rolling down onto a floor of the given surface code.
int32_t DropFireballOnto(uint8_t code, SyntheticMap* map) {
    map->Rect(0, 1010, 1024, 2100, code);
    map->Install();
    RollingFireballs[0] = MakeBall(500.0f, 990.0f, 0.0f, 4.0f);
    RollingFireballs[0].LinkedShot = 7;
    EnemyShots[7] = EnemyShot{};
    EnemyShots[7].Active = 1;
    EnemyShots[7].FlipperZone = 0;
    int32_t steps = 0;
    while (EnemyShots[7].Active && !EnemyShots[7].Returned && steps < 50) {
        RunPhysicsStep();
        ++steps;
    }
    return steps;
}

TEST_F(FrameStepTest, AFireballOnAFlipperIsReturnedWhileTheFlipperSwingsDownElseItBursts) {
    Flippers[0].Phase = 20;      // released and still swinging down
    Flippers[0].Delay = 100000;  // and held there while the fireball lands
    DropFireballOnto(SurfaceFlipper, &map_);
    EXPECT_EQ(RollingFireballs[0].Surface, SurfaceFlipper);
    EXPECT_EQ(EnemyShots[7].Returned, 1);
    EXPECT_EQ(EnemyShots[7].Active, 1) << "a returned shot is not destroyed";

    ResetTableState();
    Flippers[0].Phase = 0;  // at rest: it cannot send the shot back
    DropFireballOnto(SurfaceFlipper, &map_);
    EXPECT_EQ(EnemyShots[7].Returned, 0);
    EXPECT_EQ(EnemyShots[7].Active, 0);
}

TEST_F(FrameStepTest, AFireballOnABossCoreHitsTheBossesThenBurstsOnAWallItOnlyBursts) {
    struct Case {
        uint8_t code;
        int32_t bossHits;
    };
    for (const Case& c : {Case{SurfaceBossCore, 1}, Case{1, 0}}) {
        SCOPED_TRACE(testing::Message() << "surface " << int(c.code));
        ResetTableState();
        BossHits.clear();
        DropFireballOnto(c.code, &map_);
        EXPECT_EQ(RollingFireballs[0].Surface, c.code);
        EXPECT_EQ(EnemyShots[7].Active, 0);
        EXPECT_EQ(EnemyShots[7].Returned, 0);
        ASSERT_EQ(static_cast<int32_t>(BossHits.size()), c.bossHits);
        for (const BossHit& hit : BossHits) {
            EXPECT_EQ(hit.shot, &EnemyShots[7]);
            EXPECT_EQ(hit.shotActive, 1) << "the bosses are hit before the shot bursts";
        }
    }
}

}  // namespace

namespace {

TEST_F(FrameStepTest, WithoutTheHighResolutionClockTheMillisecondTimerIsRead) {
    SetTimeMs(10000.75);
    EXPECT_EQ(ReadMillisecondClock(), 10000.75);
    PerformanceCounterAvailable = 0;
    EXPECT_EQ(ReadMillisecondClock(), 10000.0);
}

}  // namespace
