// The bosses: the timeline against an independent model of the stepper, the
// surfaces they answer, the hits of balls, the explode pickup and fireballs,
// and the mask load with its bad inputs.
#include "game/bosses.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/sprite_loading.h"
#include "lib/archive_writer.h"
#include "lib/shooter_fixtures.h"
#include "lib/sprite_writer.h"
#include "resources/helpers.h"
#include "support/oracle.h"
#include "support/synthetic_table.h"
#include "table/ball_step.h"
#include "table/balls.h"
#include "table/surface_map.h"
#include "unit_fixture.h"

namespace {

using unitfix::g_record;

// A map byte no boss answers with, to tell the map's answers from a boss's.
constexpr uint8_t kMapCode = 40;

class Bosses_ : public unitfix::UnitTest {
  protected:
    void SetUp() override {
        unitfix::UnitTest::SetUp();
        char pattern[] = "/tmp/zeph_bosses_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        previous_ = cwd;
        ASSERT_EQ(chdir(root_.c_str()), 0);
        SpriteAnimations[250].FrameCount = 30;
        SpriteAnimations[251].FrameCount = 40;
        map_ = std::make_unique<SyntheticMap>(1024, 2048, 0);
        // A wall strip across both hit rectangles, and free table elsewhere.
        map_->Rect(600, 600, 700, 1200, kMapCode);
        map_->Install();
    }
    void TearDown() override {
        ResetBossState();
        ASSERT_EQ(chdir(previous_.c_str()), 0);
        std::system(("rm -rf '" + root_ + "'").c_str());
        Display = DisplayDescriptor{};
        RemapSpritesToPalette = 0;
        UseFileColourMaps = 0;
        unitfix::UnitTest::TearDown();
    }

    static void WriteMask(const zdat::Bytes& bytes) {
        ASSERT_EQ(std::system("mkdir -p RES/MASK"), 0);
        ASSERT_TRUE(zdat::WriteBytesToFile("RES/MASK/M_ULI10.IMG", bytes));
    }
    static void WriteMaskFixture(int mode = 1) {
        std::string why;
        const zdat::Bytes bytes = zdat::BossMaskFixtureBytes(mode, &why);
        ASSERT_FALSE(bytes.empty()) << why;
        WriteMask(bytes);
    }
    // Boss 0 with the mask fixture, and both bosses started.
    void StartBoth() {
        WriteMaskFixture();
        ASSERT_EQ(LoadBoss(&Bosses[0]), 1);
        ASSERT_EQ(ActivateBoss(0), 1);
        ASSERT_EQ(ActivateBoss(1), 1);
    }
    // Steps the bosses to the end of the descent.
    static void EndDescent() {
        for (BossRecord& b : Bosses) {
            if (b.Active) {
                b.AppearLeftMs = 0;
                b.HeightOffset = 0.0f;
            }
        }
    }
    static int Answer(int boss, int layer, int x, int y) {
        int s = 99;
        return TestBossSurface(&Bosses[boss], layer, x, y, &s) ? s : 99;
    }

