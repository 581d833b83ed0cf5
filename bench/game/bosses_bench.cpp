// The collision lookup inside both bosses' rectangles (goal: under 20 ns a
// lookup), and the ball step's mixed load with both bosses up against the
// same load without them (goal: above half its rate).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "game/bosses.h"
#include "game/enemy_units.h"
#include "graphics/animation.h"
#include "lib/archive_writer.h"
#include "lib/shooter_fixtures.h"
#include "pool_setups.h"
#include "support/program_state_reset.h"
#include "support/synthetic_table.h"
#include "table/ball_step.h"
#include "table/surface_map.h"

namespace {

// Both bosses loaded (boss 0 with the mask fixture), started and down on the
// table; false when the fixture does not load.
bool BothBossesUp() {
    zeph_test::ResetProgramState();
    char pattern[] = "/tmp/zeph_bosses_bench_XXXXXX";
    if (!mkdtemp(pattern)) return false;
    const std::string dir = pattern;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return false;
    if (std::system(("mkdir -p '" + dir + "/RES/MASK'").c_str()) != 0) return false;
    if (!zdat::WriteBytesToFile(dir + "/RES/MASK/M_ULI10.IMG", zdat::BossMaskFixtureBytes(1))) return false;
    for (ShooterSpriteFile& f : ShooterSpriteFiles)
        f.Loaded = f.AnimationSlot == 250 || f.AnimationSlot == 251;
    const bool ok = chdir(dir.c_str()) == 0 && LoadBosses() == 1;
    if (chdir(cwd) != 0) return false;
    std::system(("rm -rf '" + dir + "'").c_str());
    if (!ok) return false;
    for (BossRecord& b : Bosses) {
        StartBoss(&b);
        b.AppearLeftMs = 0;
    }
    return BossesActive == 1;
}

void BM_SurfaceAtInBossRects(benchmark::State& state) {
    SyntheticMap map(1024, 2048);
    map.Install();
    if (!BothBossesUp()) {
        state.SkipWithError("the bosses did not load");
        return;
    }
    map.Install();
    // A walk over both rectangles (x 370..655, y 670..1145).
    int x = 370, y = 670;
    long sum = 0;
    for (auto _ : state) {
        sum += SurfaceAt(0, x, y);
        x += 7;
        if (x >= 656) {
            x -= 286;
            y += 3;
            if (y >= 1146) y -= 476;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
    ResetBossState();
}
BENCHMARK(BM_SurfaceAtInBossRects);

// The ball benchmark's mixed load (an open field, a lossless box, a slope),
// Arg 1 with both bosses up over the open field, 0 without them.
void BM_BallStepMixedWithBosses(benchmark::State& state) {
    if (state.range(0) != 0 && !BothBossesUp()) {
        state.SkipWithError("the bosses did not load");
        return;
    }
    if (state.range(0) == 0) ResetTableState(1);
    zeph_bench::RunMixedBallLoad(state);
    ResetBossState();
    ResetTableState(1);
}
BENCHMARK(BM_BallStepMixedWithBosses)->Arg(0)->Arg(1);

}  // namespace
