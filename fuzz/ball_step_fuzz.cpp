// Hostile tuning values on the ball physics: a tuning text is applied, then a
// ball is stepped 600 times on a synthetic table, from one of a few starts (the
// input's hash picks it) on the play field with kickers or on the flipper table
// with both flippers worked by a fixed script. One start per input, not all of
// them: the fuzzer runs six times as many inputs and still tries every start.
// Nothing may overflow, trap or hang, and the ball's position stays finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "input_hash.h"
#include "resources/tuning.h"
#include "support/synthetic_table.h"
#include "table/ball_step.h"
#include "table/balls.h"
#include "table/flippers.h"
#include "table/surface_map.h"

namespace {

constexpr int kSteps = 600;
constexpr int kFlipperStepMs = 7;

struct Tables {
    SyntheticMap arena = MakeArena(true);
    SyntheticMap flipperTable = MakeFlipperTable();
    SyntheticMask left = MakeFlipperMask(0);
    SyntheticMask right = MakeFlipperMask(1);
};

// Start positions and velocities: towards a bumper, a rebound, a gate, the
// slanted guides; on the flipper table onto each flipper.
struct Start {
    float x, y, vx, vy;
};
constexpr Start kArenaStarts[] = {{300.0f, 300.0f, 0.0f, 4.0f},
                                  {230.0f, 900.0f, 0.0f, 6.0f},
                                  {130.0f, 600.0f, 1.0f, 5.0f},
                                  {512.0f, 100.0f, 3.0f, 0.0f}};
constexpr Start kFlipperStarts[] = {{470.0f, 1850.0f, 0.5f, 1.0f}, {560.0f, 1800.0f, -0.5f, 3.0f}};

}  // namespace

namespace {

// One ball from one start, 600 steps, on a freshly reset table.
void Run(Tables* tables, const uint8_t* data, size_t size, uint32_t seed, bool flippers, const Start& start) {
    ResetTableState(seed);
    if (flippers) {
        tables->flipperTable.Install();
        tables->left.Attach(&Flippers[0]);
        tables->right.Attach(&Flippers[1]);
    } else {
        tables->arena.Install();
        SetArenaMaterials();
        LeftGateTime = RightGateTime = 60000;
    }
    for (BallRecord& b : Balls) b = MakeBall(start.x, start.y, start.vx, start.vy);
    ApplyTuningText(reinterpret_cast<const char*>(data), size);
    ApplyTuningToBalls();

    BallRecord& ball = Balls[0];
    CurrentBall = 0;
    for (int s = 0; s < kSteps; ++s) {
        if (flippers) {
            StepFlipper(0, (s / 37) % 3 == 0, kFlipperStepMs);
            StepFlipper(1, (s / 53) % 2 == 1, kFlipperStepMs);
        }
        StepBall(&ball, 1.0f);
        if (flippers) PlayFlipperSounds();
        if (!std::isfinite(ball.X) || !std::isfinite(ball.Y)) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Tables* tables = new Tables;  // built once: the maps take a while
    const uint32_t h = FuzzInputHash(data, size);
    constexpr uint32_t kArenaCount = sizeof kArenaStarts / sizeof kArenaStarts[0];
    constexpr uint32_t kStartCount = kArenaCount + sizeof kFlipperStarts / sizeof kFlipperStarts[0];
    const uint32_t pick = (h >> 8) % kStartCount;
    if (pick < kArenaCount)
        Run(tables, data, size, h, false, kArenaStarts[pick]);
    else
        Run(tables, data, size, h, true, kFlipperStarts[pick - kArenaCount]);
    return 0;
}
