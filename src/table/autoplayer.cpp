/*
 * Drives the flipper inputs without a player. Each AutoPlay call releases both inputs of its row,
 * moves running strokes on by one frame, lets balls inside a flipper's hit box build up a wait
 * that ends in a ball stroke, and last gives idle sides an enemy shot to answer. A stroke started
 * in one call presses its input from the next call on. Stroke progress is kept per row, but the
 * wait before a ball stroke sits in the flipper record and is shared by both rows.
 */
#include "table/autoplayer.h"

#include <cmath>

#include "game/enemy_shots.h"
#include "resources/helpers.h"
#include "resources/program_state.h"
#include "resources/tuning.h"
#include "table/ball_step.h"
#include "table/balls.h"
#include "table/flippers.h"

AutoplayerState AutoplayerRows[AutoplayerRowCount] = {
    {{{0, -1, 0, 0, 0, 0}, {0, -1, 0, 0, 0, 0}}},
    {{{0, -1, 0, 0, 0, 0}, {0, -1, 0, 0, 0, 0}}},
};
int32_t AutoplayerSecondInputs[2] = {0, 0};

namespace {

constexpr uint32_t kPercent = 100;

void ResetSide(AutoplayerSide* s) { *s = AutoplayerSide{0, -1, 0, 0, 0, 0}; }

void StartSide(AutoplayerSide* s, int32_t target) {
    ResetSide(s);
    s->Active = 1;
    s->Target = target;
}

// Advances the first phase whose time has not run yet by a fresh jittered
// frame time; false when every phase has run.
bool AdvancePhase(uint32_t* time, int32_t limit) {
    // The 64-bit compare keeps a negative limit negative, so a limit of 0 or less skips the phase.
    // With a limit of 50 and unjittered 20 ms frames the phase runs three frames (20, 40, 60), and
    // the overshoot is not carried into the next phase.
    if (static_cast<int64_t>(*time) >= limit) return false;
    *time += JitterAutoplayerTime(static_cast<uint32_t>(FrameDeltaMs));
    return true;
}

int SideOf(int flipper) { return Flippers[flipper].IsLeft ? 0 : 1; }

// The first flipper with geometry of its own whose box, widened by (mx, my),
// holds the point.
int ZoneLookup(float x, float y, int32_t mx, int32_t my) {
    if (y < 0.0f) {
        // Above the top edge the table is mirrored, and the mirror maps both
        // flippers away.
        MirrorModeActive = 0;
        return -1;
    }
    const int32_t ix = TruncToInt(x), iy = TruncToInt(y);
    for (int i = 0; i < 2; ++i) {
        const FlipperRecord& f = Flippers[i];
        if (f.ShareIndex != -1) continue;
        const FlipperBox& b = f.HitBox;
        // The box is half open: X 100, Width 30 and a margin of 4 accept columns 96 to 133. Where
        // two boxes overlap, flipper 0 wins.
        if (b.X - mx <= ix && ix < b.X + b.Width + mx && b.Y - my <= iy && iy < b.Y + b.Height + my) return i;
    }
    return -1;
}

}  // namespace

uint32_t JitterAutoplayerTime(uint32_t t) {
    // Integer division: with AiRandomK at 30, 20 ms gives a spread of 6, while 3 ms gives 0.
    const uint32_t spread = t * static_cast<uint32_t>(AiRandomK) / kPercent;
    return t + static_cast<uint32_t>(RandomInt(static_cast<int32_t>(spread)));
}

int FlipperZoneAt(float x, float y) { return ZoneLookup(x, y, 0, 0); }

int FlipperZoneNear(float x, float y) { return ZoneLookup(x, y, ZoneMarginX, ZoneMarginY); }

// The flippers' AutoplayerWait is not cleared here.
void ResetAutoplayer() {
    for (AutoplayerState& row : AutoplayerRows)
        for (AutoplayerSide& s : row.Sides) ResetSide(&s);
    AutoplayerSecondInputs[0] = AutoplayerSecondInputs[1] = 0;
}

void AutoPlay(int row) {
    if (row < 0 || row >= AutoplayerRowCount) return;
    AutoplayerState& state = AutoplayerRows[row];
    int32_t* inputs[2] = {&LeftFlipperInput, &RightFlipperInput};
    if (row != 0) {
        inputs[0] = &AutoplayerSecondInputs[0];
        inputs[1] = &AutoplayerSecondInputs[1];
    }
    *inputs[0] = 0;
    *inputs[1] = 0;
    // Marks sides whose stroke still runs this frame. A side reset in the loop below stays free
    // and may start a new stroke in the same call.
    bool busy[2] = {false, false};

    for (int side = 0; side < 2; ++side) {
        AutoplayerSide& s = state.Sides[side];
        if (!s.Active) continue;
        if (s.Target >= 0) {
            // The shot is gone, so the stroke is dropped; the input stays released from the
            // clearing above.
            if (s.Target >= EnemyShotCount || !EnemyShots[s.Target].Active) {
                ResetSide(&s);
                continue;
            }
            // One phase advances per call, and the empty branches are the release phases, which
            // leave the input at 0.
            if (AdvancePhase(&s.PressTime, AiShotPressTime)) {
                *inputs[side] = 1;
            } else if (AdvancePhase(&s.ReleaseTime, AiShotReleaseTime)) {
            } else if (AdvancePhase(&s.Press2Time, AiShotPress2Time)) {
                *inputs[side] = 1;
            } else if (AdvancePhase(&s.Release2Time, AiShotRelease2Time)) {
            } else {
                ResetSide(&s);
                continue;
            }
            busy[side] = true;
        } else {
            if (AdvancePhase(&s.PressTime, AiPressTime)) {
                *inputs[side] = 1;
            } else if (AdvancePhase(&s.ReleaseTime, AiReleaseTime)) {
            } else {
                ResetSide(&s);
                continue;
            }
            busy[side] = true;
        }
    }

    for (const BallRecord& b : Balls) {
        if (!b.Active) continue;
        const int z = FlipperZoneAt(b.X, b.Y);
        if (z < 0) continue;
        const int side = SideOf(z);
        if (busy[side]) continue;
        FlipperRecord& f = Flippers[z];
        // Every ball in the box adds its own frame time, so two balls fill the wait about twice as
        // fast.
        f.AutoplayerWait += JitterAutoplayerTime(static_cast<uint32_t>(FrameDeltaMs));
        int px = 0, py = 0;
        GetFlipperPivot(z, &px, &py);
        // A ball close above the pivot gets no useful stroke: the wait grows on.
        if (static_cast<int64_t>(f.AutoplayerWait) > AiBeforeShotTime &&
            std::fabs(b.X - static_cast<float>(px)) >= static_cast<float>(AiMinAxisDist)) {
            f.AutoplayerWait = 0;
            StartSide(&state.Sides[side], -1);
        }
    }

    for (int f = 0; f < 2; ++f) {
        const int side = SideOf(f);
        // Ball strokes started just above have already set Active, so they win over enemy shots.
        if (state.Sides[side].Active || busy[side]) continue;
        for (int32_t i = 0; i < EnemyShotCount; ++i) {
            const EnemyShot& shot = EnemyShots[i];
            // TargetSide is compared with the flipper index, not with the side; the lowest
            // matching shot index is taken.
            if (shot.Active && shot.TargetSide == f && shot.Y > static_cast<float>(AiShotPressY)) {
                StartSide(&state.Sides[side], i);
                break;
            }
        }
    }
}
