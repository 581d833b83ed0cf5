// The ball step's rules one at a time on small material cases: one step onto a
// flat floor or a slope, or one step of a carried ball, with the outcome worked
// out from mechanics (the mirror law, gravity along a slope) and the step's
// speed rules (friction, reflection, absolute loss, rolling, the energy guard).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "resources/helpers.h"
#include "resources/tuning.h"
#include "support/synthetic_table.h"
#include "table/ball_step.h"
#include "table/flippers.h"
#include "table/surface_map.h"

namespace {

constexpr float kPiF = 3.14159265f;

float Speed(const BallRecord& b) { return std::sqrt(b.VelX * b.VelX + b.VelY * b.VelY); }

class BallStepRulesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetTableState(11);
        // A floor of code 1 from y 500 down; its materials are set per case.
        map = SyntheticMap(1024, 1000, 0);
        map.Rect(0, 500, 1024, 1000, 1);
        map.Install();
        SurfaceMaterials.KREFLECTION[1] = 0.5f;
        SurfaceMaterials.ABSREFLECTION[1] = 0.1f;
        SurfaceMaterials.MUWALL[1] = 0.05f;
        SurfaceMaterials.MAXNORMALSPEEDS[1] = 0.2f;
        SurfaceMaterials.MAXTANGENT[1] = 0.0f;
    }

    SyntheticMap map{1, 1};
};

// PLANEMU 0.006 and PLANEG 0.03 of a fresh ball; no gravity on a level floor.
constexpr float kMu = 0.006f;

TEST_F(BallStepRulesTest, FloorContactSpeedRules) {
    // A ball 0.5 px above the floor meets it within the step. The floor normal
    // is straight up and level, so no gravity; friction at the wall takes MUWALL
    // + PLANEMU first (mu1 = 0.056).
    struct Case {
        const char* name;
        float vx, vy;
        int layer;
        std::function<void()> tune;
        int rolling;
        float speed;  // expected speed after the step
        float dir;    // expected direction of the velocity
        float y;      // expected y after the step, -1 for any point on the contact
    } cases[] = {
        // The bounce path (normal speed at least MAXNORMALSPEED): the speed before
        // friction times KREFLECTION, less ABSREFLECTION + PLANEMU + mu1; straight
        // back up (the mirror of a head-on hit).
        {"head-on bounce", 0.0f, 4.0f, 0, [] {}, 0, 4.0f * 0.5f - (0.1f + kMu + 0.056f), kPiF / 2.0f, -1.0f},
        // A grazing hit (deviation below REFLECTIONMINANGLE) keeps KREFLECTIONROLL
        // 0.99 instead; the direction is the mirror image of the incoming one.
        {"grazing bounce", 4.0f, 0.5f, 0, [] {}, 0, std::sqrt(16.25f) * 0.99f - (0.1f + kMu + 0.056f),
         std::atan2(0.5f, 4.0f), -1.0f},
        // Below MAXNORMALSPEED the roll path: the speed after friction times
        // KREFLECTION, less mu1 + PLANEMU, and no absolute loss.
        {"slow hit takes the roll path", 0.0f, 4.0f, 0, [] { SurfaceMaterials.MAXNORMALSPEEDS[1] = 5.0f; }, 0,
         (4.0f - 0.056f) * 0.5f - (0.056f + kMu), kPiF / 2.0f, -1.0f},
        // Within MAXTANGENT of grazing the ball rolls: the speed after friction
        // keeps |cos(inc / 2)|, less mu1 + PLANEMU, along the floor (+x); at 2 px
        // or more a step it moves on from the start by its new velocity.
        {"grazing hit rolls", 4.0f, 0.5f, 0,
         [] {
             SurfaceMaterials.MAXNORMALSPEEDS[1] = 5.0f;
             SurfaceMaterials.MAXTANGENT[1] = 0.5f;
         },
         1, (std::sqrt(16.25f) - 0.056f) * std::cos(std::atan2(0.5f, 4.0f)) - (0.056f + kMu), 0.0f, 499.5f},
        // On the raised level: no wall friction, no reflection factor, no
        // absolute loss; PLANEMU twice.
        {"raised level bounce", 0.0f, 4.0f, 1, [] {}, 0, 4.0f - 2.0f * kMu, kPiF / 2.0f, -1.0f},
        // A bounce that gains energy is slowed by 0.99 until v^2 < 2 x (g Y + E0):
        // here once.
        {"energy guard", 0.0f, 4.0f, 0, [] { SurfaceMaterials.KREFLECTION[1] = 1.5f; }, 0,
         (4.0f * 1.5f - (0.1f + kMu + 0.056f)) * 0.99f, kPiF / 2.0f, -1.0f},
        // Faster: 13^2 x 0.99^2 is above 2 E0 = 154 but below 2 (g Y + E0) = 184,
        // so still once.
        {"energy guard's limit", 0.0f, 8.0f, 0, [] { SurfaceMaterials.KREFLECTION[1] = 1.645f; }, 0,
         (8.0f * 1.645f - (0.1f + kMu + 0.056f)) * 0.99f, kPiF / 2.0f, -1.0f},
    };
    for (const Case& c : cases) {
        SetUp();
        c.tune();
        BallRecord b = MakeBall(300.0f, 499.5f, c.vx, c.vy);
        b.Layer = c.layer;
        EXPECT_EQ(StepBall(&b, 1.0f), 2) << c.name;
        EXPECT_NEAR(Speed(b), c.speed, 2e-4f) << c.name;
        const float dir = std::atan2(-b.VelY, b.VelX);
        EXPECT_NEAR(dir, c.dir, 2e-3f) << c.name;
        EXPECT_EQ(b.Rolling, c.rolling) << c.name;
        if (c.rolling) EXPECT_NEAR(b.RollNormal, kPiF / 2.0f, 1e-4f) << c.name;
        EXPECT_EQ(b.Layer, c.layer) << c.name;
        if (c.y >= 0.0f) {
            EXPECT_NEAR(b.Y, c.y, 1e-4f) << c.name;
            EXPECT_NEAR(b.X, 300.0f + b.VelX, 1e-4f) << c.name;
        } else {
            EXPECT_GE(b.Y, 499.0f) << c.name;  // on the contact, outside the floor
            EXPECT_LT(b.Y, 500.0f) << c.name;
        }
        EXPECT_EQ(b.PrevY, 499.5f) << c.name;
    }
}

