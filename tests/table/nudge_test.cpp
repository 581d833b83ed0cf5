// Nudges and the table shake: the traces of one nudge per side, the edge
// trigger, the pushes by distance and by wall, the picture offset, random
// frame lengths, and the warm-up's draws of the library generator.
#include "table/nudge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "graphics/composition.h"
#include "resources/helpers.h"
#include "resources/program_state.h"
#include "resources/score_file.h"
#include "resources/tuning.h"
#include "support/synthetic_table.h"
#include "table/ball_step.h"
#include "table/surface_map.h"

namespace {

// Drives the nudge code frame by frame and checks the shake, the ball velocities and the picture
// offset it leaves in globals. A test draws walls into the installed map, places balls, and calls
// Frame, which sets the frame time and key levels and runs UpdateNudge. UpdateNudge does not move
// the balls here, so a ball keeps its distance to the wall and its velocity shows the pushes
// alone. Settings, inputs and offset are shared globals, so they are put back around each test.
class NudgeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetTableState();
        saved_ = CurrentSettings;
        // The offset traces need this setting: with it at 0 the shake still runs, but ShakeOffset
        // stays at zero.
        CurrentSettings.DisplayNudge = 1;
        NudgeLeftInput = NudgeRightInput = NudgeUpInput = 0;
        ShakeOffset = {0, 0};
        map_.Install();
    }
    void TearDown() override {
        CurrentSettings = saved_;
        NudgeLeftInput = NudgeRightInput = NudgeUpInput = 0;
        ShakeOffset = {0, 0};
        ResetTableState();
    }

    // The inputs are levels, not events. Two calls in a row with 1 are one held key; a second
    // press needs a call with 0 between them.
    static void Frame(double ms, int left, int right, int up) {
        FrameDelta = ms;
        NudgeLeftInput = left;
        NudgeRightInput = right;
        NudgeUpInput = up;
        UpdateNudge();
    }

    // Installed before the tests draw into it. Walls are rectangles of value 1 with exclusive
    // right and bottom edges: Rect(100, 0, 101, 2048, 1) fills column 100 only.
    SyntheticMap map_{1024, 2048, 0};
    Settings saved_{};
};

