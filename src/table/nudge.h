#pragma once
// Nudging and table shake; the table maps' page-in.

#include <cstdint>

// The spring-back shake of the table after a nudge, and the nudge inputs of
// the previous frame (a nudge acts on a rising edge only).
struct NudgeShakeState {
    float X;  // pixels
    float Y;
    float VelX;  // pixels per millisecond
    float VelY;
    int32_t KickOutX;  // 1 while the shake still moves outward
    int32_t KickOutY;
    int32_t PreviousLeft;
    int32_t PreviousRight;
    int32_t PreviousUp;
};
extern NudgeShakeState NudgeShake;

constexpr float NudgeKickSpeed = 0.3f;     // px/ms outward
constexpr float NudgeKickStep = 1.0f;      // px added at the nudge
constexpr float NudgeShakeLimit = 6.45f;   // px, both axes
constexpr float NudgeReturnSpeed = 0.15f;  // px/ms back
constexpr float NudgeStopSpeed = 0.001f;   // px/ms: slower counts as resting
constexpr int32_t NudgeOffsetLimit = 4;    // px of picture offset, both axes
constexpr int32_t NudgeSoundSlot = 5;

// Once per frame of play: the nudges of this frame's inputs, the shake's
// movement and the picture offset.
void UpdateNudge();
// Ends any shake (position, velocity, kick-out) and ShakeOffset; the
// remembered inputs stay, so a key still held does not nudge again.
void ClearNudgeShake();
// The push a nudge gives ball `ball` (times NUDGEMULTI when applied).
float ComputeNudgeImpulse(int ball);
// 1 when a wall lies 2 or 4 pixels to that side of (x, y).
int HasWallLeft(int layer, int x, int y);
int HasWallRight(int layer, int x, int y);
int HasWallBelow(int layer, int x, int y);
// Reads the table maps once so that they are paged in before play.
void WarmUpTableMaps();
