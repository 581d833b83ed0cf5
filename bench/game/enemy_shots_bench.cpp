// The shots' and effects' share of a physics step with 50 shots (4 rolling),
// 50 units and 3 balls: the shot collisions, the rolling hits and one ball
// smash test per ball (goal: under 10 us a step); and a frame's effect and
// shot update with 50 of each (goal: under 20 us a frame).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "game/effects.h"
#include "game/enemy_shots.h"
#include "game/enemy_units.h"
#include "game/level_script.h"
#include "graphics/animation.h"
#include "graphics/depth_maps.h"
#include "graphics/sprite_instance.h"
#include "lib/shooter_fixtures.h"
#include "resources/program_state.h"
#include "support/program_state_reset.h"
#include "support/shooter_sprites.h"
#include "support/synthetic_table.h"
#include "table/balls.h"

namespace {

zeph_test::PlainShooterSprites g_sprites(512);

void SetUpPools() {
    zeph_test::ResetProgramState();
    g_sprites.Install(240);
    ResetSpriteInstances();
    TableDepthMap.camera = zdat::DemoTableCamera();
    ClearLevelRecord(&CurrentLevel);
    CurrentLevel.StartPosX = 512;
    CurrentLevel.StartPosY = -400;
    FrameDelta = 16.0;
    FrameDeltaMs = 16;
    InitEnemyUnits();
    InitEffects();
    InitEnemyShots();
    // 50 units over the upper field, standing.
    for (int32_t i = 0; i < kEnemyUnitCount; ++i) {
        SequenceCommand add{};
        add.Opcode = kOpAddUnit;
        SetCommandInt(&add, 1, i % 5);
        SetCommandInt(&add, 2, i % 4);
        SetCommandInt(&add, 4, 100 + (i % 10) * 80);
        SetCommandInt(&add, 5, 200 + (i / 10) * 100);
        SetCommandInt(&add, 10, -1);
        AddEnemyUnit(&add);
        EnemyUnit& u = EnemyUnits[i];
        u.X = static_cast<float>(100 + (i % 10) * 80);
        u.Y = static_cast<float>(200 + (i / 10) * 100);
        u.State = kUnitIdle;
    }
    ClearEffects();
    // 50 standing shots 40 apart (none meets another), below the units.
    for (int32_t i = 0; i < EnemyShotCount; ++i) {
        const float x = static_cast<float>(60 + (i % 10) * 90);
        const float y = static_cast<float>(900 + (i / 10) * 160);
        SpawnEnemyShot(i % 6, x, y, x, y, 1, i % 2);
    }
    // Four of them rolling.
    for (int32_t k = 0; k < 4; ++k) {
        EnemyShot& s = EnemyShots[k];
        BallRecord& fb = RollingFireballs[k];
        InitBall(&fb);
        fb.X = fb.PrevX = s.X;
        fb.Y = fb.PrevY = s.Y;
        fb.LinkedShot = k;
        s.FireballIndex = k;
        s.RollTimeLeftMs = 5000;
        s.PrevY = s.Y + 12.0f;
    }
    // 50 explosions.
    for (int32_t i = 0; i < kEffectCount; ++i) {
        SpawnEffect(i % 4, static_cast<float>(50 + (i % 10) * 95), static_cast<float>(300 + (i / 10) * 350),
                    0, 0, 0);
    }
    for (int32_t k = 0; k < 3; ++k) {
        Balls[k] = MakeBall(30.0f + 5.0f * k, 100.0f);
    }
}

void BM_ShotsPhysicsStep(benchmark::State& state) {
    SetUpPools();
    SyntheticMap map(1024, 2200, 0);
    map.Install();
    for (auto _ : state) {
        CollideEnemyShots();
        benchmark::DoNotOptimize(UpdateRollingShots());
        for (const BallRecord& b : Balls) benchmark::DoNotOptimize(DestroyShotsNearPoint(b.X, b.Y));
    }
    state.counters["shots"] = 0;
    for (const EnemyShot& s : EnemyShots) state.counters["shots"] += s.Active;
}
BENCHMARK(BM_ShotsPhysicsStep);

void BM_EffectsAndShotsFrame(benchmark::State& state) {
    SetUpPools();
    for (auto _ : state) {
        UpdateEffects();
        UpdateEnemyShots();
        // Keep the pools full: explosions back to their first frame, the
        // rolling time topped up.
        for (Effect& e : Effects) {
            SpriteInstance& inst = SpriteInstances[e.SpriteInstance];
            if (inst.Frame + 1 >= e.EndFrame) inst.Frame = e.StartFrame;
        }
        for (int32_t k = 0; k < 4; ++k) EnemyShots[k].RollTimeLeftMs = 5000;
    }
    int active = 0;
    for (const Effect& e : Effects) active += e.Active;
    for (const EnemyShot& s : EnemyShots) active += s.Active;
    state.counters["live"] = active;
}
BENCHMARK(BM_EffectsAndShotsFrame);

}  // namespace
