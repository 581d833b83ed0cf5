// The balls' defaults and launch, the table-to-world mapping and where the
// ball display puts a ball, checked against a projection written here from
// the camera's definition with the demo table's camera.
#include "table/balls.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/animation.h"
#include "graphics/depth_maps.h"
#include "graphics/display_descriptor.h"
#include "graphics/sprite_instance.h"
#include "graphics/sprite_loading.h"
#include "lib/raster_writers.h"
#include "lib/shooter_fixtures.h"
#include "resources/helpers.h"
#include "resources/program_state.h"
#include "resources/tuning.h"
#include "support/mpeg_reference.h"
#include "support/synthetic_table.h"
#include "table/ball_step.h"
#include "table/surface_map.h"

namespace {

using mpegref::TempDir;
using mpegref::WriteFileBytes;

// ResetTableState runs on both sides of each test because the tests write to globals that other
// tests read. BallAwaitingLaunch is zeroed explicitly as well, since the launch tests set it to 1.
class BallsTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetTableState(); }
    void TearDown() override {
        ResetTableState();
        BallAwaitingLaunch = 0;
    }
};

// A record full of leftovers of an earlier life.
BallRecord UsedBall() {
    BallRecord b;
    // The pattern makes an untouched field recognisable: as a float, 0x5A5A5A5A is about 1.5e16,
    // far from any default checked below. It also gives the padding known bytes, which the
    // whole-record memcmp checks rely on. The cast to void* tells the compiler that the raw
    // overwrite is intended.
    std::memset(static_cast<void*>(&b), 0x5A, sizeof(b));
    b.FlipperContact = 1;
    b.CarrySteps = 7;
    b.HoldSteps = 4;
    b.Layer = 1;
    b.Rolling = 1;
    b.PushX = 0.7f;
    b.PushY = -0.4f;
    b.ContactPhase = 12;
    b.ContactX = 430.0f;
    b.ContactY = 1900.0f;
    // Active starts at 0 so that a later 1 must have been written by the function under test.
    b.Active = 0;
    return b;
}

TEST_F(BallsTest, InitBallGivesTheDefaultsAndNoHistory) {
    BallRecord b = UsedBall();
    // Keeps the leftover values, so the fields InitBall must not write can be compared with what
    // they held.
    const BallRecord before = b;
    InitBall(&b);
    EXPECT_EQ(b.X, 0.0f);
    EXPECT_EQ(b.Y, 0.0f);
    EXPECT_EQ(b.Z, 0.0f);
    EXPECT_EQ(b.PrevX, -1.0f);
    EXPECT_EQ(b.PrevY, -1.0f);
    EXPECT_EQ(b.VelX, 0.0f);
    EXPECT_EQ(b.VelY, 0.0f);
    EXPECT_EQ(b.VelZ, 0.0f);
    EXPECT_EQ(b.MaxSpeed, 20.0f);
    EXPECT_EQ(b.Radius, 13);
    EXPECT_EQ(b.PlaneFriction, 0.006f);
    EXPECT_EQ(b.PlaneGravity, 0.03f);
    EXPECT_EQ(b.PushX, 0.0f);
    EXPECT_EQ(b.PushY, 0.0f);
    EXPECT_EQ(b.RestSlope, 0.17453f);
    EXPECT_EQ(b.Active, 1);
    EXPECT_EQ(b.Rolling, 0);
    EXPECT_EQ(b.HoldSteps, 0);
    for (float r : b.TextureRates) EXPECT_EQ(r, 0.0f);
    EXPECT_EQ(b.DrainTime, 0u);
    EXPECT_EQ(b.FireballTime, 0);
    // The mark for no flipper has to be -1, as 0 is used for a ball in contact in
    // RelaunchedBallStartsFree.
    EXPECT_EQ(b.FlipperContact, -1);
    EXPECT_EQ(b.CarrySteps, 0);
    EXPECT_EQ(b.Layer, 0);
    // The rest is the caller's.
    EXPECT_EQ(b.LinkedShot, before.LinkedShot);
    EXPECT_EQ(b.InLaunchLane, before.InLaunchLane);

    // All three records are dirtied with Active 0 first, so the 1 in ball 0 is InitBalls' own
    // work. The radius and contact checks show that the two inactive balls are initialised too,
    // not skipped.
    for (BallRecord& r : Balls) r = UsedBall();
    InitBalls();
    EXPECT_EQ(Balls[0].Active, 1);
    EXPECT_EQ(Balls[1].Active, 0);
    EXPECT_EQ(Balls[2].Active, 0);
    for (const BallRecord& r : Balls) {
        EXPECT_EQ(r.Radius, 13);
        EXPECT_EQ(r.FlipperContact, -1);
    }
}

