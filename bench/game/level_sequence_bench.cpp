// A frame of the level sequence stopped by the command budget: 1024 group
// commands over 50 units (goal: under 200 us), and the level-end test with 50
// live units (goal: under 2 us a call; it runs every physics step).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "game/enemy_units.h"
#include "game/game_flow.h"
#include "game/level_script.h"
#include "game/level_sequence.h"
#include "graphics/animation.h"
#include "graphics/depth_maps.h"
#include "pool_setups.h"
#include "resources/program_state.h"

namespace {

std::vector<AnimationFrame> g_frames(512);
uint8_t g_pixels[16];

// 50 engaged units in 5 groups, standing at home.
void SetUpUnits() {
    for (AnimationFrame& f : g_frames) {
        f = AnimationFrame{};
        f.Width = f.Height = 4;
        f.PixelCount = f.StoredSize = 16;
        f.Pixels = g_pixels;
    }
    for (ShooterSpriteFile& f : ShooterSpriteFiles) {
        SpriteAnimation& a = SpriteAnimations[f.AnimationSlot];
        a = SpriteAnimation{};
        a.FrameCount = 240;
        a.Frames = g_frames.data();
        a.CachedFrame = -1;
        f.Loaded = 1;
    }
    ClearLevelRecord(&CurrentLevel);
    CurrentLevel.StartPosX = 512;
    CurrentLevel.StartPosY = -400;
    InitEnemyUnits();
    ResetLevelSequence();
    FrameDelta = 16.0;
    FrameDeltaMs = 16;
    for (int32_t i = 0; i < kEnemyUnitCount; ++i) {
        EnemyUnit& u = zeph_bench::AddUnitAtHome(i, 300, 150);
        u.State = kUnitIdle;
        u.Engaged = 1;
    }
}

// LOOP without end, 254 group commands, ENDLOOP: the loop repeats until the
// budget stops the call.
void SetUpEndlessLoop() {
    SequenceCommand* c = CurrentLevel.Commands;
    c[0] = SequenceCommand{};
    c[0].Opcode = kOpLoop;
    SetCommandInt(&c[0], 1, INT32_MAX);
    const int32_t kinds[] = {kOpMove, kOpReturn, kOpSetPassivePath, kOpSetFrameSequence};
    for (int32_t i = 1; i < kLevelCommandCount - 1; ++i) {
        c[i] = SequenceCommand{};
        c[i].Opcode = kinds[i % 4];
        SetCommandInt(&c[i], 1, i % 5);
        SetCommandInt(&c[i], 2, -1);
        SetCommandInt(&c[i], 4, 1);
    }
    c[kLevelCommandCount - 1] = SequenceCommand{};
    c[kLevelCommandCount - 1].Opcode = kOpEndLoop;
    LevelTimeLeft = 500000;
}

void BM_BudgetStoppedFrame(benchmark::State& state) {
    SetUpUnits();
    SetUpEndlessLoop();
    for (auto _ : state) {
        CurrentLevel.WaitActive = 0;
        RunLevelSequence(16);
        benchmark::ClobberMemory();
    }
    if (CurrentLevel.WaitMs != 1) state.SkipWithError("the call did not stop at the budget");
}
BENCHMARK(BM_BudgetStoppedFrame);

void BM_CheckLevelEnd(benchmark::State& state) {
    SetUpUnits();
    CurrentLevel.LoopSeen = 1;
    CurrentLevel.EndLoopSeen = 1;
    for (auto _ : state) benchmark::DoNotOptimize(CheckLevelEnd());
}
BENCHMARK(BM_CheckLevelEnd);

}  // namespace
