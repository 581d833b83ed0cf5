// What the enemy units start through the effects and the shots, seen in the
// pools themselves: the creation spark, the hit and kill effects with the
// extra explosions, and the aimed shot's side, target and damage.

#include <cmath>

#include "game/unit_animation.h"
#include "resources/helpers.h"
#include "shot_fixture.h"

namespace {

using shotfix::g_record;

// The game's random generator, written out again.
struct Lcg {
    // Unsigned, so the product wraps modulo 2^32; the sequence depends on that wrap.
    uint32_t seed;
    int32_t Next() {
        // The seed advances first, then its low 15 bits are returned, a value from 0 to 32767.
        seed = seed * 134775813u + 1u;
        return static_cast<int32_t>(seed % 32768u);
    }
    // Maps one draw onto the range from x down to -x: a draw of 0 gives +x, 32767 gives -x.
    double Signed(double x) { return x - Next() * 2.0 * x / 32767.0; }
};

class ShooterCallsTest : public shotfix::ShooterTest {
  protected:
    void SetUp() override {
        // The base set-up clears CurrentLevel, so the start position has to be written after it.
        ShooterTest::SetUp();
        CurrentLevel.StartPosX = 512;
        CurrentLevel.StartPosY = -400;
    }
    // Returns the index of the new unit, or -1 when the pool is full or the unit did not land in
    // the first free entry.
    static int AddUnit(int type, int x, int y) {
        SequenceCommand c{};
        c.Opcode = kOpAddUnit;
        SetCommandInt(&c, 1, 1);
        SetCommandInt(&c, 2, type);
        SetCommandInt(&c, 4, x);
        SetCommandInt(&c, 5, y);
        SetCommandFloat(&c, 9, 0.0f);
        SetCommandInt(&c, 10, -1);
        for (int i = 0; i < kEnemyUnitCount; ++i) {
            if (!EnemyUnits[i].Active) {
                AddEnemyUnit(&c);
                return EnemyUnits[i].Active ? i : -1;
            }
        }
        return -1;
    }
    // The pointers lead into the Effects pool itself, so they must be read before the next
    // ClearEffects.
    static std::vector<const Effect*> ActiveOfType(int type) {
        std::vector<const Effect*> v;
        for (const Effect& e : Effects)
            if (e.Active && e.TypeIndex == type) v.push_back(&e);
        return v;
    }
};

TEST_F(ShooterCallsTest, ANewUnitSparksWhereItAppearsWithoutSound) {
    const int u = AddUnit(0, 400, 600);
    ASSERT_GE(u, 0);
    const auto sparks = ActiveOfType(15);
    ASSERT_EQ(sparks.size(), 1u);
    EXPECT_FLOAT_EQ(sparks[0]->X, EnemyUnits[u].X);
    EXPECT_FLOAT_EQ(sparks[0]->Y, EnemyUnits[u].Y);
    for (const auto& s : g_record.sounds) EXPECT_NE(s.slot, EffectTypes[15].SoundNumber);
    EXPECT_EQ(ActiveEffects(), 1);
}

TEST_F(ShooterCallsTest, HitsAndKillsStartTheirEffectsWhereTheUnitIsDrawn) {
    const int u = AddUnit(0, 400, 600);
    EnemyUnit& unit = EnemyUnits[u];
    unit.X = 420.0f;
    unit.Y = 640.0f;
    unit.GlideX = 6.0f;
    unit.GlideY = -4.0f;
    unit.State = kUnitIdle;
    unit.HitPoints = 10.0f;
    // Drops the creation spark and its records, so what follows comes from the hit alone.
    ClearEffects();
    g_record.sounds.clear();
    const int hitType = unit.Type.HitEffect;
    // 4 of the 10 hit points go, so the unit lives on with 6 and the call returns 0.
    ASSERT_EQ(DamageUnit(u, -1, 400.0f, 600.0f, 4.0f, nullptr, nullptr, nullptr), 0);
    auto hits = ActiveOfType(hitType);
    ASSERT_EQ(hits.size(), 1u);
    // Midway between the drawn position (glide included) and the point of impact: x is (426 + 400)
    // / 2 = 413, y is (636 + 600) / 2 + 5 = 623.
    EXPECT_FLOAT_EQ(hits[0]->X, (420.0f + 6.0f + 400.0f) / 2);
    EXPECT_FLOAT_EQ(hits[0]->Y, (640.0f - 4.0f + 600.0f) / 2 + 5);
    EXPECT_EQ(hits[0]->PickupOnEnd, 0);
    ASSERT_FALSE(SoundsOf(EffectTypes[hitType].SoundNumber).empty());

    ClearEffects();
    ASSERT_EQ(DamageUnit(u, -1, 400.0f, 600.0f, 40.0f, nullptr, nullptr, nullptr), 1);
    const auto boom = ActiveOfType(unit.Type.ExplosionEffect);
    ASSERT_EQ(boom.size(), 1u);
    EXPECT_FLOAT_EQ(boom[0]->X, 426.0f);
    EXPECT_FLOAT_EQ(boom[0]->Y, 636.0f);
    EXPECT_EQ(boom[0]->PickupOnEnd, 1);
}

TEST_F(ShooterCallsTest, ExtraExplosionsStandWhereTheGeneratorPutsThem) {
    int type = -1;
    // Takes the first loaded kind with at least two extra explosions, so the loop below checks
    // more than one pair of draws.
    for (int t = 0; t < kEnemyUnitTypeCount && type < 0; ++t) {
        const EnemyUnitType& k = EnemyUnitTypes[t];
        if (k.Loaded && k.ExtraExplosions > 1 && k.ExplosionEffect >= 0 && k.Persistent == 0) type = t;
    }
    ASSERT_GE(type, 0) << "no kind with extra explosions";
    const int u = AddUnit(type, 500, 700);
    ASSERT_GE(u, 0);
    EnemyUnit& unit = EnemyUnits[u];
    unit.X = 500.0f;
    unit.Y = 700.0f;
    unit.State = kUnitIdle;
    unit.HitPoints = 1.0f;
    // With the pool emptied, the explosion takes entry 0 and the extras follow in order.
    ClearEffects();
    RandomSeed = 0x1234567u;
    // Copies the seed just before the kill; a draw added ahead of the extra explosions would shift
    // every expected position.
    Lcg g{RandomSeed};
    ASSERT_EQ(DamageUnit(u, -1, 500.0f, 700.0f, 1000.0f, nullptr, nullptr, nullptr), 1);
    const float r = unit.Type.HitRadius;
    const int n = unit.Type.ExtraExplosions;
    ASSERT_EQ(ActiveEffects(), 1 + n);
    // Effect 0 is the explosion itself; then one for each x and y drawn.
    for (int k = 0; k < n; ++k) {
        // x is drawn before y, in separate statements to fix the order.
        const double dx = g.Signed(r);
        const double dy = g.Signed(r);
        EXPECT_NEAR(Effects[1 + k].X, 500.0 + dx, 1e-3) << k;
        EXPECT_NEAR(Effects[1 + k].Y, 700.0 + dy, 1e-3) << k;
        EXPECT_EQ(Effects[1 + k].PickupOnEnd, 0);
    }
}

TEST_F(ShooterCallsTest, AnAimedShotTakesItsSideAndTargetFromTheGenerator) {
    CurrentLevel.EnemyAttack = 1.25f;
    bool sides[2] = {false, false};
    for (uint32_t seed : {1u, 2u, 3u, 77u, 1000u, 0xDEADBEEFu}) {
        // Empties the pool so that each seed's shot is entry 0.
        InitEnemyShots();
        RandomSeed = seed;
        Lcg g{seed};
        ASSERT_EQ(FireAimedShot(0, 300.0f, 500.0f), 1);
        const EnemyShot& s = EnemyShots[0];
        // The first draw picks the side: seed 1 gives an even draw and side 1, seed 2 an odd draw
        // and side 0.
        const bool right = g.Next() % 2 == 0;
        // The second draw sets the distance from x 510, between 30 and 55.
        const double off = 30.0 + g.Next() * 25.0 / 32767.0;
        EXPECT_EQ(s.TargetSide, right ? 1 : 0) << seed;
        EXPECT_NEAR(s.TargetX, right ? 510.0 + off : 510.0 - off, 1e-3) << seed;
        EXPECT_FLOAT_EQ(s.TargetY, 1950.0f);
        EXPECT_FLOAT_EQ(s.Damage, 12.5f);
        EXPECT_FLOAT_EQ(s.X, 300.0f);
        sides[s.TargetSide] = true;
    }
    // Guards against a seed list that exercises only one side.
    EXPECT_TRUE(sides[0] && sides[1]);
}

}  // namespace
