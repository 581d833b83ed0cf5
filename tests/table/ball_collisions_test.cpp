// Ball-against-ball contacts against mechanics: equal-mass exchanges keep the
// sum of velocities and lose energy, pushes cancel, balls end apart; plus the
// click, the spark spacing, wedged balls, layers and the separation search.
#include "table/ball_collisions.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "audio/sound_slots.h"
#include "lib/raster_writers.h"
#include "platform/audio_device.h"
#include "resources/helpers.h"
#include "resources/program_state.h"
#include "resources/score_file.h"
#include "support/headless_platform.h"
#include "support/mpeg_reference.h"
#include "support/run_command.h"
#include "support/synthetic_table.h"
#include "support/table_sounds.h"
#include "table/surface_map.h"
#include "table/wall_contact.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// Longest run of steps with a pair more than 1 px into each other in the long
// run below, from its first measurement (212: three balls piled into the V
// where the separation finds no pixel that frees both pairs, until the next
// throw).
constexpr int kLongestOverlapBound = 250;

class BallCollisionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetTableState();
        LastCollisionSparkTime = 0;
        NowMs = 0;
        open_.Install();
        for (BallRecord& b : Balls) b = MakeBall(900.0f, 900.0f);
        Balls[2].Active = 0;
    }
    void TearDown() override {
        ResetTableState();
        LastCollisionSparkTime = 0;
        NowMs = 0;
    }
    SyntheticMap open_{1024, 1024, 0};
};

double Dot(double ax, double ay, double bx, double by) { return ax * bx + ay * by; }

double Energy(const BallRecord& a, const BallRecord& b) {
    return 0.5 * (Dot(a.VelX, a.VelY, a.VelX, a.VelY) + Dot(b.VelX, b.VelY, b.VelX, b.VelY));
}

double Distance(const BallRecord& a, const BallRecord& b) { return std::hypot(a.X - b.X, a.Y - b.Y); }

