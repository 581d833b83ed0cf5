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
    ResetBossState();
    ResetTableState(1);
}
BENCHMARK(BM_BallStepMixedWithBosses)->Arg(0)->Arg(1);

}  // namespace
