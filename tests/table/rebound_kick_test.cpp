// The rebound and gate kicks by distance and direction, the nearest kicker,
// the kicks through the ball step, and the centre saver's zone, lines and
// throws.
#include "table/rebound_kick.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "resources/helpers.h"
#include "resources/tuning.h"
#include "support/synthetic_table.h"
#include "table/ball_step.h"
#include "table/flippers.h"
#include "table/surface_map.h"
#include "table/table_loading.h"

namespace {

// Checks the kick a rebound or gate gives a ball, first by calling the kick functions directly,
// then through StepBall, and finally the centre saver that throws balls back from between the
// flippers. The tests write the table objects, tuning values, flipper phases and RandomSeed as
// globals, call the function and compare the ball or the kick with values worked out by hand.
// Where the kick has to be separated from the rest of a step, the same drop is run twice with the
// same seed, once with ReboundSpeed at 0. The state is reset before and after each test.
class ReboundKickTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetTableState(); }
    void TearDown() override { ResetTableState(); }

    static void SetObject(int i, int32_t type, int32_t x, int32_t y) {
        TableObjects[i].ObjectType = type;
        TableObjects[i].CentreX = x;
        TableObjects[i].CentreY = y;
    }
};

float Length(float x, float y) { return std::sqrt(x * x + y * y); }

// A rebound kicks with 6 x (1 - d/60), but not below 0.9 x 6 = 5.4: 3 px gives 5.7, 6 px just
// meets the floor, and 30 px would give 3 and is raised to it. A gate kicks with half, 3 at best,
// so at these settings the floor decides its kick at each distance.
TEST_F(ReboundKickTest, TheKickFallsWithTheDistanceToItsFloorAndAGateKicksWithTheFloor) {
    SetObject(0, TableObjectRebound, 400, 1000);
    struct Case {
        float d;
        float rebound, gate;
    };
    const Case cases[] = {
        {0.0f, 6.0f, 5.4f},  {3.0f, 5.7f, 5.4f},  {6.0f, 5.4f, 5.4f},
        {30.0f, 5.4f, 5.4f}, {60.0f, 5.4f, 5.4f}, {100.0f, 5.4f, 5.4f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d);
        float kx = 0.0f, ky = 0.0f;
        // The distance is measured from the start of the step, not the contact.
        ComputeReboundKick(SurfaceRebound, 420.0f, 1010.0f, 400.0f, 1000.0f - c.d, kPi / 2.0f, &kx, &ky);
        EXPECT_NEAR(Length(kx, ky), c.rebound, 1e-5f);
        // Here the distance runs along x instead of y, so both coordinates of the start point are
        // covered.
        ComputeReboundKick(SurfaceGate, 420.0f, 1010.0f, 400.0f + c.d, 1000.0f, kPi / 2.0f, &kx, &ky);
        EXPECT_NEAR(Length(kx, ky), c.gate, 1e-5f);
    }
    // Larger constants show the gate's halving above the floor.
    ReboundSpeed = 20.0f;
    // The floor drops to 0.1 x 20 = 2. Now the gate's 20 / 2 = 10 and the rebound's 20 x (1 -
    // 30/60) = 10 both lie above it and can be seen.
    ReboundForceDecay = 0.1f;
    float kx = 0.0f, ky = 0.0f;
    ComputeReboundKick(SurfaceGate, 400.0f, 1000.0f, 400.0f, 1000.0f, 0.0f, &kx, &ky);
    EXPECT_NEAR(kx, 10.0f, 1e-5f);
    ComputeReboundKick(SurfaceRebound, 400.0f, 1000.0f, 400.0f, 1030.0f, 0.0f, &kx, &ky);
    EXPECT_NEAR(kx, 10.0f, 1e-5f);
}

// The angle is counted with y up while the table's y grows downward, hence the minus sign. For k =
// 4 the normal is a quarter turn and the kick is (0, -6), up the table. The distance is 0, so the
// full speed of 6 applies.
TEST_F(ReboundKickTest, TheKickRunsAlongTheWallNormal) {
    SetObject(0, TableObjectRebound, 400, 1000);
    for (int k = 0; k < 16; ++k) {
        const float n = k * kTwoPi / 16.0f;
        float kx = 0.0f, ky = 0.0f;
        ComputeReboundKick(SurfaceRebound, 400.0f, 1000.0f, 400.0f, 1000.0f, n, &kx, &ky);
        EXPECT_NEAR(kx, 6.0f * std::cos(n), 1e-5f) << k;
        EXPECT_NEAR(ky, -6.0f * std::sin(n), 1e-5f) << k;
    }
}