TEST_F(BallStepRulesTest, RollingAlongTheFloor) {
    // A rolling ball at the floor follows it: a velocity turned into the floor
    // goes along it, and the turn costs |cos| of its angle; friction first (the
    // wall friction of the free surface under the ball, MUWALL's default
    // 0.001). A velocity more than 135 degrees from the normal ends the roll.
    struct Case {
        const char* name;
        float y, vx, vy;
        int rolling;
        float velX;
    } cases[] = {
        {"along the floor", 499.5f, 2.0f, 0.0f, 1, 2.0f - 0.007f},
        {"turned along the floor", 499.5f, 2.0f, 0.2f, 1,
         (std::sqrt(4.04f) - 0.007f) * std::cos(std::atan2(0.2f, 2.0f))},
        {"140 degrees from the normal", 498.2f, 2.0f * std::cos(230.0f * kPiF / 180.0f),
         -2.0f * std::sin(230.0f * kPiF / 180.0f), 0, 0.0f},
    };
    for (const Case& c : cases) {
        SetUp();
        BallRecord b = MakeBall(300.0f, c.y, c.vx, c.vy);
        b.PlaneGravity = 0.0f;
        b.Rolling = 1;
        b.RollNormal = kPiF / 2.0f;
        EXPECT_EQ(StepBall(&b, 1.0f), 0) << c.name;
        EXPECT_EQ(b.Rolling, c.rolling) << c.name;
        if (c.rolling) {
            EXPECT_NEAR(b.VelX, c.velX, 1e-4f) << c.name;
            EXPECT_NEAR(b.VelY, 0.0f, 1e-4f) << c.name;
            EXPECT_NEAR(b.RollNormal, kPiF / 2.0f, 1e-4f) << c.name;
        }
    }
}

