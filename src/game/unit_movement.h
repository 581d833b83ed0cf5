#pragma once
// Unit movement: straight moves to a point, built-in and level paths with
// their fire points, and the end of a move (where a leaving unit goes).

#include <cstdint>

#include "game/enemy_units.h"

// A path start counts as a fire point when this close to the point's index.
constexpr float kFirePointStartWindow = 0.05f;
// Moves and paths this short end at once.
constexpr float kShortestMoveSeconds = 0.001f;
constexpr float kSmallestPhaseOffset = 0.00001f;

void StartUnitMoveTo(EnemyUnit* unit, float x, float y);
// 1 while the move goes on.
int32_t StepUnitMoveTo(EnemyUnit* unit, float dt);
// Built-in path `path` scaled by (sx, sy); 0 (unit unchanged) for a path that
// does not exist or has fewer than 2 points.
int32_t StartUnitPath(EnemyUnit* unit, int32_t path, float sx, float sy, int32_t loops, float offset);
// The unit's level path, with fire points unless passive.
int32_t StartUnitLevelPath(EnemyUnit* unit, int32_t passive);
int32_t StepUnitPath(EnemyUnit* unit, float dt);
// The per-frame movement step, dt in seconds.
void MoveUnit(EnemyUnit* unit, float dt);
// Persistent units included: they hold a running WAIT too.
int32_t IsAnyUnitMoving();
void ReturnAllUnits();
void StartPassivePaths();
