#include "game/unit_animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "unit_fixture.h"

namespace {

using unitfix::g_record;

class UnitAnimation : public unitfix::UnitTest {};

// The frames a phase shows, from its first frame, one step per call.
std::vector<int32_t> Steps(const UnitAnimPhase& phase, int calls, int* endedAt = nullptr) {
    int32_t timer = 0, repeats = 0, frame = phase.FirstFrame, backward = 0, ended = 0;
    std::vector<int32_t> frames = {frame};
    for (int k = 1; k <= calls; ++k) {
        const int32_t r = StepAnimPhase(&timer, &repeats, &frame, &backward, &phase, &ended);
        EXPECT_EQ(r, ended ? 0 : 1);
        if (ended) {
            if (endedAt) *endedAt = k;
            break;
        }
        frames.push_back(frame);
    }
    return frames;
}

TEST_F(UnitAnimation, StepAnimPhase) {
    SetFrame(100);
    // Ping-pong: the last frame twice at the turn, the first twice between runs.
    EXPECT_EQ(Steps({0, 2, 50, 1, 2}, 8), (std::vector<int32_t>{0, 1, 2, 2, 1, 0, 0, 1, 2}));
    int ended = 0;
    Steps({0, 2, 50, 1, 0}, 20, &ended);
    EXPECT_EQ(ended, 6);  // 0 1 2 2 1 0, then the end
    // r10 runs 11 times.
    ended = 0;
    const std::vector<int32_t> fire = Steps(EnemyUnitTypes[0].Phases[kPhaseFire], 100, &ended);
    EXPECT_EQ(ended, 22);
    EXPECT_EQ(fire.size(), 22u);
    // A negative frame ends at once.
    ended = 0;
    Steps({-1, 3, 50, 0, 5}, 5, &ended);
    EXPECT_EQ(ended, 1);
    ended = 0;
    Steps({0, -1, 50, 0, 5}, 5, &ended);
    EXPECT_EQ(ended, 1);

    // The delay: frames below it do not step; 0 or less means 50 ms.
    SetFrame(16);
    int32_t timer = 0, repeats = 0, frame = 0, backward = 0, e = 0;
    const UnitAnimPhase slow{0, 5, 0, 0, 0};
    for (int k = 0; k < 3; ++k) StepAnimPhase(&timer, &repeats, &frame, &backward, &slow, &e);
    EXPECT_EQ(frame, 0);
    EXPECT_EQ(timer, 48);
    StepAnimPhase(&timer, &repeats, &frame, &backward, &slow, &e);
    EXPECT_EQ(frame, 1);
    EXPECT_EQ(timer, 0);
}

TEST_F(UnitAnimation, DepthRows) {
    EXPECT_EQ(UnitDepthRow(40, 156.172f, 0), 39);
    EXPECT_EQ(UnitDepthRow(40, 2612.782f, 0), 0);
    EXPECT_EQ(UnitDepthRow(40, 156.172f, 1), 39);  // clamped
    EXPECT_EQ(UnitDepthRow(40, 2612.782f, 1), 6);
    EXPECT_EQ(UnitDepthRow(1, 900.0f, 1), 0);
    EXPECT_EQ(UnitDepthRow(0, 900.0f, 0), 0);
    EXPECT_EQ(UnitDepthRow(40, INFINITY, 0), 0);
    EXPECT_EQ(UnitDepthRow(40, -INFINITY, 0), 39);
    EXPECT_EQ(UnitDepthRow(40, NAN, 1), 39);
    // Over the table: world y of table y, the row worked out in double.
    for (int ty = -400; ty <= 2100; ty += 37) {
        const double wy = (ty - 31.0) * (-566.636 - 3034.822) / (1961.0 - 31.0) + 3034.822;
        const double v = (156.172 - wy) * 39.0 / (156.172 - 2612.782);
        if (std::fabs(v - std::round(v)) < 1e-3) continue;  // float and double may differ here
        for (int firing = 0; firing < 2; ++firing) {
            double row = 39.0 - std::trunc(v) + (firing ? 6 : 0);
            row = std::fmin(std::fmax(row, 0.0), 39.0);
            EXPECT_EQ(UnitDepthRow(40, static_cast<float>(wy), firing), static_cast<int32_t>(row)) << ty;
        }
    }
}

TEST_F(UnitAnimation, ShotReleasedAtTheEndOfTheFireAnimation) {
    const int32_t i = AddAt(5, 0, 480.0f, 620.0f);
    EnemyUnit& u = EnemyUnits[i];
    ASSERT_EQ(StartUnitPath(&u, 10, 1, 1, 1, 0.0f), 1);
    int frame = 0, fireStart = -1, shotAt = -1;
    uint32_t seedBeforeShot = 0;
    while (frame < 600 && shotAt < 0) {
        const size_t anims = g_record.fireAnimations.size();
        const uint32_t seed = RandomSeed;
        UpdateEnemyUnits();
        ++frame;
        if (fireStart < 0 && g_record.fireAnimations.size() > anims) {
            fireStart = frame;
            EXPECT_EQ(u.PathIndex, 1);
            EXPECT_EQ(u.Firing, 1);
            EXPECT_EQ(u.PreFiring, 1);
            EXPECT_EQ(u.Engaged, 1);
        }
        if (!g_record.shots.empty()) {
            shotAt = frame;
            seedBeforeShot = seed;
        }
    }
    ASSERT_GE(fireStart, 0);
    ASSERT_EQ(shotAt - fireStart, 47);
    EXPECT_EQ(u.FireCooldownMs, 250u);
    EXPECT_EQ(u.Firing, 0);
    EXPECT_EQ(u.PhaseFrame, EnemyUnitTypes[0].Phases[kPhasePath].FirstFrame);
    // Two draws: the side, then the offset.
    uint32_t s = seedBeforeShot;
    s = s * 134775813u + 1u;
    const int side = (s % 32768u) % 2 == 0 ? 1 : 0;
    s = s * 134775813u + 1u;
    const float off = static_cast<float>(s % 32768u) * 25.0f * (1.0f / 32767.0f) + 30.0f;
    EXPECT_EQ(RandomSeed, s);
    ASSERT_EQ(g_record.shots.size(), 1u);
    const unitfix::ShotCall& shot = g_record.shots[0];
    EXPECT_EQ(shot.type, 0);
    EXPECT_EQ(shot.x0, u.X);
    EXPECT_EQ(shot.y0, u.Y);
    EXPECT_FLOAT_EQ(shot.x1, side ? 510.0f + off : 510.0f - off);
    EXPECT_EQ(shot.y1, 1950.0f);
    EXPECT_EQ(shot.scaled, 1);
    EXPECT_EQ(shot.side, side);
}

// Both sides of the flippers, each with its own side flag, 30 to 55 out.
TEST_F(UnitAnimation, AimedShots) {
    int sides[2] = {0, 0};
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        RandomSeed = seed * 7919u;
        const uint32_t first = RandomSeed * 134775813u + 1u;
        FireAimedShot(3, 100.0f, 200.0f);
        const unitfix::ShotCall& s = g_record.shots.back();
        const int side = (first % 32768u) % 2 == 0 ? 1 : 0;
        EXPECT_EQ(s.side, side) << seed;
        const float out = side ? s.x1 - 510.0f : 510.0f - s.x1;
        EXPECT_GE(out, 30.0f) << seed;
        EXPECT_LE(out, 55.0f) << seed;
        EXPECT_EQ(s.y1, 1950.0f);
        EXPECT_EQ(s.x0, 100.0f);
        EXPECT_EQ(s.y0, 200.0f);
        EXPECT_EQ(s.type, 3);
        ++sides[s.side];
    }
    EXPECT_GT(sides[0], 5);
    EXPECT_GT(sides[1], 5);
}

