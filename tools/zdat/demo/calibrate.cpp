// zdat calibrate ARCHIVE|DIR [--seeds N]: the demo table's map, flipper masks
// and tuning through the game's loaders, then play scenarios on the physics
// step (StepFlipper, StepBall, CollideBalls); one line per scenario, exit 1
// when one fails.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "audio/sound_slots.h"
#include "commands.h"
#include "demo/demo.h"
#include "graphics/byte_maps.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"
#include "resources/program_state.h"
#include "resources/tuning.h"
#include "table/ball_collisions.h"
#include "table/ball_step.h"
#include "table/balls.h"
#include "table/flippers.h"
#include "table/surface_map.h"
#include "table/wall_contact.h"

namespace fs = std::filesystem;

namespace zdat::demo {

namespace {

constexpr double kStepMs = 6.6;
constexpr int32_t kFlipperStepMs = 7;

int32_t Steps(double seconds) { return static_cast<int32_t>(seconds * 1000.0 / kStepMs); }

int32_t CodeAt(const BallRecord& b) {
    const int32_t x = LookupCoord(b.X), y = LookupCoord(b.Y);
    if (x < 0 || y < 0 || x >= CollisionMap.width || y >= CollisionMap.height) return -1;
    return CollisionMap.pixels[static_cast<size_t>(y) * CollisionMap.width + x];
}

void ResetBalls() {
    for (int k = 0; k < 3; ++k) {
        InitBall(&Balls[k]);
        Balls[k].Active = 0;
    }
    ApplyTuningToBalls();
}

// One physics step: the flippers on their inputs, the balls, their collisions.
void Step(const int pressed[2]) {
    for (int i = 0; i < 2; ++i) StepFlipper(i, pressed[i], kFlipperStepMs);
    for (int k = 0; k < 3; ++k) {
        CurrentBall = k;
        StepBall(&Balls[k], 1.0f);
    }
    CollideBalls(Balls);
}

bool Finite(const BallRecord& b) {
    return std::isfinite(b.X) && std::isfinite(b.Y) && std::isfinite(b.VelX) && std::isfinite(b.VelY);
}

bool InDrainOrLane(float x) { return InLane({x, kTableHeight - 0.5}) || (x >= 489.0f && x <= 535.0f); }

// A launch from each lane leaves it: a free floor pixel above the gate within
// 3 s, and no lane pixel in the 5 s after.
bool LaunchScenario(int32_t seeds) {
    int32_t ok[2] = {0, 0};
    const int none[2] = {0, 0};
    for (int32_t lane = 0; lane < 2; ++lane)
        for (int32_t s = 0; s < seeds; ++s) {
            RandomSeed = 1000u + static_cast<uint32_t>(s);
            ResetFlippers();
            ResetBalls();
            LaunchBall(lane == 0 ? 1 : 0, 0);
            BallRecord& b = Balls[0];
            int32_t out = -1;
            for (int32_t i = 0; i < Steps(3.0) && out < 0; ++i) {
                Step(none);
                if (CodeAt(b) == SurfaceFree && b.Y < 1706.0f) out = i;
            }
            bool back = out < 0;
            for (int32_t i = 0; i < Steps(5.0) && !back; ++i) {
                Step(none);
                if (CodeAt(b) == SurfaceLaunch) back = true;
            }
            if (!back) ++ok[lane];
        }
    const bool pass = ok[0] == seeds && ok[1] == seeds;
    std::printf("%s: launch from each lane into play and not back in 5 s: left %d/%d, right %d/%d\n",
                pass ? "pass" : "FAIL", ok[0], seeds, ok[1], seeds);
    return pass;
}

// Random presses for 10^5 steps: every value finite, no ball two steps running
// on a pixel it may not stand on, and no way out but the bottom row of the
// lanes and the drain.
bool StressScenario() {
    RandomSeed = 77u;
    ResetFlippers();
    ResetBalls();
    // One ball a lane: two balls launched on one spot would start inside each other.
    for (int k = 0; k < 2; ++k) LaunchBall(k % 2, k);
    int pressed[2] = {0, 0};
    int32_t inside[3] = {0, 0, 0};
    int64_t nonFinite = 0, stuck = 0, badExit = 0, exits = 0;
    for (int32_t i = 0; i < 100000; ++i) {
        if (RandomInt(40) == 0) pressed[0] ^= 1;
        if (RandomInt(40) == 0) pressed[1] ^= 1;
        Step(pressed);
        for (int k = 0; k < 3; ++k) {
            BallRecord& b = Balls[k];
            if (!b.Active) continue;
            if (!Finite(b)) {
                ++nonFinite;
                LaunchBall(k % 2, k);
                continue;
            }
            if (b.Y >= kTableHeight - 1 || b.X < 0 || b.X >= kTableWidth || b.Y < 0) {
                ++exits;
                if (!(b.Y >= kTableHeight - 1 && InDrainOrLane(b.X))) ++badExit;
                LaunchBall(k % 2, k);
                inside[k] = 0;
                continue;
            }
            inside[k] = IsPassable(b.Layer, LookupCoord(b.X), LookupCoord(b.Y)) ? 0 : inside[k] + 1;
            if (inside[k] == 2 && ++stuck == 1)
                std::printf("  step %d: ball %d on code %d at (%.1f, %.1f) two steps running\n", i, k,
                            CodeAt(b), b.X, b.Y);
        }
    }
    const bool pass = nonFinite == 0 && stuck == 0 && badExit == 0;
    std::printf(
        "%s: 100000 steps of random presses: %lld not finite, %lld two steps on a blocked pixel, "
        "%lld exits, %lld not through the lanes or the drain\n",
        pass ? "pass" : "FAIL", static_cast<long long>(nonFinite), static_cast<long long>(stuck),
        static_cast<long long>(exits), static_cast<long long>(badExit));
    return pass;
}

int Calibrate(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zdat calibrate ARCHIVE|DIR [--seeds N]\n");
        return 2;
    }
    int32_t seeds = 50;
    for (int i = 2; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--seeds") && i + 1 < argc) {
            seeds = std::atoi(argv[++i]);
            if (seeds < 1 || seeds > 100000) return 2;
        } else {
            std::fprintf(stderr, "usage: zdat calibrate ARCHIVE|DIR [--seeds N]\n");
            return 2;
        }
    }
    std::error_code ec;
    if (fs::is_directory(argv[1], ec)) {
        if (chdir(argv[1]) != 0) return 1;
    } else {
        const char* why = "cannot open";
        if (!MountArchive(argv[1], &why)) {
            std::fprintf(stderr, "zdat calibrate: %s: %s\n", argv[1], why);
            return 1;
        }
    }
    Display = DisplayDescriptor{};
    Display.width = 1024;
    Display.height = 768;
    Display.format = kDisplayFormat32Bit;
    SetupDisplayDescriptor(&Display);
    InitSurfaceMaterials();
    InitBalls();
    ReadTuningConstants();
    ApplyTuningToBalls();
    uint8_t palette[768];
    if (!LoadScreenImage("RES\\MASK\\P_MASK2.LSC", palette, &CollisionMap)) {
        std::fprintf(stderr, "zdat calibrate: no surface map\n");
        return 1;
    }
    SetSoundFieldSize(CollisionMap.width, CollisionMap.height);
    if (!LoadFlipperAssets()) std::fprintf(stderr, "zdat calibrate: warning: flipper assets incomplete\n");
    bool pass = LaunchScenario(seeds);
    pass = StressScenario() && pass;
    std::printf(
        "pending: the gate kick, the cradle, the shots from the flippers and the drops (not yet built)\n");
    FreeByteMap(&CollisionMap);
    UnmountAllArchives();
    return pass ? 0 : 1;
}

}  // namespace

}  // namespace zdat::demo

ZDAT_COMMAND("calibrate", "ARCHIVE|DIR [--seeds N]: play scenarios on the demo table; exit 1 when one fails",
             zdat::demo::Calibrate);
