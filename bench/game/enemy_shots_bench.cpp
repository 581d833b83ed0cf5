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
#include "pool_setups.h"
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
    zeph_bench::AddStandingUnits();
    ClearEffects();
    // 50 standing shots 40 apart (none meets another), below the units.
    zeph_bench::AddStandingShots();
    // Four of them rolling.
    zeph_bench::RollFirstFourShots();
    for (int32_t k = 0; k < 4; ++k) EnemyShots[k].PrevY = EnemyShots[k].Y + 12.0f;
    // 50 explosions.
    zeph_bench::SpawnAllEffects();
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
