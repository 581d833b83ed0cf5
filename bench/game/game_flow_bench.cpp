// The game rules' share of play with full pools (50 live units, 50 shots of
// which 4 roll, 50 effects, 3 balls): one physics step's ball game logic
// (goal: under 20 us a step) and one frame's game timers (goal: under 50 us
// a frame).
#include <benchmark/benchmark.h>

#include "game/ball_game_logic.h"
#include "game/effects.h"
#include "game/enemy_shots.h"
#include "game/enemy_units.h"
#include "game/game_flow.h"
#include "game/level_script.h"
#include "graphics/depth_maps.h"
#include "graphics/sprite_instance.h"
#include "lib/shooter_fixtures.h"
#include "pool_setups.h"
#include "resources/program_state.h"
#include "support/program_state_reset.h"
#include "support/shooter_sprites.h"
#include "support/synthetic_table.h"
#include "table/balls.h"
#include "table/table_loading.h"

namespace {

zeph_test::PlainShooterSprites g_sprites(512);

void SetUpPlay() {
    zeph_test::ResetProgramState();
    g_sprites.Install(240);
    ResetSpriteInstances();
    TableDepthMap.camera = zdat::DemoTableCamera();
    ClearLevelRecord(&CurrentLevel);
    // A level that waits: no level end while measuring.
    CurrentLevel.Commands[0].Opcode = kOpWait;
    SetCommandFloat(&CurrentLevel.Commands[0], 1, 100000.0f);
    FrameDelta = 16.0;
    FrameDeltaMs = 16;
    NowMs = 100000;
    MainMenuShown = 0;
    InitEnemyUnits();
    InitEffects();
    InitEnemyShots();
    ResetTableObjects(0);
    zeph_bench::AddStandingUnits();
    zeph_bench::AddStandingShots();
    zeph_bench::RollFirstFourShots();
    zeph_bench::SpawnAllEffects();
    // Three balls moving through the unit field between the ships.
    for (int32_t k = 0; k < 3; ++k) {
        BallRecord& b = Balls[k];
        b = MakeBall(140.0f + 160.0f * static_cast<float>(k), 250.0f, 0.0f, -10.0f);
        b.PrevY = 260.0f;
        b.Surface = 0;
    }
}

void BM_BallGameLogicStep(benchmark::State& state) {
    SetUpPlay();
    SyntheticMap map(1024, 2200, 0);
    map.Install();
    for (auto _ : state) {
        UpdateBallGameLogic(Balls);
        for (int32_t k = 0; k < 4; ++k) EnemyShots[k].RollTimeLeftMs = 5000;
    }
    int32_t live = 0;
    for (const EnemyUnit& u : EnemyUnits) live += IsUnitLive(u) ? 1 : 0;
    state.counters["units"] = live;
}
BENCHMARK(BM_BallGameLogicStep);

void BM_GameTimersFrame(benchmark::State& state) {
    SetUpPlay();
    SyntheticMap map(1024, 2200, 0);
    map.Install();
    for (auto _ : state) {
        UpdateGameTimers();
        for (Effect& e : Effects) {
            SpriteInstance& inst = SpriteInstances[e.SpriteInstance];
            if (inst.Frame + 1 >= e.EndFrame) inst.Frame = e.StartFrame;
        }
        for (int32_t k = 0; k < 4; ++k) EnemyShots[k].RollTimeLeftMs = 5000;
    }
    int32_t live = 0;
    for (const Effect& e : Effects) live += e.Active;
    for (const EnemyShot& s : EnemyShots) live += s.Active;
    for (const EnemyUnit& u : EnemyUnits) live += IsUnitLive(u) ? 1 : 0;
    state.counters["live"] = live;
}
BENCHMARK(BM_GameTimersFrame);

}  // namespace
