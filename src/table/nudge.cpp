/*
 * Turns the three nudge inputs into a shake of the table picture and a push on balls lying against
 * a wall. UpdateNudge works in a fixed order: new nudges set the shake's speed and push balls,
 * then the shake moves, its limits are applied and ShakeOffset is derived from it. The wall tests
 * go through the surface map and set the shared CurrentBall and MirrorModeActive for it. A
 * separate routine reads the table maps ahead of play.
 */
#include "table/nudge.h"

#include <cstdlib>

#include "audio/sound_slots.h"
#include "graphics/composition.h"
#include "graphics/depth_maps.h"
#include "resources/helpers.h"
#include "resources/program_state.h"
#include "resources/score_file.h"
#include "resources/tuning.h"
#include "table/ball_step.h"
#include "table/balls.h"
#include "table/flippers.h"
#include "table/surface_map.h"

NudgeShakeState NudgeShake = {};

namespace {

constexpr int32_t kWarmUpLookups = 40000;

// Pushes every active ball that lies against a wall on the struck side.
// `axis` 0 pushes along x, 1 along y; `sign` is the push's direction.
void PushBalls(int (*hasWall)(int, int, int), int axis, float sign) {
    for (int i = 0; i < 3; ++i) {
        BallRecord& b = Balls[i];
        if (!b.Active) continue;
        // Must be set before the wall lookup: IsPassableSurface lets a ball in the launch lane
        // through gates, and finds that ball by CurrentBall.
        CurrentBall = i;
        if (!hasWall(b.Layer, TruncToInt(b.X), TruncToInt(b.Y))) continue;
        const float push = sign * ComputeNudgeImpulse(i) * NudgeMulti;
        if (axis == 0) {
            b.VelX += push;
        } else {
            b.VelY += push;
        }
    }
}

void Nudge(float soundX, float* position, float* velocity, int32_t* kickOut, float direction) {
    PlaySoundAt(NudgeSoundSlot, soundX, TableTopY, 0.0f, 1, 0);
    *velocity = direction * NudgeKickSpeed;
    *position += direction * NudgeKickStep;
    *kickOut = 1;
}

// The clamps of one axis after its move: the turn at the limit while kicked
// out, the stop where the return crosses zero.
void SettleAxis(float* position, float* velocity, int32_t* kickOut) {
    // With 16 ms frames a kick from rest reaches 1 + 4.8 = 5.8, then 10.6, clamped to 6.45. The
    // return covers 2.4 px a frame, through 4.05 and 1.65 to -0.75, which becomes 0.
    if (*kickOut) {
        if (*position > NudgeShakeLimit) {
            *position = NudgeShakeLimit;
            *kickOut = 0;
            *velocity = -NudgeReturnSpeed;
        } else if (*position < -NudgeShakeLimit) {
            *position = -NudgeShakeLimit;
            *kickOut = 0;
            *velocity = NudgeReturnSpeed;
        }
        return;
    }
    if (*velocity < -NudgeStopSpeed) {
        if (*position < 0.0f) {
            *position = 0.0f;
            *velocity = 0.0f;
        }
    } else if (*velocity > NudgeStopSpeed) {
        if (*position > 0.0f) {
            *position = 0.0f;
            *velocity = 0.0f;
        }
    }
}

int32_t PictureOffset(float shake) {
    // Negated, so the picture offset runs against the shake: 1.0 gives -1, and the full 6.45 gives
    // -6, held to -4.
    const int32_t v = -TruncToInt(shake + 0.5f);
    if (v < -NudgeOffsetLimit) return -NudgeOffsetLimit;
    if (v > NudgeOffsetLimit) return NudgeOffsetLimit;
    return v;
}

// Two map lookups beside a ball at height y. Above the top edge the ball is
// stepped as its mirror image, so the lookups read the mirrored points there.
int HasWallAt(int layer, int y, int x0, int y0, int x1, int y1) {
    // The ball's own y decides, not the lookup's: at y = -10 HasWallBelow asks for -8 and -6 and
    // reads 8 and 6. Mirror mode also leaves the flipper masks out of the lookup.
    const bool above = y < 0;
    if (above) {
        MirrorModeActive = 1;
        y0 = -y0;
        y1 = -y1;
    }
    const int wall = !IsPassable(layer, x0, y0) || !IsPassable(layer, x1, y1);
    if (above) MirrorModeActive = 0;
    return wall ? 1 : 0;
}

}  // namespace

