// Ball steps per second: free flight, rolling down a slope, repeated wall
// contact, a mixed load of balls bouncing around a small play field, and
// three balls in contact with each other.
#include <benchmark/benchmark.h>

#include "pool_setups.h"
#include "support/synthetic_table.h"
#include "table/ball_collisions.h"
#include "table/ball_step.h"
#include "table/surface_map.h"

namespace {

void Reset() { ResetTableState(1); }

BallRecord Ball(float x, float y, float vx, float vy) { return MakeBall(x, y, vx, vy); }

void BM_BallStepFreeFlight(benchmark::State& state) {
    Reset();
    SyntheticMap map(1024, 2048);
    map.Install();
    BallRecord b = Ball(100.0f, 100.0f, 2.0f, -1.0f);
    for (auto _ : state) {
        StepBall(&b, 1.0f);
        if (b.Y > 1900.0f || b.X > 1000.0f) b = Ball(100.0f, 100.0f, 2.0f, -1.0f);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BallStepFreeFlight);

void BM_BallStepRollingOnSlope(benchmark::State& state) {
    Reset();
    SurfaceMaterials.MAXTANGENT[1] = 0.35f;
    SurfaceMaterials.MAXNORMALSPEEDS[1] = 1.0f;
    SyntheticMap map(1024, 1024);
    // A 30 degree slope falling to the right.
    for (int x = 0; x < 1024; ++x) map.Rect(x, 200 + static_cast<int>(x * 0.57735f), x + 1, 1024, 1);
    map.Install();
    auto start = [] {
        BallRecord b = Ball(40.5f, 222.0f, 0.5f, 0.0f);
        return b;
    };
    BallRecord b = start();
    int rolling = 0;
    for (auto _ : state) {
        StepBall(&b, 1.0f);
        rolling += b.Rolling;
        if (b.X > 900.0f) b = start();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["rolling"] = static_cast<double>(rolling) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BallStepRollingOnSlope);

void BM_BallStepWallContact(benchmark::State& state) {
    Reset();
    // A small box, no losses: the ball hits a wall every few steps.
    SurfaceMaterials.KREFLECTION[1] = 1.0f;
    SurfaceMaterials.MUWALL[1] = 0.0f;
    SurfaceMaterials.ABSREFLECTION[1] = 0.0f;
    SyntheticMap map(60, 60);
    map.Rect(0, 0, 60, 60, 1);
    map.Rect(18, 18, 42, 42, 0);
    map.Install();
    BallRecord b = Ball(30.0f, 30.0f, 5.0f, 3.3f);
    b.PlaneFriction = 0.0f;
    b.PlaneGravity = 0.0f;
    long contacts = 0;
    for (auto _ : state) {
        contacts += StepBall(&b, 1.0f) != 0;
        if (b.VelX * b.VelX + b.VelY * b.VelY < 1.0f) {
            b.VelX = 5.0f;
            b.VelY = 3.3f;
        }
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["contacts"] = static_cast<double>(contacts) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BallStepWallContact);

void BM_BallStepMixed(benchmark::State& state) {
    Reset();
    zeph_bench::RunMixedBallLoad(state);
}
BENCHMARK(BM_BallStepMixed);

// Physics steps of three balls piled against each other in a narrow pit: three
// ball steps and one ball-ball pass each, with pushes, back-steps and
// separations every step.
void BM_ThreeBallsInContact(benchmark::State& state) {
    Reset();
    SyntheticMap map(200, 200, 1);
    map.Rect(60, 20, 140, 180, 0);  // 80 wide: three balls side by side, pressed together
    map.Install();
    auto start = [] {
        Balls[0] = Ball(73.0f, 160.0f, 1.0f, 0.0f);
        Balls[1] = Ball(99.0f, 150.0f, 0.0f, 2.0f);
        Balls[2] = Ball(125.0f, 160.0f, -1.0f, 0.0f);
    };
    start();
    long hits = 0, steps = 0;
    for (auto _ : state) {
        for (int k = 0; k < 3; ++k) {
            CurrentBall = k;
            StepBall(&Balls[k], 1.0f);
        }
        hits += CollideBalls(Balls);
        if (++steps % 4000 == 0) start();  // keep them moving into each other
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["overlaps"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_ThreeBallsInContact);

}  // namespace
