// The flipper contact on its own: a ball against a flipper surface whose
// normal, lever arm and swing are set directly, with the outgoing velocity
// worked out from mechanics (a wall moving at U along its normal sends a ball
// that meets it at normal speed u back at u + 2U, scaled by the hardness; the
// tangential speed passes) and the contact's limits, catch and carry rules.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "resources/helpers.h"
#include "resources/tuning.h"
#include "support/synthetic_table.h"
#include "table/ball_step.h"
#include "table/flipper_contact.h"
#include "table/flippers.h"
#include "table/surface_map.h"

namespace {

constexpr float kPiF = 3.14159265f;
constexpr float kUp = kPiF / 2.0f;  // normal of a flipper's top face
constexpr float kPivotX = 500.0f, kPivotY = 500.0f;

struct Case {
    const char* name;
    int flipper;                 // 0 left, 1 right
    int pressed;                 // the button
    int phase;                   // moving unless pressed at 28/29 or released at 0
    float lever;                 // distance of the contact point from the pivot
    float ca;                    // angle of the contact point seen from the pivot
    float normal;                // wall normal at the contact
    float vx, vy;                // the ball's velocity
    int carried;                 // the ball's FlipperContact before (-1 none)
    int carrySteps;              // the ball's CarrySteps
    int blockBelow;              // the pixel under the ball is flipper (on top of it)
    int blockAbove;              // the pixel over the ball is flipper (under it)
    std::function<void()> tune;  // tuning changes for the case
    // Expected.
    int flipHit, forceBounce;
    float outVx, outVy;  // checked when flipHit
    int contactAfter;    // the ball's FlipperContact after
};

void Hard1() { FlipperHard = 1.0f; }
void NoTune() {}

class FlipperRulesTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetTableState(3); }

    // Puts the ball against flipper c.flipper as the case says; returns it.
    BallRecord Place(const Case& c, SyntheticMap* map) {
        FlipperRecord& f = Flippers[c.flipper];
        f.Pivot = {static_cast<int32_t>(kPivotX), static_cast<int32_t>(kPivotY)};
        f.Pressed = f.PreviousPressed = c.pressed;
        f.Phase = f.PreviousPhase = c.phase;
        f.SpeedCounter = 28;
        f.Delay = 0;
        // The contact point is the ball's rim against the flipper.
        const float cx = kPivotX + c.lever * std::cos(c.ca), cy = kPivotY - c.lever * std::sin(c.ca);
        BallRecord b = MakeBall(cx + 13.0f * std::cos(c.normal), cy - 13.0f * std::sin(c.normal), c.vx, c.vy);
        b.FlipperContact = c.carried;
        b.CarrySteps = c.carrySteps;
        b.ContactX = 1.0f;
        b.ContactY = 2.0f;
        const int tx = TruncToInt(b.X), ty = TruncToInt(b.Y);
        if (c.blockBelow) map->Set(tx, ty + 1, 1);
        if (c.blockAbove) map->Set(tx, ty - 1, 1);
        map->Install();
        return b;
    }
};

