// Long runs of the ball step: containment over a million random steps, and a
// per-step state hash that must be the same in every run and every build.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "game/game_flow.h"
#include "resources/helpers.h"
#include "resources/tuning.h"
#include "support/synthetic_table.h"
#include "table/ball_step.h"
#include "table/surface_map.h"

namespace {

// Balls start at random free points and run until a million steps are used up across all runs. The
// fixed seeds repeat the same starts every time, and the failures are only counted inside the
// loop, then judged at the end.
TEST(BallSim, MillionRandomStepsStayContained) {
    ResetTableState(7);
    SyntheticMap map = MakeArena(true);
    map.Install();
    SetArenaMaterials();
    // A gate lets the ball through while its time is zero, so both sides get time here to make
    // gate surfaces act as walls.
    LeftGateTime = 60000;
    RightGateTime = 60000;
    std::mt19937 gen(2024);
    std::uniform_real_distribution<float> ux(12.0f, 1012.0f), uy(20.0f, 1380.0f), uv(-14.0f, 14.0f);
    long steps = 0, drained = 0, insideTwice = 0, escaped = 0, nonFinite = 0, contacts = 0;
    while (steps < 1000000) {
        float x, y;
        do {
            x = ux(gen);
            y = uy(gen);
        } while (!IsPassable(0, TruncToInt(x), TruncToInt(y)));
        BallRecord b = MakeBall(x, y, uv(gen), uv(gen));
        int inside = 0;
        // A break skips the increment, so the step that drains or loses a ball is not counted.
        for (int i = 0; i < 2000 && steps < 1000000; ++i, ++steps) {
            const int r = StepBall(&b, 1.0f);
            if (r != 0) ++contacts;
            // This must come before the range checks: comparisons with NaN are false, so a NaN
            // position would pass them as contained.
            if (!std::isfinite(b.X) || !std::isfinite(b.Y) || !std::isfinite(b.VelX) ||
                !std::isfinite(b.VelY)) {
                ++nonFinite;
                break;
            }
            if (b.Y >= 1400.0f) {  // below the map: drained
                ++drained;
                break;
            }
            if (b.X < 0.0f || b.X >= 1024.0f || b.Y < 0.0f) {
                ++escaped;
                break;
            }
            // One step inside a wall is tolerated. Blocked, blocked, free gives 1, 2, 0 and adds
            // one to insideTwice.
            inside = IsPassable(0, TruncToInt(b.X), TruncToInt(b.Y)) ? 0 : inside + 1;
            if (inside >= 2) ++insideTwice;
            ASSERT_LE(std::sqrt(b.VelX * b.VelX + b.VelY * b.VelY), 20.0f + BumperSpeed + 0.1f);
        }
    }
    EXPECT_EQ(nonFinite, 0);
    EXPECT_EQ(escaped, 0);
    EXPECT_EQ(insideTwice, 0);
    EXPECT_GT(drained, 10);     // the drain works
    EXPECT_GT(contacts, 5000);  // the run exercised the walls
    std::printf("steps=%ld contacts=%ld drained=%ld\n", steps, contacts, drained);
}

// Three balls in the arena without kickers, 20000 steps, hashing every
// record after every step.
uint64_t ScenarioHash() {
    // Resetting with a fixed seed lets a second call in the same process start from the same state
    // as the first.
    ResetTableState(0x1234567u);
    SyntheticMap map = MakeArena(false);
    map.Install();
    SetArenaMaterials();
    Balls[0] = MakeBall(300.0f, 100.0f, 3.0f, 1.0f);
    Balls[1] = MakeBall(700.0f, 120.0f, -5.0f, 2.0f);
    Balls[2] = MakeBall(150.0f, 780.0f, 0.0f, 0.0f);
    uint64_t h = HashBytes(nullptr, 0);
    for (int step = 0; step < 20000; ++step) {
        for (int k = 0; k < 3; ++k) {
            CurrentBall = k;
            StepBall(&Balls[k], 1.0f);
            // A drained ball re-enters at the top with x velocity -1, 0 or 1 for k = 0, 1, 2, so
            // all three keep contributing to the hash.
            if (Balls[k].Y >= 1400.0f)
                Balls[k] = MakeBall(512.0f, 100.0f, static_cast<float>(k) - 1.0f, 0.0f);
        }
        // The raw bytes of the whole array are hashed, so a change to the layout of BallRecord
        // changes the result even if the motion stays the same.
        h = HashBytes(Balls, sizeof(Balls), h);
        h = HashBytes(&RandomSeed, sizeof(RandomSeed), h);
    }
    return h;
}

// The hash of the scenario as every build must produce it.
constexpr uint64_t kScenarioHash = 0x97afdb9974d47335ull;

// This is the child side of the next test, which parses the printed line; the prefix and hex
// format must match its sscanf.
TEST(BallSim, HashPrinter) {
    if (!std::getenv("ZEPH_PRINT_BALL_HASH")) GTEST_SKIP() << "only when asked for";
    std::printf("ball-hash=%016" PRIx64 "\n", ScenarioHash());
}

TEST(BallSim, SameHashInOneProcessAcrossProcessesAndBuilds) {
    const uint64_t first = ScenarioHash();
    EXPECT_EQ(ScenarioHash(), first);

    // The path uses this process's id because /proc/self would name whichever process opens it,
    // such as the shell started by popen.
    const std::string cmd = "ZEPH_PRINT_BALL_HASH=1 /proc/" + std::to_string(getpid()) +
                            "/exe --gtest_filter=BallSim.HashPrinter";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[512];
    uint64_t other = 0;
    bool found = false;
    // The child also prints gtest's own output, so lines that don't match are passed over.
    while (std::fgets(line, sizeof(line), p)) {
        if (std::sscanf(line, "ball-hash=%" SCNx64, &other) == 1) found = true;
    }
    pclose(p);
    ASSERT_TRUE(found);
    EXPECT_EQ(other, first);

    char hex[32];
    std::snprintf(hex, sizeof(hex), "%016" PRIx64, first);
    EXPECT_EQ(first, kScenarioHash) << "this build gives " << hex;
}

}  // namespace