// The program's generator, written out: seed x 134775813 + 1, value = seed
// mod 32768, a signed draw x - v x 2x / 32767.
struct Lcg {
    // Being unsigned 32-bit, the seed wraps modulo 2^32 without undefined behaviour.
    uint32_t seed;
    // Steps the seed first, then maps v from 0..32767 onto x down to about -x. With seed 5 and x =
    // 0.2, the new seed is 673879066, v is 5146 and the result is about 0.137.
    float Signed(float x) {
        seed = seed * 134775813u + 1u;
        const float v = static_cast<float>(seed % 32768u);
        // Multiplying by the reciprocal can round differently from dividing by 32767. The launch
        // velocities are compared with EXPECT_EQ, so the float operations must keep this form.
        return x - v * (2.0f * x) * (1.0f / 32767.0f);
    }
};

TEST_F(BallsTest, LaunchPutsTheBallInItsLaneWithTwoDraws) {
    struct Case {
        int left;
        int k;
        float x;
    };
    // Lane and ball index vary independently, and the 7 shows that any non-zero value, not just 1,
    // selects the left lane at x = 277.
    const Case cases[] = {{1, 0, 277.0f}, {0, 0, 748.0f}, {1, 1, 277.0f}, {0, 2, 748.0f}, {7, 2, 277.0f}};
    uint32_t seed = 0x13579BDFu;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.k * 10 + c.left);
        for (BallRecord& r : Balls) r = UsedBall();
        BallAwaitingLaunch = 1;
        RandomSeed = seed;
        // Starts from the same seed as the program, so its state after two draws can be compared
        // with RandomSeed after the launch.
        Lcg lcg{seed};
        // The two draws stand in separate statements to fix their order; swapping them would
        // exchange the expected x and y offsets.
        const float dx = lcg.Signed(0.2f);
        const float dy = lcg.Signed(0.2f);
        LaunchBall(c.left, c.k);
        const BallRecord& b = Balls[c.k];
        EXPECT_EQ(RandomSeed, lcg.seed);  // exactly two draws
        EXPECT_EQ(b.X, c.x);
        EXPECT_EQ(b.Y, 2030.0f);
        // The previous position equals the new one, so no movement from the ball's old place is
        // left in the record.
        EXPECT_EQ(b.PrevX, c.x);
        EXPECT_EQ(b.PrevY, 2030.0f);
        EXPECT_EQ(b.VelX, -2.0f + dx);  // x drawn first
        EXPECT_EQ(b.VelY, -2.0f + dy);
        // The bounds follow from the start value -2 and a draw within 0.2 either way. They hold
        // whatever the seed, unlike the exact values above.
        EXPECT_GE(b.VelX, -2.2f);
        EXPECT_LE(b.VelX, -1.8f);
        EXPECT_GE(b.VelY, -2.2f);
        EXPECT_LE(b.VelY, -1.8f);
        EXPECT_EQ(b.Active, 1);
        EXPECT_EQ(b.Surface, 23);
        EXPECT_EQ(b.InLaunchLane, 1);
        EXPECT_EQ(b.DrainTime, 0u);
        EXPECT_EQ(b.FireballTime, 0);
        EXPECT_EQ(b.Z, 0.0f);
        EXPECT_EQ(b.Rolling, 0);
        // A successful launch uses up the pending request.
        EXPECT_EQ(BallAwaitingLaunch, 0);
        // The other balls are untouched.
        for (int j = 0; j < 3; ++j) {
            if (j == c.k) continue;
            const BallRecord u = UsedBall();
            EXPECT_EQ(std::memcmp(&Balls[j], &u, sizeof(u)), 0) << j;
        }
        // Gives the next case another seed, again with unsigned wrap-around.
        seed = seed * 2654435761u + 12345u;
    }
    // The tuning values set the start velocity.
    BallStartDx = 1.5f;
    // A range of 0 makes the y draw exactly 0, so VelY is the plain start value. Only x still
    // varies.
    BallStartDyRand = 0.0f;
    RandomSeed = 99;
    Lcg lcg{99};
    const float dx = lcg.Signed(0.2f);
    LaunchBall(0, 1);
    // Seed 99 gives v = 3568 and a draw of about 0.156, so VelX comes to about 1.656.
    EXPECT_EQ(Balls[1].VelX, 1.5f + dx);
    EXPECT_EQ(Balls[1].VelY, -2.0f);
}

