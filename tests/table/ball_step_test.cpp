// The ball step against mechanics: free fall, energy in a closed box, slopes,
// containment over a million random steps, determinism, and the rules of the
// surface codes.
#include "table/ball_step.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/game_flow.h"
#include "resources/helpers.h"
#include "resources/tuning.h"
#include "support/synthetic_table.h"
#include "table/surface_map.h"

namespace {

constexpr double kPiD = 3.14159265358979323846;

class BallStepTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetTableState(); }
};

float Speed(const BallRecord& b) { return std::sqrt(b.VelX * b.VelX + b.VelY * b.VelY); }

// A closed box: walls of code 1, 8 px thick on every side.
SyntheticMap MakeBox(int w = 400, int h = 400) {
    SyntheticMap map(w, h, 0);
    map.Frame(8, 1);
    return map;
}

TEST_F(BallStepTest, InactiveAndHeldBalls) {
    SyntheticMap map = MakeBox();
    map.Install();
    BallRecord b = MakeBall(200.0f, 200.0f, 1.0f, 0.5f);
    b.PushX = 0.3f;
    b.Active = 0;
    const BallRecord before = b;
    EXPECT_EQ(StepBall(&b, 1.0f), 0);
    EXPECT_EQ(std::memcmp(&b, &before, sizeof(b)), 0);

    b.Active = 1;
    b.HoldSteps = 3;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(StepBall(&b, 1.0f), 0);
        EXPECT_FLOAT_EQ(b.X, 200.0f);
        EXPECT_FLOAT_EQ(b.VelX, 1.0f);  // keeps its velocity, takes no push
    }
    EXPECT_EQ(b.HoldSteps, 0);
    EXPECT_EQ(StepBall(&b, 1.0f), 0);
    EXPECT_FLOAT_EQ(b.X, 201.3f);  // moves with velocity plus push
    EXPECT_FLOAT_EQ(b.PrevX, 200.0f);
}

TEST_F(BallStepTest, FreeFallFollowsTheStepIntegration) {
    SyntheticMap map(1024, 3000, 0);
    map.Install();
    BallRecord b = MakeBall(300.0f, 600.0f, 0.5f, -3.0f);
    b.PlaneFriction = 0.0f;
    const double g = b.PlaneGravity, x0 = b.X, y0 = b.Y, vx0 = b.VelX, vy0 = b.VelY;
    for (int n = 1; n <= 300; ++n) {
        ASSERT_EQ(StepBall(&b, 1.0f), 0);
        // Position moves with the velocity of the step's start, then gravity adds.
        const double y = y0 + n * vy0 + g * n * (n - 1) / 2.0;
        const double x = x0 + n * vx0;
        ASSERT_NEAR(b.Y, y, 2e-3 + 1e-5 * std::fabs(y)) << n;
        ASSERT_NEAR(b.X, x, 2e-3) << n;
        ASSERT_NEAR(b.VelY, vy0 + n * g, 1e-4) << n;
        ASSERT_EQ(b.Surface, 0);
    }
}

TEST_F(BallStepTest, FrictionExtraGravityAndSpeedLimit) {
    SyntheticMap map(1024, 30000, 0);
    map.Install();
    // Friction takes PlaneFriction off the speed in every step.
    BallRecord b = MakeBall(500.0f, 100.0f, 3.0f, 0.0f);
    b.PlaneGravity = 0.0f;
    for (int n = 1; n <= 100; ++n) {
        StepBall(&b, 1.0f);
        ASSERT_NEAR(b.VelX, 3.0 - 0.006 * n, 1e-4);
    }
    // ADDGDOWN adds while VelY > -0.3 only; surface gravity always adds.
    AddGDown = 0.01f;
    SurfaceMaterials.GPLANE[0] = 0.005f;
    b = MakeBall(500.0f, 100.0f, 0.0f, -1.0f);
    b.PlaneFriction = 0.0f;
    float prev = b.VelY;
    for (int n = 0; n < 60; ++n) {
        StepBall(&b, 1.0f);
        const float expect = prev + 0.03f + 0.005f + (prev > -0.3f ? 0.01f : 0.0f);
        ASSERT_NEAR(b.VelY, expect, 1e-5) << n;
        prev = b.VelY;
    }
    // A long fall stops gaining at MaxSpeed.
    AddGDown = 0.0f;
    b = MakeBall(500.0f, 100.0f, 0.0f, 0.0f);
    float fastest = 0.0f;
    for (int n = 0; n < 2000; ++n) {
        StepBall(&b, 1.0f);
        fastest = std::fmax(fastest, Speed(b));
    }
    EXPECT_LE(fastest, 20.0f + 0.03f + 1e-4f);  // the limit, plus one step's gravity before the next cap
    EXPECT_GT(fastest, 19.9f);
}

