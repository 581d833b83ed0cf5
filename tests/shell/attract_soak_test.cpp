// The attract game on the flipper fixture table over 10^5 frames of random
// length: the autoplayer works the flippers, the centre saver throws balls
// back, nudges come now and then, and the frame's game branch runs its
// physics steps. Every value stays finite, no ball stays inside a wall more
// than two steps running, the phases stay in range, strokes and saves happen,
// and a second run gives the same state hash.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "audio/sound_slots.h"
#include "game/enemy_shots.h"
#include "resources/helpers.h"
#include "resources/program_state.h"
#include "shell/frame_step.h"
#include "support/program_state_reset.h"
#include "support/synthetic_table.h"
#include "table/autoplayer.h"
#include "table/ball_step.h"
#include "table/flippers.h"
#include "table/nudge.h"
#include "table/rebound_kick.h"
#include "table/surface_map.h"

namespace {

struct SoakResult {
    uint64_t hash = 0;
    long strokes = 0, saves = 0, nudges = 0, relaunches = 0;
    int longestInside = 0;
    bool finite = true, phasesInRange = true;
};

bool Finite(const BallRecord& b) {
    return std::isfinite(b.X) && std::isfinite(b.Y) && std::isfinite(b.VelX) && std::isfinite(b.VelY) &&
           std::isfinite(b.PrevX) && std::isfinite(b.PrevY);
}

// A ball from rest somewhere over the upper field, as a relaunch.
BallRecord Relaunch(uint32_t* lcg) {
    *lcg = *lcg * 1664525u + 1013904223u;
    const float x = 200.0f + static_cast<float>((*lcg >> 8) % 600);
    *lcg = *lcg * 1664525u + 1013904223u;
    const float y = 300.0f + static_cast<float>((*lcg >> 8) % 900);
    return MakeBall(x, y);
}

SoakResult Soak(int frames, uint32_t seed) {
    zeph_test::ResetProgramState();
    ResetTableState(seed);
    SyntheticMap map = MakeFlipperTable();
    // Slopes above the guides' flat tops, so that no ball comes to rest
    // out of the flippers' reach.
    for (int y = 1500; y < 1700; ++y) {
        const int w = 24 + (y - 1500) * 276 / 200;
        map.Rect(0, y, w, y + 1, 1);
        map.Rect(1024 - w, y, 1024, y + 1, 1);
    }
    // Ramps from the guides' ends onto the flippers' pivots, so that no ball
    // rests in the pocket beside a pivot, where the autoplayer never strikes.
    for (int x = 598; x < 640; ++x) {
        const int top = 1905 - (x - 598) / 2;
        map.Rect(x, top, x + 1, 1940, 1);
        map.Rect(1023 - x, top, 1024 - x, 1940, 1);
    }
    map.Install();
    SyntheticMask left = MakeFlipperMask(0), right = MakeFlipperMask(1);
    left.Attach(&Flippers[0]);
    right.Attach(&Flippers[1]);
    CentreSaverTime = 0xFFFFFFFFu;
    AttractMode = 1;
    uint32_t lcg = seed;
    // One ball, as the attract game plays. (With a second ball the pair can
    // wedge one against a rising flipper for three steps; the ball-ball tests
    // own that case.)
    Balls[0] = Relaunch(&lcg);

    SoakResult r;
    int inside[3] = {0, 0, 0};
    double now = 10000.0;
    PhysicsTime = PreviousFrameTime = now;
    uint64_t hash = 1469598103934665603ull;
    for (int f = 0; f < frames; ++f) {
        // The game branch's clocks on a virtual clock with 5..33 ms frames.
        lcg = lcg * 1664525u + 1013904223u;
        now += 5.0 + static_cast<double>((lcg >> 8) % 29);
        FrameNow = now;
        FrameDelta = FrameNow - PreviousFrameTime;
        FrameDeltaMs = TruncToInt(FrameDelta + 0.5);
        NowMs = TruncToInt(FrameNow + 0.5);
        if (FrameNow - PhysicsTime > 33.0) PhysicsTime = FrameNow - 33.0;

        const int32_t wasLeft = LeftFlipperInput, wasRight = RightFlipperInput;
        AutoPlay(0);
        r.strokes += (LeftFlipperInput && !wasLeft) + (RightFlipperInput && !wasRight);
        // A nudge now and then, from a side of the frame count's choosing.
        NudgeLeftInput = f % 997 == 0;
        NudgeRightInput = f % 1409 == 0;
        NudgeUpInput = f % 1871 == 0;
        r.nudges += NudgeLeftInput + NudgeRightInput + NudgeUpInput;
        UpdateNudge();
        for (int k = 0; k < 3; ++k) {
            if (Balls[k].Active && Balls[k].Y > 2100.0f) {
                Balls[k] = Relaunch(&lcg);
                ++r.relaunches;
            }
        }

        int32_t n = TruncToInt((FrameNow - PhysicsTime) / PhysicsStepMs);
        if (n < 0) n = 0;
        if (n > 5) n = 5;
        for (int32_t s = 0; s <= n; ++s) {
            // The step's game logic runs the centre saver; each save plays its sound.
            const int64_t throws = SoundPlayRequests[SaverSoundSlot];
            RunPhysicsStep();
            r.saves += SoundPlayRequests[SaverSoundSlot] - throws;
            for (int k = 0; k < 3; ++k) {
                const BallRecord& b = Balls[k];
                if (!b.Active) continue;
                if (!Finite(b)) r.finite = false;
                inside[k] = IsPassable(b.Layer, TruncToInt(b.X), TruncToInt(b.Y)) ? 0 : inside[k] + 1;
                if (inside[k] > r.longestInside) r.longestInside = inside[k];
            }
            for (const FlipperRecord& fl : Flippers)
                if (fl.Phase < 0 || fl.Phase > FlipperHoldPhase) r.phasesInRange = false;
            hash = HashBytes(Balls, sizeof(Balls), hash);
        }
        PhysicsTime += (n + 1) * PhysicsStepMs;
        PreviousFrameTime = FrameNow;
        hash = HashBytes(&NudgeShake, sizeof(NudgeShake), hash);
        hash = HashBytes(AutoplayerRows, sizeof(AutoplayerRows), hash);
        hash = HashBytes(&RandomSeed, sizeof(RandomSeed), hash);
    }
    r.hash = hash;
    zeph_test::ResetProgramState();
    return r;
}

TEST(AttractSoakTest, AHundredThousandFramesOfAttractPlayKeepTheInvariantsAndRepeat) {
    const SoakResult a = Soak(100000, 7);
    EXPECT_TRUE(a.finite);
    EXPECT_TRUE(a.phasesInRange);
    EXPECT_LE(a.longestInside, 2);
    EXPECT_GT(a.strokes, 100);
    EXPECT_GT(a.saves, 10);
    EXPECT_GT(a.nudges, 100);
    const SoakResult b = Soak(100000, 7);
    EXPECT_EQ(a.hash, b.hash);
    EXPECT_EQ(a.strokes, b.strokes);
    RecordProperty("strokes", static_cast<int>(a.strokes));
    RecordProperty("saves", static_cast<int>(a.saves));
    RecordProperty("relaunches", static_cast<int>(a.relaunches));
    std::printf("strokes=%ld saves=%ld nudges=%ld relaunches=%ld longest-inside=%d hash=%016llx\n", a.strokes,
                a.saves, a.nudges, a.relaunches, a.longestInside, static_cast<unsigned long long>(a.hash));
}

}  // namespace