TEST_F(BallsTest, LaunchOfAMissingBallDoesNothing) {
    for (BallRecord& r : Balls) r = UsedBall();
    BallAwaitingLaunch = 1;
    RandomSeed = 5;
    BallRecord before[3];
    std::memcpy(static_cast<void*>(before), static_cast<const void*>(Balls), sizeof(before));
    // Valid indices are 0 to 2. These cover the first one past the end, its neighbour, a negative
    // and a far value; a refused launch must also leave the seed and the pending request alone.
    for (int k : {3, 4, -1, 1000}) {
        LaunchBall(1, k);
        EXPECT_EQ(std::memcmp(before, Balls, sizeof(before)), 0) << k;
        EXPECT_EQ(RandomSeed, 5u);
        EXPECT_EQ(BallAwaitingLaunch, 1);
    }
}

// A ball relaunched while a flipper carried it, or while it waited on a
// delaying surface, starts free: its first step moves it by its velocity.
TEST_F(BallsTest, RelaunchedBallStartsFree) {
    // The map is tall enough to contain the launch position at y = 2030, where the step takes
    // place.
    SyntheticMap map(1024, 2100, 0);
    map.Install();
    Balls[0] = UsedBall();
    Balls[0].FlipperContact = 0;
    LaunchBall(1, 0);
    BallRecord b = Balls[0];
    EXPECT_EQ(b.FlipperContact, -1);
    EXPECT_EQ(b.CarrySteps, 0);
    EXPECT_EQ(b.HoldSteps, 0);
    EXPECT_EQ(b.PushX, 0.0f);
    EXPECT_EQ(b.PushY, 0.0f);
    EXPECT_EQ(b.Layer, 0);
    // The used record's own ball values (0x5A bytes) are not the launch's business.
    b.PlaneFriction = 0.0f;
    b.PlaneGravity = 0.0f;
    b.MaxSpeed = 20.0f;
    b.RestSlope = 0.17453f;
    // The velocity is saved before StepBall, which receives the record by pointer and may change
    // it.
    const float vx = b.VelX, vy = b.VelY;
    EXPECT_EQ(StepBall(&b, 1.0f), 0);
    EXPECT_EQ(b.X, 277.0f + vx);
    EXPECT_EQ(b.Y, 2030.0f + vy);
    EXPECT_EQ(b.FlipperContact, -1);
}

// Table to world from the calibration points, and the raised level's profile.
void World(int layer, double x, double y, double z, double* wx, double* wy, double* wz) {
    *wx = -906.215 + (x - 24.0) * (788.68 + 906.215) / (933.0 - 24.0);
    *wy = 3034.822 + (y - 31.0) * (-566.636 - 3034.822) / (1961.0 - 31.0);
    *wz = 20.0 + z;
    if (layer) {
        // The profile's breakpoints in |world y| and the height at each, joined by straight lines.
        // At 200, between 151 and 232, the height is 68 - 11 x 49 / 81, about 61.35. From 435
        // outwards nothing is added.
        const double u[] = {0, 151, 232, 336, 435}, h[] = {70, 68, 57, 27, 0};
        const double a = std::fabs(*wy);
        // The intervals are half-open, so a value on a breakpoint is counted once: 151 falls into
        // the second segment and gives 68.
        for (int k = 0; k < 4; ++k)
            if (a >= u[k] && a < u[k + 1]) *wz += h[k] + (h[k + 1] - h[k]) * (a - u[k]) / (u[k + 1] - u[k]);
    }
}