// Overlapping pairs that stood still before (no last move), so the line of
// centres is the one the test sets up: the exchange follows the laws of an
// equal-mass collision with restitution 0.9 on the whole relative velocity.
TEST_F(BallCollisionsTest, ExchangeKeepsMomentumAndLosesEnergy) {
    struct Case {
        const char* name;
        double angle;  // direction from ball 0 to ball 1
        double dist;
        float v0x, v0y, v1x, v1y;
    };
    const Case cases[] = {
        {"head-on along x", 0.0, 24.0, 3.0f, 0.0f, -3.0f, 0.0f},
        {"head-on along y", kPi / 2, 20.0, 0.0f, -5.0f, 0.0f, 5.0f},
        {"one at rest", kPi, 25.0, -4.0f, 0.0f, 0.0f, 0.0f},
        {"oblique 30 degrees", kPi / 6, 22.0, 4.0f, -1.0f, -1.0f, 0.5f},
        {"glancing", 1.2, 25.5, 6.0f, 0.0f, 0.0f, 0.0f},
        {"moving apart still swaps", 2.5, 21.0, 1.0f, 1.0f, -2.0f, -2.0f},
        {"same velocity", 4.0, 23.0, 2.0f, 2.0f, 2.0f, 2.0f},
        {"fast, oblique", 5.5, 18.0, -12.0f, 7.0f, 9.0f, -3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const double ux = std::cos(c.angle), uy = -std::sin(c.angle);  // from ball 0 to ball 1
        Balls[0] = MakeBall(500.0f, 500.0f, c.v0x, c.v0y);
        Balls[1] = MakeBall(static_cast<float>(500.0 + c.dist * ux), static_cast<float>(500.0 + c.dist * uy),
                            c.v1x, c.v1y);
        const BallRecord a = Balls[0], b = Balls[1];
        // The true line of centres (from the positions the floats hold).
        const double nx0 = b.X - a.X, ny0 = b.Y - a.Y, len = std::hypot(nx0, ny0);
        const double nx = nx0 / len, ny = ny0 / len, tx = -ny, ty = nx;
        EXPECT_EQ(CollideBalls(Balls), 1);
        const BallRecord& a2 = Balls[0];
        const BallRecord& b2 = Balls[1];
        EXPECT_NEAR(a2.VelX + b2.VelX, a.VelX + b.VelX, 1e-5);
        EXPECT_NEAR(a2.VelY + b2.VelY, a.VelY + b.VelY, 1e-5);
        const double rx = b.VelX - a.VelX, ry = b.VelY - a.VelY;
        const double rx2 = b2.VelX - a2.VelX, ry2 = b2.VelY - a2.VelY;
        EXPECT_NEAR(Dot(rx2, ry2, nx, ny), -0.9 * Dot(rx, ry, nx, ny), 1e-5);
        EXPECT_NEAR(Dot(rx2, ry2, tx, ty), 0.9 * Dot(rx, ry, tx, ty), 1e-5);
        EXPECT_LE(Energy(a2, b2), Energy(a, b) + 1e-6);
        EXPECT_GE(Distance(a2, b2), 26.0);  // apart after the call
    }
}

// The worked head-on case: both balls stepped into each other this step.
TEST_F(BallCollisionsTest, HeadOnBacksUpSwapsAndMovesApart) {
    Balls[0] = MakeBall(100.0f, 300.0f, 4.0f, 0.0f);
    Balls[0].PrevX = 96.0f;
    Balls[1] = MakeBall(125.0f, 300.0f, -4.0f, 0.0f);
    Balls[1].PrevX = 129.0f;
    EXPECT_EQ(CollideBalls(Balls), 1);
    // Sub-steps of a twentieth of the move close 0.4 each: 17 keep them apart.
    // Back there, swapped and scaled about their mean (0): -3.6 and 3.6; then
    // each moves by its velocity and push (it still touched the other).
    const float push = 0.03f + 3.0f * 0.006f;
    EXPECT_FLOAT_EQ(Balls[0].VelX, -3.6f);
    EXPECT_FLOAT_EQ(Balls[1].VelX, 3.6f);
    EXPECT_NEAR(Balls[0].X, 96.0f + 0.85f * 4.0f - 3.6f - push, 1e-4);
    EXPECT_NEAR(Balls[1].X, 129.0f - 0.85f * 4.0f + 3.6f + push, 1e-4);
    EXPECT_FLOAT_EQ(Balls[0].Y, 300.0f);
    EXPECT_FLOAT_EQ(Balls[0].PushX, -push);
    EXPECT_FLOAT_EQ(Balls[1].PushX, push);
}

// When the first sub-position already overlaps, the limit drops to 0 for all
// pairs: the balls go back to where they started the step.
TEST_F(BallCollisionsTest, LimitZeroReturnsToThePreviousPositions) {
    Balls[0] = MakeBall(300.0f, 300.0f, 0.0f, 0.0f);
    Balls[0].PrevX = 299.0f;
    Balls[1] = MakeBall(310.0f, 300.0f, 0.0f, 0.0f);
    Balls[1].PrevX = 311.0f;
    EXPECT_EQ(CollideBalls(Balls), 1);
    // Ball 0 cannot move off (every target is within reach of ball 1), ball 1
    // is then moved apart by the separation, from its previous position.
    EXPECT_FLOAT_EQ(Balls[0].X, 299.0f);
    EXPECT_FLOAT_EQ(Balls[0].Y, 300.0f);
    EXPECT_FLOAT_EQ(Balls[1].PrevX, 311.0f);
    EXPECT_FLOAT_EQ(Balls[1].PrevY, 300.0f);
    EXPECT_GT(Distance(Balls[0], Balls[1]), 26.0);
    // A third active ball far away is left alone.
    SetUp();
    Balls[0] = MakeBall(300.0f, 300.0f);
    Balls[0].PrevX = 299.0f;
    Balls[1] = MakeBall(310.0f, 300.0f);
    Balls[1].PrevX = 311.0f;
    Balls[2] = MakeBall(700.0f, 700.0f, 1.0f, 1.0f);
    const BallRecord far = Balls[2];
    CollideBalls(Balls);
    EXPECT_EQ(std::memcmp(&Balls[2], &far, sizeof(far)), 0);
}

// A last move that cut the corner of a wall pixel: the point the back-step
// finds lies inside the wall, and the exchange then sends the ball into it, so
// no target of the move-off is free. The ball keeps the free end of its move
// rather than being left on the wall (the demo table's calibration found a
// ball held two steps in a flipper's pivot this way, by a ball resting on it).
TEST_F(BallCollisionsTest, TheBackStepNeverPutsABallOntoAWall) {
    open_.Rect(301, 300, 400, 400, 1);  // wall right of x 301, below y 300
    // Ball 0 from (300.9, 300.5) to (301.1, 299.9): both ends free, the line
    // between them crosses pixel (301, 300). Ball 1 runs into it from the left
    // so that 12 twentieths of the moves keep them apart: 0.6 of ball 0's move
    // is (301.02, 300.14).
    Balls[0] = MakeBall(301.1f, 299.9f, 0.2f, -0.6f);
    Balls[0].PrevX = 300.9f;
    Balls[0].PrevY = 300.5f;
    Balls[1] = MakeBall(278.025f, 300.5f, 8.0f, 0.0f);
    Balls[1].PrevX = 270.025f;
    Balls[1].PrevY = 300.5f;
    ASSERT_FALSE(IsPassable(0, 301, 300));
    ASSERT_TRUE(IsPassable(0, 300, 300) && IsPassable(0, 301, 299));
    EXPECT_EQ(CollideBalls(Balls), 1);
    for (const BallRecord& b : {Balls[0], Balls[1]})
        EXPECT_TRUE(IsPassable(0, LookupCoord(b.X), LookupCoord(b.Y))) << b.X << ", " << b.Y;
    // The pair was exchanged: ball 0 runs right along the top of the wall,
    // ball 1 is left with ball 0's share.
    EXPECT_GT(Balls[0].VelX, 5.0f);
    EXPECT_LT(Balls[0].Y, 300.0f);
    EXPECT_LT(std::fabs(Balls[1].VelX), 1.5f);
}

// Touching without overlap: pushes along the line of centres, away from the
// other ball, that cancel; no exchange, no move.
TEST_F(BallCollisionsTest, PushesOfTouchingBallsCancel) {
    const float g = 0.03f, p = 3.0f * 0.006f;
    for (int k = 0; k < 16; ++k) {
        SCOPED_TRACE(k);
        SetUp();
        const double a = k * kPi / 8;
        Balls[0] = MakeBall(500.0f, 500.0f, 0.5f, -0.25f);
        Balls[1] = MakeBall(static_cast<float>(500.0 + 26.1 * std::cos(a)),
                            static_cast<float>(500.0 - 26.1 * std::sin(a)), -1.0f, 0.0f);
        const BallRecord a0 = Balls[0], b0 = Balls[1];
        EXPECT_EQ(CollideBalls(Balls), 0);
        EXPECT_NEAR(Balls[0].PushX + Balls[1].PushX, 0.0, 1e-7);
        EXPECT_NEAR(Balls[0].PushY + Balls[1].PushY, 0.0, 1e-7);
        // Away from the other ball, except where the line of centres is vertical
        // and the sideways part (3 x friction) has no side to choose.
        EXPECT_GT(Dot(Balls[0].PushX, Balls[0].PushY, a0.X - b0.X, a0.Y - b0.Y),
                  std::fabs(a0.X - b0.X) < 1e-3 ? -p * 26.2 : 0.0);
        EXPECT_FLOAT_EQ(Balls[0].VelX, 0.5f);
        EXPECT_FLOAT_EQ(Balls[1].X, b0.X);
    }
    // Side by side: g + 3 mu along x each, nothing along y.
    SetUp();
    Balls[0] = MakeBall(526.05f, 500.0f);
    Balls[1] = MakeBall(500.0f, 500.0f);
    CollideBalls(Balls);
    EXPECT_FLOAT_EQ(Balls[0].PushX, g + p);
    EXPECT_FLOAT_EQ(Balls[1].PushX, -(g + p));
    EXPECT_NEAR(Balls[0].PushY, 0.0f, 1e-7);
    EXPECT_NEAR(Balls[1].PushY, 0.0f, 1e-7);
    // Just beyond the push distance: nothing.
    SetUp();
    Balls[0] = MakeBall(526.25f, 500.0f);
    Balls[1] = MakeBall(500.0f, 500.0f);
    CollideBalls(Balls);
    EXPECT_EQ(Balls[0].PushX, 0.0f);
    // Pushes of an earlier call are cleared, for inactive balls too.
    Balls[2].PushX = 5.0f;
    CollideBalls(Balls);
    EXPECT_EQ(Balls[2].PushX, 0.0f);
}

TEST_F(BallCollisionsTest, DifferentLayersAreSeparatedButNotExchanged) {
    Balls[0] = MakeBall(400.0f, 400.0f, 2.0f, 0.0f);
    Balls[1] = MakeBall(415.0f, 400.0f, -2.0f, 1.0f);
    Balls[1].Layer = 1;
    EXPECT_EQ(CollideBalls(Balls), 0);
    EXPECT_FLOAT_EQ(Balls[0].VelX, 2.0f);
    EXPECT_FLOAT_EQ(Balls[1].VelX, -2.0f);
    EXPECT_FLOAT_EQ(Balls[1].VelY, 1.0f);
    EXPECT_EQ(Balls[0].PushX, 0.0f);
    EXPECT_EQ(Balls[1].PushX, 0.0f);
    EXPECT_GT(Distance(Balls[0], Balls[1]), 26.0);
}

// Two balls resting side by side on a floor, each touching it, with free
// space above their midpoint: 40 % of their speed goes every call until the
// sum of the components is below 0.1. A wall just above the midpoint, or no
// wall under the balls, takes the damping away.
TEST_F(BallCollisionsTest, WedgedBallsLoseSpeedAndStop) {
    struct Case {
        const char* name;
        bool capAboveMidpoint;
        bool floor;
        bool damped;
    };
    const Case cases[] = {
        {"on a floor", false, true, true},
        {"wall above the midpoint", true, true, false},
        {"open space", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        SyntheticMap map(1024, 1024, 0);
        if (c.floor) map.Rect(0, 300, 1024, 1024, 1);
        if (c.capAboveMidpoint) map.Set(513, 297, 1);
        map.Install();
        Balls[0] = MakeBall(500.0f, 299.5f, 0.3f, 0.2f);
        Balls[1] = MakeBall(526.1f, 299.5f, -0.2f, 0.1f);
        float v0x = 0.3f, v0y = 0.2f, v1x = -0.2f, v1y = 0.1f;
        for (int n = 1; n <= 6; ++n) {
            SCOPED_TRACE(n);
            CollideBalls(Balls);
            if (c.damped) {
                v0x *= 0.6f, v0y *= 0.6f, v1x *= 0.6f, v1y *= 0.6f;
                if (std::fabs(v0x) + std::fabs(v0y) < 0.1f) v0x = v0y = 0.0f;
                if (std::fabs(v1x) + std::fabs(v1y) < 0.1f) v1x = v1y = 0.0f;
                EXPECT_EQ(Balls[0].PushX, 0.0f);
                EXPECT_EQ(Balls[1].PushX, 0.0f);
            } else {
                EXPECT_NE(Balls[0].PushX, 0.0f);
            }
            EXPECT_FLOAT_EQ(Balls[0].VelX, v0x);
            EXPECT_FLOAT_EQ(Balls[0].VelY, v0y);
            EXPECT_FLOAT_EQ(Balls[1].VelX, v1x);
            EXPECT_FLOAT_EQ(Balls[1].VelY, v1y);
        }
        if (c.damped) {
            EXPECT_EQ(Balls[0].VelX, 0.0f);  // 0.5 x 0.6^4 < 0.1
            EXPECT_EQ(Balls[1].VelX, 0.0f);
        }
    }
}

// Ball 1 between balls 0 and 2 has no push at all; either end ball keeps its own.
TEST_F(BallCollisionsTest, BallWedgedBetweenTwoGetsNoPush) {
    // Ball 2 up and to the right, so that the pushes ball 1 would get do not cancel.
    Balls[0] = MakeBall(400.0f, 400.0f);
    Balls[1] = MakeBall(426.1f, 400.0f);
    Balls[2] = MakeBall(426.1f + 22.6f, 400.0f - 13.05f);
    EXPECT_EQ(IsWedgedBetweenBalls(Balls, 1), 1);
    EXPECT_EQ(IsWedgedBetweenBalls(Balls, 0), 0);
    CollideBalls(Balls);
    EXPECT_EQ(Balls[1].PushX, 0.0f);
    EXPECT_EQ(Balls[1].PushY, 0.0f);
    EXPECT_LT(Balls[0].PushX, 0.0f);
    EXPECT_GT(Balls[2].PushX, 0.0f);
    // Reach is 2 (r + 0.1); both on one side does not wedge.
    Balls[2].Y = 400.0f;
    Balls[2].X = 426.1f + 26.15f;
    EXPECT_EQ(IsWedgedBetweenBalls(Balls, 1), 1);
    Balls[2].X = 426.1f + 26.3f;
    EXPECT_EQ(IsWedgedBetweenBalls(Balls, 1), 0);
    Balls[2].X = 380.0f;
    EXPECT_EQ(IsWedgedBetweenBalls(Balls, 1), 0);
    Balls[2].X = 452.2f;
    Balls[2].Active = 0;
    EXPECT_EQ(IsWedgedBetweenBalls(Balls, 1), 0);
}

TEST_F(BallCollisionsTest, PathAndNearness) {
    // From (100, 100) to (120, 200) the points step 1 in x and 5 in y; the
    // start itself and pixels between the points are not looked at.
    struct Case {
        int bx, by;
        int passable;
    };
    const Case cases[] = {{-1, -1, 1},   {100, 100, 1}, {100, 102, 1}, {101, 105, 0},
                          {110, 150, 0}, {120, 200, 0}, {111, 152, 1}};
    for (const Case& c : cases) {
        SyntheticMap map(300, 300, 0);
        map.Set(c.bx, c.by, 1);
        map.Install();
        EXPECT_EQ(IsPathPassable(0, 100.0f, 100.0f, 120.0f, 200.0f), c.passable) << c.bx << "," << c.by;
    }
    open_.Install();
    EXPECT_EQ(SquaredDistance(1.0f, 2.0f, 4.0f, 6.0f), 25.0f);
    Balls[0] = MakeBall(300.0f, 300.0f);
    Balls[1] = MakeBall(500.0f, 500.0f);
    EXPECT_EQ(IsNearOtherBall(Balls, 325.9f, 300.0f, 1), 1);
    EXPECT_EQ(IsNearOtherBall(Balls, 326.0f, 300.0f, 1), 0);  // closer than 2r only
    EXPECT_EQ(IsNearOtherBall(Balls, 300.0f, 300.0f, 0), 0);  // not itself
    Balls[0].Active = 0;
    EXPECT_EQ(IsNearOtherBall(Balls, 300.0f, 300.0f, 1), 0);
}

// The separation's candidate order: the row first (right before left at each
// distance), then the points below the row, then rings.
TEST_F(BallCollisionsTest, SeparationCandidateOrder) {
    struct Case {
        const char* name;
        int wallRight;  // columns >= this are walls (0: none)
        int wallLeft;   // columns <= this are walls (-1: none)
        bool pocket;    // the ball sits in a 3 x 3 pocket
        int result;
        float x, y;
    };
    const Case cases[] = {
        {"open: along the row, left", 0, -1, false, 1, 76.0f, 100.0f},
        {"left wall: below the row, left side", 0, 80, false, 1, 82.0f, 117.0f},
        {"walled in", 0, -1, true, 0, 100.5f, 100.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SyntheticMap map(400, 400, 0);
        if (c.wallLeft >= 0) map.Rect(0, 0, c.wallLeft + 1, 400, 1);
        if (c.pocket) {
            map.Rect(0, 0, 400, 400, 1);
            map.Rect(99, 99, 102, 102, 0);
        }
        map.Install();
        BallRecord b = MakeBall(100.5f, 100.5f);
        EXPECT_EQ(SeparateBalls(&b, 102.5f, 100.5f, 13.0f), c.result);
        EXPECT_EQ(b.X, c.x);
        EXPECT_EQ(b.Y, c.y);
        if (c.result) {
            EXPECT_EQ(b.PrevX, 100.5f);
            EXPECT_EQ(b.PrevY, 100.5f);
        }
    }
    // Right before left at the same distance along the row.
    open_.Install();
    BallRecord row = MakeBall(100.0f, 100.0f);
    EXPECT_EQ(SeparateBalls(&row, 100.0f, 102.0f, 13.0f), 1);
    EXPECT_EQ(row.X, 126.0f);
    EXPECT_EQ(row.Y, 100.0f);
    // Already far enough on a free pixel: no move.
    open_.Install();
    BallRecord b = MakeBall(100.5f, 100.5f);
    b.PrevX = 7.0f;
    EXPECT_EQ(SeparateBalls(&b, 126.6f, 100.5f, 13.0f), 1);
    EXPECT_EQ(b.X, 100.5f);
    EXPECT_EQ(b.PrevX, 7.0f);
}

// The click and the spark, heard on the headless sound device.
class BallClickTest : public zeph_test::TableSoundTest {
  protected:
    void SetUp() override {
        TableSoundTest::SetUp();
        if (HasFatalFailure()) return;
        Slot3DFlag = 0;
        PcmSoundDesc d{};
        d.sampleRate = 22050;
        d.channels = 1;
        d.pcmLength = 22050 * 2;
        d.pcm = static_cast<int16_t*>(AllocZeroed(d.pcmLength));
        ASSERT_EQ(LoadPcmIntoSlot(&d, 4, 0, 0), 1);
        FreeMemory(d.pcm);
        map_.Install();
        LastCollisionSparkTime = 0;
    }
    void TearDown() override {
        TableSoundTest::TearDown();
        LastCollisionSparkTime = 0;
        NowMs = 0;
    }
    static std::vector<std::string> Logged(void (*action)()) {
        StopSlot(4);
        plat::audio::headless::ClearCallLog();
        plat::audio::headless::SetCallLogging(true);
        action();
        std::vector<std::string> log = plat::audio::headless::CallLog();
        plat::audio::headless::SetCallLogging(false);
        return log;
    }
    // Two overlapping balls at rest before, with relative speed `rel` along x.
    static void Place(float rel) {
        for (BallRecord& b : Balls) b = MakeBall(900.0f, 900.0f);
        Balls[2].Active = 0;
        Balls[0] = MakeBall(300.0f, 300.0f, rel * 0.5f, 0.0f);
        Balls[1] = MakeBall(320.0f, 300.0f, -rel * 0.5f, 0.0f);
    }
    SyntheticMap map_{1024, 1024, 0};
};

TEST_F(BallClickTest, ClickAboveAJoltAndSparksAtMostEvery100Ms) {
    // 1.2 is above 0.05 x MaxSpeed (1.0): a click at ball 0 with the speed
    // beyond MaxSpeed, and a spark.
    NowMs = 5000;
    Place(1.2f);
    const auto got = Logged([] { CollideBalls(Balls); });
    EXPECT_EQ(LastCollisionSparkTime, 5000u);
    const auto want = Logged([] { PlaySoundAtSpeed(4, 300.0f, 300.0f, 0.0f, 1.2f - 20.0f, 1, 0); });
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(got, want);

    // 0.8: neither a click nor a spark.
    NowMs = 6000;
    Place(0.8f);
    EXPECT_TRUE(Logged([] { CollideBalls(Balls); }).empty());
    EXPECT_EQ(LastCollisionSparkTime, 5000u);

    // Sparks keep 100 ms apart, across pairs and calls; the clicks do not.
    struct Step {
        int32_t now;
        uint32_t spark;
    };
    const Step steps[] = {{6050, 6050}, {6100, 6050}, {6150, 6050}, {6151, 6151}, {6300, 6300}};
    for (const Step& s : steps) {
        NowMs = s.now;
        Place(1.2f);
        EXPECT_FALSE(Logged([] { CollideBalls(Balls); }).empty()) << s.now;
        EXPECT_EQ(LastCollisionSparkTime, s.spark) << s.now;
    }
    // The clock's wrap does not stop them.
    LastCollisionSparkTime = 0xFFFFFFF0u;
    NowMs = 100;
    Place(1.2f);
    CollideBalls(Balls);
    EXPECT_EQ(LastCollisionSparkTime, 100u);
}

// A closed box with a V-shaped floor, where the balls pile into each other
// against the walls. The walls are thicker than a step at full speed and than
// the separation's reach: below the map everything is free.
SyntheticMap MakeVBox() {
    SyntheticMap map(224, 224, 0);
    map.Frame(32, 1);
    map.HalfPlane(32.0f, 150.0f, static_cast<float>(kPi) / 4.0f, 1);
    map.HalfPlane(192.0f, 150.0f, 3.0f * static_cast<float>(kPi) / 4.0f, 1);
    return map;
}

// Three balls thrown around a closed box, re-thrown every 500 steps: nothing
// becomes non-finite, no ball stays inside a wall more than two steps running,
// and no pair stays deeply overlapped for long.
TEST(BallCollisionsLongRun, MillionStepsInABox) {
    ResetTableState(99);
    SyntheticMap map = MakeVBox();
    map.Install();
    std::mt19937 gen(4242);
    std::uniform_real_distribution<float> pos(50.0f, 120.0f), vel(-12.0f, 12.0f);
    auto throwBalls = [&] {
        for (int k = 0; k < 3; ++k) {
            float x, y;
            bool clear;
            do {
                x = pos(gen);
                y = pos(gen);
                clear = IsPassable(0, TruncToInt(x), TruncToInt(y)) != 0;
                for (int j = 0; j < k; ++j)
                    clear = clear && std::hypot(x - Balls[j].X, y - Balls[j].Y) > 30.0f;
            } while (!clear);
            Balls[k] = MakeBall(x, y, vel(gen), vel(gen));
        }
    };
    throwBalls();
    int inside[3] = {}, worstInside = 0, overlapRun[3] = {}, worstOverlap = 0;
    long nonFinite = 0, overlaps = 0, hits = 0;
    for (long step = 0; step < 1000000; ++step) {
        if (step % 500 == 0) throwBalls();
        for (int k = 0; k < 3; ++k) {
            CurrentBall = k;
            StepBall(&Balls[k], 1.0f);
        }
        hits += CollideBalls(Balls);
        for (int k = 0; k < 3; ++k) {
            const BallRecord& b = Balls[k];
            if (!std::isfinite(b.X) || !std::isfinite(b.Y) || !std::isfinite(b.VelX) ||
                !std::isfinite(b.VelY))
                ++nonFinite;
            ASSERT_TRUE(b.X > 0.0f && b.X < 224.0f && b.Y > 0.0f && b.Y < 224.0f) << step << " ball " << k;
            inside[k] = IsPassable(0, TruncToInt(b.X), TruncToInt(b.Y)) ? 0 : inside[k] + 1;
            worstInside = std::max(worstInside, inside[k]);
        }
        int pair = 0;
        for (int i = 0; i < 3; ++i)
            for (int j = i + 1; j < 3; ++j, ++pair) {
                const bool deep = Distance(Balls[i], Balls[j]) < 25.0;
                overlapRun[pair] = deep ? overlapRun[pair] + 1 : 0;
                overlaps += deep;
                worstOverlap = std::max(worstOverlap, overlapRun[pair]);
            }
    }
    std::printf("hits=%ld deep-overlap-steps=%ld longest-overlap=%d longest-inside=%d\n", hits, overlaps,
                worstOverlap, worstInside);
    EXPECT_EQ(nonFinite, 0);
    EXPECT_LE(worstInside, 2);
    EXPECT_GT(hits, 5000);  // the run exercised the collisions
    EXPECT_LE(worstOverlap, kLongestOverlapBound);
}

// What zdat sim gives for the box as a surface-map file, in every build.
constexpr const char* kSimHash = "2c69bebc8f490ac6";

std::string RunSim(const std::string& args, int* exitCode) {
    return zeph_test::RunCommand(std::string(ZDAT_PATH) + " sim " + args + " 2>&1", exitCode);
}

TEST(BallCollisionsLongRun, ZdatSimIsRepeatableAndChecked) {
    mpegref::TempDir dir;
    const SyntheticMap map = MakeVBox();
    ASSERT_TRUE(mpegref::WriteFileBytes(
        dir.File("BOX.LSC"), zdat::WriteScreenFile(map.width, map.height, map.pixels.data(), nullptr)));
    const std::string args = dir.File("BOX.LSC") + " --balls 3 --steps 200000 --seed 7 --check";
    int first = -1, second = -1;
    const std::string a = RunSim(args, &first);
    const std::string b = RunSim(args, &second);
    std::printf("%s", a.c_str());
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(a, b);
    ASSERT_EQ(a.rfind("hash=", 0), 0u) << a;
    EXPECT_EQ(a.substr(5, 16), kSimHash);
    EXPECT_NE(a.find(" nonfinite=0 left=0"), std::string::npos) << a;
    // Another seed, another run.
    int other = -1;
    EXPECT_NE(RunSim(dir.File("BOX.LSC") + " --balls 3 --steps 2000 --seed 8", &other).substr(0, 21),
              RunSim(dir.File("BOX.LSC") + " --balls 3 --steps 2000 --seed 7", &other).substr(0, 21));

    // A map that does not load: one line and exit code 1.
    ASSERT_TRUE(mpegref::WriteFileBytes(dir.File("BAD.LSC"), {'S', 'C', 'R'}));
    int bad = -1;
    const std::string msg = RunSim(dir.File("BAD.LSC") + " --balls 1 --steps 10 --seed 1", &bad);
    EXPECT_EQ(bad, 1);
    EXPECT_EQ(std::count(msg.begin(), msg.end(), '\n'), 1) << msg;
    int usage = -1;
    RunSim(dir.File("BOX.LSC") + " --balls 4 --steps 10 --seed 1", &usage);
    EXPECT_EQ(usage, 2);
}

}  // namespace