TEST_F(FlipperRulesTest, StrikeFollowsTheMovingWallLaw) {
    // Left flipper pressed at phase 10 with the full speed counter: its surface
    // moves up at U = (lever - MINFLIPPERRADIUS) x FLIPPERSPEEDUP at the contact
    // (15 and 0.5 by default); the ball meets it at u = its downward speed.
    const Case cases[] = {
        {"u=2 U=5 elastic: up at 2+2*5", 0, 1, 10, 25, 0, kUp, 1, 2, -1, 0, 1, 0, Hard1, 1, 0, 1, -12, -1},
        {"right flipper, contact left of its pivot", 1, 1, 10, 25, kPiF, kUp, 1, 2, -1, 0, 1, 0, Hard1, 1, 0,
         1, -12, -1},
        {"hardness 0.7 scales the normal part only", 0, 1, 10, 25, 0, kUp, 1, 2, -1, 0, 1, 0, NoTune, 1, 0, 1,
         -8.4f, -1},
        {"inside MINFLIPPERRADIUS no surface speed", 0, 1, 10, 10, 0, kUp, 1, 2, -1, 0, 1, 0, Hard1, 1, 0, 1,
         -2, -1},
        // U = 15 would make the relative normal speed 17: it is held to 10, so
        // U = 10 - u and the ball leaves at u + 2(10 - u). Low in the stroke the
        // long lever also flicks the ball sideways by 5 x (45 - 15) / 200.
        {"normal-speed cap", 0, 1, 10, 45, 0, kUp, 1, 2, -1, 0, 1, 0, Hard1, 1, 0, 1.75f, -18, -1},
        {"no cap below the limit", 0, 1, 10, 45, 0, kUp, 1, 2, -1, 0, 1, 0,
         [] {
             Hard1();
             MaxFlipperNormalSpeed = 100.0f;
         },
         1, 0, 1.75f, -32, -1},
        // Hard hit: u = 8 > MAXBALLNORMALSPEED 5 keeps 1 - 8/20 = 0.6 of the
        // ball's velocity; the flipper loses 4 of its 28 speed steps and keeps
        // 0.6 of its push: U = 10 x 0.5 x 24/28 x 0.6.
        {"hard hit", 0, 1, 10, 25, 0, kUp, 1, 8, -1, 0, 1, 0, Hard1, 1, 0, 0.6f,
         -(4.8f + 2.0f * 60.0f / 14.0f * 0.6f), -1},
        // u = 19 keeps only BALLSPEEDDECAY 0.2; the push keeps FLIPPERSPEEDDECAY.
        {"hard hit floors", 0, 1, 10, 25, 0, kUp, 0, 19, -1, 0, 1, 0,
         [] {
             Hard1();
             FlipperSpeedDecay = 0.5f;
         },
         1, 0, 0, -(3.8f + 2.0f * 30.0f / 7.0f * 0.5f), -1},
        // A carried ball keeps FLIPPERUPREFLECTION x k of its velocity, k = 1 -
        // leverR / MAXFLIPPERRADIUS = 0.8 here: u = 1.28.
        {"carried ball keeps 0.8 x k", 0, 1, 10, 25, 0, kUp, 1, 2, 0, 0, 1, 0, Hard1, 1, 0, 0.64f, -11.28f,
         -1},
        // Beyond the full lever k is MINFLIPPERRADIUSK 0.5 (u = 0.8) and U = 25 is
        // capped to 10 - 0.8; the flick adds 5 x (80 - 15) / 200.
        {"carried ball at the full lever", 0, 1, 10, 80, 0, kUp, 1, 2, 0, 0, 1, 0, Hard1, 1, 0, 0.4f + 1.625f,
         -19.2f, -1},
        // The lever counts at most MAXFLIPPERRADIUS 50 past MINFLIPPERRADIUS: U =
        // 25 at lever 80, plus the flick.
        {"the lever stops at MAXFLIPPERRADIUS", 0, 1, 10, 80, 0, kUp, 1, 2, -1, 0, 1, 0,
         [] {
             Hard1();
             MaxFlipperNormalSpeed = 100.0f;
         },
         1, 0, 1.0f + 1.625f, -52.0f, -1},
    };
    for (const Case& c : cases) {
        ResetTableState(3);
        SyntheticMap map(1024, 1000, 0);
        c.tune();
        BallRecord b = Place(c, &map);
        const FlipperContactResult r = ResolveFlipperContact(c.flipper, c.normal, 1.0f, &b, 20.0f);
        EXPECT_EQ(r.FlipHit, c.flipHit) << c.name;
        EXPECT_EQ(r.ForceBounce, c.forceBounce) << c.name;
        EXPECT_NEAR(r.VelX, c.outVx, 1e-4f) << c.name;
        EXPECT_NEAR(r.VelY, c.outVy, 1e-4f) << c.name;
        EXPECT_EQ(b.FlipperContact, c.contactAfter) << c.name;
    }
    // The hard hit took speed from the flipper; the strike paused it.
    ResetTableState(3);
    SyntheticMap map(1024, 1000, 0);
    Case hard = cases[6];
    BallRecord b = Place(hard, &map);
    ResolveFlipperContact(0, kUp, 1.0f, &b, 20.0f);
    EXPECT_EQ(Flippers[0].SpeedCounter, 24);
    EXPECT_EQ(Flippers[0].Delay, MaxFlipperCounter * Flippers[0].HoldFactor);
    EXPECT_EQ(b.ContactPhase, 10);
}

