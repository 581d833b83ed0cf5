// Wall geometry: normals from the pixel contour, the searches that back a ball
// to its contact or free it, the slide off a peak and the energy guards.
#include "table/wall_contact.h"

#include <gtest/gtest.h>

#include <cmath>

#include "resources/helpers.h"
#include "resources/tuning.h"
#include "support/synthetic_table.h"
#include "table/surface_map.h"

namespace {

constexpr double kPiD = 3.14159265358979323846;

// Shortest distance between two angles, in degrees.
double AngleErrorDeg(double a, double b) {
    double d = std::fmod(std::fabs(a - b), 2 * kPiD);
    if (d > kPiD) d = 2 * kPiD - d;
    return d * 180.0 / kPiD;
}

class WallContactTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetTableState(); }
};

TEST_F(WallContactTest, NormalOfFloorAndSideWalls) {
    SyntheticMap map(200, 200, 0);
    map.Rect(0, 150, 200, 200, 1);  // floor below y 150
    map.Rect(170, 0, 200, 150, 1);  // wall right of x 170
    map.Install();
    float n = -1.0f;
    EXPECT_EQ(EstimateWallNormal(0, 1, 80, 149, &n), 1);
    EXPECT_FLOAT_EQ(n, kPi / 2.0f);
    EXPECT_EQ(EstimateWallNormal(0, 1, 169, 60, &n), 1);
    EXPECT_FLOAT_EQ(n, kPi);
    // The contact pixel itself works as well as the free pixel beside it.
    EXPECT_EQ(EstimateWallNormal(0, 1, 80, 150, &n), 1);
    EXPECT_FLOAT_EQ(n, kPi / 2.0f);
}

TEST_F(WallContactTest, NormalFollowsTheWallAtEveryAngle) {
    // Half-planes whose outward normal points every 15 degrees; the estimate
    // must agree within 5 degrees at a free pixel touching the wall.
    for (int k = 0; k < 24; ++k) {
        const double a = k * 15.0 * kPiD / 180.0;
        SyntheticMap map(160, 160, 0);
        map.HalfPlane(80.0f, 80.0f, static_cast<float>(a), 1);
        map.Install();
        // Walk from the centre along the normal to the first free pixel.
        int x = 80, y = 80;
        for (double t = 0.0; !IsPassable(0, x, y); t += 0.25) {
            x = static_cast<int>(std::floor(80.0 + t * std::cos(a)));
            y = static_cast<int>(std::floor(80.0 - t * std::sin(a)));
        }
        float n = 0.0f;
        EXPECT_EQ(EstimateWallNormal(0, 1, x, y, &n), 1) << k;
        EXPECT_LE(AngleErrorDeg(n, a), 5.0) << "normal " << k * 15 << " deg, got " << n * 180 / kPiD;
    }
}

TEST_F(WallContactTest, JitterUsesOneRandomDrawPerEstimate) {
    SyntheticMap map(200, 200, 0);
    map.Rect(0, 150, 200, 200, 1);
    map.Install();
    float n = 0.0f;
    RandomSeed = 99;
    EstimateWallNormal(0, 1, 80, 149, &n);
    uint32_t expect = 99u * 134775813u + 1u;
    EXPECT_EQ(RandomSeed, expect);  // drawn even without jitter
    EXPECT_FLOAT_EQ(n, kPi / 2.0f);
    SurfaceMaterials.RANDOMMULT[1] = 8;
    float worst = 0.0f;
    for (int i = 0; i < 200; ++i) {
        EstimateWallNormal(0, 1, 80, 149, &n);
        worst = std::fmax(worst, std::fabs(n - kPi / 2.0f));
    }
    EXPECT_GT(worst, 0.5f * 8.0f * RandomAngle);
    EXPECT_LE(worst, 8.0f * RandomAngle + 1e-6f);
}