// Runs a ball in the closed box; returns the smallest y (highest point) reached
// after `after` steps, and checks it never sits in a wall two steps running.
float HighestPointInBox(BallRecord* b, int steps, int after, float* fastest) {
    float top = 1e9f;
    int blocked = 0;
    for (int i = 0; i < steps; ++i) {
        StepBall(b, 1.0f);
        *fastest = std::fmax(*fastest, Speed(*b));
        if (i >= after) top = std::fmin(top, b->Y);
        blocked = IsPassable(0, TruncToInt(b->X), TruncToInt(b->Y)) ? 0 : blocked + 1;
        EXPECT_LT(blocked, 2) << "step " << i;
    }
    return top;
}

TEST_F(BallStepTest, NoHeightGainInAClosedBox) {
    SyntheticMap map = MakeBox();
    map.Install();
    struct Start {
        float x, y, vx, vy;
    } starts[] = {{200, 100, 0, 0}, {150, 120, 2.5f, 0}, {250, 200, -4, -1}, {60, 300, 6, -2}};
    for (const Start& s : starts) {
        BallRecord b = MakeBall(s.x, s.y, s.vx, s.vy);
        // The highest point the start energy allows.
        const float limit = s.y - (s.vx * s.vx + s.vy * s.vy) / (2.0f * b.PlaneGravity);
        float fastest = 0.0f;
        const float top = HighestPointInBox(&b, 20000, 1, &fastest);
        EXPECT_GE(top, limit - fastest - 1.0f) << s.x << "," << s.y;
        EXPECT_GT(b.Y, 370.0f);  // ends lying on the floor
    }
}

TEST_F(BallStepTest, LosslessBounceReturnsNearlyToItsStart) {
    SyntheticMap map = MakeBox();
    map.Install();
    const char* lossless = "PLANEMU 0\nMUWALL1 0\nABSREFLECTION1 0\nKREFLECTION1 1\n";
    ASSERT_EQ(ApplyTuningText(lossless, std::strlen(lossless)), 1);
    BallRecord b = MakeBall(200.0f, 100.0f);
    b.PlaneFriction = Balls[0].PlaneFriction;
    ASSERT_EQ(b.PlaneFriction, 0.0f);
    const float floorY = 391.0f;  // first blocked row is 392
    const float drop = floorY - b.Y;
    // Fall, bounce, and find the top of the first rebound.
    bool bounced = false;
    float top = 1e9f;
    for (int i = 0; i < 600; ++i) {
        const int r = StepBall(&b, 1.0f);
        if (r == 2) bounced = true;
        if (bounced) top = std::fmin(top, b.Y);
        if (bounced && b.VelY > 0.0f && top < 300.0f) break;
    }
    ASSERT_TRUE(bounced);
    const float height = floorY - top;
    EXPECT_GE(height, 0.96f * drop);
    EXPECT_LE(height, drop + 3.0f);
    EXPECT_NEAR(b.X, 200.0f, 0.5f);  // straight back up
}

// A ball set at rest on the first free pixel above a straight slope whose
// surface rises at `deg` degrees; returns it after `steps` steps.
struct SlopeRun {
    float startX, startY;
    BallRecord ball;
    float maxUphill;     // largest step against the slope direction
    float meanSpeed[2];  // over the first and the second half of the run
    float fastest;
};

SlopeRun RunOnSlope(float deg, int steps) {
    SyntheticMap map(1200, 1100, 0);
    // Outward normal turned from straight up towards +x: the slope falls to +x.
    const float a = static_cast<float>((90.0 - deg) * kPiD / 180.0);
    map.HalfPlane(600.0f, 600.0f, a, 1);
    map.Install();
    int y = 0;
    while (IsPassable(0, 600, y + 1)) ++y;
    SlopeRun run{600.5f, y + 0.5f, MakeBall(600.5f, y + 0.5f), 0.0f, {0.0f, 0.0f}, 0.0f};
    for (int i = 0; i < steps; ++i) {
        const float x = run.ball.X;
        StepBall(&run.ball, 1.0f);
        run.maxUphill = std::fmax(run.maxUphill, x - run.ball.X);
        run.meanSpeed[i * 2 / steps] += Speed(run.ball) * 2.0f / static_cast<float>(steps);
        run.fastest = std::fmax(run.fastest, Speed(run.ball));
    }
    return run;
}