// A nudge steps 1 px at once, then moves 16 ms x 0.3 = 4.8 px, so frame 1 ends at 5.8. Frame 2
// would reach 10.6 and is held at 6.45. The way back is 16 x 0.15 = 2.4 px a frame: 4.05, 1.65,
// and then 0 instead of -0.75.
TEST_F(NudgeTest, ShakeTracesOfOneNudgePerSideWithSixteenMillisecondFrames) {
    struct Case {
        const char* name;
        int left, right, up;
        float shake[5];
        // Opposite in sign to the shake, but not symmetric: a shake of 1.65 gives -2 while -1.65
        // gives 1, so the right and up rows are not the left row negated.
        int32_t offset[5];
    };
    const Case cases[] = {
        {"left", 1, 0, 0, {5.8f, 6.45f, 4.05f, 1.65f, 0.0f}, {-4, -4, -4, -2, 0}},
        {"right", 0, 1, 0, {-5.8f, -6.45f, -4.05f, -1.65f, 0.0f}, {4, 4, 3, 1, 0}},
        {"up", 0, 0, 1, {-5.8f, -6.45f, -4.05f, -1.65f, 0.0f}, {4, 4, 3, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NudgeShake = NudgeShakeState{};
        // The key is held all five frames: one nudge only.
        for (int f = 0; f < 5; ++f) {
            Frame(16.0, c.left, c.right, c.up);
            // Left and right shake X, up shakes Y; the other axis has to stay at zero throughout.
            const float along = c.up ? NudgeShake.Y : NudgeShake.X;
            const float across = c.up ? NudgeShake.X : NudgeShake.Y;
            const int32_t offset = c.up ? ShakeOffset.Y : ShakeOffset.X;
            EXPECT_NEAR(along, c.shake[f], 1e-5f) << "frame " << f + 1;
            EXPECT_EQ(across, 0.0f);
            EXPECT_EQ(offset, c.offset[f]) << "frame " << f + 1;
            EXPECT_EQ(c.up ? ShakeOffset.X : ShakeOffset.Y, 0);
        }
        // Frame 2 turned the shake back at the limit; frame 5 stopped it.
        EXPECT_EQ(c.up ? NudgeShake.VelY : NudgeShake.VelX, 0.0f);
        EXPECT_EQ(c.up ? NudgeShake.KickOutY : NudgeShake.KickOutX, 0);
    }
}

// The 1 px steps of both sides cancel, +1 - 1 = 0, but the velocity is set rather than summed, and
// the right side's value remains: 0 - 16 x 0.3 = -4.8.
TEST_F(NudgeTest, LeftAndRightInOneFrameCancelAndKeepTheRightVelocity) {
    Frame(16.0, 1, 1, 0);
    EXPECT_NEAR(NudgeShake.X, -4.8f, 1e-5f);
    EXPECT_FLOAT_EQ(NudgeShake.VelX, -NudgeKickSpeed);
    EXPECT_EQ(NudgeShake.KickOutX, 1);
}

TEST_F(NudgeTest, AHeldKeyNudgesOnceAndANudgeWhileReturningKicksOutFromWhereItIs) {
    Balls[0] = MakeBall(200.0f, 1000.0f);
    map_.Rect(190, 990, 197, 1010, 1);  // a wall 4..10 px left of the ball
    Frame(16.0, 1, 0, 0);
    const float pushed = Balls[0].VelX;
    EXPECT_GT(pushed, 0.0f);
    // Eleven held frames in all, more than the five a shake needs to come to rest, so a repeated
    // nudge would show in both checks below.
    for (int f = 0; f < 10; ++f) Frame(16.0, 1, 0, 0);
    EXPECT_EQ(NudgeShake.X, 0.0f);
    EXPECT_EQ(Balls[0].VelX, pushed) << "held: no second push";

    // Released and pressed again: a second nudge.
    Frame(16.0, 0, 0, 0);
    Frame(16.0, 1, 0, 0);
    EXPECT_NEAR(NudgeShake.X, 5.8f, 1e-5f);
    // The ball has not moved, so the second push has the same impulse and adds to the first.
    EXPECT_FLOAT_EQ(Balls[0].VelX, 2.0f * pushed);

    // Returning from the limit (6.45, then 4.05), a new nudge kicks out from 4.05.
    Frame(16.0, 0, 0, 0);
    Frame(16.0, 0, 0, 0);
    ASSERT_NEAR(NudgeShake.X, 4.05f, 1e-5f);
    ASSERT_EQ(NudgeShake.KickOutX, 0);
    // A 1 ms frame keeps the result, 4.05 + 1 + 0.3 = 5.35, below the 6.45 limit. With 16 ms the
    // clamp would hide where the kick started.
    Frame(1.0, 1, 0, 0);
    EXPECT_NEAR(NudgeShake.X, 4.05f + 1.0f + 0.3f, 1e-5f);
    EXPECT_FLOAT_EQ(NudgeShake.VelX, NudgeKickSpeed);
    EXPECT_EQ(NudgeShake.KickOutX, 1);
}

TEST_F(NudgeTest, WithDisplayNudgeOffTheBallsArePushedButThePictureStays) {
    CurrentSettings.DisplayNudge = 0;
    map_.Rect(0, 0, 98, 2048, 1);  // a wall left of x 98
    // The last wall column is 97. From x 100 the probe 2 px left reads open column 98 and the one
    // 4 px left reads wall column 96, so the ball is pushed.
    Balls[0] = MakeBall(100.0f, 1048.0f);
    // Starts nonzero so that the test tells an offset set to zero from one merely left alone.
    ShakeOffset = {3, -2};
    Frame(16.0, 1, 0, 0);
    EXPECT_NEAR(NudgeShake.X, 5.8f, 1e-5f);
    EXPECT_NEAR(Balls[0].VelX, 0.5f, 1e-6f);
    EXPECT_EQ(ShakeOffset.X, 0);
    EXPECT_EQ(ShakeOffset.Y, 0);
}

TEST_F(NudgeTest, TheImpulseFallsLinearlyWithTheDistanceFromTheBottomEdge) {
    struct Case {
        float y;
        int32_t lane;
        float pushed;  // impulse x NUDGEMULTI
    };
    const Case cases[] = {
        {2048.0f, 0, 1.0f}, {2047.9f, 0, 0.9995f}, {1548.0f, 0, 0.75f},
        {1048.0f, 0, 0.5f}, {548.0f, 0, 0.25f},    {48.0f, 0, 0.0f},
        {20.0f, 0, 0.0f},   {2048.0f, 1, 0.0f},    {2548.0f, 0, 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        Balls[1] = MakeBall(500.0f, c.y);
        Balls[1].InLaunchLane = c.lane;
        EXPECT_NEAR(ComputeNudgeImpulse(1) * NudgeMulti, c.pushed, 1e-5f);
    }
}

TEST_F(NudgeTest, ANudgePushesOnlyBallsWithAWallTwoOrFourPixelsOnTheStruckSide) {
    // One-pixel walls at x 100 and x 900; the balls at y 1048 (impulse 0.5).
    map_.Rect(100, 0, 101, 2048, 1);
    map_.Rect(900, 0, 901, 2048, 1);
    map_.Rect(0, 1500, 1024, 1501, 1);  // a floor for the upward nudge
    struct Case {
        const char* name;
        float x, y;
        int left, right, up;
        float velX, velY;
    };
    // Only the pixels 2 and 4 px away are read. At x 103 those are columns 101 and 99, which
    // straddle the wall at 100, so there is no push. The floor rows also carry the distance: y
    // 1498 is 550 px from the edge, 1 - 550/2000 = 0.725.
    const Case cases[] = {
        {"wall 2 px left", 102.0f, 1048.0f, 1, 0, 0, 0.5f, 0.0f},
        {"wall 4 px left", 104.9f, 1048.0f, 1, 0, 0, 0.5f, 0.0f},
        {"wall 3 px left", 103.0f, 1048.0f, 1, 0, 0, 0.0f, 0.0f},
        {"wall 5 px left", 105.0f, 1048.0f, 1, 0, 0, 0.0f, 0.0f},
        {"wall on the other side", 898.0f, 1048.0f, 1, 0, 0, 0.0f, 0.0f},
        {"wall 2 px right", 898.0f, 1048.0f, 0, 1, 0, -0.5f, 0.0f},
        {"wall 4 px right", 896.0f, 1048.0f, 0, 1, 0, -0.5f, 0.0f},
        {"floor 2 px below", 500.0f, 1498.0f, 0, 0, 1, 0.0f, -0.725f},
        {"floor 4 px below", 500.0f, 1496.0f, 0, 0, 1, 0.0f, -0.724f},
        {"floor 3 px below", 500.0f, 1497.0f, 0, 0, 1, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state also forgets the remembered inputs, unlike ClearNudgeShake. The cases
        // depend on it: several in a row press left with no released frame between them.
        NudgeShake = NudgeShakeState{};
        for (BallRecord& b : Balls) b = BallRecord{};
        Balls[2] = MakeBall(c.x, c.y);
        Frame(16.0, c.left, c.right, c.up);
        EXPECT_NEAR(Balls[2].VelX, c.velX, 1e-5f);
        EXPECT_NEAR(Balls[2].VelY, c.velY, 1e-5f);
        EXPECT_EQ(CurrentBall, 2);
        EXPECT_EQ(MirrorModeActive, 0);
    }
    // An inactive ball is never pushed.
    NudgeShake = NudgeShakeState{};
    // The same place as the first case, which is pushed by 0.5, so only the Active flag makes the
    // difference.
    Balls[2] = MakeBall(102.0f, 1048.0f);
    Balls[2].Active = 0;
    Frame(16.0, 1, 0, 0);
    EXPECT_EQ(Balls[2].VelX, 0.0f);
}

TEST_F(NudgeTest, ABallAboveTheTopEdgeIsPushedOnlyAgainstAMirroredWall) {
    // At y -100 the ball is 2148 px from the bottom edge, beyond the usual 2000, where the impulse
    // is 0 and the wall test would not show.
    MaxNudgeDistance = 4000.0f;
    // The mirror image of (98, -100) is (98, 100): a wall there only.
    map_.Rect(96, 90, 99, 110, 1);
    EXPECT_EQ(HasWallLeft(0, 100, -100), 1);
    EXPECT_EQ(MirrorModeActive, 0);
    EXPECT_EQ(HasWallLeft(0, 300, -100), 0) << "open space above the edge is no wall";
    EXPECT_EQ(HasWallRight(0, 94, -100), 1);
    EXPECT_EQ(HasWallRight(0, 300, -100), 0);

    Balls[0] = MakeBall(100.0f, -100.0f);
    Balls[1] = MakeBall(300.0f, -100.0f);
    Frame(16.0, 1, 0, 0);
    // 1 - 2148/4000 = 0.463 of the full push.
    const float expected = NudgeSpeed * (1.0f - 2148.0f / 4000.0f) * NudgeMulti;
    EXPECT_NEAR(Balls[0].VelX, expected, 1e-5f);
    EXPECT_EQ(Balls[1].VelX, 0.0f);
}

TEST_F(NudgeTest, OverRandomFramesTheShakeStaysWithinItsLimitsAndRestsSoonAfterANudge) {
    // A fixed seed keeps the runs repeatable, so a failing run number from the trace can be
    // replayed.
    uint32_t lcg = 2026;
    auto next = [&lcg] {
        lcg = lcg * 1103515245u + 12345u;
        return (lcg >> 16) & 0x7FFF;
    };
    // Out by 5.45 px after the nudge's 1 px step, back by 6.45 px.
    const double restDue = 5.45 / 0.3 + 6.45 / 0.15;
    for (int run = 0; run < 300; ++run) {
        SCOPED_TRACE(run);
        NudgeShake = NudgeShakeState{};
        const int axis = static_cast<int>(next() % 3);  // left, right, up
        double elapsed = 0.0, turnFrame = -1.0, restedAt = -1.0;
        // Frames of 1 to 33 ms average about 17 ms, so 60 of them last around a second, against
        // the roughly 61 ms of restDue.
        for (int f = 0; f < 60; ++f) {
            const double ms = 1.0 + static_cast<double>(next() % 33);
            const NudgeShakeState before = NudgeShake;
            const int press = f == 0 ? 1 : 0;
            Frame(ms, axis == 0 ? press : 0, axis == 1 ? press : 0, axis == 2 ? press : 0);
            elapsed += ms;
            const float pos = axis == 2 ? NudgeShake.Y : NudgeShake.X;
            const float vel = axis == 2 ? NudgeShake.VelY : NudgeShake.VelX;
            // On the first frame the state before it is still at rest, so the comparison starts
            // from the nudge's 1 px step, positive for left and negative otherwise, and from the
            // kick speed.
            const float was = f == 0 ? (axis == 0 ? 1.0f : -1.0f) : (axis == 2 ? before.Y : before.X);
            const float speed = f == 0 ? NudgeKickSpeed : std::fabs(axis == 2 ? before.VelY : before.VelX);
            ASSERT_LE(std::fabs(pos), NudgeShakeLimit);
            ASSERT_LE(std::abs(axis == 2 ? ShakeOffset.Y : ShakeOffset.X), NudgeOffsetLimit);
            ASSERT_EQ(axis == 2 ? NudgeShake.X : NudgeShake.Y, 0.0f);
            // Between the clamps the shake moves by FrameDelta x its speed.
            const float moved = std::fabs(pos - was);
            // Exact comparison works because a clamped frame ends on the limit or on 0 itself.
            // Such a frame covers less than its full distance, so only an upper bound holds for
            // it.
            if (std::fabs(pos) != NudgeShakeLimit && pos != 0.0f) {
                ASSERT_TRUE(speed == NudgeKickSpeed || speed == NudgeReturnSpeed) << speed;
                ASSERT_NEAR(moved, static_cast<float>(ms) * speed, 1e-4f);
            } else {
                ASSERT_LE(moved, static_cast<float>(ms) * speed + 1e-4f);
            }
            // The rest of the frame that reaches the limit is lost, since the return starts with
            // the next one. With 16 ms frames the shake rests at 80 ms, between restDue, about
            // 61.2, and 61.2 + 16 + 16 = 93.2.
            if (turnFrame < 0.0 && std::fabs(pos) == NudgeShakeLimit) turnFrame = ms;
            if (restedAt < 0.0 && pos == 0.0f && vel == 0.0f) {
                // The turn and the stop each end a frame: at most those two
                // frames later than the ideal time.
                restedAt = elapsed;
                ASSERT_GE(turnFrame, 0.0);
                ASSERT_LE(restedAt, restDue + turnFrame + ms + 1e-6);
                ASSERT_GE(restedAt, restDue - 1e-6);
            }
            // The key was down in frame 0 only, so nothing may start the shake again.
            if (restedAt >= 0.0) {
                ASSERT_EQ(pos, 0.0f);
                ASSERT_EQ(vel, 0.0f);
            }
        }
        EXPECT_GE(restedAt, 0.0);
    }
}

TEST_F(NudgeTest, ClearingEndsTheShakeButKeepsTheRememberedInputs) {
    // Left and up together set both axes moving, so clearing has something to undo on each.
    Frame(16.0, 1, 0, 1);
    ASSERT_NE(ShakeOffset.X, 0);
    ClearNudgeShake();
    EXPECT_EQ(NudgeShake.X, 0.0f);
    EXPECT_EQ(NudgeShake.Y, 0.0f);
    EXPECT_EQ(NudgeShake.VelX, 0.0f);
    EXPECT_EQ(NudgeShake.VelY, 0.0f);
    EXPECT_EQ(NudgeShake.KickOutX, 0);
    EXPECT_EQ(NudgeShake.KickOutY, 0);
    EXPECT_EQ(ShakeOffset.X, 0);
    EXPECT_EQ(ShakeOffset.Y, 0);
    // Still held: no new nudge.
    Frame(16.0, 1, 0, 1);
    EXPECT_EQ(NudgeShake.X, 0.0f);
    EXPECT_EQ(NudgeShake.Y, 0.0f);
}

TEST_F(NudgeTest, WarmUpDrawsTheLibraryGeneratorExactlyEightyThousandTimes) {
    for (uint32_t seed : {1u, 0x12345678u}) {
        SetLibraryRandomSeed(seed);
        WarmUpTableMaps();
        // The expected state is stepped modulo 2^32 by unsigned overflow. This generator has full
        // period, so equal end states mean an equal number of draws, not just a similar one.
        uint32_t state = seed;
        for (int i = 0; i < 80000; ++i) state = state * 214013u + 2531011u;
        EXPECT_EQ(LibraryRandomState, state);
    }
}

}  // namespace
