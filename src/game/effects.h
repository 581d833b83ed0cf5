#pragma once
// Effects: explosions, hit flashes, sparkles and bursts played once at a table
// point from a pool of 50, drawn through sprite instances 100..149.

#include <cstdint>

constexpr int32_t kEffectTypeCount = 50;
constexpr int32_t kEffectCount = 50;
constexpr int32_t kFirstEffectInstance = 100;
// Depth rows run from this world y (last row) to the next (first row).
constexpr float kEffectNearWorldY = 156.172f;
constexpr float kEffectFarWorldY = 2612.782f;
// Effects lower on the table than this are drawn against the table depth map.
constexpr float kEffectDepthMapY = 1600.0f;

struct EffectType {
    int32_t AnimationSlot;
    int32_t FramePeriodMs;
    int32_t FramesPerRow;
    int32_t DepthRows;
    int32_t SoundNumber;  // -1 none
    int32_t Loaded;
};
extern EffectType EffectTypes[kEffectTypeCount];

struct Effect {
    int32_t Active;
    int32_t TypeIndex;
    int32_t SpriteInstance;
    int32_t FramePeriodMs;
    uint32_t TimerMs;
    int32_t StartFrame;
    int32_t EndFrame;  // the frame after the row; 0 for one-row types
    float X, Y, Z;
    int32_t ScreenX, ScreenY, ScreenDepth;
    int32_t PickupOnEnd;
};
extern Effect Effects[kEffectCount];

int InitEffects();
// Hides every effect; no pickups.
void ClearEffects();
// 1 when an effect started; a full pool or an unavailable type starts nothing.
int SpawnEffect(int type, float x, float y, float z, int pickupOnEnd, int withSound);
// At most one frame forward per call.
void UpdateEffects();

// The sprite row of a type's animation for a world y (0 for one-row types).
int32_t EffectRowForWorldY(const EffectType& type, float worldY);

// The static types at their start-up values and every effect cleared (the
// state before start-up; tests).
void ResetEffectState();
