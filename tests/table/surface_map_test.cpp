// Surface lookup over the map and the flipper masks, the gate rule, the
// material tables with their defaults (set through the real tuning reader).
#include "table/surface_map.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/game_flow.h"
#include "resources/tuning.h"
#include "support/synthetic_table.h"
#include "table/flippers.h"

namespace {

class SurfaceMapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetTableState();
        map.Install();
    }
    SyntheticMap map{1024, 2048, 0};
};

int Apply(const char* text) { return ApplyTuningText(text, std::strlen(text)); }

TEST_F(SurfaceMapTest, OutsideTheMap) {
    map.Set(0, 0, 7);
    EXPECT_EQ(SurfaceAt(0, -1, 100), 10);
    EXPECT_EQ(SurfaceAt(0, 1024, 100), 10);
    EXPECT_EQ(SurfaceAt(0, 100, -1), 10);
    EXPECT_EQ(SurfaceAt(0, 100, 2048), 0);  // below the table: free, balls drain
    EXPECT_EQ(SurfaceAt(1, 0, 0), 7);
    EXPECT_EQ(IsPassable(0, 100, 2048), 1);
    EXPECT_EQ(IsPassable(0, -1, 100), 0);
    ResetTableState();  // no map loaded
    EXPECT_EQ(SurfaceAt(0, 5, 5), 10);
    EXPECT_EQ(SurfaceAt(0, -5, 5), 10);
}

TEST_F(SurfaceMapTest, FlipperMaskOverTheMap) {
    SyntheticMask left(FlipperPhaseCount, 106, 100, 0);
    left.Attach(&Flippers[0]);
    const int bx = Flippers[0].HitBox.X, by = Flippers[0].HitBox.Y;
    // Frame 4 (the phase below) has an 11 at (1,1) and a 28 at (2,1); frame 0 only zeros.
    left.Set(4, 1, 1, 11);
    left.Set(4, 2, 1, 28);
    map.Set(bx + 3, by + 1, 75);
    map.Set(bx + 4, by + 1, 128);
    Flippers[0].Phase = 4;
    struct Case {
        int damage, dx, expect;
    } cases[] = {
        {0, 1, 11}, {1, 1, 11}, {2, 1, 0},  // mask 11: solid unless broken
        {0, 2, 11}, {1, 2, 0},  {2, 2, 0},  // mask 28: solid only while whole
        {0, 3, 11}, {0, 4, 0},              // transparent: map byte, low 6 bits
    };
    for (const Case& c : cases) {
        Flippers[0].DamageState = c.damage;
        LastFlipperIndex = 1;
        EXPECT_EQ(SurfaceAt(0, bx + c.dx, by + 1), c.expect) << "damage " << c.damage << " dx " << c.dx;
        EXPECT_EQ(LastFlipperIndex, 0);
    }
    // The frame follows the phase.
    Flippers[0].DamageState = 0;
    Flippers[0].Phase = 0;
    EXPECT_EQ(SurfaceAt(0, bx + 1, by + 1), 0);
    // Mirror mode: no flipper masks, the plain map byte.
    Flippers[0].Phase = 4;
    MirrorModeActive = 1;
    EXPECT_EQ(SurfaceAt(0, bx + 1, by + 1), 0);
    EXPECT_EQ(SurfaceAt(0, bx + 4, by + 1), 128);
    MirrorModeActive = 0;
    // A shared flipper ends the scan.
    Flippers[0].ShareIndex = 1;
    EXPECT_EQ(SurfaceAt(0, bx + 1, by + 1), 0);
}

TEST_F(SurfaceMapTest, GateRule) {
    map.Rect(390, 100, 620, 101, SurfaceGate);
    struct Case {
        int x;
        uint32_t left, right;
        int lane, expect;
    } cases[] = {
        {400, 5000, 0, 0, 0}, {400, 5000, 0, 1, 1}, {400, 0, 5000, 0, 1},    {600, 5000, 0, 0, 1},
        {600, 0, 5000, 0, 0}, {600, 0, 5000, 1, 1}, {510, 5000, 5000, 0, 1},
    };
    for (const Case& c : cases) {
        LeftGateTime = c.left;
        RightGateTime = c.right;
        CurrentBall = 1;
        Balls[1].InLaunchLane = c.lane;
        EXPECT_EQ(IsPassable(0, c.x, 100), c.expect)
            << c.x << " " << c.left << " " << c.right << " " << c.lane;
    }
    for (int code : {0, 17, 23, 32}) EXPECT_EQ(IsPassableSurface(0, code, 5, 5), 1);
    for (int code : {1, 10, 11, 12, 15, 16, 22, 64, 128, 255}) EXPECT_EQ(IsPassableSurface(0, code, 5, 5), 0);
}