TEST_F(UnitAnimation, FireAnimationWithinTheCooldownReleasesNothing) {
    const int32_t i = AddAt(5, 30, 500.0f, 600.0f);
    EnemyUnit& u = EnemyUnits[i];
    u.FireCooldownMs = 400;
    StartGroupFireAnimation(5);
    EXPECT_EQ(u.PreFiring, 1);
    int frames = 0;
    while (u.Firing && frames < 200) {
        UpdateEnemyUnits();
        ++frames;
    }
    ASSERT_EQ(u.Firing, 0);
    EXPECT_LT(frames * 16, 400);
    EXPECT_TRUE(g_record.shots.empty());
    // Once the cooldown has run out it fires, from its fire offset.
    Frames(30);
    StartGroupFireAnimation(5);
    while (u.Firing) UpdateEnemyUnits();
    ASSERT_EQ(g_record.shots.size(), 1u);
    EXPECT_EQ(g_record.shots[0].x0, 500.0f - 86.0f);
    EXPECT_EQ(g_record.shots[0].y0, 600.0f + 53.0f);
    EXPECT_EQ(g_record.shots[0].type, 5);
}

TEST_F(UnitAnimation, ChoosingTheFiringUnit) {
    // Equal distances: the lower index fires.
    const int32_t a = AddAt(1, 0, 410.0f, 1500.0f);
    const int32_t b = AddAt(1, 1, 610.0f, 1500.0f);
    const int32_t far = AddAt(1, 2, 510.0f, 100.0f);
    const int32_t other = AddAt(2, 0, 510.0f, 1900.0f);
    EnemyUnits[b].Firing = 1;
    StartGroupFireAnimation(1);
    EXPECT_EQ(EnemyUnits[a].Firing, 1);
    EXPECT_EQ(EnemyUnits[b].Firing, 0);  // interrupted
    EXPECT_EQ(EnemyUnits[far].Firing, 0);
    for (int32_t i : {a, b, far}) EXPECT_EQ(EnemyUnits[i].Engaged, 1);
    EXPECT_EQ(EnemyUnits[other].Engaged, 0);
    EXPECT_EQ(EnemyUnits[a].PhaseFrame, 2);  // pre-fire phase of type 0

    FireFromGroup(1);
    ASSERT_EQ(g_record.shots.size(), 1u);
    EXPECT_EQ(g_record.shots[0].x0, 410.0f);
    EXPECT_EQ(g_record.shots[0].type, 0);
    // The glide offset moves where it fires from, not the choice.
    EnemyUnits[b].GlideX = -150.0f;
    FireFromGroup(1);
    EXPECT_EQ(g_record.shots[1].x0, 410.0f);
    // A dead unit is no candidate.
    EnemyUnits[a].State = kUnitDead;
    FireFromGroup(1);
    EXPECT_EQ(g_record.shots[2].x0, 460.0f);
    EXPECT_EQ(g_record.shots[2].type, 1);

    // Persistent units only: nothing marked, nothing fired.
    const int32_t p = Add(3, 20, 500, 1900);
    g_record.shots.clear();
    FireFromGroup(3);
    StartGroupFireAnimation(3);
    EXPECT_TRUE(g_record.shots.empty());
    EXPECT_EQ(EnemyUnits[p].Engaged, 0);
    EXPECT_EQ(EnemyUnits[p].Firing, 0);

    // Without a pre-fire phase, straight to the fire phase.
    EnemyUnits[other].Type.Phases[kPhasePreFire].DelayMs = 0;
    StartGroupFireAnimation(2);
    EXPECT_EQ(EnemyUnits[other].PreFiring, 0);
    EXPECT_EQ(EnemyUnits[other].Firing, 1);
    EXPECT_EQ(EnemyUnits[other].PhaseFrame, 4);
}

