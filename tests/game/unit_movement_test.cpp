#include "game/unit_movement.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "support/oracle.h"
#include "unit_fixture.h"

namespace {

using unitfix::g_record;

struct OracleFrame {
    double x, y;
    int index;
    double u;
};

// The Python evaluation of a unit on a path (tests/game/unit_path_oracle.py).
bool RunOracle(const std::vector<std::string>& args, std::vector<OracleFrame>* out) {
    std::string cmd = "python3 '" + std::string(ZEPH_SOURCE_DIR) + "/tests/game/unit_path_oracle.py'";
    for (const std::string& a : args) cmd += " " + a;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return false;
    char line[256];
    while (std::fgets(line, sizeof line, p)) {
        OracleFrame f{};
        if (std::sscanf(line, "%lf %lf %d %lf", &f.x, &f.y, &f.index, &f.u) == 4) out->push_back(f);
    }
    return pclose(p) == 0 && !out->empty();
}

std::string Num(double v) {
    std::ostringstream s;
    s.precision(9);
    s << v;
    return s.str();
}

class UnitMovement : public unitfix::UnitTest {};

// Built-in paths 1, 10 and 16, scaled or not, with offsets and runs, frame by
// frame against the independent evaluation.
TEST_F(UnitMovement, PathsEqualTheIndependentEvaluation) {
    struct Case {
        int path;
        float sx, sy;
        float offset;
        int loops;
    };
    const Case cases[] = {{1, 1, 1, 0, 1},  {1, 1.5f, 1, 0.25f, 1},  {1, 1, 1, 0.5f, 3},
                          {10, 1, 1, 0, 1}, {10, 1.5f, 1, 0.5f, 3},  {10, 1, 1, 0.25f, 3},
                          {16, 1, 1, 0, 3}, {16, 1.5f, 1, 0.25f, 1}, {16, 1, 1, 0.5f, 1}};
    const double frameMs = 15.625;  // exact in binary, so float and double time agree
    const int frames = 530;         // past the 8 s path time
    for (const Case& c : cases) {
        SCOPED_TRACE("path " + std::to_string(c.path) + " scale " + Num(c.sx) + " offset " + Num(c.offset) +
                     " runs " + std::to_string(c.loops));
        SetUp();
        SetFrame(frameMs);
        const int32_t i = AddAt(1, 0, 480.0f, 620.0f);
        ASSERT_EQ(i, 0);
        ASSERT_EQ(StartUnitPath(&EnemyUnits[i], c.path, c.sx, c.sy, c.loops, c.offset), 1);

        std::vector<std::string> args = {"480",
                                         "620",
                                         "8",
                                         Num(frameMs / 1000.0),
                                         std::to_string(frames),
                                         std::to_string(c.loops),
                                         Num(c.offset),
                                         Num(c.sx),
                                         Num(c.sy)};
        const PathRecord* p = GlobalPaths[c.path];
        for (int k = 0; k < p->PointCount; ++k) {
            args.push_back(Num(p->Points[k].X));
            args.push_back(Num(p->Points[k].Y));
        }
        std::vector<OracleFrame> expected;
        const bool ran = RunOracle(args, &expected);
        ZEPH_NEED_ORACLE(ran, "python3");
        ASSERT_EQ(expected.size(), static_cast<size_t>(frames));

        for (int f = 0; f < frames; ++f) {
            UpdateEnemyUnits();
            const EnemyUnit& u = EnemyUnits[i];
            ASSERT_NEAR(u.X, expected[f].x, 0.01) << "frame " << f + 1;
            ASSERT_NEAR(u.Y, expected[f].y, 0.01) << "frame " << f + 1;
            if (expected[f].index < 0) {
                ASSERT_EQ(u.State, kUnitIdle) << "frame " << f + 1;
            } else {
                ASSERT_EQ(u.State, kUnitOnPath) << "frame " << f + 1;
                // Float and double may put a point on a segment's end in different segments.
                if (expected[f].u > 1e-4 && expected[f].u < 1 - 1e-4) {
                    ASSERT_EQ(u.PathIndex, expected[f].index) << "frame " << f + 1;
                }
            }
        }
    }
}

TEST_F(UnitMovement, AnchorAndArrival) {
    // Offset 0.5 on the square: the unit stands on its far corner.
    int32_t i = AddAt(1, 0, 300.0f, 400.0f);
    EnemyUnit& u = EnemyUnits[i];
    ASSERT_EQ(StartUnitPath(&u, 1, 1, 1, 1, 0.5f), 1);
    EXPECT_EQ(u.StartX, 200.0f);
    EXPECT_EQ(u.StartY, 300.0f);
    EXPECT_EQ(u.PathIndex, 2);
    EXPECT_EQ(u.State, kUnitOnPath);
    // No offset: the path is drawn from where the unit is, point 0 first.
    ASSERT_EQ(StartUnitPath(&u, 1, 1, 1, 1, 0.0f), 1);
    EXPECT_EQ(u.StartX, 300.0f);
    EXPECT_EQ(u.StartY, 400.0f);

    // PATHTIME 0: on the target in the next frame.
    PathTime = 0.0f;
    StartUnitMoveTo(&u, 700.0f, 900.0f);
    EXPECT_EQ(u.State, kUnitMovingTo);
    UpdateEnemyUnits();
    EXPECT_EQ(u.X, 700.0f);
    EXPECT_EQ(u.Y, 900.0f);
    EXPECT_EQ(u.State, kUnitIdle);

    // A straight move is linear in its time.
    PathTime = 1.0f;
    SetFrame(250);
    StartUnitMoveTo(&u, 800.0f, 1000.0f);
    UpdateEnemyUnits();
    EXPECT_FLOAT_EQ(u.X, 725.0f);
    EXPECT_FLOAT_EQ(u.Y, 925.0f);
    Frames(3);
    EXPECT_EQ(u.State, kUnitIdle);
    EXPECT_EQ(u.X, 800.0f);

    // A dead unit is not moved.
    u.State = kUnitDead;
    StartUnitMoveTo(&u, 0.0f, 0.0f);
    EXPECT_EQ(u.State, kUnitDead);
    EXPECT_EQ(u.TargetX, 800.0f);
}

// The fire points of one path start, as the group's fire animations see them.
std::vector<int32_t> FirePointsPassed(int32_t unit, int32_t path, int32_t loops) {
    std::vector<int32_t> points;
    EXPECT_EQ(StartUnitPath(&EnemyUnits[unit], path, 1, 1, loops, 0.0f), 1);
    size_t seen = g_record.fireAnimations.size();
    for (int f = 0; f < 600 && EnemyUnits[unit].State == kUnitOnPath; ++f) {
        UpdateEnemyUnits();
        if (g_record.fireAnimations.size() != seen) {
            seen = g_record.fireAnimations.size();
            points.push_back(EnemyUnits[unit].PathIndex);
        }
    }
    return points;
}

TEST_F(UnitMovement, FirePoints) {
    const int32_t i = AddAt(7, 0, 480.0f, 620.0f);
    EXPECT_EQ(FirePointsPassed(i, 10, 1), (std::vector<int32_t>{1, 3, 5}));
    ASSERT_EQ(g_record.fireAnimations, (std::vector<int>{7, 7, 7}));
    // Nothing more until the path starts again; then all three again.
    Frames(100);
    EXPECT_EQ(g_record.fireAnimations.size(), 3u);
    EXPECT_EQ(FirePointsPassed(i, 10, 1), (std::vector<int32_t>{1, 3, 5}));
    // Three runs: point 0 fires on each pass after the start.
    EXPECT_EQ(FirePointsPassed(i, 10, 3), (std::vector<int32_t>{1, 3, 5, 0, 0}));
    // The shared record is untouched by what the unit used up.
    EXPECT_EQ(GlobalPaths[10]->FirePoints[0], 1);
    EXPECT_EQ(GlobalPaths[10]->FirePoints[8], 0);

    // A start on a fire point (offset 1/6 puts path 10 at point 1) fires there.
    g_record.fireAnimations.clear();
    ASSERT_EQ(StartUnitPath(&EnemyUnits[i], 10, 1, 1, 1, 1.0f / 6.0f), 1);
    EXPECT_EQ(g_record.fireAnimations.size(), 1u);
    EXPECT_EQ(EnemyUnits[i].Path.FirePoints[0], -1);
}

TEST_F(UnitMovement, RefusedPathsLeaveTheUnitAsItWas) {
    const int32_t i = AddAt(1, 0, 480.0f, 620.0f);
    EnemyUnit& u = EnemyUnits[i];
    ASSERT_EQ(StartUnitPath(&u, 10, 1, 1, 1, 0.0f), 1);
    UpdateEnemyUnits();
    CurrentLevel.LevelPaths[3].PointCount = 1;
    CurrentLevel.LevelPaths[4].PointCount = 5;
    struct Case {
        const char* what;
        int32_t builtIn;  // -100: a level path instead
        int32_t levelPath;
    };
    const Case cases[] = {{"built-in -1", -1, 0},
                          {"built-in 22 (empty)", 22, 0},
                          {"built-in 64", 64, 0},
                          {"built-in INT32_MAX", INT32_MAX, 0},
                          {"level path -1", -100, -1},
                          {"level path 16", -100, 16},
                          {"level path of 1 point", -100, 3}};
    for (const Case& c : cases) {
        u.LevelPath = c.levelPath;
        EnemyUnit before;
        std::memcpy(static_cast<void*>(&before), &u, sizeof u);
        const int32_t r =
            c.builtIn != -100 ? StartUnitPath(&u, c.builtIn, 2, 2, 3, 0.5f) : StartUnitLevelPath(&u, 0);
        EXPECT_EQ(r, 0) << c.what;
        EXPECT_EQ(std::memcmp(&before, &u, sizeof u), 0) << c.what;
    }
    // A level path of 5 points starts, from the unit's home.
    u.LevelPath = 4;
    EXPECT_EQ(StartUnitLevelPath(&u, 1), 1);
    EXPECT_EQ(u.State, kUnitOnPassivePath);
    EXPECT_EQ(u.X, u.HomeX);
    EXPECT_EQ(u.Path.PointCount, 5);
}

TEST_F(UnitMovement, PersistentUnitsKeepTheirPath) {
    const int32_t p = Add(2, 20, 400, 500);
    EnemyUnit& u = EnemyUnits[p];
    ASSERT_EQ(u.State, kUnitIdle);  // no fly-in
    EXPECT_EQ(u.X, 400.0f);
    // Holding no path, it stays put on MOVEPATH.
    ASSERT_EQ(StartUnitPath(&u, 1, 2, 2, 1, 0.0f), 1);
    EXPECT_EQ(u.Path.PointCount, 0);
    UpdateEnemyUnits();
    EXPECT_EQ(u.State, kUnitIdle);
    EXPECT_EQ(u.X, 400.0f);
    EXPECT_EQ(u.Y, 500.0f);
    // With a path copy its scale compounds: 2 twice is 4.
    u.Path = *GlobalPaths[1];
    ASSERT_EQ(StartUnitPath(&u, 1, 2, 2, 1, 0.0f), 1);
    ASSERT_EQ(StartUnitPath(&u, 1, 2, 2, 1, 0.0f), 1);
    EXPECT_EQ(u.Path.Points[2].X, 400.0f);
    EXPECT_EQ(u.Path.Points[2].Y, 400.0f);
    // A persistent unit moves for IsAnyUnitMoving but not for the counts.
    EXPECT_EQ(IsAnyUnitMoving(), 1);
    EXPECT_EQ(CountMovingUnits(), 0);
    // Its level path is used once.
    CurrentLevel.LevelPaths[2] = *GlobalPaths[10];
    u.LevelPath = 2;
    EXPECT_EQ(StartUnitLevelPath(&u, 0), 1);
    EXPECT_EQ(u.LevelPath, -1);
    EXPECT_EQ(u.Path.PointCount, 6);
    u.Path.Points[1].X = 77.0f;
    EXPECT_EQ(StartUnitLevelPath(&u, 1), 1);
    EXPECT_EQ(u.State, kUnitOnPassivePath);
    EXPECT_EQ(u.Path.Points[1].X, 77.0f);
}

TEST_F(UnitMovement, LeavingAndEscapes) {
    PathTime = 0.5f;
    struct Case {
        const char* what;
        int32_t type;
        bool engaged;
        bool killedOnTheWay;
        int32_t escaped, engagedEscaped;
    };
    const Case cases[] = {{"plain", 0, false, false, 1, 0},
                          {"engaged", 0, true, false, 1, 1},
                          {"indestructible type 10", 10, true, false, 0, 0},
                          {"killed on its way out", 0, true, true, 0, 0}};
    for (const Case& c : cases) {
        SetUp();
        PathTime = 0.5f;
        const int32_t i = AddAt(3, c.type, 500.0f, 700.0f);
        EnemyUnit& u = EnemyUnits[i];
        u.Engaged = c.engaged ? 1 : 0;
        // DELETE: a straight move to STARTPOS, leaving.
        StartUnitMoveTo(&u, 512.0f, -400.0f);
        u.Leaving = 1;
        Frames(10);
        if (c.killedOnTheWay) {
            float rebound;
            int32_t points, tag;
            ASSERT_EQ(DamageUnit(i, -1, u.X, u.Y, 100.0f, &rebound, &points, &tag), 1) << c.what;
        }
        Frames(40);
        EXPECT_EQ(CurrentLevel.EscapedCount, c.escaped) << c.what;
        EXPECT_EQ(CurrentLevel.EngagedEscapedCount, c.engagedEscaped) << c.what;
        if (!c.killedOnTheWay) {
            EXPECT_EQ(u.Active, 0) << c.what;
            EXPECT_EQ(u.Leaving, 0) << c.what;
            EXPECT_LT(SpriteInstances[u.SpriteInstance].Depth, 0) << c.what;
        } else {
            EXPECT_EQ(u.Active, 1) << c.what;
            EXPECT_EQ(u.State, kUnitDead) << c.what;
        }
    }
}

TEST_F(UnitMovement, PassivePathsAndReturns) {
    const int32_t a = AddAt(1, 0, 300.0f, 600.0f);
    const int32_t b = AddAt(2, 0, 600.0f, 600.0f);
    const int32_t c = AddAt(3, 0, 700.0f, 600.0f);
    // a: a level path, passive; b: a stored SETPASSIVEPATH of path 10, which
    // runs with its fire points; c: never given one, path 0 at scale 0.
    CurrentLevel.LevelPaths[5] = *GlobalPaths[10];
    EnemyUnits[a].LevelPath = 5;
    SequenceCommand set{};
    set.Opcode = kOpSetPassivePath;
    SetCommandInt(&set, 1, 2);
    SetCommandInt(&set, 2, 10);
    SetCommandFloat(&set, 6, 1.0f);
    SetCommandFloat(&set, 7, 1.0f);
    SetCommandInt(&set, 8, 1);
    EnemyUnits[b].PassiveCommand = set;
    EnemyUnits[c].State = kUnitMovingTo;  // not idle: left alone
    StartPassivePaths();
    EXPECT_EQ(EnemyUnits[a].State, kUnitOnPassivePath);
    EXPECT_EQ(EnemyUnits[b].State, kUnitOnPath);
    EXPECT_EQ(EnemyUnits[c].State, kUnitMovingTo);
    EnemyUnits[c].State = kUnitIdle;
    StartPassivePaths();
    EXPECT_EQ(EnemyUnits[c].State, kUnitOnPath);
    Frames(520);
    // Only the stored built-in path fired.
    EXPECT_EQ(g_record.fireAnimations, (std::vector<int>{2, 2, 2}));
    // The never-set command stood still in state 4 for the path time.
    EXPECT_EQ(EnemyUnits[c].X, 700.0f);
    EXPECT_EQ(EnemyUnits[c].Y, 600.0f);
    EXPECT_EQ(EnemyUnits[c].State, kUnitIdle);

    ReturnAllUnits();
    for (int32_t i : {a, b, c}) {
        EXPECT_EQ(EnemyUnits[i].State, kUnitMovingTo);
        EXPECT_EQ(EnemyUnits[i].TargetX, EnemyUnits[i].HomeX);
    }
    EXPECT_EQ(IsAnyUnitMoving(), 1);
    Frames(520);
    EXPECT_EQ(IsAnyUnitMoving(), 0);
    EXPECT_EQ(EnemyUnits[b].X, 600.0f);
}

}  // namespace