TEST_F(SurfaceMapTest, BossQueries) {
    map.Set(10, 10, 16);
    map.Set(11, 10, 19);
    map.Set(12, 10, 24);
    map.Set(13, 10, 1);
    EXPECT_EQ(IsBossSurfaceAt(0, 10, 10), 1);
    EXPECT_EQ(IsPassableOrBoss(0, 12, 10), 1);
    EXPECT_EQ(IsPassableOrBoss(0, 13, 10), 0);
    EXPECT_EQ(IsPassableOrBoss(0, 14, 10), 1);
    EXPECT_EQ(IsBossSurfaceAt(0, 13, 10), 0);
}

TEST_F(SurfaceMapTest, FlipperBoxNear) {
    EXPECT_EQ(FlipperBoxNear(384, 1864), 0);
    EXPECT_EQ(FlipperBoxNear(383, 1864), -1);
    EXPECT_EQ(FlipperBoxNear(529, 1900), 0);
    EXPECT_EQ(FlipperBoxNear(530, 1900), 1);
    EXPECT_EQ(FlipperBoxNear(384, 2004), -1);
    EXPECT_EQ(FlipperBoxNear(639, 2003), 1);
    EXPECT_EQ(FlipperBoxNear(640, 2003), -1);
}

TEST_F(SurfaceMapTest, MaterialDefaults) {
    for (int code : {0, 11, 22, 254, 255, -1, 300}) {
        EXPECT_FLOAT_EQ(GetMaxNormalSpeed(code), 0.2f);
        EXPECT_FLOAT_EQ(GetReflection(code), 0.6f);
        EXPECT_FLOAT_EQ(GetWallFriction(code), 0.001f);
        EXPECT_FLOAT_EQ(GetAbsReflection(code), 0.0f);
        EXPECT_FLOAT_EQ(GetMaxTangent(code), 0.0f);
        EXPECT_FLOAT_EQ(GetPlaneGravity(code), 0.0f);
        EXPECT_EQ(GetSurfaceDelay(code), 0);
        EXPECT_EQ(GetRandomMult(code), 0);
    }
    for (float speed : {0.0f, 19.9f, 20.0f, 100.0f}) EXPECT_FLOAT_EQ(GetNonlinearReflection(7, speed), 0.6f);
    EXPECT_FLOAT_EQ(GetNonlinearReflection(255, 19.9f), 0.6f);
    EXPECT_FLOAT_EQ(GetNonlinearReflection(255, 20.0f), 0.0f);
    EXPECT_FLOAT_EQ(GetNonlinearReflection(-3, 50.0f), 0.6f);
    EXPECT_EQ(ByteMapOutsideValue, 10);
}

TEST_F(SurfaceMapTest, MaterialsFromTheTuningText) {
    EXPECT_EQ(Apply("MUWALL5 0\nKREFLECTION7 0.9\nSURFACEDELAY12 3\nRANDOMMULT4 2\nMAXTANGENT 10\n"
                    "MAXNORMALSPEED 0.5\nGPLANE23 -0.09\nGPLANE24 0.05\nSURFNONLINEARMINREFL7 "
                    "0.5\nBALLMAXSPEED 10\n"),
              1);
    EXPECT_FLOAT_EQ(GetWallFriction(5), 0.0f);  // an explicit 0 is set, not the default
    EXPECT_FLOAT_EQ(GetWallFriction(6), 0.001f);
    EXPECT_FLOAT_EQ(GetReflection(7), 0.9f);
    EXPECT_EQ(GetSurfaceDelay(12), 3);
    EXPECT_EQ(GetRandomMult(4), 2);
    EXPECT_NEAR(GetMaxTangent(3), 10.0f * 3.14159265f / 180.0f, 1e-6);
    EXPECT_FLOAT_EQ(GetMaxNormalSpeed(3), 0.5f);
    // A negative entry counts as unset, for gravity too: entry 255 answers.
    EXPECT_FLOAT_EQ(GetPlaneGravity(23), 0.0f);
    EXPECT_FLOAT_EQ(GetPlaneGravity(24), 0.05f);
    // BALLMAXSPEED 10 moved the non-linear threshold of every code.
    EXPECT_FLOAT_EQ(GetNonlinearReflection(7, 9.9f), 0.9f);
    EXPECT_FLOAT_EQ(GetNonlinearReflection(7, 10.0f), 0.45f);
    // A table load resets the families but keeps the entries it does not reset.
    InitSurfaceMaterials();
    EXPECT_FLOAT_EQ(GetWallFriction(5), 0.001f);
    EXPECT_FLOAT_EQ(GetReflection(7), 0.6f);
    EXPECT_EQ(GetSurfaceDelay(12), 3);
    EXPECT_NEAR(GetMaxTangent(3), 10.0f * 3.14159265f / 180.0f, 1e-6);
}

}  // namespace