TEST_F(FlipperRulesTest, TiltedFaceReflectsOnlyItsNormalPart) {
    // On a face with normal n the ball's velocity splits into a normal part u
    // (towards the face) and a tangential part; the face point at angle ca from
    // the pivot moves perpendicular to the lever, up the table for a rising
    // flipper: -(sin ca, cos ca) x U0 for the left flipper, +(sin ca, cos ca) x U0
    // for the right one. Out: the tangential part unchanged, the normal part
    // u + 2 x (face velocity . n), times the hardness 0.7.
    struct Row {
        int flipper;
        float ca, normal, vx, vy;
    } rows[] = {
        {0, 0.2f, 1.2f, 1.0f, 2.0f}, {0, 0.0f, 1.9f, -0.5f, 1.5f}, {1, kPiF - 0.2f, 1.9f, -1.0f, 2.0f}};
    for (const Row& row : rows) {
        ResetTableState(3);
        SyntheticMap map(1024, 1000, 0);
        const Case c{"", row.flipper, 1, 10,     25, row.ca, row.normal, row.vx, row.vy, -1,
                     0,  1,           0, NoTune, 1,  0,      0,          0,      -1};
        BallRecord b = Place(c, &map);
        const FlipperContactResult r = ResolveFlipperContact(row.flipper, row.normal, 1.0f, &b, 20.0f);
        ASSERT_EQ(r.FlipHit, 1) << row.normal;
        const double nx = std::cos(row.normal), ny = -std::sin(row.normal);
        const double tx = -std::sin(row.normal), ty = -std::cos(row.normal);
        const double u = -(row.vx * nx + row.vy * ny);
        const double vt = row.vx * tx + row.vy * ty;
        const double side = row.flipper == 0 ? -1.0 : 1.0;
        const double u0 = 10.0 * 0.5;  // leverR x FLIPPERSPEEDUP
        const double fn = std::fmax(0.0, side * u0 * (std::sin(row.ca) * nx + std::cos(row.ca) * ny));
        const double out = 0.7 * (u + 2.0 * fn);
        EXPECT_NEAR(r.VelX, out * nx + vt * tx, 1e-4) << row.normal;
        EXPECT_NEAR(r.VelY, out * ny + vt * ty, 1e-4) << row.normal;
    }
}

TEST_F(FlipperRulesTest, HardnessChangesAtPhase27) {
    // FLIPPERHARD 0.7, but FLIPPERHARDUPUPPER 0.1 from phase 27 on for a contact
    // in its first MINFLIPPERPHASECOUNTERUPUPPER (1) carry steps.
    struct Row {
        int phase, carrySteps;
        float h;
    } rows[] = {{26, 0, 0.7f}, {27, 0, 0.1f}, {27, 1, 0.7f}, {10, 0, 0.7f}};
    for (const Row& row : rows) {
        ResetTableState(3);
        SyntheticMap map(1024, 1000, 0);
        const Case c{"", 0, 1, row.phase, 25, 0, kUp, 1, 2, -1, row.carrySteps, 1, 0, NoTune, 1, 0, 0, 0, -1};
        BallRecord b = Place(c, &map);
        const FlipperContactResult r = ResolveFlipperContact(0, kUp, 1.0f, &b, 20.0f);
        EXPECT_EQ(r.FlipHit, 1) << row.phase;
        EXPECT_NEAR(r.VelY, -12.0f * row.h, 1e-4f) << row.phase << " " << row.carrySteps;
        EXPECT_NEAR(r.VelX, 1.0f, 1e-4f);
    }
}