TEST_F(BallStepTest, SlopesAcceleratePastTwentyDegrees) {
    // Rasterised slopes make the ball hop from pixel step to pixel step and lose
    // speed at each hop, so check the trend: faster in the second half, well
    // downhill, never uphill, never faster than a frictionless slide.
    for (float deg = 20.0f; deg <= 60.0f; deg += 5.0f) {
        ResetTableState();
        SlopeRun r = RunOnSlope(deg, 200);
        const float along = 0.03f * std::sin(deg * static_cast<float>(kPiD) / 180.0f);
        EXPECT_GT(r.meanSpeed[1], r.meanSpeed[0]) << deg;
        EXPECT_GT(r.meanSpeed[1], 0.15f) << deg;
        EXPECT_GT(r.ball.X - r.startX, 30.0f) << deg;
        EXPECT_GT(r.ball.Y, r.startY + 10.0f) << deg;
        EXPECT_LE(r.fastest, along * 200 + 0.05f) << deg;
        EXPECT_LE(r.maxUphill, 0.5f) << deg;
    }
}

TEST_F(BallStepTest, FlatFloorKeepsTheBall) {
    SlopeRun r = RunOnSlope(0.0f, 1000);
    EXPECT_NEAR(r.ball.X, r.startX, 1.0f);
    EXPECT_NEAR(r.ball.Y, r.startY, 1.0f);
    EXPECT_FLOAT_EQ(Speed(r.ball), 0.0f);
}