TEST_F(WallContactTest, NoFreeNeighbourFails) {
    SyntheticMap map(50, 50, 1);
    map.Install();
    float n = 3.0f;
    EXPECT_EQ(EstimateWallNormal(0, 1, 20, 20, &n), 0);
    EXPECT_FLOAT_EQ(n, 0.0f);
}

TEST_F(WallContactTest, SlideDirection) {
    SyntheticMap map(100, 1300, 0);
    map.Rect(0, 101, 100, 1300, 1);  // floor under row 100
    map.Install();
    EXPECT_EQ(FindSlideDirection(0, 50, 100), 0);
    // A ledge: the row below is blocked from x-4 to x, open at x-5 and x-6.
    map.Rect(0, 101, 100, 150, 0);
    map.Rect(46, 101, 51, 150, 1);
    EXPECT_EQ(FindSlideDirection(0, 50, 100), -1);
    // Open only on the right: +1. The left is tried first when both are open.
    map.Rect(0, 101, 46, 150, 1);
    EXPECT_EQ(FindSlideDirection(0, 49, 100), 1);
    map.Rect(0, 101, 46, 150, 0);
    EXPECT_EQ(FindSlideDirection(0, 48, 100), -1);
    // A wall in the row above ends the search on that side.
    map.Set(46, 99, 1);
    EXPECT_EQ(FindSlideDirection(0, 50, 100), 1);
    // Below y 1120 the same point answers from the cache, whatever changed.
    map.Rect(0, 150, 100, 1201, 0);
    EXPECT_EQ(FindSlideDirection(0, 48, 1200), 0);
    map.Rect(40, 1201, 48, 1300, 0);
    EXPECT_EQ(FindSlideDirection(0, 48, 1200), 0);
    // Another ball has its own cache entry.
    CurrentBall = 2;
    EXPECT_EQ(FindSlideDirection(0, 48, 1200), -1);
}

TEST_F(WallContactTest, BackStepStopsBeforeAThinWall) {
    SyntheticMap map(100, 100, 0);
    map.Rect(50, 0, 51, 100, 1);
    map.Install();
    float tx = 60.0f, ty = 40.0f, hx = 0, hy = 0;
    BackStepToContact(0, 40.0f, 40.0f, &tx, &ty, &hx, &hy);
    EXPECT_TRUE(IsPassable(0, TruncToInt(tx), TruncToInt(ty)));
    EXPECT_LT(tx, 50.0f);
    EXPECT_GT(tx, 49.0f);
    EXPECT_GE(hx, 50.0f);
    EXPECT_LT(hx, 51.0f);
    // No wall on the way: the target stays.
    tx = 45.0f;
    BackStepToContact(0, 40.0f, 40.0f, &tx, &ty, &hx, &hy);
    EXPECT_FLOAT_EQ(tx, 45.0f);
    EXPECT_FLOAT_EQ(hx, 45.0f);
}

TEST_F(WallContactTest, BackStepOutOfAWall) {
    SyntheticMap map(100, 100, 0);
    map.Rect(50, 0, 100, 100, 1);
    map.Install();
    // Starting 1.5 px inside, moving right: backs out leftwards in 0.1 steps.
    float tx = 55.0f, ty = 40.0f, hx = 0, hy = 0;
    BackStepToContact(0, 51.5f, 40.0f, &tx, &ty, &hx, &hy);
    EXPECT_NEAR(tx, 49.9f, 1e-4);
    EXPECT_FLOAT_EQ(ty, 40.0f);
    EXPECT_FLOAT_EQ(hx, 55.0f);
}