TEST_F(UnitAnimation, SpriteFrameAndPeriodicAttack) {
    const int32_t i = AddAt(1, 0, 512.0f, 1000.0f);
    EnemyUnit& u = EnemyUnits[i];
    UpdateEnemyUnits();
    float x3, y3, z3;
    TableToWorld(0, 512.0f, 1000.0f, 0.0f, &x3, &y3, &z3);
    const int32_t row = UnitDepthRow(40, y3, 0);
    EXPECT_GT(row, 0);
    EXPECT_LT(row, 33);
    EXPECT_EQ(SpriteInstances[300 + i].Frame, row * 6 + u.PhaseFrame);
    // Firing draws 6 rows further on.
    StartGroupFireAnimation(1);
    UpdateEnemyUnits();
    EXPECT_EQ(SpriteInstances[300 + i].Frame, (row + 6) * 6 + u.PhaseFrame);
    while (u.Firing) UpdateEnemyUnits();

    // On a path the attack timer runs; past the interval the attack phase plays.
    StartUnitPath(&u, 1, 1, 1, 1, 0.0f);
    u.AttackTimerMs = 29990;
    UpdateEnemyUnits();
    EXPECT_EQ(u.Attacking, 1);
    EXPECT_EQ(u.AttackTimerMs, 0u);
    EXPECT_EQ(u.PhaseFrame, 2);
    const size_t shots = g_record.shots.size();
    while (u.Attacking) UpdateEnemyUnits();
    EXPECT_EQ(g_record.shots.size(), shots);  // animation only
    EXPECT_EQ(u.PhaseFrame, 1);
}