    std::string root_, previous_;
    std::unique_ptr<SyntheticMap> map_;
};

std::string RunOracle(int frameMs, int totalMs) {
    const std::string cmd = "python3 '" + std::string(ZEPH_SOURCE_DIR) +
                            "/tests/game/boss_timeline_oracle.py' " + std::to_string(frameMs) + " " +
                            std::to_string(totalMs);
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return {};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    return pclose(p) == 0 ? out : std::string();
}

TEST_F(Bosses_, TimelineMatchesTheModel) {
    StartBoth();
    std::string model10;
    for (int frameMs : {10, 16}) {
        SCOPED_TRACE(frameMs);
        const int totalMs = 10000;
        const std::string model = RunOracle(frameMs, totalMs);
        ZEPH_NEED_ORACLE(!model.empty(), "python3");
        ASSERT_EQ(ActivateBoss(0), 1);
        ASSERT_EQ(ActivateBoss(1), 1);
        g_record.shots.clear();
        SetFrame(frameMs);
        std::ostringstream ours;
        char line[160];
        for (int t = frameMs; t <= totalMs; t += frameMs) {
            const size_t before = g_record.shots.size();
            UpdateBosses();
            for (size_t k = before; k < g_record.shots.size(); ++k) {
                const unitfix::ShotCall& s = g_record.shots[k];
                EXPECT_EQ(s.type, 4);
                EXPECT_EQ(s.scaled, 1);
                const int boss = s.y0 == 1057.0f ? 0 : 1;
                std::snprintf(line, sizeof line, "shot %d %d %g %g\n", boss, t, s.x0, s.y0);
                ours << line;
            }
            const BossRecord& a = Bosses[0];
            const BossRecord& b = Bosses[1];
            std::snprintf(line, sizeof line, "%d %d %d %.3f %d %d %.3f\n", t, a.State, a.PhaseFrame,
                          a.HeightOffset, b.State, b.PhaseFrame, b.HeightOffset);
            ours << line;
        }
        EXPECT_EQ(ours.str(), model);
        if (frameMs == 10) model10 = model;
    }
    // The 10 ms timeline as the rules give it.
    const std::string& model = model10;
    EXPECT_NE(model.find("1000 0 20 300.000 0 20 300.000\n"), std::string::npos);
    EXPECT_NE(model.find("2000 2 0 0.000 2 0 0.000\n"), std::string::npos);
    std::vector<std::string> shots;
    std::istringstream in(model);
    for (std::string l; std::getline(in, l);)
        if (l.rfind("shot", 0) == 0) shots.push_back(l);
    EXPECT_EQ(shots,
              (std::vector<std::string>{"shot 0 3950 428 1057", "shot 1 4450 428 857", "shot 0 6950 428 1057",
                                        "shot 1 8450 428 857", "shot 0 9950 428 1057"}));
}

TEST_F(Bosses_, StartAndFreeze) {
    StartBoth();
    const BossRecord& b = Bosses[1];
    EXPECT_EQ(b.HeightOffset, 600.0f);
    EXPECT_EQ(b.AppearLeftMs, 2000u);
    EXPECT_EQ(b.X, 514.0f);
    EXPECT_EQ(b.Y, 804.0f);
    EXPECT_EQ(BossesActive, 1);
    EXPECT_EQ(CountActiveBosses(), 2);
    // The projected sprite follows the descent.
    SetFrame(10);
    UpdateBosses();
    const int32_t highY = b.ScreenY;
    for (int k = 0; k < 199; ++k) UpdateBosses();
    EXPECT_EQ(b.State, kBossIdle);
    EXPECT_NE(b.ScreenY, highY);
    EXPECT_GT(SpriteInstances[251].Depth, 0);

    // Frozen enemies freeze the bosses; an active boss keeps the freeze on.
    ASSERT_EQ(ActivateBoss(1), 1);
    FreezeTimeLeft = 5000;
    for (int k = 0; k < 100; ++k) UpdateEnemyUnits();
    EXPECT_EQ(b.AppearLeftMs, 2000u);
    EXPECT_EQ(b.PhaseFrame, 0);
    EXPECT_EQ(FreezeTimeLeft, 4000u);

    // A restart begins the descent again with full hit points.
    FreezeTimeLeft = 0;
    Bosses[1].HitPoints = 10.0f;
    ASSERT_EQ(ActivateBoss(1), 1);
    EXPECT_EQ(b.HitPoints, 100.0f);
    EXPECT_EQ(b.State, kBossAppearing);
    EXPECT_EQ(ActivateBoss(2), 0);
    EXPECT_EQ(ActivateBoss(-1), 0);

    HideBosses();
    EXPECT_EQ(BossesActive, 0);
    EXPECT_EQ(CountActiveBosses(), 0);
    EXPECT_LT(SpriteInstances[250].Depth, 0);
    EXPECT_LT(SpriteInstances[251].Depth, 0);
}

TEST_F(Bosses_, Surfaces) {
    StartBoth();
    // Descending: boss 1's core on both layers, nothing else of either boss.
    for (int layer : {0, 1}) {
        for (int y = 740; y <= 870; ++y) {
            for (int x = 450; x <= 580; ++x) {
                const bool core = x >= 465 && x <= 563 && y >= 755 && y <= 853;
                int s = -5;
                const int answered = GetBossSurfaceAt(layer, x, y, &s);
                ASSERT_EQ(answered, core ? 1 : 0) << layer << " " << x << " " << y;
                if (core) {
                    ASSERT_EQ(s, 16);
                }
            }
        }
        EXPECT_EQ(SurfaceAt(layer, 514, 804), 16);
    }
    EXPECT_EQ(Answer(0, 0, 514, 1004), 99);  // boss 0's mask is inert
    EXPECT_EQ(Answer(1, 0, 400, 700), 99);

    EndDescent();
    // Boss 1's rectangle, edges included, answers -1 to the hit test.
    struct Case {
        int x, y, want;
    };
    const Case cases[] = {{370, 670, -1}, {655, 670, -1}, {370, 869, -1}, {369, 700, 99},
                          {656, 700, 99}, {400, 669, 99}, {514, 804, 16}};
    for (const Case& c : cases) EXPECT_EQ(Answer(1, 0, c.x, c.y), c.want) << c.x << " " << c.y;
    EXPECT_EQ(Answer(1, 1, 400, 700), 99);  // the mask part answers on layer 0 only
    // ...while the lookup falls through to the map.
    EXPECT_EQ(SurfaceAt(0, 400, 700), 0);
    EXPECT_EQ(SurfaceAt(0, 650, 700), kMapCode);
    // Its rectangle ends at y 945, inside boss 0's.
    EXPECT_EQ(Answer(1, 0, 400, 945), -1);
    EXPECT_EQ(Answer(1, 0, 400, 946), 99);

    // Boss 0: mask frame PhaseFrame / 3 on layer 0, its 0 included (a map
    // wall under a free pixel reads free).
    const int hx = 370, hy = 870;
    EXPECT_EQ(SurfaceAt(0, hx + 143, hy + 138), 16);
    EXPECT_EQ(SurfaceAt(0, hx + 143 + 70, hy + 138), 19);
    EXPECT_EQ(SurfaceAt(0, hx + 143 + 110, hy + 138), 24);
    EXPECT_EQ(SurfaceAt(1, hx + 143 - 110, hy + 138), 0);
    EXPECT_EQ(SurfaceAt(0, hx + 280, hy + 270), 0);  // a free corner over the map's wall strip
    EXPECT_EQ(map_->At(hx + 280, hy + 270), kMapCode);
    EXPECT_EQ(SurfaceAt(0, hx + 286, hy + 270), kMapCode);
    for (int frame : {0, 2, 3, 14, 29}) {
        Bosses[0].PhaseFrame = frame;
        const int block = 20 + 20 * (frame / 3);
        // The block of this frame, not those of the frames before and after.
        EXPECT_EQ(SurfaceAt(0, hx + block + 25, hy + 12), 14) << frame;
        EXPECT_EQ(SurfaceAt(0, hx + block - 5, hy + 12), 0) << frame;
        EXPECT_EQ(SurfaceAt(0, hx + block + 35, hy + 12), 0) << frame;
    }

    // Hidden or killed bosses answer nothing.
    HideBoss(&Bosses[0]);
    int s = 0;
    EXPECT_EQ(GetBossSurfaceAt(0, hx + 143, hy + 138, &s), 0);
    Bosses[1].State = kBossDone;
    HideBoss(&Bosses[1]);
    EXPECT_EQ(GetBossSurfaceAt(0, 514, 804, &s), 0);
    EXPECT_EQ(CountActiveBosses(), 0);
}

// The lookup skips the bosses outside the box they can answer in: that box
// must hold every answer, wherever a boss stands. The oracle is the rule
// itself: the first active boss's TestBossSurface, else the lookup with no
// boss about; IsPassable must agree with it.
TEST_F(Bosses_, TheLookupsAnswerAsTheRecordsDoWhereverTheBossesStand) {
    StartBoth();
    auto expected = [](int layer, int x, int y) {
        for (BossRecord& b : Bosses) {
            int s = -1;
            if (b.Active && b.Loaded && TestBossSurface(&b, layer, x, y, &s)) {
                if (s >= 0) return s;
                break;
            }
        }
        BossesActive = 0;
        const int s = SurfaceAt(layer, x, y);
        BossesActive = 1;
        return s;
    };
    auto scan = [&](const char* what) {
        SCOPED_TRACE(what);
        int faults = 0;
        for (int layer : {0, 1}) {
            for (int y = 500; y < 1250; ++y) {
                for (int x = 250; x < 900; ++x) {
                    const int want = expected(layer, x, y);
                    const int got = SurfaceAt(layer, x, y);
                    const int passable = IsPassable(layer, x, y);
                    if ((got != want || passable != IsPassableSurface(layer, want, x, y)) && faults++ < 5)
                        ADD_FAILURE() << layer << " " << x << " " << y << ": " << got << " " << passable
                                      << " want " << want;
                }
            }
        }
    };
    scan("descending");
    EndDescent();
    scan("down");
    // Boss 1's core away from both rectangles, started there...
    Bosses[1].HomeX = 800;
    Bosses[1].HomeY = 560;
    ASSERT_EQ(StartBoss(&Bosses[1]), 1);
    EndDescent();
    ASSERT_EQ(SurfaceAt(0, 800, 560), 16);
    scan("boss 1 started elsewhere");
    // ...and moved by a fraction with a fractional core: a moved boss
    // refreshes the box.
    Bosses[1].X = 760.5f;
    Bosses[1].Y = 1170.75f;
    Bosses[1].Radius = 40.25f;
    RefreshBossReach();
    scan("boss 1 moved");
}

TEST_F(Bosses_, BallAndExplodeHits) {
    StartBoth();
    int points = -1, tag = -1;
    // Descending: neither a ball nor the explode pickup.
    NowMs = 10000;
    EXPECT_EQ(HitBossesWithBall(0, 514, 804, 10, &points, &tag), 0);
    EXPECT_EQ(HitBossesWithBall(-1, 0, 0, 25, &points, &tag), 0);
    EXPECT_EQ(Bosses[1].HitPoints, 100.0f);
    EXPECT_EQ(Bosses[0].HitPoints, 100.0f);
    EXPECT_TRUE(g_record.effects.empty());
    EndDescent();

    // A ball on boss 0's hull inside boss 1's rectangle hurts both.
    NowMs = 20000;
    EXPECT_EQ(HitBossesWithBall(0, 514.7f, 900.2f, 10, &points, &tag), 0);
    EXPECT_EQ(Bosses[0].HitPoints, 90.0f);
    EXPECT_EQ(Bosses[1].HitPoints, 90.0f);
    ASSERT_EQ(g_record.effects.size(), 2u);
    EXPECT_EQ(g_record.effects[0].x, 514.7f);
    EXPECT_EQ(g_record.effects[0].y, 900.2f);
    EXPECT_EQ(g_record.effects[0].pickup, 0);
    EXPECT_EQ(g_record.effects[0].sound, 1);

    // 499 ms later nothing, at 500 it counts; another ball at once.
    NowMs = 20499;
    EXPECT_EQ(HitBossesWithBall(0, 514, 804, 10, &points, &tag), 0);
    EXPECT_EQ(Bosses[1].HitPoints, 90.0f);
    EXPECT_EQ(HitBossesWithBall(1, 514, 804, 10, &points, &tag), 0);
    EXPECT_EQ(Bosses[1].HitPoints, 80.0f);
    NowMs = 20500;
    EXPECT_EQ(HitBossesWithBall(0, 514, 804, 10, &points, &tag), 0);
    EXPECT_EQ(Bosses[1].HitPoints, 70.0f);
    // Off every boss surface: no damage (but the debounce is spent).
    NowMs = 30000;
    EXPECT_EQ(HitBossesWithBall(2, 100, 100, 10, &points, &tag), 0);
    EXPECT_EQ(Bosses[1].HitPoints, 70.0f);

    // The explode pickup: at the boss's own position, without a test.
    g_record.effects.clear();
    EXPECT_EQ(HitBossesWithBall(-1, 0, 0, 25, &points, &tag), 0);
    EXPECT_EQ(Bosses[0].HitPoints, 65.0f);
    EXPECT_EQ(Bosses[1].HitPoints, 45.0f);
    ASSERT_EQ(g_record.effects.size(), 2u);
    EXPECT_EQ(g_record.effects[1].x, 514.0f);
    EXPECT_EQ(g_record.effects[1].y, 804.0f);

    // Ball hits kill boss 1: its sound, seven explosions, hidden, the points.
    g_record = unitfix::Record{};
    int kills = 0;
    for (int k = 0; k < 5; ++k) {
        NowMs += 500;
        kills += HitBossesWithBall(0, 514, 804, 10, &points, &tag);
    }
    EXPECT_EQ(kills, 1);
    EXPECT_EQ(points, 100000);
    EXPECT_EQ(tag, 0);
    EXPECT_EQ(Bosses[1].State, kBossDone);
    EXPECT_EQ(Bosses[1].Active, 0);
    EXPECT_LT(SpriteInstances[251].Depth, 0);
    ASSERT_EQ(g_record.sounds.size(), 1u);
    EXPECT_EQ(g_record.sounds[0].slot, 81);
    EXPECT_EQ(g_record.effects.size(), 4u + 7u);
    for (size_t k = 5; k < g_record.effects.size(); ++k) {
        EXPECT_EQ(g_record.effects[k].sound, 0);
        EXPECT_LE(std::abs(g_record.effects[k].x - 514.0f), 50.0f);
        EXPECT_LE(std::abs(g_record.effects[k].y - 804.0f), 50.0f);
    }
    EXPECT_EQ(g_record.effects[4].x, 514.0f);
    EXPECT_EQ(g_record.effects[4].sound, 1);
    // Boss 0 lives on, so the level cannot end.
    EXPECT_EQ(BossesActive, 1);
    EXPECT_EQ(CountLiveUnits(), 1);
    // Three more explodes kill boss 0 (65 - 75); the pickup's kill has its points too.
    EXPECT_EQ(HitBossesWithBall(-1, 0, 0, 25, &points, &tag), 0);
    EXPECT_EQ(HitBossesWithBall(-1, 0, 0, 25, &points, &tag), 0);
    EXPECT_EQ(HitBossesWithBall(-1, 0, 0, 25, &points, &tag), 1);
    EXPECT_EQ(g_record.sounds.back().slot, 80);
    EXPECT_EQ(CountLiveUnits(), 0);
    EXPECT_EQ(BossesActive, 0);
    EXPECT_EQ(HitBossesWithBall(-1, 0, 0, 25, &points, &tag), 0);
    EXPECT_EQ(points, 0);
}

TEST_F(Bosses_, KillCounts) {
    // Ten ball hits, three fireball-mode hits or four explodes kill.
    struct Case {
        int source;
        float damage;
        int hits;
    };
    for (const Case& c : {Case{0, 10.0f, 10}, Case{0, 40.0f, 3}, Case{-1, 25.0f, 4}}) {
        ASSERT_EQ(ActivateBoss(1), 1);
        EndDescent();
        int points = 0, tag = 0, n = 0, killed = 0;
        while (!killed && n < 20) {
            NowMs += 500;
            killed = HitBossesWithBall(c.source, 514, 804, c.damage, &points, &tag);
            ++n;
        }
        EXPECT_EQ(n, c.hits) << c.damage;
    }
}

TEST_F(Bosses_, KillExplosionsDrawXBeforeY) {
    ASSERT_EQ(ActivateBoss(1), 1);
    EndDescent();
    Bosses[1].HitPoints = 1.0f;
    RandomSeed = 4242u;
    uint32_t seed = RandomSeed;
    auto next = [&seed] {
        seed = seed * 134775813u + 1u;
        return static_cast<float>(seed % 32768u);
    };
    int points = 0, tag = 0;
    ASSERT_EQ(HitBossesWithBall(-1, 0, 0, 25, &points, &tag), 1);
    ASSERT_EQ(g_record.effects.size(), 7u);
    const float inv = 1.0f / 32767.0f;
    for (size_t k = 1; k < 7; ++k) {
        const float dx = 50.0f - next() * 100.0f * inv;
        const float dy = 50.0f - next() * 100.0f * inv;
        EXPECT_EQ(g_record.effects[k].x, 514.0f + dx) << k;
        EXPECT_EQ(g_record.effects[k].y, 804.0f + dy) << k;
    }
}

TEST_F(Bosses_, ABallInsideAnAppearingSurfaceGetsFree) {
    StartBoth();
    // Steps until the ball's centre stands on a passable point, at most 2000.
    auto stepsToFree = [](float x, float y) {
        Balls[0] = MakeBall(x, y, 0.0f, 0.0f);
        CurrentBall = 0;
        for (int n = 0; n < 2000; ++n) {
            const BallRecord& b = Balls[0];
            if (IsPassable(0, TruncToInt(b.X), TruncToInt(b.Y))) return n;
            StepBall(&Balls[0], 1.0f);
            if (!std::isfinite(Balls[0].X) || !std::isfinite(Balls[0].Y)) return -1;
        }
        return 2000;
    };
    // Boss 1's core appears around a ball at its centre and 30 px off it.
    const int core = stepsToFree(514.0f, 804.0f);
    const int coreOff = stepsToFree(540.0f, 830.0f);
    EndDescent();
    // Boss 0's hull turns solid under a ball.
    const int hull = stepsToFree(370.0f + 143.0f + 110.0f, 870.0f + 138.0f);
    // The ball step moves a ball found inside a wall out at once.
    for (int n : {core, coreOff, hull}) {
        EXPECT_GE(n, 1);
        EXPECT_LE(n, 2);
    }
    const BallRecord& b = Balls[0];
    EXPECT_NE(SurfaceAt(0, TruncToInt(b.X), TruncToInt(b.Y)), 24);
}

TEST_F(Bosses_, FireballHits) {
    StartBoth();
    EnemyShot shot{};
    shot.Active = 1;
    shot.X = 514.0f;
    shot.Y = 804.0f;
    shot.Z = 3.0f;
    shot.Damage = 30.0f;
    shot.RollTimeLeftMs = 4000;
    // Not while descending (a mend: the ball's rule holds for fireballs too).
    EXPECT_EQ(HitBossesWithShot(&shot), 0);
    EndDescent();
    // Every call hits, the explosions carry the pickup flag, no points.
    EXPECT_EQ(HitBossesWithShot(&shot), 1);
    EXPECT_EQ(HitBossesWithShot(&shot), 1);
    EXPECT_EQ(Bosses[1].HitPoints, 40.0f);
    ASSERT_EQ(g_record.effects.size(), 2u);
    EXPECT_EQ(g_record.effects[0].pickup, 1);
    EXPECT_EQ(g_record.effects[0].z, 3.0f);
    EXPECT_TRUE(g_record.points.empty());
    // A flying shot does not hit; an inactive one neither.
    shot.RollTimeLeftMs = 0;
    EXPECT_EQ(HitBossesWithShot(&shot), 0);
    shot.RollTimeLeftMs = 10;
    shot.Active = 0;
    EXPECT_EQ(HitBossesWithShot(&shot), 0);
    shot.Active = 1;
    // Boss 1's rectangle counts; the kill: sound, flagged explosion, six more.
    shot.X = 400.0f;
    shot.Y = 700.0f;
    g_record = unitfix::Record{};
    EXPECT_EQ(HitBossesWithShot(&shot), 1);
    EXPECT_EQ(Bosses[1].HitPoints, 10.0f);
    EXPECT_EQ(HitBossesWithShot(&shot), 1);
    EXPECT_EQ(Bosses[1].State, kBossDone);
    ASSERT_EQ(g_record.sounds.size(), 1u);
    EXPECT_EQ(g_record.sounds[0].slot, 81);
    ASSERT_EQ(g_record.effects.size(), 1u + 1u + 6u);
    EXPECT_EQ(g_record.effects[1].pickup, 1);
    EXPECT_EQ(g_record.effects[1].x, 514.0f);
    for (size_t k = 2; k < g_record.effects.size(); ++k) EXPECT_EQ(g_record.effects[k].pickup, 0);
    EXPECT_TRUE(g_record.points.empty());
    EXPECT_EQ(Bosses[0].HitPoints, 100.0f);
}

TEST_F(Bosses_, MaskLoad) {
    // The mask keeps its art size and codes at every display width, and the
    // three load settings come back.
    for (int width : {1024, 800, 640}) {
        SCOPED_TRACE(width);
        for (int mode : {0, 1, 2}) {
            WriteMaskFixture(mode);
            Display = DisplayDescriptor{};
            Display.width = width;
            Display.height = width * 3 / 4;
            Display.format = kDisplayFormat565;
            SetupDisplayDescriptor(&Display);
            RemapSpritesToPalette = 1;
            UseFileColourMaps = 1;
            ASSERT_EQ(LoadBoss(&Bosses[0]), 1) << mode;
            EXPECT_EQ(RemapSpritesToPalette, 1);
            EXPECT_EQ(UseFileColourMaps, 1);
            EXPECT_EQ(Display.scaled, width != 1024 ? 1 : 0);
            const SpriteAnimation& m = Bosses[0].MaskAnimation;
            ASSERT_EQ(m.FrameCount, 10);
            EXPECT_EQ(m.StorageMode, 0);
            EXPECT_EQ(m.Frames[3].Width, 286);
            EXPECT_EQ(m.Frames[3].Height, 276);
            EXPECT_EQ(Bosses[0].MaskInstance.Animation, &Bosses[0].MaskAnimation);
            EXPECT_LT(Bosses[0].MaskInstance.Depth, 0);
            std::map<int, int> codes;
            for (int f = 0; f < 10; ++f)
                for (int p = 0; p < 286 * 276; ++p) ++codes[m.Frames[f].Pixels[p]];
            EXPECT_EQ(codes.size(), 5u);
            for (int c : {0, 14, 16, 19, 24}) EXPECT_GT(codes[c], 0) << c;
        }
    }
}

TEST_F(Bosses_, BadMasks) {
    // Missing: never starts, its command creates nothing.
    EXPECT_EQ(LoadBoss(&Bosses[0]), 0);
    EXPECT_EQ(ActivateBoss(0), 0);
    EXPECT_EQ(BossesActive, 0);
    EXPECT_EQ(LoadBosses(), 0);
    SequenceCommand c = AddCommand(0, 1000, 0, 0);
    AddEnemyUnit(&c);
    EXPECT_EQ(CountLiveUnits(), 0);
    EXPECT_EQ(BossesActive, 0);

    // Truncated at every length in steps: refused, the settings restored, a
    // mask loaded before freed.
    std::string why;
    const zdat::Bytes good = zdat::BossMaskFixtureBytes(1, &why);
    ASSERT_FALSE(good.empty()) << why;
    WriteMask(good);
    ASSERT_EQ(LoadBoss(&Bosses[0]), 1);
    for (size_t len : {size_t{0}, size_t{10}, size_t{100}, good.size() / 2, good.size() - 1}) {
        WriteMask(zdat::Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(len)));
        RemapSpritesToPalette = 1;
        UseFileColourMaps = 1;
        EXPECT_EQ(LoadBoss(&Bosses[0]), 0) << len;
        EXPECT_EQ(Bosses[0].Loaded, 0);
        EXPECT_EQ(Bosses[0].MaskAnimation.Frames, nullptr);
        EXPECT_EQ(RemapSpritesToPalette, 1);
        EXPECT_EQ(UseFileColourMaps, 1);
        EXPECT_EQ(ActivateBoss(0), 0);
    }

    // A mask frame smaller than the rectangle: outside it the table holds,
    // inside it the mask's codes.
    const auto frames = zdat::MaskFrames(100, 80, {{{24, false, 0, 0, 100, 80}}});
    zdat::SpriteFileParts parts;
    parts.palettes = zdat::JoinPalettes({zdat::Bytes(768, 0)});
    WriteMask(zdat::WriteSpriteFile(frames, 0, parts, &why));
    ASSERT_EQ(LoadBoss(&Bosses[0]), 1) << why;
    ASSERT_EQ(ActivateBoss(0), 1);
    EndDescent();
    EXPECT_EQ(SurfaceAt(0, 370 + 99, 870 + 79), 24);
    EXPECT_EQ(SurfaceAt(0, 370 + 100, 870 + 79), 0);
    EXPECT_EQ(SurfaceAt(0, 650, 900), kMapCode);
    EXPECT_EQ(Answer(0, 0, 650, 900), -1);
    // Past the mask's frame count the frame stays where it was.
    Bosses[0].PhaseFrame = 29;
    EXPECT_EQ(SurfaceAt(0, 370 + 5, 870 + 5), 24);
}

}  // namespace
