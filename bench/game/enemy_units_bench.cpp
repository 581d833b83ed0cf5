// The per-frame unit update with 50 units on paths, projected and animated
// (goal: under 20 us a frame), and the ball walk of the unit hits: 3 balls x
// 50 units x 10 hit-test points (goal: under 10 us a physics step).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "game/enemy_units.h"
#include "game/level_script.h"
#include "game/unit_movement.h"
#include "graphics/animation.h"
#include "graphics/depth_maps.h"
#include "lib/shooter_fixtures.h"
#include "pool_setups.h"
#include "resources/program_state.h"
#include "support/shooter_sprites.h"

namespace {

zeph_test::PlainShooterSprites g_sprites(512);

void SetUpUnits() {
    g_sprites.Install(240);
    TableDepthMap.camera = zdat::DemoTableCamera();
    ClearLevelRecord(&CurrentLevel);
    CurrentLevel.StartPosX = 512;
    CurrentLevel.StartPosY = -400;
    // The level waits for ever: only the paths move the units.
    CurrentLevel.WaitActive = 1;
    CurrentLevel.WaitMs = 0xFFFFFFFFu;
    CurrentLevel.LoopLeft = 1;
    InitEnemyUnits();
    FrameDelta = 16.0;
    FrameDeltaMs = 16;
    for (int32_t i = 0; i < kEnemyUnitCount; ++i) {
        EnemyUnit& u = zeph_bench::AddUnitAtHome(i, 300, 150);
        StartUnitPath(&u, 10 + i % 12, 1.0f, 1.0f, 1000000, 0.0f);
        u.MoveDuration = 1.0e9f;  // the path never ends
    }
}

void BM_UpdateEnemyUnits(benchmark::State& state) {
    SetUpUnits();
    for (auto _ : state) {
        UpdateEnemyUnits();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UpdateEnemyUnits);

void BM_BallWalkOverUnits(benchmark::State& state) {
    SetUpUnits();
    const float balls[3][2] = {{300, 400}, {500, 900}, {700, 1500}};
    for (auto _ : state) {
        int32_t hits = 0;
        for (const auto& b : balls) {
            for (int32_t unit = 0; unit < kEnemyUnitCount; ++unit) {
                for (int32_t k = 0; k < 10; ++k) {
                    float cx, cy;
                    hits += HitTestUnit(b[0] + k * 0.5f, b[1] + k * 0.7f, &cx, &cy, unit);
                }
            }
        }
        benchmark::DoNotOptimize(hits);
    }
}
BENCHMARK(BM_BallWalkOverUnits);

}  // namespace