// Dividing by a limit of 0 would give NaN at distance 0, and a negative limit would raise the kick
// with distance: 1 + 10/5 = 3 times the speed. Both have to end at the floor of 5.4.
TEST_F(ReboundKickTest, ADistanceLimitOfZeroOrBelowGivesTheFloor) {
    SetObject(0, TableObjectRebound, 400, 1000);
    for (float limit : {0.0f, -5.0f}) {
        MaxReboundDistance = limit;
        for (float d : {0.0f, 10.0f}) {
            // Nonzero start values of length 1.41, so outputs that were never written fail the
            // length check.
            float kx = 1.0f, ky = 1.0f;
            ComputeReboundKick(SurfaceRebound, 400.0f, 1000.0f, 400.0f, 1000.0f + d, kPi / 2.0f, &kx, &ky);
            EXPECT_TRUE(std::isfinite(kx) && std::isfinite(ky));
            EXPECT_NEAR(Length(kx, ky), 5.4f, 1e-5f) << limit << " " << d;
        }
    }
}

TEST_F(ReboundKickTest, TheNearestKickerIsTheFirstOfEqualDistancesAmongObjectsZeroToThree) {
    struct Case {
        const char* name;
        // One entry more than the search covers, so that object 4 can be offered as a kicker and
        // must be passed over.
        int32_t types[5];
        int x, y;
        int wantX, wantY;
    };
    // Centres: 0 (100, 100), 1 (300, 100), 2 (200, 300), 3 (200, 100), 4 (200, 200).
    const Case cases[] = {
        {"nearest of four", {2, 2, 18, 18, 2}, 290, 110, 300, 100},
        {"equal distances: the first", {2, 2, 18, 0, 2}, 200, 100, 100, 100},
        {"equal distances, first not a kicker", {3, 2, 18, 2, 2}, 250, 100, 300, 100},
        {"object 4 is never a candidate", {2, 2, 18, 18, 2}, 200, 201, 200, 300},
        {"none of 0..3 kicks: object 0", {22, 3, 23, 0, 2}, 290, 110, 100, 100},
    };
    const int32_t cx[5] = {100, 300, 200, 200, 200}, cy[5] = {100, 100, 300, 100, 200};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 5; ++i) SetObject(i, c.types[i], cx[i], cy[i]);
        // The two variables carry the ball's point in and the chosen centre out, so copies are
        // passed and the table row stays intact.
        int x = c.x, y = c.y;
        FindNearestKicker(&x, &y);
        EXPECT_EQ(x, c.wantX);
        EXPECT_EQ(y, c.wantY);
    }
}

// A ball dropped at 3 px per step onto the top face of a strip of the arena
// with kickers, its centre entering the strip in the first step; returns the
// first nonzero step result.
int DropOnto(float x, float topY, BallRecord* b) {
    *b = MakeBall(x, topY - 1.5f, 0.0f, 3.0f);
    int r = 0;
    // Stops at the first reported contact, so the velocity is read before a later step changes it.
    // The limit of 10 ends a drop that meets nothing, which then returns 0.
    for (int i = 0; i < 10 && r == 0; ++i) r = StepBall(b, 1.0f);
    return r;
}

