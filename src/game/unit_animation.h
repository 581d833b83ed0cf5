#pragma once
// Unit animation and firing: the phase stepper (the bosses use it too), the
// depth row, level frame sequences, the choice of the firing unit of a group
// and the aimed shots at the flippers.

#include <cstdint>

#include "game/enemy_units.h"

// Between the flippers: aimed shots land 30 to 55 pixels to either side.
constexpr float kAimX = 510.0f;
constexpr float kAimY = 1950.0f;
constexpr uint32_t kFireCooldownMs = 250;
// World y of the last depth row and of the first; firing draws 6 rows on.
constexpr float kLastRowWorldY = 156.172f;
constexpr float kFirstRowWorldY = 2612.782f;
constexpr int32_t kFiringRowShift = 6;
constexpr float kFarthestCandidate = 1.0e6f;
// A move this short shows a bound frame sequence's first item.
constexpr float kShortestSequenceMove = 0.001f;

struct WorldPoint {
    float X;
    float Y;
    float Z;
};

// Advances one phase by FrameDeltaMs: 1 while it continues, 0 (ended = 1)
// when it has ended.
int32_t StepAnimPhase(int32_t* timerMs, int32_t* repeats, int32_t* frame, int32_t* backward,
                      const UnitAnimPhase* phase, int32_t* ended);
// The sprite row for a world y among `rows`, firing drawn further on.
int32_t UnitDepthRow(int32_t rows, float worldY, int32_t firing);
void AnimateUnit(EnemyUnit* unit, const WorldPoint& w);
void ApplyFrameSequence(EnemyUnit* unit);
void StartGroupFireAnimation(int32_t group);
void FireFromGroup(int32_t group);
// Result of SpawnEnemyShot.
int32_t FireAimedShot(int32_t shotType, float x, float y);