TEST_F(UnitAnimation, FrameSequences) {
    FrameSequenceItem items[4] = {
        {1, 7, 100, 100.0f}, {1, 9, 100, 200.0f}, {2, 11, 0, 200.0f}, {1, 3, 200, 400.0f}};
    FrameSequences[5].ItemCount = 4;
    FrameSequences[5].TotalMs = 400.0;
    FrameSequences[5].Items = items;
    const int32_t i = AddAt(1, 0, 500.0f, 600.0f);
    EnemyUnit& u = EnemyUnits[i];
    u.SequenceBound = 1;
    u.SequenceSlot = 5;
    struct Case {
        float elapsed, duration;
        int32_t frame;
    };
    // Half way is 200 ms, where the FIRE item of no length ends too: the
    // item after it covers that time.
    const Case cases[] = {{0.0f, 0.001f, 7}, {5.0f, 0.0f, 7}, {0.5f, 3.0f, 7}, {1.0f, 3.0f, 9},
                          {1.5f, 3.0f, 3},   {2.0f, 3.0f, 3}, {0.0f, 3.0f, 7}, {0.2f, 3.0f, 7}};
    for (const Case& c : cases) {
        u.PhaseFrame = -5;
        u.MoveElapsed = c.elapsed;
        u.MoveDuration = c.duration;
        ApplyFrameSequence(&u);
        EXPECT_EQ(u.PhaseFrame, c.frame) << c.elapsed << " of " << c.duration;
    }
    // At the end of the move the frame stays.
    u.PhaseFrame = 42;
    u.MoveElapsed = 3.0f;
    ApplyFrameSequence(&u);
    EXPECT_EQ(u.PhaseFrame, 42);
    // A slot with no items, or none at all, changes nothing.
    u.MoveElapsed = 0.0f;
    for (int32_t slot : {6, -1, 256}) {
        u.SequenceSlot = slot;
        ApplyFrameSequence(&u);
        EXPECT_EQ(u.PhaseFrame, 42);
    }
    FrameSequences[5] = FrameSequence{};
}

TEST_F(UnitAnimation, FreezeHoldsTheFireAnimation) {
    const int32_t i = AddAt(1, 0, 500.0f, 600.0f);
    StartGroupFireAnimation(1);
    FreezeTimeLeft = 5000;
    const int32_t frame = EnemyUnits[i].PhaseFrame;
    Frames(100);
    EXPECT_EQ(EnemyUnits[i].PhaseFrame, frame);
    EXPECT_TRUE(g_record.shots.empty());
    FreezeTimeLeft = 0;
    Frames(60);
    EXPECT_EQ(g_record.shots.size(), 1u);
}

}  // namespace