TEST_F(BallStepRulesTest, TextureRatesOfTheStep) {
    // Forward roll -VelY x 0.002, spin VelX x 0.002, sideways 2 x speed x 0.002
    // while rolling (its sign from the side of the wall and the x direction),
    // only above 0.05 px per step; then all three x 0.9.
    struct Case {
        const char* name;
        float vx, vy;
        int rolling;
        float rollNormal;
        float forward, sideways, spin;
    } cases[] = {
        {"free", 1.5f, -2.0f, 0, 0.0f, (1.0f + 0.004f) * 0.9f, 0.9f, (1.0f + 0.003f) * 0.9f},
        {"rolling on a floor, to +x", 1.5f, -2.0f, 1, kPiF / 2.0f, (1.0f + 0.004f) * 0.9f,
         (1.0f + 0.01f) * 0.9f, (1.0f + 0.003f) * 0.9f},
        {"rolling under a ceiling, to +x", 1.5f, -2.0f, 1, 1.5f * kPiF, (1.0f + 0.004f) * 0.9f,
         (1.0f - 0.01f) * 0.9f, (1.0f + 0.003f) * 0.9f},
        {"rolling on a floor, to -x", -1.5f, -2.0f, 1, kPiF / 2.0f, (1.0f + 0.004f) * 0.9f,
         (1.0f - 0.01f) * 0.9f, (1.0f - 0.003f) * 0.9f},
        {"too slow", 0.04f, 0.03f, 1, kPiF / 2.0f, 0.9f, 0.9f, 0.9f},
    };
    for (const Case& c : cases) {
        SetUp();
        BallRecord b = MakeBall(300.0f, 200.0f, c.vx, c.vy);
        b.Rolling = c.rolling;
        b.RollNormal = c.rollNormal;
        b.TextureRates[0] = b.TextureRates[1] = b.TextureRates[2] = 1.0f;
        StepBall(&b, 1.0f);
        EXPECT_NEAR(b.TextureRates[0], c.forward, 1e-6f) << c.name;
        EXPECT_NEAR(b.TextureRates[1], c.sideways, 1e-6f) << c.name;
        EXPECT_NEAR(b.TextureRates[2], c.spin, 1e-6f) << c.name;
    }
}

TEST_F(BallStepRulesTest, ForcedBounceOffAFlipperSide) {
    // The underside of a rising flipper is bounced off even where its normal
    // speed limit would let the ball roll: the speed before friction times
    // KREFLECTION, less ABSREFLECTION + PLANEMU + the step's friction.
    SyntheticMap table(1024, 1000, 0);
    table.Rect(0, 400, 1024, 500, SurfaceFlipper);
    table.Install();
    SurfaceMaterials.KREFLECTION[SurfaceFlipper] = 0.5f;
    SurfaceMaterials.ABSREFLECTION[SurfaceFlipper] = 0.1f;
    SurfaceMaterials.MUWALL[SurfaceFlipper] = 0.05f;
    SurfaceMaterials.MAXNORMALSPEEDS[SurfaceFlipper] = 100.0f;
    LastFlipperIndex = 0;
    Flippers[0].Pressed = 1;
    Flippers[0].Phase = 10;
    BallRecord b = MakeBall(300.0f, 500.5f, 0.0f, -4.0f);
    b.PlaneGravity = 0.0f;
    EXPECT_EQ(StepBall(&b, 1.0f), 2);
    EXPECT_NEAR(b.VelY, 4.0f * 0.5f - (0.1f + kMu + 0.056f), 1e-4f);
    EXPECT_NEAR(b.VelX, 0.0f, 1e-3f);
    EXPECT_EQ(Flippers[0].Delay, 0);  // no strike
}

TEST_F(BallStepRulesTest, FrictionInOpenSpaceAndOnTheCatchPoint) {
    // Away from walls only PLANEMU acts; on a flipper's catch point (flipper at
    // full stroke, ball inside its catch rectangle) PLANEADDMU 0.001 more.
    struct Case {
        const char* name;
        int phase;
        float speed;
    } cases[] = {
        {"open space", 0, 3.0f - kMu},
        {"catch point of a raised flipper", 28, 3.0f - kMu - 0.001f},
        {"catch rectangle of a flipper not at full stroke", 27, 3.0f - kMu},
    };
    for (const Case& c : cases) {
        SetUp();
        Flippers[0].CatchRect = {100, 100, 400, 300};
        Flippers[0].Phase = c.phase;
        BallRecord b = MakeBall(200.0f, 200.0f, 3.0f, 0.0f);
        b.PlaneGravity = 0.0f;
        EXPECT_EQ(StepBall(&b, 1.0f), 0) << c.name;
        EXPECT_NEAR(b.VelX, c.speed, 1e-5f) << c.name;
        EXPECT_EQ(b.VelY, 0.0f) << c.name;
        EXPECT_EQ(b.X, 203.0f) << c.name;
    }
}

