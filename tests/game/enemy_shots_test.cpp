// Enemy shots: launch, flight, the turn into a rolling fireball near a
// flipper, and every way a shot ends, with its effect and flipper damage.

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "game/ball_game_logic.h"
#include "resources/score_file.h"
#include "shot_fixture.h"
#include "support/oracle.h"
#include "support/synthetic_table.h"
#include "table/flippers.h"
#include "table/surface_map.h"

namespace {

using shotfix::g_record;

std::string Num(double v) {
    std::ostringstream s;
    s.precision(9);
    s << v;
    return s.str();
}

// The Python flight (tests/game/shot_flight_oracle.py): its output lines.
bool RunFlightOracle(float x0, float y0, float x1, float y1, float speed, double frameS, int frames,
                     std::vector<std::string>* lines) {
    std::string cmd = "python3 '" + std::string(ZEPH_SOURCE_DIR) + "/tests/game/shot_flight_oracle.py'";
    for (double v : {double(x0), double(y0), double(x1), double(y1), double(speed), frameS})
        cmd += " " + Num(v);
    cmd += " " + std::to_string(frames);
    for (const FlipperRecord& f : Flippers) {
        const FlipperBox& b = f.HitBox;
        for (int v : {b.X, b.Y, b.Width, b.Height}) cmd += " " + std::to_string(v);
    }
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return false;
    char line[256];
    while (std::fgets(line, sizeof line, p)) lines->push_back(line);
    return pclose(p) == 0 && !lines->empty();
}

class EnemyShotsTest : public shotfix::ShooterTest {
  protected:
    void SetUp() override {
        ShooterTest::SetUp();
        // An open floor, so rolling shots meet only what a test puts there.
        map_.Install();
    }
    // Launches a shot and returns its index (-1 when none).
    static int Launch(int type, float x0, float y0, float x1, float y1, int scaled = 0, int side = 0) {
        for (int i = 0; i < EnemyShotCount; ++i) {
            if (!EnemyShots[i].Active) return SpawnEnemyShot(type, x0, y0, x1, y1, scaled, side) ? i : -1;
        }
        return -1;
    }
    // A shot standing still at (x, y).
    static int StandingShot(int type, float x, float y) { return Launch(type, x, y, x, y); }
    static int EffectsOfType(int type) {
        int n = 0;
        for (const Effect& e : Effects) n += e.Active && e.TypeIndex == type ? 1 : 0;
        return n;
    }
    static void Frames(int n) {
        for (int k = 0; k < n; ++k) UpdateEnemyShots();
    }
    // A flipper-zone point of the left flipper: inside its hit box.
    static constexpr float kLeftZoneX = 460.0f, kLeftZoneY = 1950.0f;