TEST_F(BallsTest, TableToWorldCalibrationAndProfile) {
    float x3, y3, z3;
    TableToWorld(0, 24.0f, 31.0f, 0.0f, &x3, &y3, &z3);
    EXPECT_NEAR(x3, -906.215f, 1e-3);
    EXPECT_NEAR(y3, 3034.822f, 1e-3);
    EXPECT_NEAR(z3, 20.0f, 1e-6);
    TableToWorld(0, 933.0f, 1961.0f, 5.0f, &x3, &y3, &z3);
    EXPECT_NEAR(x3, 788.68f, 1e-3);
    EXPECT_NEAR(y3, -566.636f, 1e-3);
    EXPECT_NEAR(z3, 25.0f, 1e-6);
    // Table y giving world y = +-u, for the profile's points.
    auto tableY = [](double wy) { return 31.0 + (wy - 3034.822) * (1961.0 - 31.0) / (-566.636 - 3034.822); };
    struct Case {
        double u;
        double height;  // above the base
    };
    // The cases touch all four segments, the breakpoint at 151 and both sides of the outer end at
    // 435. The expected heights are interpolated by hand, independently of World.
    const Case cases[] = {{200.0, 68.0 + (57.0 - 68.0) * 49.0 / 81.0},
                          {0.5, 70.0 - 2.0 * 0.5 / 151.0},
                          {151.0, 68.0},
                          {300.0, 57.0 - 30.0 * 68.0 / 104.0},
                          {434.0, 27.0 / 99.0},
                          {436.0, 0.0},
                          {1200.0, 0.0}};
    for (const Case& c : cases) {
        // Both signs must give the same height, as the profile depends on the distance from world
        // y = 0 and not on the side.
        for (double sign : {1.0, -1.0}) {
            SCOPED_TRACE(c.u * sign);
            TableToWorld(1, 500.0f, static_cast<float>(tableY(sign * c.u)), 2.0f, &x3, &y3, &z3);
            EXPECT_NEAR(std::fabs(y3), c.u, 2e-3);
            EXPECT_NEAR(z3, 22.0 + c.height, 1e-2);
            float x0, y0, z0;
            TableToWorld(0, 500.0f, static_cast<float>(tableY(sign * c.u)), 2.0f, &x0, &y0, &z0);
            EXPECT_EQ(z0, 22.0f);  // without the profile: the base height only
            // The layer changes the height alone, so y must be identical, not just close.
            EXPECT_EQ(y0, y3);
        }
    }
    TableToWorld(1, 500.0f, static_cast<float>(tableY(200.0)), 0.0f, &x3, &y3, &z3);
    EXPECT_NEAR(z3 - 20.0f, 61.35f, 0.01f);
}

struct Expected {
    int32_t x, y, depth, frame;
};

// The display's placement worked out from the camera's definition: the
// centre's x and y with the lower edge's height, projected, less the frame
// centre; the frame from the ball's world y between the far and near ends.
Expected ExpectedPlacement(const DepthCamera& cam, float x, float y, int layer) {
    double wx, wy, wz, ex, ey, ez;
    World(layer, x, y, 0.0, &wx, &wy, &wz);
    // The second point lies one ball radius, 13, further down the table. Only its height ez is
    // used; on the raised level's slope it differs from the height at the centre.
    World(layer, x, y + 13.0f, 0.0, &ex, &ey, &ez);
    // Values are narrowed to float here and after each camera sum, while the products are formed
    // in double. The results are truncated to integers and compared exactly, so a change of
    // precision could shift one by a pixel.
    const float p[3] = {static_cast<float>(wx), static_cast<float>(wy), static_cast<float>(ez)};
    // The point is a row vector times a 3 x 3 matrix, with the translation in m[9] to m[11].
    const float* m = cam.m;
    const float cx =
        static_cast<float>(double(p[0]) * m[0] + double(p[1]) * m[3] + double(p[2]) * m[6] + m[9]);
    const float cy =
        static_cast<float>(double(p[0]) * m[1] + double(p[1]) * m[4] + double(p[2]) * m[7] + m[10]);
    const float cz =
        static_cast<float>(double(p[0]) * m[2] + double(p[1]) * m[5] + double(p[2]) * m[8] + m[11]);
    Expected e{};
    // Truncation comes before the subtraction. A projected 62.5 gives 62 - 63 = -1, whereas
    // truncating after subtracting would give 0.
    e.x = static_cast<int32_t>(double(cx) * cam.fx / cz + cam.cx) - 63;
    e.y = static_cast<int32_t>(double(cy) * cam.fy / cz + cam.cy) - 63;
    // Scales camera depth linearly so that zLow gives 0 and zHigh gives 16384.
    e.depth = static_cast<int32_t>((double(cz) - cam.zLow) * 16384.0 / (double(cam.zHigh) - cam.zLow));
    // The far end gives 48 - 49 = -1, clamped to 0, and the near end gives 48. Frame 49 needs a
    // ball at least one step, about 72 world units, beyond the near end: a launch at y = 2030 is
    // about 121 beyond, so the quotient -1.69 truncates to -1.
    int f = 48 - static_cast<int>((-573.885 - wy) * 49.0 / (-573.885 - 2947.448));
    e.frame = f < 0 ? 0 : f > 49 ? 49 : f;
    return e;
}

