// zdat calibrate ARCHIVE|DIR [--seeds N]: the demo table loaded as the game
// loads it, then scenarios played on the physics step (StepFlipper, StepBall,
// CollideBalls) on the virtual clock; one line per scenario, exit 1 when one
// fails.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <tuple>

#include "commands.h"
#include "demo/demo.h"
#include "resources/helpers.h"
#include "resources/program_state.h"
#include "shell/frame_step.h"
#include "sim_frames.h"
#include "table/autoplayer.h"
#include "table/ball_collisions.h"
#include "table/ball_step.h"
#include "table/balls.h"
#include "table/flippers.h"
#include "table/surface_map.h"
#include "table/wall_contact.h"

namespace zdat::demo {

namespace {

constexpr int32_t kGateTop = 1706, kGateBottom = 1730;  // the gate band's rows
constexpr uint32_t kGateRunningMs = 60000;
constexpr float kKickedClear = 40.0f;
constexpr float kRestSpeed = 0.05f;
constexpr float kCradleSpeed = 0.25f;  // a cradled ball may still rock a little

int32_t Steps(double seconds) { return static_cast<int32_t>(seconds * 1000.0 / PhysicsStepMs); }

int32_t CodeAt(const BallRecord& b) {
    const int32_t x = LookupCoord(b.X), y = LookupCoord(b.Y);
    if (x < 0 || y < 0 || x >= CollisionMap.width || y >= CollisionMap.height) return -1;
    return CollisionMap.pixels[static_cast<size_t>(y) * CollisionMap.width + x];
}

float Speed(const BallRecord& b) { return std::hypot(b.VelX, b.VelY); }

// A fresh table for a scenario: flippers down, gates open, no ball in play.
void ResetPlay(uint32_t seed) {
    RandomSeed = seed;
    ResetFlippers();
    LeftGateTime = RightGateTime = 0;
    for (int k = 0; k < 3; ++k) {
        InitBall(&Balls[k]);
        Balls[k].Active = 0;
    }
    ApplyTuningToBalls();
}

// Ball 0 in play at rest at (x, y), out of the launch lane.
BallRecord& PutBall(float x, float y, float vx = 0.0f, float vy = 0.0f) {
    BallRecord& b = Balls[0];
    b.Active = 1;
    b.InLaunchLane = 0;
    b.Surface = 0;
    b.X = b.PrevX = x;
    b.Y = b.PrevY = y;
    b.VelX = vx;
    b.VelY = vy;
    return b;
}

// One physics step as the frame step runs it: the flippers on their inputs,
// the balls, their collisions.
int Step(const int pressed[2]) {
    for (int i = 0; i < 2; ++i) StepFlipper(i, pressed[i], FlipperStepMs);
    int result = kStepNone;
    for (int k = 0; k < 3; ++k) {
        CurrentBall = k;
        const int r = StepBall(&Balls[k], 1.0f);
        if (k == 0) result = r;
    }
    CollideBalls(Balls);
    // The flippers' sounds, and the pressed and phase states they keep for the next step.
    PlayFlipperSounds();
    return result;
}

bool Finite(const BallRecord& b) {
    return std::isfinite(b.X) && std::isfinite(b.Y) && std::isfinite(b.VelX) && std::isfinite(b.VelY);
}

bool InDrainOrLane(float x) { return InLane({x, kTableHeight - 0.5}) || (x >= 489.0f && x <= 535.0f); }

// The middle of a lane's channel on a row (lane 0 left, 1 right).
float LaneCentreX(int32_t lane, int32_t y) {
    int32_t lo = -1, hi = -1;
    for (int32_t x = lane == 0 ? 0 : kTableWidth / 2; x < (lane == 0 ? kTableWidth / 2 : kTableWidth); ++x)
        if (InLane({x + 0.5, y + 0.5})) {
            if (lo < 0) lo = x;
            hi = x;
        }
    return 0.5f * static_cast<float>(lo + hi) + 0.5f;
}

// A launch from each lane leaves it: a free floor pixel above the gate within
// 3 s, and no lane pixel in the 5 s after.
bool LaunchScenario(int32_t seeds) {
    int32_t ok[2] = {0, 0};
    const int none[2] = {0, 0};
    for (int32_t lane = 0; lane < 2; ++lane)
        for (int32_t s = 0; s < seeds; ++s) {
            ResetPlay(1000u + static_cast<uint32_t>(s));
            LaunchBall(lane == 0 ? 1 : 0, 0);
            BallRecord& b = Balls[0];
            int32_t out = -1;
            for (int32_t i = 0; i < Steps(3.0) && out < 0; ++i) {
                Step(none);
                if (CodeAt(b) == SurfaceFree && b.Y < kGateTop) out = i;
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

// A ball at rest in the mouth of an open lane (the gate band) drains down the
// lane within 4 s.
bool OpenLaneScenario(int32_t seeds) {
    int32_t ok[2] = {0, 0};
    const int none[2] = {0, 0};
    for (int32_t lane = 0; lane < 2; ++lane)
        for (int32_t s = 0; s < seeds; ++s) {
            ResetPlay(2000u + static_cast<uint32_t>(s));
            const int32_t y = (kGateTop + kGateBottom) / 2;
            BallRecord& b = PutBall(LaneCentreX(lane, y) + RandomSigned(3.0f), static_cast<float>(y));
            for (int32_t i = 0; i < Steps(4.0); ++i) {
                Step(none);
                if (b.Y >= kTableHeight - 1) {
                    if (InLane({b.X, kTableHeight - 0.5})) ++ok[lane];
                    break;
                }
            }
        }
    const bool pass = ok[0] == seeds && ok[1] == seeds;
    std::printf("%s: a ball at rest in an open lane's mouth drains within 4 s: left %d/%d, right %d/%d\n",
                pass ? "pass" : "FAIL", ok[0], seeds, ok[1], seeds);
    return pass;
}

// A ball at rest on a closed gate: the gate kicks it out within 1 s, it never
// passes the band in 10 s, and its state (rounded to hundredths) never comes
// back while it has not left for the drain or a flipper: no endless bounce on
// the gate.
bool ClosedGateScenario(int32_t seeds) {
    int32_t ok[2] = {0, 0}, kicked[2] = {0, 0}, passed[2] = {0, 0}, repeated[2] = {0, 0};
    const int none[2] = {0, 0};
    for (int32_t lane = 0; lane < 2; ++lane)
        for (int32_t s = 0; s < seeds; ++s) {
            ResetPlay(3000u + static_cast<uint32_t>(s));
            LeftGateTime = RightGateTime = kGateRunningMs;
            const float x = LaneCentreX(lane, kGateTop) + RandomSigned(3.0f);
            BallRecord& b = PutBall(x, kGateTop - 1.5f);
            bool gateKick = false, kick = false, through = false, again = false;
            std::set<std::tuple<long, long, long, long>> seen;
            for (int32_t i = 0; i < Steps(10.0) && !through; ++i) {
                const int r = Step(none);
                if (r == kStepKick && b.Surface == SurfaceGate && i < Steps(1.0)) gateKick = true;
                // Kicked out: thrown well clear of the band within the second.
                if (gateKick && i < Steps(1.0) && b.Y < kGateTop - kKickedClear) kick = true;
                // Drained or down at a flipper: the ball has left the gate for good.
                if (b.Y >= kTableHeight - 1 || FlipperZoneAt(b.X, b.Y) >= 0) break;
                if (CodeAt(b) == SurfaceLaunch) through = true;
                const auto state =
                    std::make_tuple(std::lround(b.X * 100.0f), std::lround(b.Y * 100.0f),
                                    std::lround(b.VelX * 100.0f), std::lround(b.VelY * 100.0f));
                if (!seen.insert(state).second) again = true;
            }
            kicked[lane] += kick;
            passed[lane] += through;
            repeated[lane] += again;
            if (kick && !through && !again) ++ok[lane];
        }
    const bool pass = ok[0] == seeds && ok[1] == seeds;
    std::printf(
        "%s: a ball at rest on a closed gate is kicked out within 1 s, never passes it in 10 s and never "
        "repeats a state: left %d/%d (kicked %d, through %d, repeating %d), right %d/%d (kicked %d, "
        "through %d, repeating %d)\n",
        pass ? "pass" : "FAIL", ok[0], seeds, kicked[0], passed[0], repeated[0], ok[1], seeds, kicked[1],
        passed[1], repeated[1]);
    return pass;
}

// A held flipper cradles a ball fed down its inlane: at 2 s the ball lies on
// top of the flipper (above its pivot, in its box for the last half second),
// all but still.
bool CradleScenario(int32_t seeds) {
    int32_t ok[2] = {0, 0};
    for (int32_t side = 0; side < 2; ++side)
        for (int32_t s = 0; s < seeds; ++s) {
            ResetPlay(4000u + static_cast<uint32_t>(s));
            int pressed[2] = {0, 0};
            pressed[side] = 1;
            // The flipper is up before the ball comes.
            for (int32_t i = 0; i < 20; ++i) StepFlipper(side, 1, FlipperStepMs);
            const float x = 373.0f + RandomSigned(2.0f);
            BallRecord& b = PutBall(side == 0 ? x : kTableWidth - x, 1760.0f, 0.0f, 1.0f + RandomFloat(2.0f));
            int32_t boxed = 0;
            for (int32_t i = 0; i < Steps(2.0); ++i) {
                Step(pressed);
                boxed = FlipperZoneAt(b.X, b.Y) == side ? boxed + 1 : 0;
            }
            if (boxed >= Steps(0.5) && b.Y < Flippers[side].Pivot.Y && Speed(b) < kCradleSpeed) ++ok[side];
        }
    const int32_t need = (seeds * 9 + 9) / 10;
    const bool pass = ok[0] >= need && ok[1] >= need;
    std::printf(
        "%s: a held flipper cradles a ball fed down its inlane within 2 s: left %d/%d, right %d/%d "
        "(%d needed)\n",
        pass ? "pass" : "FAIL", ok[0], seeds, ok[1], seeds, need);
    return pass;
}

// A press while the ball lies on the flipper 35 to 60 px from the pivot sends
// it above y 700; from some lever above y 400.
bool FlipperShotScenario(int32_t seeds) {
    int32_t ok[2] = {0, 0};
    float best[2] = {1e9f, 1e9f};
    double bestLever[2] = {0, 0};
    for (int32_t side = 0; side < 2; ++side)
        for (int32_t s = 0; s < seeds; ++s) {
            ResetPlay(5000u + static_cast<uint32_t>(s));
            const FlipperRecord& f = Flippers[side];
            const double lever = 35.0 + 25.0 * (s + 0.5) / seeds;
            const double px = f.Pivot.X, py = f.Pivot.Y;
            const double tx = f.TipPoints[0].X - px, ty = f.TipPoints[0].Y - py, len = std::hypot(tx, ty);
            const float ax = static_cast<float>(px + lever * tx / len);
            float ay = static_cast<float>(py + lever * ty / len);
            // On the blade: the first free point straight above its axis.
            while (ay > py - 60.0 && !IsPassable(0, LookupCoord(ax), LookupCoord(ay))) ay -= 0.5f;
            BallRecord& b = PutBall(ax, ay);
            int pressed[2] = {0, 0};
            pressed[side] = 1;
            float top = b.Y;
            for (int32_t i = 0; i < Steps(3.0); ++i) {
                Step(pressed);
                if (b.Y < top) top = b.Y;
            }
            if (top < 700.0f) ++ok[side];
            if (top < best[side]) best[side] = top, bestLever[side] = lever;
        }
    const int32_t need = (seeds * 9 + 9) / 10;
    const bool pass = ok[0] >= need && ok[1] >= need && (best[0] < 400.0f || best[1] < 400.0f);
    std::printf(
        "%s: a press with the ball 35 to 60 px from the pivot sends it above y 700: left %d/%d, right %d/%d "
        "(%d needed); highest y %.0f (lever %.1f) and %.0f (lever %.1f), one above 400 needed\n",
        pass ? "pass" : "FAIL", ok[0], seeds, ok[1], seeds, need, best[0], bestLever[0], best[1],
        bestLever[1]);
    return pass;
}

// Balls dropped at rest on random free pixels of y 300..1300 all end within
// 30 s in a lane, the drain or a flipper's box; none rests anywhere else for
// 3 s, and at most 30 % end in an (open) lane.
bool DropScenario(int32_t count) {
    const int none[2] = {0, 0};
    int32_t lane[2] = {0, 0}, zone[2] = {0, 0}, drain = 0, resting = 0, unended = 0;
    RandomSeed = 6000u;
    for (int32_t n = 0; n < count; ++n) {
        int32_t x, y;
        do {
            x = RandomInt(kTableWidth);
            y = 300 + RandomInt(1001);
        } while (!IsPassable(0, x, y));
        const uint32_t seed = RandomSeed;
        ResetPlay(seed);
        BallRecord& b = PutBall(x + 0.5f, y + 0.5f);
        int32_t still = 0;
        bool ended = false;
        for (int32_t i = 0; i < Steps(30.0) && !ended; ++i) {
            Step(none);
            if (CodeAt(b) == SurfaceLaunch) {
                ++lane[b.X < kTableWidth / 2 ? 0 : 1];
                ended = true;
            } else if (b.Y >= kTableHeight - 1) {
                ++drain;
                ended = true;
            } else if (const int z = FlipperZoneAt(b.X, b.Y); z >= 0) {
                ++zone[z];
                ended = true;
            } else if ((still = Speed(b) < kRestSpeed ? still + 1 : 0) >= Steps(3.0)) {
                if (resting++ == 0)
                    std::printf("  drop %d from (%d, %d) rests at (%.1f, %.1f)\n", n, x, y, b.X, b.Y);
                ended = true;
            }
        }
        if (!ended) {
            if (unended++ == 0)
                std::printf("  drop %d from (%d, %d) still runs at (%.1f, %.1f) after 30 s\n", n, x, y, b.X,
                            b.Y);
        }
        RandomSeed = seed;
    }
    const int32_t lanes = lane[0] + lane[1];
    const bool pass = resting == 0 && unended == 0 && lanes * 10 <= count * 3;
    std::printf(
        "%s: %d balls dropped on y 300..1300 end in a lane, the drain or a flipper's box within 30 s: lanes "
        "%d + %d (%d%%, at most 30%%), drain %d, flippers %d + %d, resting elsewhere %d, still running %d\n",
        pass ? "pass" : "FAIL", count, lane[0], lane[1], lanes * 100 / count, drain, zone[0], zone[1],
        resting, unended);
    return pass;
}

// Random presses for 10^5 steps: every value finite, no ball two steps running
// on a pixel it may not stand on, and no way out but the bottom row of the
// lanes and the drain.
bool StressScenario() {
    ResetPlay(77u);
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
                            SurfaceAt(b.Layer, LookupCoord(b.X), LookupCoord(b.Y)), b.X, b.Y);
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
    std::string why;
    if (!LoadToolTable(argv[1], &why)) {
        std::fprintf(stderr, "zdat calibrate: %s: %s\n", argv[1], why.c_str());
        ReleaseToolTable();
        return 1;
    }
    bool pass = LaunchScenario(seeds);
    pass = OpenLaneScenario(seeds) && pass;
    pass = ClosedGateScenario(seeds) && pass;
    pass = CradleScenario(seeds) && pass;
    pass = FlipperShotScenario(seeds) && pass;
    pass = DropScenario(4 * seeds) && pass;
    pass = StressScenario() && pass;
    ReleaseToolTable();
    return pass ? 0 : 1;
}

}  // namespace

}  // namespace zdat::demo

ZDAT_COMMAND("calibrate", "ARCHIVE|DIR [--seeds N]: play scenarios on the demo table; exit 1 when one fails",
             zdat::demo::Calibrate);