    SyntheticMap map_{1024, 2200, 0};
};

TEST_F(EnemyShotsTest, LaunchVelocityEqualsTheIndependentFlight) {
    struct Case {
        int type;
        float x0, y0, x1, y1;
    } cases[] = {{0, 300, 600, 465, 1950},
                 {1, 700, 200, 560, 1950},
                 {4, 512, -300, 480, 1950},
                 {2, 100, 1000, 900, 1200},
                 {3, 600, 900, 600.05f, 900}};
    for (const Case& c : cases) {
        InitEnemyShots();
        const int i = Launch(c.type, c.x0, c.y0, c.x1, c.y1);
        ASSERT_GE(i, 0);
        std::vector<std::string> out;
        const bool ran =
            RunFlightOracle(c.x0, c.y0, c.x1, c.y1, EnemyShotTypes[c.type].Speed, 0.016, 1, &out);
        ZEPH_NEED_ORACLE(ran, "python3");
        double vx = 0, vy = 0;
        ASSERT_EQ(std::sscanf(out[0].c_str(), "v %lf %lf", &vx, &vy), 2);
        EXPECT_NEAR(EnemyShots[i].VelocityX, vx, 1e-3 * (1 + std::fabs(vx)));
        EXPECT_NEAR(EnemyShots[i].VelocityY, vy, 1e-3 * (1 + std::fabs(vy)));
        EXPECT_EQ(EnemyShots[i].FireballIndex, -1);
        EXPECT_EQ(EnemyShots[i].RollTimeLeftMs, 0u);
    }
    // The launch sound of the type, at the launch point.
    ASSERT_FALSE(g_record.sounds.empty());
    EXPECT_EQ(g_record.sounds.back().slot, 73);
}

TEST_F(EnemyShotsTest, AShotLaunchedAtItsTargetStays) {
    const int i = StandingShot(0, 600.0f, 900.0f);
    ASSERT_GE(i, 0);
    EXPECT_EQ(EnemyShots[i].VelocityX, 0.0f);
    EXPECT_EQ(EnemyShots[i].VelocityY, 0.0f);
    Frames(500);
    EXPECT_EQ(EnemyShots[i].Active, 1);
    EXPECT_EQ(EnemyShots[i].X, 600.0f);
    EXPECT_EQ(EnemyShots[i].Y, 900.0f);
}

TEST_F(EnemyShotsTest, UnavailableTypesAndAFullTableLaunchNothing) {
    for (int type : {-1, 6, 49, 50, 1000}) EXPECT_EQ(SpawnEnemyShot(type, 0, 0, 10, 10, 0, 0), 0) << type;
    ShooterSpriteFiles[20].Loaded = 0;  // A_MAGENT
    InitEnemyShots();
    EXPECT_EQ(SpawnEnemyShot(0, 0, 0, 10, 10, 0, 0), 0);
    EXPECT_EQ(ActiveShots(), 0);
    for (int i = 0; i < EnemyShotCount; ++i) ASSERT_EQ(StandingShot(1, 20.0f * i, 500.0f), i);
    EXPECT_EQ(SpawnEnemyShot(1, 0, 0, 10, 10, 0, 0), 0);
}

TEST_F(EnemyShotsTest, AimedDamageFollowsTheAttackFactorButNeverHeals) {
    CurrentLevel.EnemyAttack = 1.25f;
    int i = Launch(0, 300, 600, 465, 1950, 1, 0);
    EXPECT_FLOAT_EQ(EnemyShots[i].Damage, 12.5f);
    i = Launch(0, 300, 600, 465, 1950, 0, 1);
    EXPECT_FLOAT_EQ(EnemyShots[i].Damage, 10.0f);
    EXPECT_EQ(EnemyShots[i].TargetSide, 1);

    CurrentLevel.EnemyAttack = -5.0f;
    i = StandingShot(0, kLeftZoneX, kLeftZoneY);
    EnemyShots[i].Damage = 0.0f;
    const int j = Launch(0, kLeftZoneX, kLeftZoneY, kLeftZoneX, kLeftZoneY, 1, 0);
    EXPECT_EQ(EnemyShots[j].Damage, 0.0f);
    DestroyEnemyShot(&EnemyShots[j], 1);
    EXPECT_EQ(FlipperHealth[0], 100.0f);
}

TEST_F(EnemyShotsTest, AnAimedShotTurnsIntoAFireballWhereTheFlightSays) {
    const float x0 = 300, y0 = 600, x1 = 465, y1 = 1950;
    std::vector<std::string> out;
    const bool ran = RunFlightOracle(x0, y0, x1, y1, 1000.0f, 0.016, 400, &out);
    ZEPH_NEED_ORACLE(ran, "python3");
    ASSERT_EQ(out.size(), 2u);
    int frame = 0, zone = -1;
    double rvx = 0, rvy = 0;
    ASSERT_EQ(std::sscanf(out[1].c_str(), "arm %d %d %lf %lf", &frame, &zone, &rvx, &rvy), 4) << out[1];

    // A fireball record left as a carried, pushed, held ball of its last run.
    BallRecord& fb = RollingFireballs[0];
    fb.HoldSteps = 7;
    fb.CarrySteps = 4;
    fb.FlipperContact = 1;
    fb.PushX = 3.0f;
    fb.Rolling = 1;
    fb.Layer = 1;

    const int i = Launch(0, x0, y0, x1, y1, 1, 0);
    for (int f = 1; f < frame; ++f) {
        UpdateEnemyShots();
        ASSERT_EQ(EnemyShots[i].FireballIndex, -1) << "frame " << f;
    }
    const float x = EnemyShots[i].X, y = EnemyShots[i].Y;
    UpdateEnemyShots();
    const EnemyShot& s = EnemyShots[i];
    ASSERT_EQ(s.FireballIndex, 0);
    EXPECT_EQ(s.FlipperZone, zone);
    EXPECT_EQ(s.RollTimeLeftMs, 5000u - 16u);
    EXPECT_EQ(fb.Active, 1);
    EXPECT_EQ(fb.LinkedShot, i);
    EXPECT_EQ(fb.X, x);
    EXPECT_EQ(fb.Y, y);
    EXPECT_EQ(fb.PrevX, x);
    EXPECT_EQ(fb.PrevY, y);
    EXPECT_NEAR(fb.VelX, rvx, 1e-5);
    EXPECT_NEAR(fb.VelY, rvy, 1e-5);
    // Nothing of the record's last run carries over.
    EXPECT_EQ(fb.HoldSteps, 0);
    EXPECT_EQ(fb.CarrySteps, 0);
    EXPECT_EQ(fb.FlipperContact, -1);
    EXPECT_EQ(fb.PushX, 0.0f);
    EXPECT_EQ(fb.Rolling, 0);
    EXPECT_EQ(fb.Layer, 0);

    // From here the shot follows its fireball.
    RollingFireballs[0].X += 5.0f;
    UpdateEnemyShots();
    EXPECT_EQ(s.X, x + 5.0f);
    EXPECT_EQ(s.PrevX, x);
}

TEST_F(EnemyShotsTest, WithEveryFireballRollingAShotFliesOnAndBurstsAtItsTarget) {
    for (int k = 0; k < 4; ++k) RollingFireballs[k].Active = 1;
    const float x0 = 300, y0 = 600, x1 = 465, y1 = 1950;
    std::vector<std::string> out;
    const bool ran = RunFlightOracle(x0, y0, x1, y1, 1000.0f, 0.016, 400, &out);
    ZEPH_NEED_ORACLE(ran, "python3");
    const int i = Launch(0, x0, y0, x1, y1, 1, 0);
    int frames = 0;
    while (EnemyShots[i].Active && frames < 400) {
        UpdateEnemyShots();
        ++frames;
    }
    EXPECT_EQ(EnemyShots[i].Active, 0);
    EXPECT_EQ(EnemyShots[i].FireballIndex, -1);
    // It burst where the flight stops approaching its target.
    EXPECT_LT(std::fabs(EnemyShots[i].X - x1) + std::fabs(EnemyShots[i].Y - y1), 20.0f);
    EXPECT_EQ(EffectsOfType(2), 1);
    EXPECT_EQ(EffectsOfType(3), 0);
    EXPECT_FLOAT_EQ(FlipperHealth[0], 90.0f);
    EXPECT_FLOAT_EQ(FlipperHealth[1], 100.0f);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(RollingFireballs[k].Active, 1);
}

TEST_F(EnemyShotsTest, AShotPassingItsTargetAwayFromTheFlippersBurstsWithTheOtherEffect) {
    // Away from the flippers' boxes: the oracle's flight has no box to reach.
    for (FlipperRecord& f : Flippers) f.HitBox = FlipperBox{-1000, -1000, 1, 1};
    std::vector<std::string> out;
    const bool ran = RunFlightOracle(100, 300, 400, 700, 1000.0f, 0.016, 100, &out);
    ZEPH_NEED_ORACLE(ran, "python3");
    int frame = 0;
    double bx = 0, by = 0;
    ASSERT_EQ(std::sscanf(out.back().c_str(), "burst %d %lf %lf", &frame, &bx, &by), 3) << out.back();

    const int i = Launch(2, 100, 300, 400, 700);
    Frames(frame - 1);
    ASSERT_EQ(EnemyShots[i].Active, 1);
    UpdateEnemyShots();
    EXPECT_EQ(EnemyShots[i].Active, 0);
    ASSERT_EQ(EffectsOfType(3), 1);
    EXPECT_EQ(FlipperHealth[0], 100.0f);
    // The effect stands at the last point before the target was passed.
    EXPECT_NEAR(Effects[0].X, bx, 0.01);
    EXPECT_NEAR(Effects[0].Y, by, 0.01);
}

TEST_F(EnemyShotsTest, ShotsMeetingEndOnceEachAndOnlyTheFirstShowsItsEffect) {
    // Two away from the flippers.
    int a = StandingShot(0, 300.0f, 800.0f);
    int b = StandingShot(1, 320.0f, 820.0f);
    CollideEnemyShots();
    EXPECT_EQ(EnemyShots[a].Active, 0);
    EXPECT_EQ(EnemyShots[b].Active, 0);
    EXPECT_EQ(ActiveEffects(), 1);
    EXPECT_EQ(EffectsOfType(3), 1);

    // Three over the left flipper: one flipper effect, three damages of 10.
    ClearEffects();
    a = StandingShot(0, kLeftZoneX, kLeftZoneY);
    b = StandingShot(0, kLeftZoneX + 10, kLeftZoneY + 5);
    const int c = StandingShot(0, kLeftZoneX - 10, kLeftZoneY - 5);
    CollideEnemyShots();
    EXPECT_EQ(ActiveShots(), 0);
    EXPECT_EQ(ActiveEffects(), 1);
    EXPECT_EQ(EffectsOfType(2), 1);
    EXPECT_FLOAT_EQ(FlipperHealth[0], 70.0f);
    (void)c;

    // 30 apart on one axis do not meet.
    ClearEffects();
    a = StandingShot(0, 300.0f, 800.0f);
    b = StandingShot(0, 330.0f, 800.0f);
    CollideEnemyShots();
    EXPECT_EQ(ActiveShots(), 2);
}

TEST_F(EnemyShotsTest, ShotsBelowTheFlippersVanishWithoutEffect) {
    const int a = StandingShot(0, 200.0f, 2100.5f);
    const int b = StandingShot(0, 800.0f, 2100.0f);
    CollideEnemyShots();
    EXPECT_EQ(EnemyShots[a].Active, 0);
    EXPECT_EQ(EnemyShots[b].Active, 1);
    EXPECT_EQ(ActiveEffects(), 0);
}

TEST_F(EnemyShotsTest, ABallSmashesShotsCloserThanThirtyOnBothAxes) {
    const int a = StandingShot(0, 300.0f, 800.0f);
    EXPECT_EQ(DestroyShotsNearPoint(330.0f, 800.0f), 0);
    EXPECT_EQ(DestroyShotsNearPoint(300.0f, 770.0f), 0);
    EXPECT_EQ(EnemyShots[a].Active, 1);
    EXPECT_EQ(DestroyShotsNearPoint(329.9f, 829.9f), 1);
    EXPECT_EQ(EnemyShots[a].Active, 0);
    EXPECT_EQ(EffectsOfType(3), 1);

    // Inside a flipper's zone the flipper takes the damage.
    const int b = StandingShot(1, kLeftZoneX, kLeftZoneY);
    EXPECT_EQ(DestroyShotsNearPoint(kLeftZoneX + 29.9f, kLeftZoneY), 1);
    EXPECT_EQ(EnemyShots[b].Active, 0);
    EXPECT_FLOAT_EQ(FlipperHealth[0], 85.0f);
    EXPECT_EQ(EffectsOfType(2), 1);
}

TEST_F(EnemyShotsTest, AFireballRollingItsWholeTimeBurstsWhereItIs) {
    const int i = StandingShot(0, kLeftZoneX, kLeftZoneY);
    UpdateEnemyShots();
    ASSERT_EQ(EnemyShots[i].FireballIndex, 0);
    RollingFireballs[0].X = 700.0f;  // rolled away from the flipper
    RollingFireballs[0].Y = 1500.0f;
    Frames(311);
    EXPECT_EQ(EnemyShots[i].Active, 1);
    EXPECT_EQ(EnemyShots[i].RollTimeLeftMs, 5000u - 312u * 16u);
    UpdateEnemyShots();
    EXPECT_EQ(EnemyShots[i].Active, 0);
    EXPECT_EQ(RollingFireballs[0].Active, 0);
    EXPECT_EQ(EnemyShots[i].FireballIndex, -1);
    ASSERT_EQ(EffectsOfType(3), 1);
    EXPECT_FLOAT_EQ(Effects[0].X, 700.0f);
    EXPECT_FLOAT_EQ(Effects[0].Y, 1500.0f);
    EXPECT_EQ(FlipperHealth[0], 100.0f);

    // At 20 ms frames the last 20 ms end the roll in the 250th frame.
    InitEnemyShots();
    SetFrame(20);
    const int j = StandingShot(0, kLeftZoneX, kLeftZoneY);
    Frames(249);
    EXPECT_EQ(EnemyShots[j].RollTimeLeftMs, 20u);
    UpdateEnemyShots();
    EXPECT_EQ(EnemyShots[j].Active, 0);
}

TEST_F(EnemyShotsTest, LevelChangesDamageTheFlippersUnderLiveShotsNewGamesDoNot) {
    StandingShot(0, kLeftZoneX, kLeftZoneY);
    StandingShot(2, 560.0f, 1950.0f);
    StandingShot(1, 300.0f, 800.0f);
    UpdateEnemyShots();  // the two over the flippers take fireballs
    ClearEnemyShots();
    EXPECT_EQ(ActiveShots(), 0);
    EXPECT_EQ(ActiveEffects(), 0);
    EXPECT_EQ(FlipperHealth[0], 100.0f);
    for (const EnemyShot& s : EnemyShots) EXPECT_EQ(s.FireballIndex, -1);
    for (const BallRecord& fb : RollingFireballs) {
        EXPECT_EQ(fb.Active, 0);
        EXPECT_EQ(fb.LinkedShot, -1);
    }
    for (int i = 0; i < EnemyShotCount; ++i) EXPECT_EQ(SpriteInstances[150 + i].Depth, -1);

    const int left = StandingShot(0, kLeftZoneX, kLeftZoneY);
    const int right = StandingShot(2, 560.0f, 1950.0f);
    StandingShot(1, 300.0f, 800.0f);
    UpdateEnemyShots();
    EXPECT_EQ(EnemyShots[left].FlipperZone, 0);
    EXPECT_EQ(EnemyShots[right].FlipperZone, 1);
    EXPECT_EQ(EnemyShots[right].FireballIndex, 1);
    DestroyAllEnemyShots();
    EXPECT_EQ(ActiveShots(), 0);
    EXPECT_FLOAT_EQ(FlipperHealth[0], 90.0f);
    EXPECT_FLOAT_EQ(FlipperHealth[1], 80.0f);
    EXPECT_EQ(EffectsOfType(2), 2);
    EXPECT_EQ(EffectsOfType(3), 1);
    for (const BallRecord& fb : RollingFireballs) EXPECT_EQ(fb.Active, 0);
}

TEST_F(EnemyShotsTest, FlipperDamageFollowsTheDifficulty) {
    const float expected[3] = {97.5f, 95.0f, 90.0f};
    for (int d = 0; d < 3; ++d) {
        CurrentSettings.Difficulty = d;
        FlipperHealth[0] = 100.0f;
        const int i = StandingShot(0, kLeftZoneX, kLeftZoneY);
        DestroyEnemyShot(&EnemyShots[i], 0);
        EXPECT_FLOAT_EQ(FlipperHealth[0], expected[d]) << "difficulty " << d;
    }
}

TEST_F(EnemyShotsTest, TheSpriteShowsTheDepthFrameOfItsPlace) {
    for (float y : {-500.0f, 0.0f, 600.0f, 1200.0f, 1600.0f, 1700.0f, 2050.0f}) {
        InitEnemyShots();
        const int i = StandingShot(0, 300.0f, y);
        UpdateEnemyShots();
        const EnemyShot& s = EnemyShots[i];
        float wx, wy, wz;
        TableToWorld(0, 300.0f, y, 0.0f, &wx, &wy, &wz);
        // Steps of the 100 frames from the near line, the flicker added.
        const double steps = (wy + 573.885) / (2947.448 + 573.885) * 99.0;
        int frame = 99 - (static_cast<int>(std::trunc(steps)) + s.AnimStep - 1);
        frame = std::max(0, std::min(99, frame));
        EXPECT_EQ(SpriteInstances[150 + i].Frame, frame) << "y " << y;
        EXPECT_EQ(SpriteInstances[150 + i].DepthMap, y > 1600.0f ? TableDepthMap.pixels : nullptr) << y;
        int32_t sx, sy, sd;
        ProjectPoint(wx, wy, wz, &TableDepthMap, &sx, &sy, &sd);
        EXPECT_EQ(s.ScreenX, sx);
        EXPECT_EQ(s.ScreenY, sy);
    }
    // The flicker steps once per frame period.
    InitEnemyShots();
    const int i = StandingShot(0, 300.0f, 600.0f);
    EnemyShots[i].AnimStep = 0;  // a slot keeps the step of its last shot
    std::vector<int> steps;
    for (int f = 0; f < 6; ++f) {
        UpdateEnemyShots();
        steps.push_back(EnemyShots[i].AnimStep);
    }
    // 30 ms at 16 ms frames: a step at the first frame, then every second.
    EXPECT_EQ(steps, (std::vector<int>{1, 1, 2, 2, 0, 0}));
}

class RollingShotsTest : public EnemyShotsTest {
  protected:
    // A rolling shot that moved from (px, py) to (x, y) this step.
    static int RollingShot(int type, float px, float py, float x, float y) {
        const int i = StandingShot(type, kLeftZoneX, kLeftZoneY);
        UpdateEnemyShots();
        EXPECT_GE(EnemyShots[i].FireballIndex, 0);
        EnemyShot& s = EnemyShots[i];
        s.PrevX = px;
        s.PrevY = py;
        s.X = x;
        s.Y = y;
        RollingFireballs[s.FireballIndex].X = x;
        RollingFireballs[s.FireballIndex].Y = y;
        return i;
    }
    // A standing unit with its hit square of half side r.
    static int PlaceUnit(int index, float x, float y, float hitPoints, float r) {
        EnemyUnit& u = EnemyUnits[index];
        u = EnemyUnit{};
        u.Active = 1;
        u.State = kUnitIdle;
        u.TypeIndex = 0;
        u.Type = EnemyUnitTypes[0];
        u.Type.HitRadius = r;
        u.Type.KillScore = 1234;
        u.Type.ScoreTag = 3;
        u.Type.KillSound = 81;
        u.Type.HitEffect = 1;
        u.Type.ExplosionEffect = 0;
        u.Type.ExtraExplosions = 0;
        u.HitPoints = hitPoints;
        u.X = x;
        u.Y = y;
        u.SpriteInstance = kFirstUnitInstance + index;
        return index;
    }
};

TEST_F(RollingShotsTest, AReturnedFireballCrossingAUnitKillsItBetweenItsEnds) {
    // Neither end of the move lies in the unit's square; a sub-step does.
    PlaceUnit(5, 600.0f, 1000.0f, 10.0f, 10.0f);
    const int i = RollingShot(4, 600.0f, 1060.0f, 600.0f, 940.0f);
    EnemyShots[i].Returned = 1;
    g_record.sounds.clear();
    EXPECT_EQ(UpdateRollingShots(), 0);
    EXPECT_EQ(EnemyShots[i].Active, 0);
    EXPECT_EQ(EnemyUnits[5].State, kUnitDead);
    ASSERT_EQ(g_record.points.size(), 1u);
    EXPECT_EQ(g_record.points[0].points, 1234);
    EXPECT_EQ(g_record.points[0].tag, 3);
    EXPECT_FALSE(SoundsOf(81).empty());
    // The shot itself ends without an effect: only the unit's explosion plays.
    EXPECT_EQ(EffectsOfType(3), 0);
    EXPECT_EQ(EffectsOfType(0), 1);
    EXPECT_EQ(RollingFireballs[0].Active, 0);
}

TEST_F(RollingShotsTest, TheTenPointsOfTheMoveFromItsStartAreTested) {
    // A move 120 up: points every 12 from the start, the end point not among them.
    struct Case {
        float ux, uy;
        bool hit;
    } cases[] = {
        {609.5f, 946.0f, true},    // only the tenth point, near the square's side
        {600.0f, 935.0f, false},   // only the end point
        {611.0f, 1000.0f, false},  // beside the whole move
        {600.0f, 1069.0f, true},   // only the start
    };
    for (const Case& c : cases) {
        ClearEnemyShots();
        ClearEffects();
        PlaceUnit(7, c.ux, c.uy, 100.0f, 10.0f);
        const int i = RollingShot(0, 600.0f, 1060.0f, 600.0f, 940.0f);
        ASSERT_EQ(i, 0);
        UpdateRollingShots();
        EXPECT_EQ(EnemyShots[i].Active, c.hit ? 0 : 1) << c.ux << ", " << c.uy;
        EXPECT_FLOAT_EQ(EnemyUnits[7].HitPoints, c.hit ? 90.0f : 100.0f) << c.ux << ", " << c.uy;
    }
}

TEST_F(RollingShotsTest, AUnitThatSurvivesStillEndsTheShot) {
    PlaceUnit(2, 600.0f, 1000.0f, 100.0f, 10.0f);
    const int i = RollingShot(0, 600.0f, 1005.0f, 600.0f, 995.0f);
    UpdateRollingShots();
    EXPECT_EQ(EnemyShots[i].Active, 0);
    EXPECT_FLOAT_EQ(EnemyUnits[2].HitPoints, 90.0f);
    EXPECT_TRUE(g_record.points.empty());
    EXPECT_EQ(EffectsOfType(1), 1);  // the unit's hit effect
}

TEST_F(RollingShotsTest, WallsBurstBossSurfacesAreHitFlippersAreLeftToTheFrameStep) {
    map_.Rect(100, 600, 140, 640, 10);               // wall
    map_.Rect(300, 600, 340, 640, SurfaceBossCore);  // boss core
    map_.Rect(500, 600, 540, 640, 19);               // boss surface
    map_.Rect(700, 600, 740, 640, SurfaceFlipper);   // the flipper's code
    const int wall = RollingShot(0, 120.0f, 650.0f, 120.0f, 620.0f);
    const int core = RollingShot(0, 320.0f, 650.0f, 320.0f, 620.0f);
    const int boss = RollingShot(0, 520.0f, 650.0f, 520.0f, 620.0f);
    const int flip = RollingShot(0, 720.0f, 650.0f, 720.0f, 620.0f);
    EXPECT_EQ(UpdateRollingShots(), 1);
    EXPECT_EQ(EnemyShots[wall].Active, 0);
    EXPECT_EQ(EffectsOfType(3), 1);
    EXPECT_EQ(EnemyShots[core].Active, 1);
    EXPECT_EQ(EnemyShots[boss].Active, 1);
    EXPECT_EQ(EnemyShots[flip].Active, 1);
    EXPECT_EQ(g_record.bossHits, (std::vector<int>{core, boss}));
    // A boss is hit again at every step the shot stays on it.
    EXPECT_EQ(UpdateRollingShots(), 0);
    EXPECT_EQ(g_record.bossHits.size(), 4u);
    // A flying shot is no rolling shot: the wall does not touch it.
    ClearEnemyShots();
    const int flying = StandingShot(0, 120.0f, 620.0f);
    EXPECT_EQ(UpdateRollingShots(), 0);
    EXPECT_EQ(EnemyShots[flying].Active, 1);
}

TEST_F(RollingShotsTest, AShotBurstingOnAWallAndMeetingAUnitEndsOnceTheUnitStillTakesTheDamage) {
    // Over the left flipper's zone, on a wall, with a unit on its way.
    map_.Rect(kLeftZoneX - 5, kLeftZoneY - 5, kLeftZoneX + 5, kLeftZoneY + 5, 10);
    PlaceUnit(1, kLeftZoneX, kLeftZoneY, 100.0f, 10.0f);
    const int i = RollingShot(0, kLeftZoneX, kLeftZoneY + 2, kLeftZoneX, kLeftZoneY);
    EXPECT_EQ(UpdateRollingShots(), 1);
    EXPECT_EQ(EnemyShots[i].Active, 0);
    EXPECT_FLOAT_EQ(FlipperHealth[0], 90.0f);
    EXPECT_EQ(EffectsOfType(2), 1);
    EXPECT_FLOAT_EQ(EnemyUnits[1].HitPoints, 90.0f);
}

}  // namespace