TEST_F(ReboundKickTest, TheBallStepAddsTheKickOfRunningKickersOnly) {
    SyntheticMap map = MakeArena(true);
    map.Install();
    // Rebound strips at x 200..260 and 760..820 (top y 980); gate strips at
    // x 60..200 and 824..964 (top y 700).
    // The ball starts its contact step 1.5 px above the face: 0 and 3 px from
    // the rebounds' centres.
    SetObject(0, TableObjectRebound, 230, 978);
    SetObject(1, TableObjectRebound, 790, 981);
    SetObject(2, TableObjectSideGate, 130, 702);
    SetObject(3, TableObjectSideGate, 894, 702);
    struct Case {
        const char* name;
        float x, topY;
        uint32_t leftGate;
        int result;
        float kick;  // added speed, along the normal (up)
    };
    const Case cases[] = {
        {"rebound from its centre", 230.5f, 980.0f, 0, kStepKick, 6.0f},
        {"rebound 3 px off", 790.5f, 980.0f, 0, kStepKick, 5.7f},
        {"running gate", 130.0f, 700.0f, 5000, kStepKick, 5.4f},
        {"gate without time", 130.0f, 700.0f, 0, kStepNone, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LeftGateTime = c.leftGate;
        BallRecord kicked{}, plain{};
        // Both drops start from the same seed, so random draws in the step cannot account for a
        // difference between them.
        RandomSeed = 7;
        const int r = DropOnto(c.x, c.topY, &kicked);
        EXPECT_EQ(r, c.result);
        // The same drop with a kick of 0 gives the velocity without it.
        ReboundSpeed = 0.0f;
        RandomSeed = 7;
        EXPECT_EQ(DropOnto(c.x, c.topY, &plain), c.result);
        // Set back for the next case, whose first drop needs the full kick.
        ReboundSpeed = 6.0f;
        // The rest of the step moves the two balls on differently: a margin
        // well below the 0.3 between the kicks of the table.
        EXPECT_NEAR(plain.VelY - kicked.VelY, c.kick, 0.1f);
        EXPECT_NEAR(kicked.VelX, plain.VelX, 0.01f);
        // A gate whose time has run out is no obstacle: the ball ends below the top face instead
        // of bouncing off it.
        if (c.result == kStepNone) EXPECT_GT(kicked.Y, c.topY) << "passed through";
    }

    // A grazing contact that takes the roll path gets no kick and reports 0.
    SurfaceMaterials.MAXTANGENT[SurfaceRebound] = 0.6f;
    SurfaceMaterials.MAXNORMALSPEEDS[SurfaceRebound] = 3.0f;
    // Moves 0.8 down for 3 across, a slope of about 0.27, under the 0.6 set above, and 0.8 is
    // under the 3.0. From 979.5 the centre reaches 980.3 in one step and so enters the strip whose
    // top is 980.
    BallRecord rolled = MakeBall(215.0f, 979.5f, 3.0f, 0.8f);
    BallRecord unkicked = rolled;
    EXPECT_EQ(StepBall(&rolled, 1.0f), kStepWall);
    EXPECT_EQ(rolled.Rolling, 1);
    EXPECT_EQ(rolled.Surface, 0);
    // With the kick at 0 the copy must come out exactly equal, so even a tiny kick on the rolling
    // ball would fail.
    ReboundSpeed = 0.0f;
    StepBall(&unkicked, 1.0f);
    EXPECT_EQ(rolled.VelX, unkicked.VelX);
    EXPECT_EQ(rolled.VelY, unkicked.VelY);
}

// ---- centre saver ------------------------------------------------------------

class CentreSaverTest : public ReboundKickTest {
  protected:
    // The base reset comes first and the saver time after it. Without time left ApplyCentreSaver
    // does nothing, and the tests below would have no throw to look at.
    void SetUp() override {
        ReboundKickTest::SetUp();
        CentreSaverTime = 30000;
    }
};

// The program's generator, written out: RandomSigned(1) of the next draw.
float NextSigned(uint32_t* seed) {
    *seed = *seed * 134775813u + 1u;
    // The low 15 bits map 0 to 1 and 32767 to -1. The results are compared for exact equality, so
    // the order of these float operations matters. The advanced seed goes back to the caller, who
    // compares it with RandomSeed to count the draws.
    return 1.0f - static_cast<float>(*seed % 32768u) * 2.0f * (1.0f / 32767.0f);
}

// The saver acts on whole pixels inside x 407 to 619 and above y 2034, and only below the line
// along the flippers: x 619.9 and y 2033.9 still count as inside. Under a flipper the ball is
// moved to that flipper's tip and thrown inward; between the tips it stays where it is and is
// thrown up.
TEST_F(CentreSaverTest, TheZoneTheLinesAndTheThrows) {
    enum Expect { Untouched, PutLeft, PutRight, UpKeep, UpSpreadRight };
    struct Case {
        const char* name;
        float x, y;
        int left, right;  // phases
        Expect expect;
    };
    // At rest the tips are at (497, 1948) and (527, 1948), so y 1948.9 counts as on the line and
    // 1949 as below it. A slope within 0.1 either way keeps VelX: one phase each gives 1/27 =
    // 0.037. With the left tip raised the slope is far steeper, and the throw goes right.
    const Case cases[] = {
        {"outside, left of the zone", 400.0f, 1950.0f, 0, 0, Untouched},
        {"below the left line", 450.0f, 2000.0f, 0, 0, PutLeft},
        {"below the right line", 574.0f, 2000.0f, 0, 0, PutRight},
        {"right line at 1939.83, ball at 1940", 574.0f, 1940.0f, 0, 0, PutRight},
        {"right line, ball at 1939", 574.0f, 1939.9f, 0, 0, Untouched},
        {"between the level tips", 512.0f, 1960.0f, 0, 0, UpKeep},
        {"between the tips, left raised", 514.0f, 1950.0f, 28, 0, UpSpreadRight},
        {"on the level line", 512.0f, 1948.9f, 0, 0, Untouched},
        {"just below the level line", 512.0f, 1949.0f, 0, 0, UpKeep},
        {"a slope of 0.037 keeps VelX", 512.0f, 1960.0f, 1, 1, UpKeep},
        {"x 406", 406.0f, 2000.0f, 0, 0, Untouched},
        {"x 620", 620.0f, 2000.0f, 0, 0, Untouched},
        {"y 2034", 512.0f, 2034.0f, 0, 0, Untouched},
        {"x 407", 407.0f, 2000.0f, 0, 0, PutLeft},
        {"x 619", 619.9f, 2000.0f, 0, 0, PutRight},
        {"y 2033", 512.0f, 2033.9f, 0, 0, UpKeep},
        {"y 1869 at rest", 512.0f, 1869.0f, 0, 0, Untouched},
        {"y 1870 at rest", 512.0f, 1870.0f, 0, 0, Untouched},
        {"y 1870, both raised", 512.0f, 1870.0f, 29, 29, Untouched},
        {"y 1869, both raised", 512.0f, 1869.0f, 29, 29, Untouched},
        {"y 1870, left raised", 512.0f, 1870.0f, 29, 0, Untouched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Phases carry over from one case to the next, so each case sets both flippers.
        Flippers[0].Phase = c.left;
        Flippers[1].Phase = c.right;
        BallRecord b = MakeBall(c.x, c.y, 0.7f, 1.5f);
        // A previous position different from the current one shows whether the saver rewrote it: a
        // moved ball gets both points equal, a ball thrown from its place keeps the old one.
        b.PrevX = c.x - 1.0f;
        b.PrevY = c.y - 1.0f;
        const BallRecord before = b;
        RandomSeed = 99;
        uint32_t seed = 99;
        ApplyCentreSaver(&b);
        switch (c.expect) {
            case Untouched:
                // Hashing the whole record catches a change in fields that are not listed here.
                EXPECT_EQ(HashBytes(&b, sizeof b), HashBytes(&before, sizeof before));
                EXPECT_EQ(RandomSeed, 99u);
                break;
            case PutLeft:
            case PutRight: {
                const bool left = c.expect == PutLeft;
                EXPECT_EQ(b.X, left ? 497.0f : 527.0f);
                EXPECT_EQ(b.Y, 1948.0f);
                EXPECT_EQ(b.PrevX, b.X);
                EXPECT_EQ(b.PrevY, b.Y);
                EXPECT_EQ(b.VelX, left ? 2.0f : -2.0f);
                EXPECT_EQ(b.VelY, -6.0f);
                EXPECT_EQ(RandomSeed, 99u);
                break;
            }
            case UpKeep:
                EXPECT_EQ(b.X, c.x);
                EXPECT_EQ(b.Y, c.y);
                EXPECT_EQ(b.PrevX, before.PrevX);
                EXPECT_EQ(b.VelX, 0.7f);
                EXPECT_EQ(b.VelY, -6.0f);
                EXPECT_EQ(RandomSeed, 99u);
                break;
            case UpSpreadRight:
                EXPECT_EQ(b.X, c.x);
                EXPECT_EQ(b.Y, c.y);
                EXPECT_EQ(b.VelY, -6.0f);
                // The draw lies between -1 and 1, so the sideways speed is between 1 and 3 and
                // never turns back to the left.
                EXPECT_EQ(b.VelX, 2.0f + NextSigned(&seed));
                EXPECT_EQ(RandomSeed, seed) << "one draw";
                break;
        }
    }
}

TEST_F(CentreSaverTest, ASlopeDownToTheRightSpreadsTheThrowToTheLeft) {
    // Right tip raised (phase 28: 524, 1890 after the raise), left at rest:
    // the line falls to the left, k = (1890 - 1948) / (524 - 497) < -0.1.
    Flippers[1].Phase = 28;
    // The line at x 510 is 1948 - 13 x 58/27, about 1920, so the ball at 1960 lies well below it
    // and is thrown. The slope of about -2.1 mirrors the spread: VelX falls between -3 and -1.
    BallRecord b = MakeBall(510.0f, 1960.0f);
    RandomSeed = 5;
    uint32_t seed = 5;
    ApplyCentreSaver(&b);
    EXPECT_EQ(b.VelY, -6.0f);
    EXPECT_EQ(b.VelX, -2.0f - NextSigned(&seed));
    EXPECT_EQ(RandomSeed, seed);
}

TEST_F(CentreSaverTest, ADamagedFlipperOrNoSaverTimeLeavesTheBall) {
    struct Case {
        const char* name;
        uint32_t time;
        int32_t leftDamage, rightDamage;
    };
    const Case cases[] = {
        {"no saver time", 0, 0, 0},
        {"left damaged", 30000, 1, 0},
        {"right broken", 30000, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CentreSaverTime = c.time;
        Flippers[0].DamageState = c.leftDamage;
        Flippers[1].DamageState = c.rightDamage;
        // The same position as the "below the left line" case, where a ball is moved and thrown,
        // so only the saver time or the damage can explain an untouched ball.
        BallRecord b = MakeBall(450.0f, 2000.0f, 0.5f, 2.0f);
        const BallRecord before = b;
        ApplyCentreSaver(&b);
        EXPECT_EQ(HashBytes(&b, sizeof b), HashBytes(&before, sizeof before));
    }
}

// The fixture table: a ball dropped from rest over the drain between the
// flippers is thrown back up with the saver and drains without it.
TEST_F(CentreSaverTest, OnTheFlipperTableTheSaverKeepsABallDroppedOverTheDrain) {
    SyntheticMap map = MakeFlipperTable();
    map.Install();
    SyntheticMask left = MakeFlipperMask(0), right = MakeFlipperMask(1);
    left.Attach(&Flippers[0]);
    right.Attach(&Flippers[1]);
    uint32_t lcg = 31;
    auto next = [&lcg](uint32_t n) {
        lcg = lcg * 1664525u + 1013904223u;
        return (lcg >> 8) % n;
    };
    for (int seed = 0; seed < 100; ++seed) {
        SCOPED_TRACE(seed);
        // Starts at x 506 to 518, inside the gap between the resting tips at 497 and 527, and at y
        // 1700 to 1849, above the saver's line.
        const float x = 506.0f + static_cast<float>(next(13));
        const float y = 1700.0f + static_cast<float>(next(150));
        for (uint32_t saver : {30000u, 0u}) {
            CentreSaverTime = saver;
            // Both runs of a start use the same seed and position, so the saver time is the only
            // difference between them.
            RandomSeed = static_cast<uint32_t>(seed);
            Balls[0] = MakeBall(x, y);
            bool thrown = false, drained = false;
            for (int step = 0; step < 3000 && !drained; ++step) {
                StepBall(&Balls[0], 1.0f);
                // Runs after the step, on the position the step produced. The other order would
                // judge the ball by where it was one step earlier.
                ApplyCentreSaver(&Balls[0]);
                // Read straight after the saver has set -6, before gravity slows the ball. The run
                // without the saver confirms that play alone does not reach -5.
                if (Balls[0].VelY <= -5.0f) thrown = true;
                // Well below the saver's last row, 2033, so a ball that gets here can no longer be
                // thrown back.
                drained = Balls[0].Y > 2100.0f;
                ASSERT_TRUE(std::isfinite(Balls[0].X) && std::isfinite(Balls[0].Y));
            }
            if (saver) {
                EXPECT_TRUE(thrown);
                EXPECT_FALSE(drained);
            } else {
                EXPECT_FALSE(thrown);
                EXPECT_TRUE(drained);
            }
        }
    }
}

}  // namespace