TEST_F(FlipperRulesTest, FallingFlipperCatchesAndSidesActAsWalls) {
    const Case cases[] = {
        // Released, falling: the ball keeps FLIPPERDOWNREFLECTION x k = 0.64 and,
        // dropping faster than BALLCATCHSPEEDY 3 with the pixel 5 above it free,
        // BALLCATCHDECAY 0.02 of that: u = 0.064. The falling top face recedes (no
        // push); FLIPPERHARDDOWN 0.1. A strike although the pixel above is free.
        {"caught on the falling top face", 0, 0, 20, 25, 0, kUp, 1, 5, -1, 0, 0, 0, NoTune, 1, 0, 0.0128f,
         -0.0064f, -1},
        // Under the falling flipper the face pushes down at 10 x FLIPPERSPEEDDOWN
        // 0.1 x FLIPPERCATCHDECAY 0.02 = 0.02: out (0.064 + 0.04) x 0.1 downwards.
        {"caught under it: the push decays too", 0, 0, 20, 25, 0, 3.0f * kUp, 0, 5, -1, 0, 0, 0, NoTune, 1, 0,
         0, 0.0104f, -1},
        {"slow ball on the falling top face bounces", 0, 0, 20, 25, 0, kUp, 1, 2, -1, 0, 0, 0, NoTune, 0, 1,
         0, 0, -1},
        // Under the falling flipper (the pixel above is flipper) the slow ball is
        // struck: u = 1.28, no push, FLIPPERHARDDOWN.
        {"slow ball under the falling flipper", 0, 0, 20, 25, 0, kUp, 1, 2, -1, 0, 0, 1, NoTune, 1, 0, 0.64f,
         -0.128f, -1},
        {"rising flipper, pixel below free: a wall", 0, 1, 10, 25, 0, kUp, 1, 2, -1, 0, 0, 0, NoTune, 0, 1, 0,
         0, -1},
        {"rising flipper, normal beyond pi: a wall", 0, 1, 10, 25, 0, 4.0f, 1, 2, -1, 0, 1, 0, NoTune, 0, 1,
         0, 0, -1},
    };
    for (const Case& c : cases) {
        ResetTableState(3);
        SyntheticMap map(1024, 1000, 0);
        c.tune();
        BallRecord b = Place(c, &map);
        const FlipperContactResult r = ResolveFlipperContact(c.flipper, c.normal, 1.0f, &b, 20.0f);
        EXPECT_EQ(r.FlipHit, c.flipHit) << c.name;
        EXPECT_EQ(r.ForceBounce, c.forceBounce) << c.name;
        if (c.flipHit) {
            EXPECT_NEAR(r.VelX, c.outVx, 1e-5f) << c.name;
            EXPECT_NEAR(r.VelY, c.outVy, 1e-5f) << c.name;
            EXPECT_EQ(Flippers[0].Delay, MaxFlipperCounter * Flippers[0].HoldFactor) << c.name;
        } else {
            EXPECT_EQ(Flippers[0].Delay, 0) << c.name;  // no strike, no pause
        }
    }
    // A flipper that rises the other way round (direction -1): its top is the
    // pixel above the ball, and normals below pi are its underside.
    ResetTableState(3);
    SyntheticMap map(1024, 1000, 0);
    Flippers[0].ReverseDirection = 1;
    Case c{"", 0, 1, 10, 25, 0, 4.0f, 1, 2, -1, 0, 0, 1, NoTune, 0, 0, 0, 0, -1};
    BallRecord b = Place(c, &map);
    EXPECT_EQ(ResolveFlipperContact(0, 4.0f, 1.0f, &b, 20.0f).FlipHit, 1);
    b = Place(c, &map);
    const FlipperContactResult r = ResolveFlipperContact(0, 2.0f, 1.0f, &b, 20.0f);
    EXPECT_EQ(r.FlipHit, 0);
    EXPECT_EQ(r.ForceBounce, 1);
}