TEST_F(BallStepRulesTest, GravityAlongASlope) {
    // A ball at rest against a 30 degree slope: gravity G sin 30 along the wall,
    // downhill, none into it; friction (MUWALL + PLANEMU) off that.
    struct Case {
        float deg;
        float gain;
    } cases[] = {{30.0f, 0.3f * 0.5f - 0.011f},
                 {45.0f, 0.3f * 0.70710678f - 0.011f},
                 {60.0f, 0.3f * 0.8660254f - 0.011f}};
    for (const Case& c : cases) {
        SetUp();
        SurfaceMaterials.MUWALL[1] = 0.005f;
        const float a = c.deg * kPiF / 180.0f;
        SyntheticMap slope(1024, 1000, 0);
        slope.HalfPlane(500.0f, 500.0f, kPiF / 2.0f - a, 1);  // normal tilted by a to +x
        slope.Install();
        // Just off the slope at (500, 500), inside its contour's reach.
        const float n = kPiF / 2.0f - a;
        BallRecord b = MakeBall(500.0f + 0.8f * std::cos(n), 500.0f - 0.8f * std::sin(n));
        b.PlaneGravity = 0.3f;
        StepBall(&b, 1.0f);
        EXPECT_NEAR(Speed(b), c.gain, 0.015f) << c.deg;  // the contour fit is good to about 4 degrees
        if (c.gain > 0.0f) {
            // Downhill along the wall: perpendicular to the normal, towards +x, +y.
            const float along = b.VelX * std::cos(n) - b.VelY * std::sin(n);
            EXPECT_NEAR(along / Speed(b), 0.0f, 0.06f) << c.deg;
            EXPECT_GT(b.VelX, 0.0f) << c.deg;
            EXPECT_GT(b.VelY, 0.0f) << c.deg;
        }
    }
}

// A one-pixel post under the ball, the floor falling away on both sides.
SyntheticMap PeakMap() {
    SyntheticMap map(200, 200, 0);
    map.Rect(0, 152, 200, 200, 1);
    map.Set(100, 151, 1);
    return map;
}

TEST_F(BallStepRulesTest, PeakSlideAtAContact) {
    // A ball that comes to rest on the post at a contact (no reflection left)
    // slides 0.2 px to the left, its velocity untouched; not on a catch point.
    SyntheticMap peak = PeakMap();
    peak.Install();
    SurfaceMaterials.KREFLECTION[1] = 0.0f;
    BallRecord b = MakeBall(100.5f, 150.7f, 0.0f, 0.5f);
    EXPECT_EQ(StepBall(&b, 1.0f), 2);
    EXPECT_EQ(b.VelX, 0.0f);
    EXPECT_EQ(b.VelY, 0.0f);
    EXPECT_NEAR(b.X, 100.3f, 1e-5f);
    EXPECT_LT(b.Y, 151.0f);

    SetUp();
    peak.Install();
    SurfaceMaterials.KREFLECTION[1] = 0.0f;
    Flippers[0].CatchRect = {0, 0, 200, 200};
    Flippers[0].Phase = FlipperFullStroke;
    b = MakeBall(100.5f, 150.7f, 0.0f, 0.5f);
    StepBall(&b, 1.0f);
    EXPECT_EQ(b.X, 100.5f);
}