TEST_F(WallContactTest, UnstickNeverTakesTheRecordsPixel) {
    SyntheticMap map(100, 400, 1);  // tall enough that the rings never reach the free rows below it
    map.Set(40, 40, 0);             // the record's pixel, free
    map.Set(45, 45, 0);             // the only other free pixel
    map.Install();
    BallRecord rec = MakeBall(40.2f, 40.2f, 1.0f, 1.0f);
    BallRecord w = rec;
    w.X = 39.0f;
    w.Y = 39.0f;  // step 2 moves it to (40, 40), the record's free pixel: taken as is
    UnstickBall(&rec, &w);
    EXPECT_FLOAT_EQ(w.X, 40.0f);
    EXPECT_FLOAT_EQ(w.Y, 40.0f);
    // From (36, 36) the sign step gives (37, 37), blocked; the ring search
    // passes (40, 40) at r = 3 and finds (45, 45) at r = 8.
    w.X = 36.0f;
    w.Y = 36.0f;
    UnstickBall(&rec, &w);
    EXPECT_FLOAT_EQ(w.X, 45.0f);
    EXPECT_FLOAT_EQ(w.Y, 45.0f);
    // Nothing free: the ball stays one step along its velocity signs.
    map.Set(45, 45, 1);
    w.X = 36.5f;
    w.Y = 36.5f;
    w.VelX = -1.0f;
    UnstickBall(&rec, &w);
    EXPECT_FLOAT_EQ(w.X, 35.5f);
    EXPECT_FLOAT_EQ(w.Y, 37.5f);
}

TEST_F(WallContactTest, FreeVerticalPrefersBelow) {
    SyntheticMap map(50, 100, 1);
    map.Set(20, 49, 0);  // 0.5 above
    map.Set(20, 59, 0);  // 9.5 below
    map.Install();
    float ox = 0, oy = 0;
    EXPECT_EQ(FindFreeVertical(0, 20.2f, 49.7f, &ox, &oy), 1);
    EXPECT_NEAR(oy, 59.2f, 1e-4);
    EXPECT_FLOAT_EQ(ox, 20.2f);
    map.Set(20, 59, 1);
    EXPECT_EQ(FindFreeVertical(0, 20.2f, 49.7f, &ox, &oy), 1);
    EXPECT_NEAR(oy, 49.2f, 1e-4);
    map.Set(20, 49, 1);
    ox = oy = 7.0f;
    EXPECT_EQ(FindFreeVertical(0, 20.2f, 49.7f, &ox, &oy), 0);
    EXPECT_FLOAT_EQ(oy, 7.0f);
}

TEST_F(WallContactTest, PushOut) {
    SyntheticMap map(100, 100, 0);
    map.Rect(0, 50, 100, 100, 1);
    map.Install();
    // Deep in the wall but the next position is free: nothing happens.
    BallRecord b = MakeBall(30.0f, 60.0f, 0.0f, -20.0f);
    EXPECT_EQ(PushOutAlongNormal(&b, kPi / 2.0f), 1);
    EXPECT_FLOAT_EQ(b.Y, 60.0f);
    // Otherwise pushed along the normal to the first free point.
    b = MakeBall(30.0f, 52.05f, 0.0f, 0.0f);
    EXPECT_EQ(PushOutAlongNormal(&b, kPi / 2.0f), 1);
    EXPECT_LT(b.Y, 50.0f);
    EXPECT_GT(b.Y, 49.8f);
    // A normal pointing into the wall still finds the way out through the back.
    b = MakeBall(30.0f, 50.5f, 0.0f, 0.0f);
    EXPECT_EQ(PushOutAlongNormal(&b, 3.0f * kPi / 2.0f), 1);
    EXPECT_LT(b.Y, 50.0f);
    b = MakeBall(30.0f, 80.0f, 0.0f, 0.0f);
    EXPECT_EQ(PushOutAlongNormal(&b, 0.0f), 0);
}

TEST_F(WallContactTest, WallTangent) {
    const float n = kPi / 2.0f;
    EXPECT_FLOAT_EQ(ChooseWallTangent(1.0f, n), 1.0f);            // already leaving the wall
    EXPECT_FLOAT_EQ(ChooseWallTangent(-0.3f + kTwoPi, n), 0.0f);  // into the floor going right
    EXPECT_FLOAT_EQ(ChooseWallTangent(kPi + 0.3f, n), kPi);       // into the floor going left
}