TEST_F(FlipperRulesTest, CarryStartsOnlyWithinItsAngles) {
    // The carry needs the normal inside the flipper's range (left: 45 deg to pi,
    // right: below pi - 45 deg), the normal within 85 deg of the contact's angle
    // from the pivot, and the outgoing direction within 85 deg of it too.
    const Case cases[] = {
        {"left, contact 0.3 rad above the pivot line", 0, 1, 10, 25, 0.3f, kUp, 1, 2, -1, 0, 1, 0, NoTune, 1,
         0, 0, 0, 0},
        {"left, normal within 45 deg of the flipper line", 0, 1, 10, 25, 0.3f, 0.6f, 1, 2, -1, 0, 1, 0,
         NoTune, 1, 0, 0, 0, -1},
        {"left, normal 90 deg from the contact angle", 0, 1, 10, 25, 0.0f, kUp, 1, 2, -1, 0, 1, 0, NoTune, 1,
         0, 0, 0, -1},
        {"right, mirrored", 1, 1, 10, 25, kPiF - 0.3f, kUp, 1, 2, -1, 0, 1, 0, NoTune, 1, 0, 0, 0, 1},
        {"right, normal beyond pi - 45 deg", 1, 1, 10, 25, kPiF - 0.3f, 2.5f, 1, 2, -1, 0, 1, 0, NoTune, 1, 0,
         0, 0, -1},
        {"a running carry that no longer qualifies ends", 0, 1, 10, 25, 0.0f, kUp, 1, 2, 0, 0, 1, 0, NoTune,
         1, 0, 0, 0, -1},
    };
    for (const Case& c : cases) {
        ResetTableState(3);
        SyntheticMap map(1024, 1000, 0);
        BallRecord b = Place(c, &map);
        const float x = b.X, y = b.Y;
        const FlipperContactResult r = ResolveFlipperContact(c.flipper, c.normal, 1.0f, &b, 20.0f);
        EXPECT_EQ(r.FlipHit, c.flipHit) << c.name;
        EXPECT_EQ(b.FlipperContact, c.contactAfter) << c.name;
        EXPECT_EQ(b.ContactPhase, 10) << c.name;
        if (c.contactAfter >= 0) {
            EXPECT_EQ(b.ContactX, x) << c.name;  // where the carry began
            EXPECT_EQ(b.ContactY, y) << c.name;
        }
    }
    // A strike during a running carry keeps where the carry began.
    ResetTableState(3);
    SyntheticMap map(1024, 1000, 0);
    Case running = cases[0];
    running.carried = 0;
    BallRecord b = Place(running, &map);
    ResolveFlipperContact(0, kUp, 1.0f, &b, 20.0f);
    EXPECT_EQ(b.FlipperContact, 0);
    EXPECT_EQ(b.ContactX, 1.0f);
    EXPECT_EQ(b.ContactY, 2.0f);
}