TEST_F(BallStepRulesTest, CarryOnARisingFlipperAndItsLimits) {
    // The map's own flipper surface (code 11) from y 501 down; the carrying
    // flipper 0 rises at phase 10; the contact afterwards meets no flipper.
    struct Case {
        const char* name;
        std::function<void(BallRecord*, SyntheticMap*)> change;
        int contact, steps;
    } cases[] = {
        {"all limits hold", [](BallRecord*, SyntheticMap*) {}, 0, 3},
        {"flipper not past the contact phase", [](BallRecord*, SyntheticMap*) { Flippers[0].Phase = 5; }, -1,
         0},
        {"CarrySteps reaches MAXFLIPPERSPEEDPHASE", [](BallRecord* b, SyntheticMap*) { b->CarrySteps = 13; },
         -1, 0},
        {"one step below MAXFLIPPERSPEEDPHASE", [](BallRecord* b, SyntheticMap*) { b->CarrySteps = 12; }, 0,
         13},
        {"speed not below MAXFLIPPERSPEED", [](BallRecord*, SyntheticMap*) { MaxFlipperSpeed = 0.5f; }, -1,
         0},
        {"MAXBALLRANGE from where the carry began",
         [](BallRecord* b, SyntheticMap*) { b->ContactY = 488.0f; }, -1, 0},
        {"MAXCBCFRANGE from the pivot", [](BallRecord*, SyntheticMap*) { MaxCbcfRange = 50.0f; }, -1, 0},
        {"just inside MAXCBCFRANGE", [](BallRecord*, SyntheticMap*) { MaxCbcfRange = 50.01f; }, 0, 3},
        {"no flipper under the ball", [](BallRecord*, SyntheticMap* m) { m->Rect(295, 501, 306, 510, 0); },
         -1, 0},
        {"not carried", [](BallRecord* b, SyntheticMap*) { b->FlipperContact = -1; }, -1, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        SyntheticMap table(1024, 1000, 0);
        table.Rect(0, 501, 1024, 1000, SurfaceFlipper);
        table.Install();
        LastFlipperIndex = 2;
        Flippers[0].Pivot = {270, 540};  // 50 from the ball
        Flippers[0].Pressed = 1;
        Flippers[0].Phase = 10;
        BallRecord b = MakeBall(300.0f, 500.0f, 0.0f, 0.5f);
        b.FlipperContact = 0;
        b.ContactPhase = 5;
        b.CarrySteps = 2;
        b.ContactX = 300.0f;
        b.ContactY = 495.0f;
        c.change(&b, &table);
        StepBall(&b, 1.0f);
        EXPECT_EQ(b.FlipperContact, c.contact) << c.name;
        EXPECT_EQ(b.CarrySteps, c.steps) << c.name;
    }
}

TEST(MirrorBallTest, NegatesTheVerticalAndMovesTheFlipperIndex) {
    struct Row {
        int in, out;
    } rows[] = {{-1, -1}, {0, 6}, {1, 7}, {2, 8}, {3, 9},  {4, 10}, {5, 11},
                {6, 0},   {7, 1}, {8, 2}, {9, 3}, {10, 4}, {11, 5}};
    for (const Row& row : rows) {
        BallRecord b = MakeBall(321.5f, -47.25f, 1.5f, -2.75f);
        b.PrevX = 320.0f;
        b.PrevY = -44.5f;
        b.ContactX = 318.0f;
        b.ContactY = -40.125f;
        b.FlipperContact = row.in;
        b.CarrySteps = 4;
        b.TextureRates[1] = 0.5f;
        const BallRecord before = b;
        MirrorBall(&b);
        EXPECT_EQ(b.FlipperContact, row.out) << row.in;
        EXPECT_EQ(b.Y, 47.25f);
        EXPECT_EQ(b.PrevY, 44.5f);
        EXPECT_EQ(b.VelY, 2.75f);
        EXPECT_EQ(b.ContactY, 40.125f);
        // Nothing else changes.
        BallRecord same = b;
        same.Y = before.Y;
        same.PrevY = before.PrevY;
        same.VelY = before.VelY;
        same.ContactY = before.ContactY;
        same.FlipperContact = before.FlipperContact;
        EXPECT_EQ(std::memcmp(&same, &before, sizeof(BallRecord)), 0) << row.in;
        // Twice gives the record back.
        MirrorBall(&b);
        EXPECT_EQ(std::memcmp(&b, &before, sizeof(BallRecord)), 0) << row.in;
    }
}

}  // namespace