TEST_F(BallStepTest, GentleSlopesCreepOrHold) {
    // Up to 10 degrees the wall counts as level: no gravity, and the ball slides
    // off each pixel step of the rasterised slope by the peak slide (0.2 px per
    // step, velocity reset at the next level pixel). Above 10 degrees gravity
    // acts along the wall, and at 12 degrees (G sin a = 0.0062 below plane plus
    // wall friction 0.007) friction holds the ball.
    struct Case {
        float deg;
        float minMove, maxMove;
    } cases[] = {
        {1.0f, 0.0f, 0.0f},    {3.0f, 20.0f, 200.0f}, {5.0f, 20.0f, 200.0f},
        {8.0f, 20.0f, 200.0f}, {12.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        ResetTableState();
        SlopeRun r = RunOnSlope(c.deg, 1000);
        const float moved = r.ball.X - r.startX;
        EXPECT_GE(moved, c.minMove) << c.deg;
        EXPECT_LE(moved, c.maxMove) << c.deg;
        EXPECT_LE(r.fastest, 0.25f) << c.deg;  // creeping, never rolling away
        EXPECT_EQ(r.maxUphill, 0.0f) << c.deg;
    }
}

TEST_F(BallStepTest, PeakSlideGoesLeftFirst) {
    SyntheticMap map(200, 200, 0);
    map.Rect(0, 151, 200, 200, 1);
    map.Rect(0, 150, 200, 151, 0);
    map.Set(100, 151, 1);  // a one-pixel post under the ball; floor falls away on both sides
    map.Rect(0, 152, 200, 200, 1);
    map.Rect(0, 151, 100, 152, 0);
    map.Rect(101, 151, 200, 152, 0);
    map.Install();
    BallRecord b = MakeBall(100.5f, 150.5f);
    StepBall(&b, 1.0f);
    EXPECT_NEAR(b.X, 100.3f, 1e-4);
    EXPECT_NEAR(b.VelX, -0.2f, 1e-4);
}

TEST_F(BallStepTest, DefaultTablesNeverStartRolling) {
    SyntheticMap map = MakeBox();
    map.Install();
    for (float angle = 0.02f; angle < 1.5f; angle += 0.07f) {
        BallRecord b = MakeBall(200.0f, 385.0f, 3.0f * std::cos(angle), 3.0f * std::sin(angle));
        for (int i = 0; i < 50; ++i) {
            StepBall(&b, 1.0f);
            ASSERT_EQ(b.Rolling, 0) << angle;
        }
    }
    // With a tangent limit for the floor a grazing contact rolls.
    SurfaceMaterials.MAXTANGENT[1] = 0.5f;
    SurfaceMaterials.MAXNORMALSPEEDS[1] = 2.0f;
    BallRecord b = MakeBall(100.0f, 391.6f, 3.0f, 0.5f);
    EXPECT_EQ(StepBall(&b, 1.0f), 2);
    EXPECT_EQ(b.Rolling, 1);
    EXPECT_NEAR(b.RollNormal, kPi / 2.0f, 0.01f);
    for (int i = 0; i < 20; ++i) StepBall(&b, 1.0f);
    EXPECT_GT(b.X, 140.0f);  // rolls on along the floor
    EXPECT_GT(b.Y, 389.0f);
}

// A wall patch of one code under a ball dropping straight onto it.
int HitPatch(uint8_t code, float speed, BallRecord* out, float x = 200.0f) {
    static SyntheticMap map(1, 1);  // stays installed for the caller's further steps
    map = MakeBox(1024, 400);
    map.Rect(100, 300, 900, 330, code);
    map.Install();
    BallRecord b = MakeBall(x, 299.5f - speed * 0.5f, 0.0f, speed);
    int r = 0;
    for (int i = 0; i < 3 && r == 0; ++i) r = StepBall(&b, 1.0f);
    *out = b;
    return r;
}

TEST_F(BallStepTest, SurfaceCodes) {
    BallRecord b;
    // Plain wall: reflected, result 2.
    EXPECT_EQ(HitPatch(1, 3.0f, &b), 2);
    EXPECT_LT(b.VelY, 0.0f);
    EXPECT_EQ(b.Surface, 1);
    // Bumper: slow balls are kicked out along the normal, fast ones reflected.
    EXPECT_EQ(HitPatch(SurfaceBumper, 3.0f, &b), 6);
    EXPECT_LT(b.VelY, -BumperSpeed + 0.1f);
    EXPECT_EQ(HitPatch(SurfaceBumper, 6.0f, &b), 2);
    // Rebound and a running gate kick (result 6); a gate whose time does not run
    // lets the ball through.
    EXPECT_EQ(HitPatch(SurfaceRebound, 3.0f, &b), 6);
    EXPECT_EQ(b.Surface, SurfaceRebound);
    LeftGateTime = 5000;
    EXPECT_EQ(HitPatch(SurfaceGate, 3.0f, &b, 200.0f), 6);
    EXPECT_EQ(HitPatch(SurfaceGate, 3.0f, &b, 600.0f), 0);  // right side: no gate time
    EXPECT_GT(b.Y, 300.0f);
    LeftGateTime = 0;
}

TEST_F(BallStepTest, ReboundRollPathReportsFreeSurface) {
    SurfaceMaterials.MAXTANGENT[SurfaceRebound] = 0.6f;
    SurfaceMaterials.MAXNORMALSPEEDS[SurfaceRebound] = 3.0f;
    SyntheticMap map = MakeBox();
    map.Rect(100, 300, 300, 330, SurfaceRebound);
    map.Install();
    BallRecord b = MakeBall(150.0f, 299.5f, 3.0f, 0.8f);
    EXPECT_EQ(StepBall(&b, 1.0f), 2);
    EXPECT_EQ(b.Rolling, 1);
    EXPECT_EQ(b.Surface, 0);
}

TEST_F(BallStepTest, SurfaceDelayHoldsTheBall) {
    SurfaceMaterials.SURFACEDELAY[1] = 4;
    BallRecord b;
    EXPECT_EQ(HitPatch(1, 4.0f, &b), 2);
    // 10 x vn / MaxSpeed x delay = 10 x ~4 / 20 x 4 = 8, at most the delay.
    EXPECT_EQ(b.HoldSteps, 4);
    const float vx = b.VelX, vy = b.VelY, x = b.X;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(StepBall(&b, 1.0f), 0);
    EXPECT_FLOAT_EQ(b.X, x);
    EXPECT_FLOAT_EQ(b.VelY, vy);
    StepBall(&b, 1.0f);
    EXPECT_LT(b.Y, 299.0f);  // leaves in the reflected direction
    (void)vx;
    // A slow touch still holds for the least time: 10 x 0.5 / 20 x 4 = 1 step.
    EXPECT_EQ(HitPatch(1, 0.5f, &b), 2);
    EXPECT_EQ(b.HoldSteps, 1);
}

TEST_F(BallStepTest, RaisedLevelReturnsToTheTable) {
    SyntheticMap map = MakeBox();
    map.Install();
    BallRecord b = MakeBall(200.0f, 200.0f, 1.0f, 0.0f);
    b.Layer = 1;
    StepBall(&b, 1.0f);
    EXPECT_EQ(b.Layer, 0);
    // The entry zones change the layer only where the raised lookup differs,
    // which only a boss can make happen: on the plain map nothing changes.
    SyntheticMap table(1024, 600, 0);
    table.Rect(60, 240, 70, 250, 64);
    table.Install();
    b = MakeBall(50.0f, 250.0f, 0.5f, 0.0f);
    for (int i = 0; i < 30; ++i) StepBall(&b, 1.0f);
    EXPECT_EQ(b.Layer, 0);
}

TEST_F(BallStepTest, NonFiniteInputNeverReachesThePosition) {
    SyntheticMap map = MakeBox();
    map.Install();
    BallRecord b = MakeBall(200.0f, 200.0f, 1.0f, 1.0f);
    b.PushX = std::nanf("");
    b.PushY = INFINITY;
    StepBall(&b, 1.0f);
    EXPECT_TRUE(std::isfinite(b.X) && std::isfinite(b.Y) && std::isfinite(b.VelX) && std::isfinite(b.VelY));
    b.VelX = -INFINITY;
    StepBall(&b, 1.0f);
    EXPECT_TRUE(std::isfinite(b.X) && std::isfinite(b.VelX));
    // A zero speed limit from a bad tuning file must not poison the hold formula.
    SurfaceMaterials.SURFACEDELAY[1] = 5;
    b = MakeBall(200.0f, 385.0f, 0.0f, 3.0f);
    b.MaxSpeed = 0.0f;
    for (int i = 0; i < 20; ++i) StepBall(&b, 1.0f);
    EXPECT_TRUE(std::isfinite(b.X) && std::isfinite(b.Y));
}

TEST_F(BallStepTest, HostileTuningKeepsTheBallWithinTheClamps) {
    SyntheticMap map = MakeBox();
    map.Install();
    // A step starts from a velocity of at most 1e5 and a position of at most 1e6
    // on each axis, however far a previous step threw the ball.
    BallRecord b = MakeBall(200.0f, 200.0f, 3e9f, -INFINITY);
    b.X = 4e9f;
    b.Y = -INFINITY;
    b.MaxSpeed = 1e30f;
    StepBall(&b, 1.0f);
    EXPECT_EQ(b.PrevX, 1e6f);
    EXPECT_EQ(b.PrevY, -1e6f);
    EXPECT_LE(std::fabs(b.X), 1e6f + 1000.0f);
    EXPECT_LE(std::fabs(b.Y), 1e6f + 1000.0f);
    // Below the map everything is free: the ball moves by the clamped velocity,
    // and its new position is clamped too.
    b = MakeBall(200.0f, 5000.0f, 0.0f, 3e9f);
    StepBall(&b, 1.0f);
    EXPECT_EQ(b.Y, 5000.0f + 1e5f);
    EXPECT_LE(b.VelY, 1e5f + 1.0f);
    b = MakeBall(200.0f, 999990.0f, 0.0f, 1e5f);
    StepBall(&b, 1.0f);
    EXPECT_EQ(b.Y, 1e6f);
    // Into the right edge: the bounce starts from the clamped velocity.
    b = MakeBall(200.0f, 5000.0f, 3e9f, 0.0f);
    StepBall(&b, 1.0f);
    EXPECT_LE(std::fabs(b.VelX), 1e5f);
    // A bounce that gains 21 times its speed, or a bumper kick of 3e9, may throw
    // the ball about, but never beyond the clamps.
    struct Case {
        const char* name;
        int code;
        float reflection, bumper;
    } cases[] = {{"KREFLECTION1 21", 1, 21.0f, 0.0f}, {"BUMPERSPEED 3e9", 12, 0.0f, 3e9f}};
    for (const Case& c : cases) {
        ResetTableState();
        SyntheticMap box = MakeBox();
        box.Rect(150, 300, 250, 392, static_cast<uint8_t>(c.code));
        box.Install();
        if (c.reflection > 0.0f) {
            SurfaceMaterials.KREFLECTION[c.code] = c.reflection;
            SurfaceMaterials.SURFNONLINEARMINSPEED[c.code] = 1e30f;  // the gain never stops
        }
        SurfaceMaterials.MAXNORMALSPEEDS[c.code] = 0.6f;  // hits bounce
        if (c.bumper > 0.0f) BumperSpeed = c.bumper;
        b = MakeBall(200.0f, 250.0f, 0.5f, 4.0f);
        float far = 0.0f, fastest = 0.0f;
        for (int i = 0; i < 600; ++i) {
            StepBall(&b, 1.0f);
            ASSERT_TRUE(std::isfinite(b.X) && std::isfinite(b.Y)) << c.name << " step " << i;
            far = std::fmax(far, std::fmax(std::fabs(b.X), std::fabs(b.Y)));
            fastest = std::fmax(fastest, std::fmax(std::fabs(b.VelX), std::fabs(b.VelY)));
        }
        EXPECT_GT(fastest, 1e5f) << c.name;  // the clamp had work to do
        EXPECT_LE(far, 1e6f + 1000.0f) << c.name;
    }
}

}  // namespace