void UpdateNudge() {
    NudgeShakeState& s = NudgeShake;
    if (NudgeLeftInput && !s.PreviousLeft) {
        Nudge(TableCentreX - 100.0f, &s.X, &s.VelX, &s.KickOutX, 1.0f);
        PushBalls(HasWallLeft, 0, 1.0f);
    }
    // When left and right are pressed in the same frame both nudges run: their position steps
    // cancel, and the velocity of this later one stands.
    if (NudgeRightInput && !s.PreviousRight) {
        Nudge(TableCentreX + 100.0f, &s.X, &s.VelX, &s.KickOutX, -1.0f);
        PushBalls(HasWallRight, 0, -1.0f);
    }
    if (NudgeUpInput && !s.PreviousUp) {
        Nudge(TableCentreX, &s.Y, &s.VelY, &s.KickOutY, -1.0f);
        PushBalls(HasWallBelow, 1, -1.0f);
    }
    s.PreviousLeft = NudgeLeftInput;
    s.PreviousRight = NudgeRightInput;
    s.PreviousUp = NudgeUpInput;

    s.X += static_cast<float>(FrameDelta * s.VelX);
    s.Y += static_cast<float>(FrameDelta * s.VelY);
    SettleAxis(&s.X, &s.VelX, &s.KickOutX);
    SettleAxis(&s.Y, &s.VelY, &s.KickOutY);

    if (CurrentSettings.DisplayNudge) {
        ShakeOffset.X = PictureOffset(s.X);
        ShakeOffset.Y = PictureOffset(s.Y);
    } else {
        ShakeOffset = {0, 0};
    }
}

void ClearNudgeShake() {
    NudgeShake.X = NudgeShake.Y = 0.0f;
    NudgeShake.VelX = NudgeShake.VelY = 0.0f;
    NudgeShake.KickOutX = NudgeShake.KickOutY = 0;
    ShakeOffset = {0, 0};
}

// Falls off linearly with the distance from the map's bottom edge: NudgeSpeed at the edge, half of
// it at half of MaxNudgeDistance, 0 beyond. A ball in the launch lane gets no push.
float ComputeNudgeImpulse(int ball) {
    if (ball < 0 || ball >= 3) return 0.0f;
    const BallRecord& b = Balls[ball];
    if (b.InLaunchLane) return 0.0f;
    const int64_t d = std::abs(static_cast<int64_t>(CollisionMap.height) - TruncToInt(b.Y));
    const float distance = static_cast<float>(d);
    if (distance > MaxNudgeDistance) return 0.0f;
    return NudgeSpeed * (1.0f - distance / MaxNudgeDistance);
}

int HasWallLeft(int layer, int x, int y) { return HasWallAt(layer, y, x - 2, y, x - 4, y); }
int HasWallRight(int layer, int x, int y) { return HasWallAt(layer, y, x + 2, y, x + 4, y); }
int HasWallBelow(int layer, int x, int y) { return HasWallAt(layer, y, x, y + 2, x, y + 4); }

void WarmUpTableMaps() {
    // Volatile, so the lookups cannot be optimised away although their sum is not used.
    volatile int sink = 0;
    for (int i = 0; i < kWarmUpLookups; ++i) {
        const int x = LibraryRandomInt(CollisionMap.width);
        const int y = LibraryRandomInt(CollisionMap.height);
        sink = sink + SurfaceAt(0, x, y);
    }
    (void)sink;
    TouchDepthMap(&TableDepthMap);
    for (const FlipperRecord& f : Flippers)
        if (f.DepthFramesFile[0]) TouchDepthMapLayers(&f.DepthFrames);
}
