#pragma once
// Calls of the game flow into modules that are not in yet. Each has a weak
// do-nothing definition in stand_ins.cpp, so the module's own definition
// replaces it at link time the day it lands; its declaration then moves to
// that module's header and leaves this one.

#include <cstdint>

// Effects.
void ClearEffects();
void UpdateEffects();

// Enemy shots and rolling fireballs.
void ClearEnemyShots();
void DestroyAllEnemyShots();
void UpdateEnemyShots();
void CollideEnemyShots();
int UpdateRollingShots();
int DestroyShotsNearPoint(float x, float y);

// The level sequence: back to the level start, and the level-end test.
void ResetLevelSequence();
int CheckLevelEnd();