struct PlacementCase {
    const char* name;
    float x, y;
    int layer;
    int frame;  // -1: whatever the formula gives
};
// The fixed frames pin both ends of the formula by number. The slope case, y = 1500, lies at world
// y of about 294 and is raised by about 39, so it exercises the profile.
const PlacementCase kPlacements[] = {
    {"far end", 512.0f, 70.0f, 0, 0},
    {"top edge", 300.0f, 0.0f, 0, 0},
    {"near end", 512.0f, 1964.0f, 0, 48},
    {"left lane", 277.0f, 2030.0f, 0, 49},
    {"right lane", 748.0f, 2030.0f, 0, 49},
    {"mid table", 600.0f, 1000.0f, 0, -1},
    {"left flipper", 428.0f, 1931.0f, 0, -1},
    {"raised level", 60.0f, 260.0f, 1, -1},
    {"raised level on its slope", 500.0f, 1500.0f, 1, -1},
    {"bumper", 300.0f, 540.0f, 0, -1},
};

TEST_F(BallsTest, DisplayPlacementFollowsTheCamera) {
    // Apart from the camera the map stays zeroed, so the placement has to come from the camera
    // alone.
    DepthMap map{};
    map.camera = zdat::DemoTableCamera();
    for (const PlacementCase& c : kPlacements) {
        SCOPED_TRACE(c.name);
        BallRecord b = MakeBall(c.x, c.y);
        b.Layer = c.layer;
        const BallSpritePlacement p = PlaceBallSprite(b, &map);
        const Expected e = ExpectedPlacement(map.camera, c.x, c.y, c.layer);
        EXPECT_EQ(p.X, e.x);
        EXPECT_EQ(p.Y, e.y);
        EXPECT_EQ(p.Depth, e.depth);
        EXPECT_EQ(p.Frame, e.frame);
        // A literal frame guards against a mistake that the expectation and the code might share.
        if (c.frame >= 0) EXPECT_EQ(p.Frame, c.frame);
        EXPECT_GT(p.Depth, 0);
    }
}

TEST_F(BallsTest, ZdatBallSpritePrintsThePlacement) {
    TempDir dir;
    // The 4 x 4 depths can all be zero because the placement needs just the camera stored with
    // them.
    std::vector<int16_t> depths(16, 0);
    ASSERT_TRUE(WriteFileBytes(dir.File("P.Z16"),
                               zdat::WriteDepthMapFile(4, 4, depths.data(), zdat::DemoTableCamera())));
    for (const PlacementCase& c : kPlacements) {
        SCOPED_TRACE(c.name);
        char args[96];
        // %g prints six significant digits, which loses nothing for these whole-number
        // coordinates.
        std::snprintf(args, sizeof args, " %g %g %d", c.x, c.y, c.layer);
        const std::string cmd = std::string(ZDAT_PATH) + " ball-sprite " + dir.File("P.Z16") + args;
        FILE* p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        char line[128] = {};
        ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
        EXPECT_EQ(pclose(p), 0);
        const Expected e = ExpectedPlacement(zdat::DemoTableCamera(), c.x, c.y, c.layer);
        char want[128];
        // fgets keeps the newline, so the expected line ends with one too.
        std::snprintf(want, sizeof want, "%d %d %d %d\n", e.x, e.y, e.depth, e.frame);
        EXPECT_STREQ(line, want);
    }
    // A file that is no depth map: a reason and exit code 1.
    ASSERT_TRUE(WriteFileBytes(dir.File("N.Z16"), {1, 2, 3}));
    const std::string bad = std::string(ZDAT_PATH) + " ball-sprite " + dir.File("N.Z16") + " 1 2 2>/dev/null";
    // system returns a wait status, not the exit code itself, so WEXITSTATUS extracts it.
    EXPECT_EQ(WEXITSTATUS(std::system(bad.c_str())), 1);
}

