// Set-ups the game-tier benchmarks share: the units, shots and effects laid
// out over the field, and the ball benchmark's mixed load.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "game/effects.h"
#include "game/enemy_shots.h"
#include "game/enemy_units.h"
#include "game/level_script.h"
#include "support/synthetic_table.h"
#include "table/ball_step.h"
#include "table/balls.h"
#include "table/surface_map.h"

namespace zeph_bench {

// Unit i of a 10 x 5 grid from (100, y0), 80 across and dy down, in group
// i % 5 with kind i % 4, standing at home.
inline EnemyUnit& AddUnitAtHome(int32_t i, int32_t y0, int32_t dy) {
    SequenceCommand add{};
    SetCommandInt(&add, 1, i % 5);
    SetCommandInt(&add, 2, i % 4);
    SetCommandInt(&add, 4, 100 + (i % 10) * 80);
    SetCommandInt(&add, 5, y0 + (i / 10) * dy);
    AddEnemyUnit(&add);
    EnemyUnit& u = EnemyUnits[i];
    u.X = u.HomeX;
    u.Y = u.HomeY;
    return u;
}

// Unit i of a 10 x 5 grid over the upper field, 80 across and 100 down from
// (100, 200), added as the level's ADD command does.
inline void AddGridUnit(int32_t i) {
    SequenceCommand add{};
    add.Opcode = kOpAddUnit;
    SetCommandInt(&add, 1, i % 5);
    SetCommandInt(&add, 2, i % 4);
    SetCommandInt(&add, 4, 100 + (i % 10) * 80);
    SetCommandInt(&add, 5, 200 + (i / 10) * 100);
    SetCommandInt(&add, 10, -1);
    AddEnemyUnit(&add);
}

// Every unit standing over the upper field.
inline void AddStandingUnits() {
    for (int32_t i = 0; i < kEnemyUnitCount; ++i) {
        AddGridUnit(i);
        EnemyUnit& u = EnemyUnits[i];
        u.X = static_cast<float>(100 + (i % 10) * 80);
        u.Y = static_cast<float>(200 + (i / 10) * 100);
        u.State = kUnitIdle;
    }
}

// Every shot standing, 90 across and 160 down (none meets another), below the units.
inline void AddStandingShots() {
    for (int32_t i = 0; i < EnemyShotCount; ++i) {
        const float x = static_cast<float>(60 + (i % 10) * 90);
        const float y = static_cast<float>(900 + (i / 10) * 160);
        SpawnEnemyShot(i % 6, x, y, x, y, 1, i % 2);
    }
}

// The first four shots rolling, each on its fireball.
inline void RollFirstFourShots() {
    for (int32_t k = 0; k < 4; ++k) {
        EnemyShot& s = EnemyShots[k];
        BallRecord& fb = RollingFireballs[k];
        InitBall(&fb);
        fb.X = fb.PrevX = s.X;
        fb.Y = fb.PrevY = s.Y;
        fb.LinkedShot = k;
        s.FireballIndex = k;
        s.RollTimeLeftMs = 5000;
    }
}

// Every explosion slot spawned over the field.
inline void SpawnAllEffects() {
    for (int32_t i = 0; i < kEffectCount; ++i)
        SpawnEffect(i % 4, static_cast<float>(50 + (i % 10) * 95), static_cast<float>(300 + (i / 10) * 350),
                    0, 0, 0);
}

// The mixed ball load: one map holding an open field (free flight), a small
// lossless box (repeated wall contact) and a 30 degree slope (rolling and
// resting contact); one ball in each, stepped in turn. The table state is the
// caller's to reset.
inline void RunMixedBallLoad(benchmark::State& state) {
    SurfaceMaterials.RANDOMMULT[1] = 4;
    SurfaceMaterials.MAXTANGENT[1] = 0.35f;
    SurfaceMaterials.MAXNORMALSPEEDS[1] = 1.0f;
    SurfaceMaterials.KREFLECTION[2] = 1.0f;
    SurfaceMaterials.MUWALL[2] = 0.0f;
    SurfaceMaterials.ABSREFLECTION[2] = 0.0f;
    SyntheticMap map(1024, 1400);
    map.Rect(600, 0, 1024, 1400, 1);
    map.Rect(0, 1300, 600, 1400, 1);
    map.Rect(700, 100, 900, 300, 2);
    map.Rect(720, 120, 880, 280, 0);
    for (int x = 600; x < 1024; ++x)
        map.Rect(x, 500 + static_cast<int>((x - 600) * 0.57735f), x + 1, 1400, 1);
    for (int x = 600; x < 1024; ++x) map.Rect(x, 400, x + 1, 500 + static_cast<int>((x - 600) * 0.57735f), 0);
    map.Install();
    auto start = [](int k) {
        if (k == 0) return MakeBall(100.0f, 100.0f, 2.0f, -1.0f);
        if (k == 1) {
            BallRecord b = MakeBall(800.0f, 200.0f, 5.0f, 3.3f);
            b.PlaneGravity = 0.0f;
            b.PlaneFriction = 0.0f;
            return b;
        }
        return MakeBall(640.5f, 522.0f, 0.5f, 0.0f);
    };
    for (int k = 0; k < 3; ++k) Balls[k] = start(k);
    long contacts = 0;
    int k = 0;
    for (auto _ : state) {
        CurrentBall = k;
        contacts += StepBall(&Balls[k], 1.0f) != 0;
        const BallRecord& b = Balls[k];
        if ((k == 0 && (b.Y > 1250.0f || b.X > 560.0f)) || (k == 2 && b.X > 980.0f) ||
            (k == 1 && b.VelX * b.VelX + b.VelY * b.VelY < 1.0f)) {
            Balls[k] = start(k);
        }
        k = k == 2 ? 0 : k + 1;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["contacts"] = static_cast<double>(contacts) / static_cast<double>(state.iterations());
}

}  // namespace zeph_bench