TEST_F(FlipperRulesTest, SidewaysFlickLowInTheStroke) {
    // Pressed, phase below 14, leverR above MINFCFLIPPERRADIUS (10 here) and the
    // ball slower than MAXFCBALLSPEED 4 vertically: the x velocity gains
    // MAXFCFLIPPERDX 5 x speed ratio x (lever - 10) / MAXFCFLIPPERRADIUS 200,
    // away from the pivot side (+x for the left flipper). Lever 35: 0.625.
    auto tune = [] {
        Hard1();
        MaxFlipperNormalSpeed = 100.0f;
        MinFcFlipperRadius = 10.0f;
    };
    const Case cases[] = {
        {"left", 0, 1, 10, 35, 0, kUp, 1, 2, -1, 0, 1, 0, tune, 1, 0, 1.625f, -22, -1},
        {"right", 1, 1, 10, 35, kPiF, kUp, 1, 2, -1, 0, 1, 0, tune, 1, 0, 0.375f, -22, -1},
        {"phase 14: none", 0, 1, 14, 35, 0, kUp, 1, 2, -1, 0, 1, 0, tune, 1, 0, 1, -22, -1},
        {"vertical speed 4: none", 0, 1, 10, 35, 0, kUp, 1, 4, -1, 0, 1, 0, tune, 1, 0, 1, -24, -1},
        {"leverR 5 not above 10: none", 0, 1, 10, 20, 0, kUp, 1, 2, -1, 0, 1, 0, tune, 1, 0, 1, -7, -1},
    };
    for (const Case& c : cases) {
        ResetTableState(3);
        SyntheticMap map(1024, 1000, 0);
        c.tune();
        BallRecord b = Place(c, &map);
        const FlipperContactResult r = ResolveFlipperContact(c.flipper, c.normal, 1.0f, &b, 20.0f);
        EXPECT_EQ(r.FlipHit, 1) << c.name;
        EXPECT_NEAR(r.VelX, c.outVx, 1e-4f) << c.name;
        EXPECT_NEAR(r.VelY, c.outVy, 1e-4f) << c.name;
    }
}

TEST_F(FlipperRulesTest, KnockBackOfARaisedFlipper) {
    // A flipper held at full stroke (28), hit from above (the pixel 5 above the
    // ball free) with normal speed x distance to the pivot above
    // MINFLIPRETURNSPEED 400, drops to 27 and waits FLIPRETURNCOUNTER steps.
    struct Row {
        const char* name;
        int pressed, phase;
        float vn;
        int blockAbove5;
        int knocked;
    } rows[] = {
        {"10 x 50 = 500", 1, 28, 10.0f, 0, 1},           {"8 x 50 = 400 is not above", 1, 28, 8.0f, 0, 0},
        {"pixel 5 above blocked", 1, 28, 10.0f, 1, 0},   {"phase 29", 1, 29, 10.0f, 0, 0},
        {"resting released flipper", 0, 0, 10.0f, 0, 0},
    };
    for (const Row& row : rows) {
        ResetTableState(3);
        SyntheticMap map(1024, 1000, 0);
        FlipperRecord& f = Flippers[0];
        f.Pivot = {500, 500};
        f.Pressed = row.pressed;
        f.Phase = row.phase;
        f.Delay = 0;
        BallRecord b = MakeBall(530.0f, 460.0f, 0.0f, 3.0f);  // 50 from the pivot
        if (row.blockAbove5) map.Set(530, 455, 1);
        map.Install();
        const FlipperContactResult r = ResolveFlipperContact(0, kUp, row.vn, &b, 20.0f);
        EXPECT_EQ(r.FlipHit, 0) << row.name;
        EXPECT_EQ(r.ForceBounce, 0) << row.name;
        EXPECT_EQ(f.Phase, row.knocked ? 27 : row.phase) << row.name;
        EXPECT_EQ(f.Delay, row.knocked ? FlipReturnCounter * f.HoldFactor : 0) << row.name;
    }
}

TEST_F(FlipperRulesTest, MirroredBallMeetsNoFlipper) {
    SyntheticMap map(1024, 1000, 0);
    const Case c{"", 0, 1, 10, 25, 0, kUp, 1, 2, -1, 0, 1, 0, NoTune, 0, 0, 0, 0, -1};
    BallRecord b = Place(c, &map);
    MirrorModeActive = 1;
    const FlipperContactResult r = ResolveFlipperContact(0, kUp, 10.0f, &b, 20.0f);
    MirrorModeActive = 0;
    EXPECT_EQ(r.FlipHit, 0);
    EXPECT_EQ(r.ForceBounce, 0);
    EXPECT_EQ(Flippers[0].Delay, 0);
}

}  // namespace