// The ball display on instances 0..2, with a 50-frame ball animation in slot 0
// and the demo camera in the table's depth map.
class BallSpritesTest : public BallsTest {
  protected:
    void SetUp() override {
        // The base reset comes first so that it cannot undo the display state set up below.
        BallsTest::SetUp();
        savedDisplay_ = Display;
        UseWidth(1024);
        SpriteAnimations[0] = frames_.animation;
        for (int i = 0; i < 3; ++i) {
            SpriteInstances[i] = SpriteInstance{};
            // A starting depth of -1 makes the positive depth of a drawn ball evidence of an
            // update.
            SpriteInstances[i].Depth = -1;
            SpriteSetAnimation(&SpriteAnimations[0], &SpriteInstances[i]);  // as table loading does
        }
        // A different distance per frame exposes a lookup with the wrong index: frame 49 holds 59,
        // giving an overlay radius of 67.
        for (int f = 0; f < 50; ++f) FrameEdgeDistances[f] = 10 + f;
        TableDepthMap.camera = zdat::DemoTableCamera();
        MainMenuShown = 0;
        BallTextureOverlayOn = 1;
        InitBalls();
    }
    void TearDown() override {
        for (int i = 0; i < 3; ++i) SpriteInstances[i] = SpriteInstance{};
        // The slot is emptied before the frames_ member is destroyed, after the instances pointing
        // to it have been reset.
        SpriteAnimations[0] = SpriteAnimation{};
        for (int f = 0; f < 50; ++f) FrameEdgeDistances[f] = 0;
        Display = savedDisplay_;
        MainMenuShown = 0;
        BallTextureOverlayOn = 1;
        BallsTest::TearDown();
    }
    // Keeps a 4:3 shape and derives both scales from the 1024 reference width: 800 gives a height
    // of 600 and a scale of 0.78125.
    static void UseWidth(int32_t width) {
        Display.width = width;
        Display.height = width * 3 / 4;
        Display.scaled = width != 1024;
        Display.scale = width / 1024.0;
        Display.inverseScale = 1.0 / Display.scale;
    }
    // Sets the previous position to the same point, so the ball counts as not having moved.
    static void Put(int k, float x, float y) {
        Balls[k].Active = 1;
        Balls[k].X = Balls[k].PrevX = x;
        Balls[k].Y = Balls[k].PrevY = y;
    }
    SyntheticMask frames_{50, 8, 8};
    DisplayDescriptor savedDisplay_{};
};