TEST_F(WallContactTest, EnergyGuards) {
    BallRecord rec = MakeBall(0.0f, 1000.0f, 3.0f, 0.0f);
    BallRecord w = rec;
    w.VelX = 4.0f;
    EXPECT_EQ(ClampBallEnergy(&rec, &w), 0);
    EXPECT_NEAR(w.VelX, 3.0f, 1e-5);  // scaled back to the record's energy
    w = rec;
    w.Y = 900.0f;  // climbed 100 px: needs 0.5 v^2 >= 3, the ball has 4.5 - 3 = ok
    w.VelX = 3.0f;
    EXPECT_EQ(ClampBallEnergy(&rec, &w), 0);
    EXPECT_NEAR(w.VelX * w.VelX, 9.0f - 6.0f, 1e-4);
    w = rec;
    w.Y = 500.0f;  // higher than its speed allows: left alone
    w.VelX = 1.0f;
    EXPECT_EQ(ClampBallEnergy(&rec, &w), 0);
    EXPECT_FLOAT_EQ(w.VelX, 1.0f);
    w = rec;
    w.VelX = 2.0f;
    EXPECT_EQ(ClampBallEnergy(&rec, &w), 1);

    float vx = 1.0f, vy = 2.0f;
    DampBallSpeed(&vx, &vy, 0.0f);
    float expect = 1.0f;
    for (int i = 0; i < 50; ++i) expect *= 0.99f;
    EXPECT_FLOAT_EQ(vx, expect);
    EXPECT_FLOAT_EQ(vy, 2.0f * expect);
    vx = 1.0f;
    vy = 0.0f;
    DampBallSpeed(&vx, &vy, 0.495f);  // stops after the first multiply
    EXPECT_FLOAT_EQ(vx, 0.99f);
}

TEST_F(WallContactTest, TouchesWallAsksThePointAndEachNeighbour) {
    const int d[9][2] = {{0, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
    for (const auto& o : d) {
        SyntheticMap map(50, 50, 0);
        map.Set(20 + o[0], 20 + o[1], 1);
        map.Install();
        EXPECT_EQ(TouchesWall(0, 20, 20), 1) << o[0] << "," << o[1];
        EXPECT_EQ(TouchesWall(0, 20, 30), 0);
    }
}

TEST_F(WallContactTest, RollAlongWallTurnsUpFirstThenDown) {
    // The blocked point 10 px right of the record: the first free point at the
    // same distance, 3 degrees up before 3 degrees down, then 6 degrees ...
    struct Case {
        int blockUp3;  // also block the point 3 degrees up
        float deg;     // expected turn
    } cases[] = {{0, 3.0f}, {1, -3.0f}};
    for (const Case& c : cases) {
        SyntheticMap map(200, 200, 0);
        map.Set(110, 100, 1);
        const float up = 3.0f * static_cast<float>(kPiD) / 180.0f;
        if (c.blockUp3)
            map.Set(TruncToInt(100.0f + 10.0f * std::cos(up)), TruncToInt(100.0f - 10.0f * std::sin(up)), 1);
        map.Install();
        BallRecord rec = MakeBall(100.0f, 100.0f, 2.0f, 0.0f);
        BallRecord w = rec;
        w.X = 110.0f;
        ASSERT_EQ(RollAlongWall(&rec, &w, kPi), 1);
        const float a = c.deg * static_cast<float>(kPiD) / 180.0f;
        EXPECT_NEAR(w.X, 100.0f + 10.0f * std::cos(a), 1e-4) << c.deg;
        EXPECT_NEAR(w.Y, 100.0f - 10.0f * std::sin(a), 1e-4) << c.deg;
        EXPECT_NEAR(std::sqrt(w.VelX * w.VelX + w.VelY * w.VelY), 2.0f, 1e-5);  // the speed is kept
    }
}

}  // namespace
