#pragma once
// Bonus pickups left by destroyed enemies: the eight kinds, the four live
// pickups, whether a kill leaves one and of which kind, their drift over the
// table, and the hand-over of a touched one to the ball game logic.

#include <cstdint>

constexpr int32_t kPickupKindCount = 8;
constexpr int32_t kPickupCount = 4;
// Pickup i draws through sprite instance 350 + i.
constexpr int32_t kFirstPickupInstance = 350;

enum PickupKindIndex : int32_t {
    kPickupExtraLife = 0,
    kPickupMultiball = 1,
    kPickupFireball = 2,
    kPickupShield = 3,
    kPickupRepair = 4,
    kPickupFreeze = 5,
    kPickupExplode = 6,
    kPickupTimeExtend = 7,
};

constexpr float PickupCatchRange = 30.0f;  // on each axis
constexpr int32_t PickupWanderSteps = 100;
constexpr int32_t PickupWanderTries = 10;
constexpr float PickupSpeedFactor = 1.35f;
constexpr uint32_t PickupSlowStartMs = 5000;
constexpr uint32_t PickupSlowSpanMs = 5000;
constexpr float PickupEdgeY = 1500.0f;
constexpr float PickupEdgeX = 1020.0f;
constexpr float LateLevelChanceFactor = 0.2f;
constexpr int32_t MaxLivesForExtraLife = 10;
constexpr int32_t LateLevelLivesLimit = 2;
constexpr int32_t LateLevelCounter = 128;
// Lifetimes up to this many seconds stand still.
constexpr float kPickupStillLifeSeconds = 5.0001f;

struct PickupKind {
    int32_t AnimationSlot;
    int32_t FramePeriodMs;
    int32_t LifetimeMs;
    float Value;
    float Weight;
    int32_t EffectType;
    int32_t SoundSlot;
    int32_t MinimumWorld;
    int32_t Enabled;  // its animation loaded at start-up
};
extern PickupKind PickupKinds[kPickupKindCount];

struct Pickup {
    int32_t Active;
    int32_t Kind;
    int32_t SpriteInstance;
    float X, Y, Z;
    float VelocityX, VelocityY;  // units per second
    float TargetX, TargetY;
    int32_t ScreenX, ScreenY, ScreenDepth;
    uint32_t LifetimeLeftMs;
    uint32_t FrameTimerMs;
    int32_t FramePeriodMs;
};
extern Pickup Pickups[kPickupCount];

// Chance that a kill leaves a pickup: the current level's BONUSESPROB.
extern float BonusChance;

// The kinds enabled by their loaded animations, every pickup inactive. 1.
int InitPickups();
// Every pickup removed (game start and end, table reset, a new world).
void ClearPickups();
// The freeze pickups removed (every level advance).
void ClearFreezePickups();
// Live pickups: all of them for -1, else of that kind.
int CountPickups(int kind);
// A random pickup at a table point; 1 when one appeared.
int TrySpawnPickup(float x, float y);
int CreatePickup(int kind, float x, float y, float z);
// A point toward a random table edge the pickup can reach; 0 when the way
// passes a boss.
int PickWanderTarget(float x, float y, float* tx, float* ty);
void UpdatePickups();
// 1 with the kind and value of a pickup near (x, y), which it removes; a
// removed pickup whose effect is refused gives 0 with its kind only.
int CollectPickup(float x, float y, int* kind, float* value);

// The kinds at their start-up values and every pickup cleared (the state
// before start-up; tests).
void ResetPickupState();
