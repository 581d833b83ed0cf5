// Bonus pickups: the refusals, the kind draw's frequencies, the wander target
// against an independent copy of the program's generator, the drift with its
// slow-down, walls and bosses, and the catch range.
#include "game/bonus_pickups.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "game/game_flow.h"
#include "support/synthetic_table.h"
#include "table/balls.h"
#include "table/surface_map.h"
#include "unit_fixture.h"

namespace {

using unitfix::g_record;

// The program's generator, written again.
struct Lcg {
    uint32_t seed;
    int32_t Next() {
        // Unsigned arithmetic wraps modulo 2^32, which the sequence relies on; a signed or wider
        // seed would drift away from the program's generator.
        seed = seed * 134775813u + 1u;
        return static_cast<int32_t>(seed % 32768u);
    }
    // Next() is at most 32767, so the result runs from 0 to about x. A draw of 16384 with x = 1020
    // gives about 510.02.
    float Float(float x) { return static_cast<float>(Next()) * x * 3.0518509e-5f; }
    int32_t Int(int32_t n) { return Next() % n; }
};

// Each test starts from a state in which a spawn succeeds, so a test changes one thing and any
// refusal comes from that change.
class Pickups_ : public unitfix::UnitTest {
  protected:
    void SetUp() override {
        unitfix::UnitTest::SetUp();
        map_ = std::make_unique<SyntheticMap>(1024, 2048, 0);
        map_->Install();
        ASSERT_EQ(InitPickups(), 1);
        // Nothing refusable: a live unit, a sure chance, an ordinary game.
        AddAt(1, 0, 300.0f, 300.0f);
        // Far above 1, so that even a fifth of it, as at counter 128, is still 1.0 and the chance
        // draw does not decide the result.
        BonusChance = 5.0f;
        Lives = 3;
        LevelCounter = 1;
        World = 4;
        ResumedGame = 0;
        CurrentLevel.LoopSeen = 1;
        LevelTimeLeft = 100000;
        // Active balls count against kind 1, which is refused with three of them in play.
        for (BallRecord& b : Balls) b.Active = 0;
    }
    void TearDown() override {
        Lives = 3;
        LevelCounter = 1;
        World = 1;
        ResumedGame = 0;
        unitfix::UnitTest::TearDown();
    }
    // Only `kind` offered, so every draw picks it.
    static void OnlyKind(int kind) {
        // Writes every flag, so a second call replaces the first choice instead of adding to it.
        for (int k = 0; k < kPickupKindCount; ++k) PickupKinds[k].Enabled = k == kind ? 1 : 0;
    }
    std::unique_ptr<SyntheticMap> map_;
};

TEST_F(Pickups_, KindsAndInit) {
    EXPECT_EQ(PickupKinds[2].AnimationSlot, 352);
    EXPECT_EQ(PickupKinds[6].Value, 25.0f);
    EXPECT_EQ(PickupKinds[5].MinimumWorld, 3);
    EXPECT_EQ(PickupKinds[7].SoundSlot, 60);
    for (int k = 0; k < kPickupKindCount; ++k) EXPECT_EQ(PickupKinds[k].Enabled, 1) << k;
    for (int i = 0; i < kPickupCount; ++i) {
        // Slot i owns sprite instance 350 + i, which is why the tests below read instance 350 for
        // Pickups[0] and 351 for Pickups[1].
        EXPECT_EQ(Pickups[i].SpriteInstance, 350 + i);
        EXPECT_EQ(Pickups[i].Active, 0);
    }
    // A kind whose animation did not load is disabled for good.
    for (ShooterSpriteFile& f : ShooterSpriteFiles)
        if (f.AnimationSlot == 354) f.Loaded = 0;
    // The Loaded flags count when the pickups are initialised, so the change above needs this
    // second call to reach kind 4.
    InitPickups();
    EXPECT_EQ(PickupKinds[4].Enabled, 0);
    EXPECT_EQ(CreatePickup(4, 500, 500, 0), 0);
    EXPECT_EQ(CreatePickup(8, 500, 500, 0), 0);
    EXPECT_EQ(CreatePickup(-1, 500, 500, 0), 0);
    // Kind 3 is still enabled here, so the refusal comes from its animation slot alone.
    PickupKinds[3].AnimationSlot = 512;
    EXPECT_EQ(CreatePickup(3, 500, 500, 0), 0);
    EXPECT_EQ(CountPickups(-1), 0);
}

TEST_F(Pickups_, Refusals) {
    struct Case {
        const char* name;
        int kind;
        // A plain function pointer takes only lambdas without captures, so a case can change
        // nothing but global state.
        void (*set)();
        int want;
    };
    // Limits come in pairs, one value on each side: lives 9 and 10, counter 122 and 123, world 9
    // and 10, time 1000000 and 1000001. The kind matters too, since some rules hold for one kind
    // only.
    const Case cases[] = {
        {"ordinary", 0, [] {}, 1},
        {"lives 10", 0, [] { Lives = 10; }, 0},
        {"lives 9", 0, [] { Lives = 9; }, 1},
        {"counter 123, lives 3", 0, [] { LevelCounter = 123; }, 0},
        {"counter 122, lives 3", 0, [] { LevelCounter = 122; }, 1},
        {"counter 123, lives 2", 0,
         [] {
             // The counter 123 rule looks at the lives as well: three are refused, two still get
             // the pickup. At 128 even one life is refused.
             LevelCounter = 123;
             Lives = 2;
         },
         1},
        {"counter 128", 0,
         [] {
             LevelCounter = 128;
             Lives = 1;
         },
         0},
        {"resumed", 0, [] { ResumedGame = 1; }, 0},
        {"world 10", 0, [] { World = 10; }, 0},
        {"world 9", 0, [] { World = 9; }, 1},
        {"multiball live", 1, [] { CreatePickup(1, 500, 500, 0); }, 0},
        {"three balls", 1, [] { Balls[0].Active = Balls[1].Active = Balls[2].Active = 1; }, 0},
        {"two balls", 1, [] { Balls[0].Active = Balls[2].Active = 1; }, 1},
        {"freeze", 5, [] {}, 1},
        {"freeze, no loop", 5, [] { CurrentLevel.LoopSeen = 0; }, 0},
        {"freeze, wave cleared", 5, [] { CurrentLevel.WaveCleared = 1; }, 0},
        {"freeze, level end", 5, [] { CurrentLevel.EndLevelReached = 1; }, 0},
        {"freeze, unlimited", 5, [] { LevelTimeLeft = 1000001; }, 0},
        {"freeze, 1000000", 5, [] { LevelTimeLeft = 1000000; }, 1},
        {"time extend, unlimited", 7, [] { LevelTimeLeft = 1000001; }, 0},
        {"time extend", 7, [] {}, 1},
        {"four live", 2,
         [] {
             // Uses kind 3 while it is still enabled; the case then offers kind 2, so the refusal
             // comes from the four live pickups and not from their kind.
             for (int i = 0; i < 4; ++i) CreatePickup(3, 500, 500, 0);
         },
         0},
        {"no live unit", 2, [] { ResetEnemyUnits(1); }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case from the ordinary state.
        TearDown();
        SetUp();
        // Must run before OnlyKind, which would switch off kind 3 before the "four live" case has
        // created its pickups.
        c.set();
        OnlyKind(c.kind);
        const int before = CountPickups(-1);
        // Copied only after the case's setup, because creating a pickup draws random numbers too.
        Lcg g{RandomSeed};
        const int made = TrySpawnPickup(500.0f, 500.0f);
        EXPECT_EQ(made, c.want);
        EXPECT_EQ(CountPickups(-1), before + made);
        if (!made) {
            // A refusal draws the chance and the kind and nothing more; with
            // no live unit nothing at all.
            if (CountLiveUnits() > 0) {
                g.Next();
                g.Next();
            }
            EXPECT_EQ(RandomSeed, g.seed);
        }
    }
}

TEST_F(Pickups_, KindFrequencies) {
    const int n = 100000;
    // Adds to the caller's counts, so each use needs an array set to zero. The return value is the
    // number of pickups made in n tries.
    auto draw = [&](int* counts) {
        int created = 0;
        for (int a = 0; a < n; ++a) {
            if (TrySpawnPickup(500.0f, 500.0f)) {
                ++created;
                ++counts[Pickups[0].Kind];
            }
            // Emptying the list after every try puts the next pickup in slot 0, where the count
            // above reads it, and keeps the limits on live pickups out of the frequencies.
            ClearPickups();
        }
        return created;
    };
    const float weights[8] = {1.0f, 3.0f, 4.0f, 1.5f, 2.0f, 1.0f, 0.5f, 1.0f};
    const int minWorld[8] = {0, 0, 0, 0, 0, 3, 2, 4};
    // Total weight on offer, indexed by world. World 1 has kinds 0 to 4: 1 + 3 + 4 + 1.5 + 2 =
    // 11.5. World 2 adds kind 6, world 3 kind 5 and world 4 kind 7.
    const float sums[5] = {0, 11.5f, 12.0f, 13.0f, 14.0f};
    for (int world = 1; world <= 4; ++world) {
        SCOPED_TRACE(world);
        World = world;
        int counts[8] = {};
        EXPECT_EQ(draw(counts), n);
        for (int k = 0; k < 8; ++k) {
            const double p = minWorld[k] <= world ? weights[k] / sums[world] : 0.0;
            const double sigma = std::sqrt(n * p * (1.0 - p));
            // Three standard deviations of a binomial count. For kind 2 in world 1, p = 4 / 11.5
            // gives about 34783 with a margin of about 452. For a kind not yet offered p is 0, so
            // only a count of 0 passes.
            EXPECT_LE(std::abs(counts[k] - n * p), 3.0 * sigma + 1e-9) << k;
        }
    }
    // Counter 128: a fifth of the chance, and no extra life.
    World = 1;
    LevelCounter = 128;
    BonusChance = 0.6f;
    int counts[8] = {};
    const int created = draw(counts);
    // 0.6 / 5 = 0.12 passes the chance draw. Kind 0 keeps its weight of 1 in the draw but yields
    // nothing, and no other kind is drawn in its place, so 10.5 of 11.5 remain.
    const double p = 0.12 * 10.5 / 11.5;
    EXPECT_LE(std::abs(created - n * p), 3.0 * std::sqrt(n * p * (1.0 - p)));
    EXPECT_EQ(counts[0], 0);
    // A kind without its animation is never chosen.
    LevelCounter = 1;
    BonusChance = 5.0f;
    PickupKinds[2].Enabled = 0;
    int without[8] = {};
    EXPECT_EQ(draw(without), n);
    EXPECT_EQ(without[2], 0);
    // Without kind 2 the world 1 weights add up to 11.5 - 4 = 7.5, so kind 1 has a share of 3 /
    // 7.5 = 0.4.
    EXPECT_LE(std::abs(without[1] - n * 3.0 / 7.5), 3.0 * std::sqrt(n * 0.4 * 0.6));
}

TEST_F(Pickups_, HighestKindDraw) {
    // The kind draw at its top value (32767) ends on the last offered kind,
    // whatever the rounding leaves of r after the walk.
    uint32_t inv = 134775813u;  // the multiplier's inverse mod 2^32 (Newton)
    // An odd number is its own inverse in the low 3 bits, and each step doubles the correct bits:
    // 3, 6, 12, 24, 48. Five steps are therefore enough for 32 bits.
    for (int k = 0; k < 5; ++k) inv *= 2u - 134775813u * inv;
    ASSERT_EQ(inv * 134775813u, 1u);
    // Undoes one generator step: subtract the increment, then multiply by the inverse.
    const auto before = [&](uint32_t s) { return (s - 1u) * inv; };
    for (int world : {1, 4}) {
        // Both seeds have the same low 15 bits, so both draw 32767; only the upper bits differ.
        for (uint32_t high : {32767u, 32767u + 32768u * 999u}) {
            World = world;
            ClearPickups();
            // Two steps back, because the chance draw comes first and the kind draw second; the
            // second one then leaves the seed at `high`.
            RandomSeed = before(before(high));
            ASSERT_EQ(TrySpawnPickup(500.0f, 500.0f), 1);
            EXPECT_EQ(Pickups[0].Kind, world == 4 ? 7 : 4) << world;
        }
    }
    // Weights 0.1 and 0.2: r comes out above their sum and stays above 0.
    OnlyKind(2);
    PickupKinds[3].Enabled = 1;
    PickupKinds[2].Weight = 0.1f;
    PickupKinds[3].Weight = 0.2f;
    ClearPickups();
    RandomSeed = before(before(32767u));
    ASSERT_EQ(TrySpawnPickup(500.0f, 500.0f), 1);
    EXPECT_EQ(Pickups[0].Kind, 3);
}

TEST_F(Pickups_, WanderTargets) {
    // On an open table every walk reaches its edge point.
    for (uint32_t seed : {1u, 77u, 123456u, 0xdeadbeefu}) {
        SCOPED_TRACE(seed);
        RandomSeed = seed;
        Lcg g{seed};
        OnlyKind(2);
        ASSERT_EQ(CreatePickup(2, 400.0f, 900.0f, 0.0f), 1);
        // The side is drawn first, then a single coordinate: x for side 2, y for the other two.
        // The seed comparison below fails if a try draws more or less than that.
        const int side = g.Int(3);
        const float tx = side == 0 ? 0.0f : side == 1 ? 1020.0f : g.Float(1020.0f);
        const float ty = side == 2 ? 0.0f : g.Float(1500.0f);
        const Pickup& p = Pickups[0];
        EXPECT_EQ(RandomSeed, g.seed);
        EXPECT_NEAR(p.TargetX, tx, 0.01f);
        EXPECT_NEAR(p.TargetY, ty, 0.01f);
        // The velocity is 1.35 times the way over 30 seconds. With the slow-down that Drift
        // checks, a pickup runs 20 s at full speed and 5 s at half on average, worth 22.5 s. For
        // tx = 0 that is -18 per second and 405 in all, just over the 400 needed.
        EXPECT_NEAR(p.VelocityX, (tx - 400.0f) * 1.35f / 30.0f, 0.001f);
        EXPECT_NEAR(p.VelocityY, (ty - 900.0f) * 1.35f / 30.0f, 0.001f);
        EXPECT_EQ(p.LifetimeLeftMs, 30000u);
        EXPECT_EQ(p.FrameTimerMs, 60u);
        EXPECT_EQ(SpriteInstances[350].Animation, &SpriteAnimations[352]);
        ClearPickups();
    }
    // Walls around a box: the target is the last free point of the way,
    // the next step would stand in the wall.
    map_->Rect(0, 0, 1024, 2048, 15);
    // Has to follow the fill above, which would otherwise cover the free box again.
    map_->Rect(300, 800, 500, 1000, 0);
    float tx = 0, ty = 0;
    for (uint32_t seed : {5u, 6u, 7u, 8u, 9u, 10u}) {
        RandomSeed = seed;
        Lcg g{seed};
        ASSERT_EQ(PickWanderTarget(400.0f, 900.0f, &tx, &ty), 1);
        const int side = g.Int(3);
        const float ex = side == 0 ? 0.0f : side == 1 ? 1020.0f : g.Float(1020.0f);
        const float ey = side == 2 ? 0.0f : g.Float(1500.0f);
        // The walk goes in hundredths of the way. With ex = 0 and ey = 900 each step is -4 in x:
        // step 25 stands on 300, still free, and the next one on 296 is in the wall.
        const float nx = tx + (ex - 400.0f) / 100.0f, ny = ty + (ey - 900.0f) / 100.0f;
        EXPECT_TRUE(tx >= 300.0f && tx < 500.0f && ty >= 800.0f && ty < 1000.0f) << tx << " " << ty;
        EXPECT_FALSE(nx >= 300.0f && nx < 500.0f && ny >= 800.0f && ny < 1000.0f) << nx << " " << ny;
    }
    // Standing in the wall: the start itself.
    ASSERT_EQ(PickWanderTarget(400.0f, 100.0f, &tx, &ty), 1);
    EXPECT_EQ(tx, 400.0f);
    EXPECT_EQ(ty, 100.0f);
}

// A wall only shortens the way, but a boss on it makes the whole try fail.
TEST_F(Pickups_, BossOnEveryWay) {
    ASSERT_EQ(ActivateBoss(1), 1);
    // From inside boss 1's core every way starts on it: ten tries, nothing.
    Lcg g{RandomSeed};
    EXPECT_EQ(CreatePickup(2, 514.0f, 804.0f, 0.0f), 0);
    EXPECT_EQ(CountPickups(-1), 0);
    // Each try draws the side and the edge coordinate.
    for (int d = 0; d < 2 * 10; ++d) g.Next();
    EXPECT_EQ(RandomSeed, g.seed);
    // Without the boss the same point gives one.
    HideBosses();
    EXPECT_EQ(CreatePickup(2, 514.0f, 804.0f, 0.0f), 1);
}

TEST_F(Pickups_, Drift) {
    OnlyKind(2);
    ASSERT_EQ(CreatePickup(2, 400.0f, 900.0f, 0.0f), 1);
    Pickup& p = Pickups[0];
    p.VelocityX = 100.0f;
    p.VelocityY = -50.0f;
    SetFrame(16);
    struct Case {
        uint32_t leftAfter;
        float factor;
    };
    // The factor falls evenly from 1 at 10000 ms left to 0 at 5000: (7500 - 5000) / 5000 = 0.5.
    for (const Case& c : {Case{20000, 1.0f}, Case{7500, 0.5f}, Case{4000, 0.0f}, Case{9999, 0.9998f}}) {
        SCOPED_TRACE(c.leftAfter);
        p.X = 400.0f;
        p.Y = 900.0f;
        // The 16 ms are added because the factor goes by the time left after the frame. Taking the
        // time before it would move x by about 0.005 too much at 7500, beyond the tolerance.
        p.LifetimeLeftMs = c.leftAfter + 16;
        UpdatePickups();
        EXPECT_EQ(p.LifetimeLeftMs, c.leftAfter);
        EXPECT_NEAR(p.X, 400.0f + 100.0f * c.factor * 0.016f, 1e-3f);
        EXPECT_NEAR(p.Y, 900.0f - 50.0f * c.factor * 0.016f, 1e-3f);
        // The slow-down scales the movement only; the stored velocity stays as it was.
        EXPECT_EQ(p.VelocityX, 100.0f);
        EXPECT_GT(SpriteInstances[350].Depth, 0);
    }
    // A wall stops it for good.
    map_->Rect(401, 0, 1024, 2048, 15);
    // One frame at full speed would lead to 402.5, behind the wall's edge at 401.
    p.X = 400.9f;
    p.LifetimeLeftMs = 20000;
    UpdatePickups();
    EXPECT_EQ(p.X, 400.9f);
    EXPECT_EQ(p.VelocityX, 0.0f);
    EXPECT_EQ(p.VelocityY, 0.0f);
    EXPECT_EQ(p.Active, 1);

    // The animation steps when its timer runs out.
    const int frame = SpriteInstances[350].Frame;
    // One frame leaves 1 ms, so the picture stays; the next frame uses that up, steps the
    // animation and starts again from the full 60.
    p.FrameTimerMs = 17;
    UpdatePickups();
    EXPECT_EQ(SpriteInstances[350].Frame, frame);
    EXPECT_EQ(p.FrameTimerMs, 1u);
    UpdatePickups();
    EXPECT_EQ(SpriteInstances[350].Frame, frame + 1);
    EXPECT_EQ(p.FrameTimerMs, 60u);

    // Expiry hides it, and nothing shows it again.
    p.LifetimeLeftMs = 16;
    UpdatePickups();
    EXPECT_EQ(p.Active, 0);
    EXPECT_LT(SpriteInstances[350].Depth, 0);
    UpdatePickups();
    EXPECT_LT(SpriteInstances[350].Depth, 0);

    // Onto a boss surface: removed, hidden.
    ASSERT_EQ(CreatePickup(2, 300.0f, 804.0f, 0.0f), 1);
    // Started after the pickup exists, so that the boss plays no part in choosing its target.
    ASSERT_EQ(ActivateBoss(1), 1);
    // One frame adds 200 * 0.016 = 3.2 and ends at 466.7, on the boss's core. The wall from x 401
    // still lies here too, so the boss has to win over it: the pickup is removed, not stopped.
    p.X = 463.5f;
    p.Y = 804.0f;
    p.VelocityX = 200.0f;
    p.VelocityY = 0.0f;
    p.LifetimeLeftMs = 20000;
    UpdatePickups();
    EXPECT_EQ(p.Active, 0);
    EXPECT_LT(SpriteInstances[350].Depth, 0);
}

TEST_F(Pickups_, Collect) {
    OnlyKind(2);
    int kind = -1;
    float value = -1.0f;
    struct Case {
        float dx, dy;
        int want;
    };
    // The range is a square with its edge left out: both distances must be below 30. The corner at
    // 29.9, 29.9 is caught although it is about 42 away in a straight line.
    for (const Case& c : {Case{29.9f, 29.9f, 1}, Case{-29.9f, -29.9f, 1}, Case{30.0f, 0.0f, 0},
                          Case{0.0f, -30.0f, 0}, Case{0.0f, 0.0f, 1}}) {
        ClearPickups();
        // Cleared in every round, so the checks after the loop see only the last case, which
        // therefore has to be a catch.
        g_record = unitfix::Record{};
        ASSERT_EQ(CreatePickup(2, 500.0f, 700.0f, 2.0f), 1);
        EXPECT_EQ(CollectPickup(500.0f + c.dx, 700.0f + c.dy, &kind, &value), c.want) << c.dx << " " << c.dy;
        EXPECT_EQ(CountPickups(-1), 1 - c.want);
    }
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(value, 60.0f);
    ASSERT_EQ(g_record.effects.size(), 1u);
    EXPECT_EQ(g_record.effects[0].type, 12);
    EXPECT_EQ(g_record.effects[0].x, 500.0f);
    EXPECT_EQ(g_record.effects[0].z, 2.0f);
    EXPECT_EQ(g_record.effects[0].pickup, 0);
    EXPECT_EQ(g_record.effects[0].sound, 1);
    ASSERT_EQ(g_record.sounds.size(), 1u);
    EXPECT_EQ(g_record.sounds[0].slot, 51);
    // The sound plays at a fixed place, not at the pickup's 500, 700.
    EXPECT_EQ(g_record.sounds[0].x, 512.0f);
    EXPECT_EQ(g_record.sounds[0].y, 0.0f);
    EXPECT_LT(SpriteInstances[350].Depth, 0);

    // Two at one point: both collected, one call each.
    ClearPickups();
    ASSERT_EQ(CreatePickup(2, 500.0f, 700.0f, 0.0f), 1);
    ASSERT_EQ(CreatePickup(2, 500.0f, 700.0f, 0.0f), 1);
    EXPECT_EQ(CollectPickup(505.0f, 705.0f, &kind, &value), 1);
    EXPECT_EQ(CollectPickup(505.0f, 705.0f, &kind, &value), 1);
    EXPECT_EQ(CollectPickup(505.0f, 705.0f, &kind, &value), 0);

    // A freeze that may no longer work vanishes with its kind only.
    OnlyKind(5);
    ASSERT_EQ(CreatePickup(5, 500.0f, 700.0f, 0.0f), 1);
    CurrentLevel.WaveCleared = 1;
    g_record = unitfix::Record{};
    value = -1.0f;
    // The pickup is used up and its kind reported, yet the result is 0 and the value is not
    // written, so a caller must go by the result before using the value.
    EXPECT_EQ(CollectPickup(500.0f, 700.0f, &kind, &value), 0);
    EXPECT_EQ(kind, 5);
    EXPECT_EQ(value, -1.0f);
    EXPECT_EQ(CountPickups(-1), 0);
    EXPECT_TRUE(g_record.effects.empty());
    EXPECT_TRUE(g_record.sounds.empty());
}

TEST_F(Pickups_, ClearsAndCounts) {
    PickupKinds[2].Enabled = PickupKinds[5].Enabled = 1;
    ASSERT_EQ(CreatePickup(5, 500.0f, 700.0f, 0.0f), 1);
    ASSERT_EQ(CreatePickup(2, 500.0f, 700.0f, 0.0f), 1);
    ASSERT_EQ(CreatePickup(5, 500.0f, 700.0f, 0.0f), 1);
    // The update gives the sprites their visible depth, which the checks on instances 350 and 351
    // below depend on.
    UpdatePickups();
    EXPECT_EQ(CountPickups(-1), 3);
    EXPECT_EQ(CountPickups(5), 2);
    EXPECT_EQ(CountPickups(2), 1);
    ClearFreezePickups();
    EXPECT_EQ(CountPickups(-1), 1);
    // The remaining pickup keeps slot 1; clearing others does not move it down, so its sprite
    // instance stays the same.
    EXPECT_EQ(Pickups[1].Active, 1);
    EXPECT_LT(SpriteInstances[350].Depth, 0);
    EXPECT_GT(SpriteInstances[351].Depth, 0);
    ClearPickups();
    EXPECT_EQ(CountPickups(-1), 0);
    EXPECT_LT(SpriteInstances[351].Depth, 0);
    EXPECT_EQ(Pickups[1].LifetimeLeftMs, 0u);
    EXPECT_EQ(Pickups[1].FrameTimerMs, 0u);
}

}  // namespace