TEST_F(BallSpritesTest, ActiveBallsAreDrawnWhereTheCameraPutsThem) {
    Put(0, 600.0f, 1000.0f);
    Balls[0].TextureOverlay.OffsetX = 3.5f;
    Balls[0].TextureOverlay.OffsetY = -2.0f;
    Balls[0].TextureOverlay.Angle = 1.25f;
    // This 3 must not reach the sprite: the overlay's map is expected to be 0 or 1 according to
    // the fireball time.
    Balls[0].TextureOverlay.TextureMap = 3;
    Put(1, 277.0f, 2030.0f);
    Balls[1].FireballTime = 1;
    Balls[2].Active = 0;
    UpdateBallSprites();
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const SpriteInstance& s = SpriteInstances[k];
        const Expected e = ExpectedPlacement(zdat::DemoTableCamera(), Balls[k].X, Balls[k].Y, 0);
        EXPECT_EQ(s.Animation, &SpriteAnimations[0]);
        EXPECT_EQ(s.X, e.x);
        EXPECT_EQ(s.Y, e.y);
        EXPECT_EQ(s.Depth, e.depth);
        EXPECT_EQ(s.Frame, e.frame);
        EXPECT_EQ(s.Overlay.TextureMap, k == 1 ? 1u : 0u);  // map 1 while the fireball time runs
        EXPECT_EQ(s.Overlay.Radius, FrameEdgeDistances[e.frame] + 8);
        EXPECT_EQ(s.Overlay.CentreX, 62);
        EXPECT_EQ(s.Overlay.CentreY, 62);
    }
    EXPECT_EQ(SpriteInstances[1].Frame, 49);
    EXPECT_EQ(SpriteInstances[0].Overlay.OffsetX, 3.5f);
    EXPECT_EQ(SpriteInstances[0].Overlay.OffsetY, -2.0f);
    EXPECT_EQ(SpriteInstances[0].Overlay.Angle, 1.25f);
    // The inactive ball's sprite is parked.
    EXPECT_EQ(SpriteInstances[2].X, -3392);
    EXPECT_EQ(SpriteInstances[2].Y, -3218);
    EXPECT_EQ(SpriteInstances[2].Depth, -15500);

    // Without the overlay an empty one is set.
    BallTextureOverlayOn = 0;
    // Ball 0 still holds its offsets and angle, so the zeros below show that the overlay is
    // emptied rather than left from the previous update.
    UpdateBallSprites();
    EXPECT_EQ(SpriteInstances[0].Overlay.Radius, 0);
    EXPECT_EQ(SpriteInstances[0].Overlay.OffsetX, 0.0f);
    BallTextureOverlayOn = 1;

    // Nothing moves while the main menu is shown.
    const SpriteInstance before = SpriteInstances[0];
    MainMenuShown = 1;
    // The ball really moves to another place, so an unchanged sprite means the update was held
    // back by the menu.
    Put(0, 300.0f, 500.0f);
    UpdateBallSprites();
    EXPECT_EQ(std::memcmp(&SpriteInstances[0], &before, sizeof(before)), 0);
}

TEST_F(BallSpritesTest, ScaledDisplayAndParking) {
    UseWidth(800);
    Put(0, 512.0f, 1964.0f);
    Put(1, 400.0f, 1200.0f);
    Put(2, 700.0f, 900.0f);
    UpdateBallSprites();
    for (int k = 0; k < 3; ++k) EXPECT_GT(SpriteInstances[k].Depth, 0) << k;
    const Expected e = ExpectedPlacement(zdat::DemoTableCamera(), 512.0f, 1964.0f, 0);
    const SpriteInstance& s = SpriteInstances[0];
    // Scaling applies to the finished whole-pixel position, after the frame centre has been
    // subtracted, and is truncated again.
    EXPECT_EQ(s.X, static_cast<int32_t>(e.x * 0.78125));
    EXPECT_EQ(s.Y, static_cast<int32_t>(e.y * 0.78125));
    EXPECT_EQ(s.Depth, e.depth);  // depths are not scaled
    EXPECT_EQ(s.Frame, 48);
    EXPECT_EQ(s.Overlay.CentreX, 48);  // trunc(63 x 0.78125) - 1
    EXPECT_EQ(s.Overlay.CentreY, 48);

    // The balls stay active here; only their sprites are parked, and the next UpdateBallSprites
    // brings them back.
    HideBallSprites();
    for (int k = 0; k < 3; ++k) {
        // The parked position is scaled like any other: at width 800 it becomes -2650, -2514. The
        // parked depth stays the same.
        EXPECT_EQ(SpriteInstances[k].X, static_cast<int32_t>(-3392 * 0.78125));
        EXPECT_EQ(SpriteInstances[k].Y, static_cast<int32_t>(-3218 * 0.78125));
        EXPECT_EQ(SpriteInstances[k].Depth, -15500);
    }
    // Returning to full width makes the parked x the unscaled -3392 in the launch check.
    UseWidth(1024);
    UpdateBallSprites();
    EXPECT_GT(SpriteInstances[0].Depth, 0);
    LaunchBall(1, 0);  // the launch parks the sprite until the next drawing
    EXPECT_EQ(SpriteInstances[0].X, -3392);
    EXPECT_EQ(SpriteInstances[0].Depth, -15500);
}

}  // namespace
