/*
 * Drives the enemy units through their public calls and checks the global state those calls leave
 * behind: the EnemyUnits and EnemyUnitTypes tables, the sprite instances, the random seed, and the
 * effects, sounds, points and steps collected in g_record. A typical path is to add a unit, set
 * the clock or timers, strike or move it, then run UpdateEnemyUnits, which applies queued damage,
 * movement and projection to the screen. Because everything is shared, the order of statements
 * matters: expected slot numbers assume a table filled from slot 0, and g_record is cleared just
 * before the action whose output is counted.
 */
#include "game/enemy_units.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>
#include <vector>

#include "graphics/sprite_loading.h"
#include "lib/shooter_fixtures.h"
#include "support/shell_fixture.h"
#include "unit_fixture.h"

namespace {

using unitfix::g_record;

// Without the trailing underscore the class name would clash with the EnemyUnits array that the
// tests read.
class EnemyUnits_ : public unitfix::UnitTest {
  protected:
    // Copies the whole table as raw bytes, so comparing two snapshots catches a write to any field
    // of any slot, including fields no test names.
    static std::vector<uint8_t> Snapshot() {
        const auto* b = reinterpret_cast<const uint8_t*>(EnemyUnits);
        return std::vector<uint8_t>(b, b + sizeof(EnemyUnits));
    }
    static int32_t ActiveCount() {
        int32_t n = 0;
        for (const EnemyUnit& u : EnemyUnits) n += u.Active ? 1 : 0;
        return n;
    }
    struct Hit {
        int32_t result;
        float rebound;
        int32_t points, tag;
    };
    static Hit Damage(int32_t unit, int32_t source, float damage) {
        // The outputs start at -1, a value no test expects back. A later check for 0 points or a
        // rebound of 4 therefore proves that DamageUnit wrote the output even when it refused the
        // hit.
        Hit h{-1, -1.0f, -1, -1};
        // The hit is placed on the unit's own centre. The range check is needed because the
        // refusal tests pass -1, 50 and INT32_MAX, which must reach DamageUnit without indexing
        // the array here.
        const float x = unit >= 0 && unit < kEnemyUnitCount ? EnemyUnits[unit].X : 0.0f;
        const float y = unit >= 0 && unit < kEnemyUnitCount ? EnemyUnits[unit].Y : 0.0f;
        h.result = DamageUnit(unit, source, x, y, damage, &h.rebound, &h.points, &h.tag);
        return h;
    }
};

TEST_F(EnemyUnits_, TypeTable) {
    // The rows tabled, and every other kind unavailable.
    EXPECT_EQ(EnemyUnitTypes[0].AnimationSlot, 300);
    EXPECT_EQ(EnemyUnitTypes[0].Phases[kPhaseFire].Repeats, 10);
    EXPECT_EQ(EnemyUnitTypes[0].Phases[kPhasePath].DelayMs, 25);
    EXPECT_EQ(EnemyUnitTypes[20].Persistent, 1);
    EXPECT_EQ(EnemyUnitTypes[10].Persistent, 0);
    EXPECT_EQ(EnemyUnitTypes[10].HitPoints, 1.0e31f);
    EXPECT_EQ(EnemyUnitTypes[30].FireOffsetX, -86);
    EXPECT_EQ(EnemyUnitTypes[30].FireOffsetY, 53);
    EXPECT_EQ(EnemyUnitTypes[30].Phases[kPhasePath].PingPong, 1);
    EXPECT_EQ(EnemyUnitTypes[33].Phases[kPhaseAttack].LastFrame, 29);
    EXPECT_EQ(EnemyUnitTypes[34].FramesPerRow, 33);
    EXPECT_EQ(EnemyUnitTypes[34].KillSound, 81);
    for (int t = 0; t < kEnemyUnitTypeCount; ++t) {
        // Eleven kinds count as available: 0 to 3, 10, 20 and 30 to 34. The others differ in their
        // slot: below 30 they hold 10300, which IsShooterSpriteLoaded rejects further down, and
        // from 35 on they hold 0, yet all of them must end with Loaded at 0.
        const bool tabled = t <= 3 || t == 10 || t == 20 || (t >= 30 && t <= 34);
        EXPECT_EQ(EnemyUnitTypes[t].Loaded, tabled ? 1 : 0) << t;
        if (!tabled) {
            EXPECT_EQ(EnemyUnitTypes[t].AnimationSlot, t < 30 ? 10300 : 0) << t;
        } else {
            EXPECT_EQ(EnemyUnitTypes[t].AttackIntervalMs, 30000) << t;
        }
    }
    EXPECT_EQ(IsShooterSpriteLoaded(310), 1);
    EXPECT_EQ(IsShooterSpriteLoaded(512), 0);
    EXPECT_EQ(IsShooterSpriteLoaded(-1), 0);
    EXPECT_EQ(IsShooterSpriteLoaded(10300), 0);
    for (int32_t i = 0; i < kEnemyUnitCount; ++i) {
        // Unit i is tied to sprite instance 300 + i for good. Later tests use the same sum to find
        // a unit's sprite.
        EXPECT_EQ(EnemyUnits[i].SpriteInstance, 300 + i);
        EXPECT_EQ(EnemyUnits[i].LevelPath, -1);
    }
}

TEST_F(EnemyUnits_, Creation) {
    // Defence scales the hit points at creation: type 0 has 10, so 10 x 1.5 gives the 15 expected
    // below.
    CurrentLevel.EnemyDefence = 1.5f;
    const uint32_t seed = RandomSeed;
    const int32_t i = Add(4, 0, 300, 700, 0.25f, 3);
    ASSERT_EQ(i, 0);
    const EnemyUnit& u = EnemyUnits[i];
    // An ordinary kind does not appear at its commanded place. It enters at (512, -400) in the
    // moving state, and the command's (300, 700) becomes its target.
    EXPECT_EQ(u.X, 512.0f);
    EXPECT_EQ(u.Y, -400.0f);
    EXPECT_EQ(u.State, kUnitMovingTo);
    EXPECT_EQ(u.TargetX, 300.0f);
    EXPECT_EQ(u.TargetY, 700.0f);
    EXPECT_EQ(u.MoveDuration, 8.0f);
    EXPECT_EQ(u.HitPoints, 15.0f);
    EXPECT_EQ(u.Group, 4);
    EXPECT_EQ(u.PhaseOffset, 0.25f);
    EXPECT_EQ(u.LevelPath, 3);
    // The attack timer from the program's generator: seed x 134775813 + 1.
    const uint32_t next = seed * 134775813u + 1u;
    // The draw is first cut to 15 bits and then to the attack interval of 30000 ms. A draw of
    // 31000, for example, gives a timer of 1000. RandomSeed must equal next, so creation takes
    // exactly one draw; a second one would shift every later random result.
    EXPECT_EQ(u.AttackTimerMs, (next % 32768u) % 30000u);
    EXPECT_EQ(RandomSeed, next);
    ASSERT_EQ(g_record.effects.size(), 1u);
    EXPECT_EQ(g_record.effects[0].type, 15);
    EXPECT_EQ(g_record.effects[0].x, 512.0f);
    EXPECT_EQ(g_record.effects[0].y, -400.0f);
    EXPECT_EQ(g_record.effects[0].pickup, 0);
    EXPECT_EQ(g_record.effects[0].sound, 0);
    ASSERT_EQ(g_record.sounds.size(), 1u);
    EXPECT_EQ(g_record.sounds[0].slot, 88);
    EXPECT_EQ(g_record.sounds[0].x, 512.0f);
    // The sound is placed at y 0 although the unit and its effect start at y -400.
    EXPECT_EQ(g_record.sounds[0].y, 0.0f);
    EXPECT_EQ(SpriteInstances[300].Animation, &SpriteAnimations[300]);

    // An unavailable kind gives the lowest available one.
    const int32_t j = Add(1, 5, 100, 100);
    EXPECT_EQ(EnemyUnits[j].TypeIndex, 0);
    // With type 0 switched off as well, the same request for type 5 must fall to type 1, which
    // shows that the search goes upward from 0. The flag is set back afterwards because the table
    // is shared with the rest of the test.
    EnemyUnitTypes[0].Loaded = 0;
    EXPECT_EQ(EnemyUnits[Add(1, 5, 100, 100)].TypeIndex, 1);
    EnemyUnitTypes[0].Loaded = 1;

    // A persistent kind starts at home, idle.
    const int32_t p = Add(2, 20, 640, 480);
    EXPECT_EQ(EnemyUnits[p].X, 640.0f);
    EXPECT_EQ(EnemyUnits[p].Y, 480.0f);
    EXPECT_EQ(EnemyUnits[p].State, kUnitIdle);
}

TEST_F(EnemyUnits_, RefusedCommandsChangeNothing) {
    // Type 3 is available by itself. This entry replaces it with 1001, so it is refused in the
    // loop below just as a direct 1001 is.
    CurrentLevel.EnemySubst[3] = 1001;
    // Only 49 of the 50 slots are filled, so a refusal in the loop comes from the type and not
    // from a full table.
    for (int32_t i = 0; i < 49; ++i) Add(1, 0, 100, 100);
    const std::vector<uint8_t> before = Snapshot();
    const uint32_t seed = RandomSeed;
    for (int32_t type : {1001, 1000, 3, -7, 50, 1010, INT32_MIN, INT32_MAX}) {
        const SequenceCommand c = AddCommand(1, type, 100, 100);
        AddEnemyUnit(&c);
        EXPECT_EQ(Snapshot(), before) << type;
    }
    // A refused command must not draw a number either, or the random sequence would depend on
    // commands that had no effect.
    EXPECT_EQ(RandomSeed, seed);
    // No kind available at all.
    for (EnemyUnitType& t : EnemyUnitTypes) t.Loaded = 0;
    const SequenceCommand c = AddCommand(1, 0, 100, 100);
    AddEnemyUnit(&c);
    EXPECT_EQ(Snapshot(), before);
    // Restores the Loaded flags cleared above and empties the table, so the next Add starts again
    // at slot 0.
    InitEnemyUnits();
    // 50 slots, dead ones included: the 51st is refused.
    for (int32_t i = 0; i < 50; ++i) ASSERT_EQ(Add(1, 0, 100, 100), i);
    // A dead unit keeps its slot because a restore command can bring it back. Only Active at 0
    // frees a slot, so 49 dead units still leave no room.
    for (int32_t i = 0; i < 49; ++i) EnemyUnits[i].State = kUnitDead;
    const std::vector<uint8_t> full = Snapshot();
    EXPECT_EQ(Add(1, 0, 100, 100), -1);
    EXPECT_EQ(Snapshot(), full);
}

TEST_F(EnemyUnits_, ReusedSlotKeepsEngagedLoopsAndPassiveCommand) {
    const int32_t i = Add(1, 0, 100, 100);
    EnemyUnits[i].Engaged = 1;
    EnemyUnits[i].PathLoops = 3;
    EnemyUnits[i].PassiveCommand.Opcode = kOpSetPassivePath;
    EnemyUnits[i].Active = 0;  // as a leaving unit frees it
    // Creation overwrites the type but leaves these three fields alone, so the new unit inherits
    // them from the slot's former user. Clearing the whole slot on creation would break this.
    ASSERT_EQ(Add(2, 1, 200, 200), i);
    EXPECT_EQ(EnemyUnits[i].Engaged, 1);
    EXPECT_EQ(EnemyUnits[i].PathLoops, 3);
    EXPECT_EQ(EnemyUnits[i].PassiveCommand.Opcode, kOpSetPassivePath);
    EXPECT_EQ(EnemyUnits[i].TypeIndex, 1);
}

TEST_F(EnemyUnits_, BallHitsAreDebouncedPerBall) {
    const int32_t i = AddAt(1, 0, 500.0f, 600.0f);
    NowMs = 100000;
    EXPECT_EQ(Damage(i, 0, 1.0f).result, 0);
    EXPECT_EQ(EnemyUnits[i].HitPoints, 9.0f);
    // A ball is held for 50 ms after its last hit that counted. At 49 ms the hit takes no hit
    // points but still reports the rebound. It also does not restart the hold: one more
    // millisecond, 50 after the first hit, is enough for ball 0 to strike again below.
    NowMs += 49;
    const Hit h = Damage(i, 0, 1.0f);
    EXPECT_EQ(h.rebound, 4.0f);
    EXPECT_EQ(EnemyUnits[i].HitPoints, 9.0f);
    // Another ball in the same frame, and the level's damage, are not held.
    Damage(i, 1, 1.0f);
    Damage(i, 2, 1.0f);
    Damage(i, -1, 1.0f);
    Damage(i, -1, 1.0f);
    EXPECT_EQ(EnemyUnits[i].HitPoints, 5.0f);
    NowMs += 1;
    Damage(i, 0, 1.0f);
    EXPECT_EQ(EnemyUnits[i].HitPoints, 4.0f);
    // The clock's wrap is a plain unsigned difference.
    EnemyUnits[i].LastBallHitMs[1] = 0xFFFFFFF0u;
    NowMs = 33;
    Damage(i, 1, 1.0f);
    EXPECT_EQ(EnemyUnits[i].HitPoints, 4.0f);
    NowMs = 40;
    Damage(i, 1, 1.0f);
    EXPECT_EQ(EnemyUnits[i].HitPoints, 3.0f);
    // A hit that does not kill shows the hit effect between centre and hit, lower.
    g_record.effects.clear();
    NowMs += 100;
    // Three hit points are left, so this hit does not kill, and the three outputs may be null. The
    // centre (500, 600) and the hit (520, 610) have their middle at (510, 605); the effect is
    // expected 5 further down, at 610.
    EXPECT_EQ(DamageUnit(i, 0, 520.0f, 610.0f, 1.0f, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(g_record.effects.size(), 1u);
    EXPECT_EQ(g_record.effects[0].type, 1);
    EXPECT_EQ(g_record.effects[0].x, 510.0f);
    EXPECT_EQ(g_record.effects[0].y, 610.0f);
    EXPECT_EQ(g_record.effects[0].sound, 1);
}

TEST_F(EnemyUnits_, DamageFactorsAndPersistentUnits) {
    const int32_t i = AddAt(1, 33, 500.0f, 600.0f);
    ASSERT_GE(i, 0);
    // What a hit takes depends on the frame shown. Type 33 loses nothing at frame 30, one past its
    // last attack frame of 29, and the full 10 at frame 10. Type 34 likewise loses nothing at
    // frame 32.
    EnemyUnits[i].PhaseFrame = 30;
    Damage(i, -1, 10.0f);
    EXPECT_EQ(EnemyUnits[i].HitPoints, 200.0f);
    EnemyUnits[i].PhaseFrame = 10;
    Damage(i, -1, 10.0f);
    EXPECT_EQ(EnemyUnits[i].HitPoints, 190.0f);
    const int32_t k = AddAt(1, 34, 500.0f, 600.0f);
    ASSERT_GE(k, 0);
    EnemyUnits[k].PhaseFrame = 32;
    Damage(k, -1, 10.0f);
    EXPECT_EQ(EnemyUnits[k].HitPoints, 200.0f);

    const int32_t p = Add(2, 20, 400, 400);
    g_record.effects.clear();
    NowMs = 5000;
    // The damage is larger than the 1.0e31 hit points on purpose. A small value would vanish in
    // float rounding and the check would pass even if it were subtracted.
    const Hit h = Damage(p, 0, 1.0e32f);
    EXPECT_EQ(h.result, 0);
    EXPECT_EQ(h.rebound, 1.0f);
    EXPECT_EQ(EnemyUnits[p].HitPoints, 1.0e31f);
    ASSERT_EQ(g_record.effects.size(), 1u);
    EXPECT_EQ(g_record.effects[0].type, 3);
    EXPECT_EQ(QueueUnitDamage(p, 5.0f, 10), 0);
}

TEST_F(EnemyUnits_, Kills) {
    const int32_t i = AddAt(1, 0, 500.0f, 600.0f);
    // One update projects the unit and gives its sprite a positive depth. Only then does the
    // negative depth after the kill show that dying hides the sprite at once, without waiting for
    // the next update.
    UpdateEnemyUnits();
    ASSERT_GT(SpriteInstances[300 + i].Depth, 0);
    g_record = {};
    const uint32_t seed = RandomSeed;
    const Hit h = Damage(i, -1, 10.0f);
    EXPECT_EQ(h.result, 1);
    EXPECT_EQ(h.points, 1000);
    EXPECT_EQ(h.tag, 0);
    EXPECT_EQ(h.rebound, 4.0f);
    EXPECT_EQ(EnemyUnits[i].State, kUnitDead);
    // The slot stays taken after death, which is what lets RestoreEnemyUnits find the unit later.
    EXPECT_EQ(EnemyUnits[i].Active, 1);
    EXPECT_LT(SpriteInstances[300 + i].Depth, 0);
    EXPECT_EQ(RandomSeed, seed);  // no extra explosions, no draws
    ASSERT_EQ(g_record.effects.size(), 1u);
    EXPECT_EQ(g_record.effects[0].type, 1);
    EXPECT_EQ(g_record.effects[0].pickup, 1);
    EXPECT_EQ(g_record.effects[0].sound, 0);
    ASSERT_EQ(g_record.sounds.size(), 1u);
    EXPECT_EQ(g_record.sounds[0].slot, 85);
    EXPECT_EQ(g_record.sounds[0].x, 500.0f);

    // Type 30: six explosions more, x drawn before y.
    const int32_t b = AddAt(1, 30, 500.0f, 900.0f);
    g_record = {};
    const uint32_t s0 = RandomSeed;
    ASSERT_EQ(Damage(b, -1, 1000.0f).result, 1);
    ASSERT_EQ(g_record.effects.size(), 7u);
    uint32_t s = s0;
    const auto draw = [&s] {
        s = s * 134775813u + 1u;
        // Maps a 15-bit draw onto an offset from the centre: 0 gives +100 and 32767 gives -100.
        // Each explosion takes two draws, so six of them advance the seed twelve times, and the
        // seed check after the loop confirms that nothing else drew.
        return 100.0f - static_cast<float>(s % 32768u) * 200.0f * (1.0f / 32767.0f);
    };
    for (int k = 1; k < 7; ++k) {
        const float dx = draw();
        const float dy = draw();
        EXPECT_FLOAT_EQ(g_record.effects[k].x, 500.0f + dx) << k;
        EXPECT_FLOAT_EQ(g_record.effects[k].y, 900.0f + dy) << k;
        EXPECT_EQ(g_record.effects[k].pickup, 0);
    }
    EXPECT_EQ(RandomSeed, s);

    // Refused: dead, free, out of range.
    for (int32_t unit : {i, 7, 50, -1, INT32_MAX}) {
        const Hit r = Damage(unit, -1, 10.0f);
        EXPECT_EQ(r.result, 0) << unit;
        EXPECT_EQ(r.rebound, 4.0f) << unit;
        EXPECT_EQ(r.points, 0) << unit;
        float cx = -1, cy = -1;
        EXPECT_EQ(HitTestUnit(500.0f, 600.0f, &cx, &cy, unit), 0) << unit;
        EXPECT_EQ(QueueUnitDamage(unit, 1.0f, 5), 0) << unit;
    }
}

TEST_F(EnemyUnits_, HitTestAndRevival) {
    const int32_t i = AddAt(6, 0, 500.0f, 600.0f);
    float cx = 0, cy = 0;
    // The hit box reaches 30 to each side of the centre with the edge excluded: 29.9 away in both
    // axes is a hit, exactly 30 in one axis is a miss.
    EXPECT_EQ(HitTestUnit(529.9f, 570.1f, &cx, &cy, i), 1);
    EXPECT_EQ(cx, 500.0f);
    EXPECT_EQ(HitTestUnit(530.0f, 600.0f, &cx, &cy, i), 0);  // strict
    EXPECT_EQ(HitTestUnit(500.0f, 570.0f, &cx, &cy, i), 0);
    // Set before the kill so that the restore has something to clear. Otherwise the revived unit
    // would go on leaving the field.
    EnemyUnits[i].Leaving = 1;
    ASSERT_EQ(Damage(i, -1, 100.0f).result, 1);

    SequenceCommand r{};
    r.Opcode = kOpRestore;
    SetCommandInt(&r, 1, 6);
    SetCommandInt(&r, 2, 2);   // only in iteration 2
    SetCommandInt(&r, 3, -1);  // no group condition
    SetCommandInt(&r, 4, 800);
    SetCommandInt(&r, 5, 900);
    RestoreEnemyUnits(&r, 1);
    EXPECT_EQ(EnemyUnits[i].State, kUnitDead);
    SetCommandInt(&r, 3, 9);  // needs a unit of group 9
    RestoreEnemyUnits(&r, 2);
    EXPECT_EQ(EnemyUnits[i].State, kUnitDead);
    AddAt(9, 10, 100.0f, 100.0f);  // indestructible: not counted for the group
    RestoreEnemyUnits(&r, 2);
    EXPECT_EQ(EnemyUnits[i].State, kUnitDead);
    AddAt(9, 1, 100.0f, 100.0f);
    CurrentLevel.EnemyDefence = 2.0f;
    RestoreEnemyUnits(&r, 2);
    const EnemyUnit& u = EnemyUnits[i];
    EXPECT_EQ(u.State, kUnitIdle);
    // Revival computes the hit points afresh from the current defence, 10 x 2.0, and does not
    // reuse the value from creation.
    EXPECT_EQ(u.HitPoints, 20.0f);
    EXPECT_EQ(u.Leaving, 0);  // it stays in the field
    // It glides from (800, 900) relative to its home back to where it died.
    EXPECT_EQ(u.GlideX, 800.0f - u.HomeX);
    EXPECT_EQ(u.GlideY, 900.0f - u.HomeY);
    EXPECT_EQ(u.X, 500.0f);
    // A 500 ms frame leaves three quarters of the glide, which fits an even glide of 2000 ms. The
    // four further frames of the same length go past its end, so the offset must stop at exactly 0
    // and not overshoot.
    SetFrame(500);
    UpdateEnemyUnits();
    EXPECT_FLOAT_EQ(u.GlideX, 0.75f * (800.0f - u.HomeX));
    // Hit where it is drawn.
    const float drawnX = u.X + u.GlideX, drawnY = u.Y + u.GlideY;
    EXPECT_EQ(HitTestUnit(drawnX + 29.0f, drawnY - 29.0f, &cx, &cy, i), 1);
    EXPECT_EQ(cx, drawnX);
    EXPECT_EQ(cy, drawnY);
    EXPECT_EQ(HitTestUnit(500.0f, 600.0f, &cx, &cy, i), 0);
    Frames(4);
    EXPECT_EQ(u.GlideX, 0.0f);
    EXPECT_EQ(u.GlideLeft, 0.0f);
    EXPECT_EQ(u.X, 500.0f);

    // From STARTPOS when a coordinate is below 1.
    Damage(i, -1, 100.0f);
    SetCommandInt(&r, 2, -1);
    SetCommandInt(&r, 3, -1);
    // Only x is below 1 here, y is still 900 from before. Both coordinates are nevertheless
    // replaced by the start position (512, -400).
    SetCommandInt(&r, 4, 0);
    RestoreEnemyUnits(&r, 0);
    EXPECT_EQ(u.GlideFullX, 512.0f - u.HomeX);
    EXPECT_EQ(u.GlideFullY, -400.0f - u.HomeY);
}

TEST_F(EnemyUnits_, Counts) {
    const int32_t plain = AddAt(1, 0, 100, 100);
    const int32_t engaged = AddAt(1, 1, 200, 100);
    EnemyUnits[engaged].Engaged = 1;
    const int32_t ten = AddAt(2, 10, 300, 100);
    EnemyUnits[ten].Engaged = 1;
    const int32_t persistent = Add(1, 20, 400, 100);
    EnemyUnits[persistent].Engaged = 1;
    const int32_t dead = AddAt(1, 2, 500, 100);
    EnemyUnits[dead].State = kUnitDead;
    const int32_t leaving = Add(2, 3, 600, 100);  // flying in
    EnemyUnits[leaving].Leaving = 1;
    (void)plain;
    // Of the six units, the dead and the persistent one drop out, leaving plain, engaged, ten and
    // leaving. Type 10 cannot be destroyed, so it counts as live and engaged but not as
    // destructible or as a member of group 2.
    EXPECT_EQ(CountLiveUnits(), 4);
    EXPECT_EQ(CountEngagedUnits(), 2);
    EXPECT_EQ(CountDestructibleUnits(), 3);
    EXPECT_EQ(CountGroupUnits(1), 2);
    EXPECT_EQ(CountGroupUnits(2), 1);
    EXPECT_EQ(CountMovingUnits(), 1);
    // A persistent unit on a path still does not count as moving, so the total stays at the one
    // unit flying in.
    EnemyUnits[persistent].State = kUnitOnPath;
    EXPECT_EQ(CountMovingUnits(), 1);

    // With 0 the persistent unit survives the reset, with 1 it goes too. The live count is 0 in
    // both cases because it never includes persistent units.
    ResetEnemyUnits(0);
    EXPECT_EQ(CountLiveUnits(), 0);
    EXPECT_EQ(EnemyUnits[persistent].Active, 1);
    EXPECT_EQ(EnemyUnits[plain].Active, 0);
    ResetEnemyUnits(1);
    EXPECT_EQ(EnemyUnits[persistent].Active, 0);
    EXPECT_EQ(EnemyUnits[persistent].LevelPath, -1);
}

TEST_F(EnemyUnits_, QueuedDamageAndFreeze) {
    const int32_t a = AddAt(1, 0, 500, 600);
    const int32_t b = AddAt(1, 0, 700, 600);
    // Gives the second unit a path to follow, so that its unchanged position below proves the
    // freeze and not mere idleness.
    StartUnitPath(&EnemyUnits[b], 10, 1, 1, 1, 0.0f);
    // A delay of 0 still strikes (1 ms).
    ASSERT_EQ(QueueUnitDamage(a, 4.0f, 0), 1);
    EXPECT_EQ(EnemyUnits[a].DelayedDamageMs, 1u);
    // A second queued hit adds its damage to the first, 4 + 8 = 12, and replaces the delay with 40
    // ms. Two frames of 16 ms leave 8, and the third strikes for 12 against 10 hit points.
    ASSERT_EQ(QueueUnitDamage(a, 8.0f, 40), 1);
    EXPECT_EQ(EnemyUnits[a].DelayedDamage, 12.0f);
    FreezeTimeLeft = 1000;
    LevelTimeLeft = 5000;
    const float bx = EnemyUnits[b].X;
    Frames(2);
    EXPECT_EQ(EnemyUnits[a].HitPoints, 10.0f);
    EXPECT_EQ(EnemyUnits[a].DelayedDamageMs, 8u);
    Frames(1);
    // It struck while frozen, and the kill scored.
    EXPECT_EQ(EnemyUnits[a].State, kUnitDead);
    ASSERT_EQ(g_record.points.size(), 1u);
    EXPECT_EQ(g_record.points[0].points, 1000);
    // Nothing else ran: no movement, no level time.
    EXPECT_EQ(EnemyUnits[b].X, bx);
    EXPECT_EQ(EnemyUnits[b].MoveElapsed, 0.0f);
    EXPECT_EQ(LevelTimeLeft, 5000u);
    EXPECT_EQ(FreezeTimeLeft, 1000u - 48u);
    // The last destructible unit gone, the freeze ends at once.
    Damage(b, -1, 100.0f);
    // Type 10 is indestructible, so its presence must not keep the freeze going. The level time
    // drops by 16 because the same update then runs as a normal frame.
    AddAt(3, 10, 300, 300);
    UpdateEnemyUnits();
    EXPECT_EQ(FreezeTimeLeft, 0u);
    EXPECT_EQ(LevelTimeLeft, 5000u - 16u);
    // A freeze shorter than the frame ends and the frame runs.
    FreezeTimeLeft = 16;
    UpdateEnemyUnits();
    EXPECT_EQ(FreezeTimeLeft, 0u);
    EXPECT_EQ(LevelTimeLeft, 5000u - 32u);
    // Level time stops at 0 and is not counted from 1000000 on.
    LevelTimeLeft = 10;
    UpdateEnemyUnits();
    EXPECT_EQ(LevelTimeLeft, 0u);
    LevelTimeLeft = 1000000;
    UpdateEnemyUnits();
    EXPECT_EQ(LevelTimeLeft, 1000000u);
}

// The bosses, then the level sequence with the frame's ms, before the level
// time counts and before any unit moves; neither runs while frozen.
TEST_F(EnemyUnits_, UpdateOrder) {
    const int32_t i = AddAt(1, 0, 300.0f, 400.0f);
    ASSERT_EQ(i, 0);
    StartUnitMoveTo(&EnemyUnits[i], 700.0f, 400.0f);
    LevelTimeLeft = 900;
    FreezeTimeLeft = 100;
    UpdateEnemyUnits();
    EXPECT_TRUE(g_record.steps.empty());
    FreezeTimeLeft = 0;
    UpdateEnemyUnits();
    // The recorded step holds the frame time, the level time and the unit's x as they were when
    // the sequence ran. Seeing 900 and 300 there, but 884 and a larger x afterwards, fixes the
    // order. The text of std::to_string must match the recorder's format exactly.
    EXPECT_EQ(g_record.steps,
              (std::vector<std::string>{"bosses", "sequence 16 900 " + std::to_string(300.0f)}));
    EXPECT_EQ(LevelTimeLeft, 884u);
    EXPECT_GT(EnemyUnits[i].X, 300.0f);
}

TEST_F(EnemyUnits_, ProjectionAndSprite) {
    const int32_t i = AddAt(1, 0, 512.0f, 0.0f);
    UpdateEnemyUnits();
    const EnemyUnit& u = EnemyUnits[i];
    // The table point as the camera sees it: x3 = 1.8657(x - 24) - 906.215,
    // y3 = 3034.822 - 1.8660(y - 31), z3 = 20.
    const float x3 = (512.0f - 24.0f) * (788.68f + 906.215f) / 909.0f - 906.215f;
    const float y3 = (0.0f - 31.0f) * (-566.636f - 3034.822f) / 1930.0f + 3034.822f;
    int32_t sx = 0, sy = 0, depth = 0;
    ProjectPoint(x3, y3, 20.0f, &TableDepthMap, &sx, &sy, &depth);
    EXPECT_EQ(u.ScreenX, sx);
    EXPECT_EQ(u.ScreenY, sy);
    EXPECT_EQ(u.ScreenDepth, depth);
    EXPECT_NEAR(u.ScreenX, 512, 2);
    EXPECT_GT(u.ScreenDepth, 0);
    const SpriteInstance& s = SpriteInstances[300 + i];
    EXPECT_EQ(s.X, u.ScreenX);
    EXPECT_EQ(s.Y, u.ScreenY);
    EXPECT_EQ(s.Depth, u.ScreenDepth);
}

// The shooter sprite files of the fixture writer, one of them missing.
TEST_F(EnemyUnits_, LoadShooterSprites) {
    zeph_test::TempWorkDir dir;
    std::string error;
    ASSERT_TRUE(zdat::WriteShooterFixtureTree(".", &error)) << error;
    // The sizes must agree before the loop below indexes both lists with the same i.
    ASSERT_EQ(zdat::ShooterFixtureList().size(), static_cast<size_t>(kShooterSpriteFileCount));
    for (int32_t i = 0; i < kShooterSpriteFileCount; ++i) {
        EXPECT_EQ(zdat::ShooterFixtureList()[i].name, ShooterSpriteFiles[i].Path) << i;
    }
    const auto freeAll = [] {
        for (const ShooterSpriteFile& f : ShooterSpriteFiles)
            FreeAnimation(&SpriteAnimations[f.AnimationSlot]);
    };
    // The fixture's in-memory animations are not the loader's to free.
    for (const ShooterSpriteFile& f : ShooterSpriteFiles) {
        // Zeroing the entries drops the pointers to the fixture's own memory, so that neither the
        // loader nor freeAll releases memory the loader did not allocate.
        std::memset(static_cast<void*>(&SpriteAnimations[f.AnimationSlot]), 0, sizeof(SpriteAnimation));
    }
    EXPECT_EQ(LoadShooterSprites(), 1);
    for (const ShooterSpriteFile& f : ShooterSpriteFiles) EXPECT_EQ(f.Loaded, 1) << f.Path;
    EXPECT_EQ(SpriteAnimations[300].FrameCount, 240);
    EXPECT_EQ(SpriteAnimations[254].FrameCount, 33);
    EXPECT_EQ(SpriteAnimations[154].FrameCount, 100);
    EXPECT_EQ(SpriteAnimations[357].FrameCount, 8);
    EXPECT_EQ(SpriteAnimations[300].Frames[0].HotSpotX, 4);

    freeAll();
    ASSERT_EQ(std::remove("RES/ANIM/SSHIPS/S_CRABBY.IMG"), 0);
    // One missing file makes the result 0 but does not stop the loading: the slots after it must
    // still be filled.
    EXPECT_EQ(LoadShooterSprites(), 0);
    EXPECT_EQ(IsShooterSpriteLoaded(300), 0);
    EXPECT_EQ(IsShooterSpriteLoaded(301), 1);
    EXPECT_EQ(IsShooterSpriteLoaded(357), 1);
    // The Loaded flags of the unit types are worked out here from the sprites present, so this
    // call has to follow the loading for type 0 to become unavailable.
    InitEnemyUnits();
    EXPECT_EQ(EnemyUnitTypes[0].Loaded, 0);
    // Type 0 is gone: its commands get the lowest loaded type.
    EXPECT_EQ(EnemyUnits[Add(1, 0, 200, 200)].TypeIndex, 1);
    freeAll();
}

// Hostile command values, then many frames: nothing breaks, and no visible
// unit sprite belongs to a unit that is dead or free.
TEST_F(EnemyUnits_, HostileCommandsAndLongRuns) {
    // The fixed seed makes the draws repeat from run to run of one build, so a failing round can
    // be reproduced.
    std::mt19937 rng(11);
    const int32_t types[] = {-7, INT32_MAX, 0, 1, 10, 20, 30, 33, 1001, 5};
    const int32_t paths[] = {-1, INT32_MAX, 10, 16, 0, 63, 21};
    const int32_t loops[] = {INT32_MAX, 3, 1, -5, 0};
    const float scales[] = {1.0e30f, 1.0f, 2.0f, -3.0f, 0.0f};
    const int32_t units[] = {-1, 50, 0, 3, 49};
    for (int round = 0; round < 60; ++round) {
        const SequenceCommand add =
            AddCommand(rng() % 4, types[rng() % 10], static_cast<int32_t>(rng() % 2000) - 500,
                       static_cast<int32_t>(rng() % 3000) - 500, (rng() % 5) * 0.25f,
                       static_cast<int32_t>(rng() % 20) - 2);
        AddEnemyUnit(&add);
        for (EnemyUnit& u : EnemyUnits) {
            // Only live units get a new path, and about one in three of them per round, so many
            // keep following what earlier rounds started.
            if (!IsUnitLive(u) || rng() % 3) continue;
            if (rng() % 2)
                StartUnitPath(&u, paths[rng() % 7], scales[rng() % 5], scales[rng() % 5], loops[rng() % 5],
                              (rng() % 3) * 0.5f);
            else
                StartUnitLevelPath(&u, rng() % 2);
        }
        const int32_t unit = units[rng() % 5];
        DamageUnit(unit, rng() % 4, 500, 500, 3.0f, nullptr, nullptr, nullptr);
        QueueUnitDamage(unit, 2.0f, static_cast<int32_t>(rng() % 300) - 100);
        StartGroupFireAnimation(rng() % 4);
        FireFromGroup(rng() % 4);
        if (round % 7 == 0) {
            // The position fields stay 0, so revived units glide in from the start position. The
            // two -1 values remove the iteration and group conditions.
            SequenceCommand r{};
            SetCommandInt(&r, 1, rng() % 4);
            SetCommandInt(&r, 2, -1);
            SetCommandInt(&r, 3, -1);
            RestoreEnemyUnits(&r, 0);
        }
        // The last round runs 10000 frames, 160 seconds at 16 ms each, to let long paths, loops
        // and timers play out without new commands.
        const int frames = round == 59 ? 10000 : 150;
        for (int f = 0; f < frames; ++f) {
            UpdateEnemyUnits();
            if (f % 50 == 0) {
                for (int32_t i = 0; i < kEnemyUnitCount; ++i) {
                    // A sprite counts as visible only with a positive depth and an animation set.
                    // An instance that fails either test may belong to a dead or free slot.
                    if (SpriteInstances[300 + i].Depth > 0 && SpriteInstances[300 + i].Animation) {
                        ASSERT_TRUE(IsUnitLive(EnemyUnits[i])) << "unit " << i << " round " << round;
                    }
                }
            }
        }
    }
}

}  // namespace
