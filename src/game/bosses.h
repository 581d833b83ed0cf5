#pragma once
// The bosses: the collision lookup's boss test and the damage returned
// fireballs do to them.

#include <cstdint>

// 1 while a boss is active; the collision lookup tests it first.
extern int32_t BossesActive;

// 1 with the surface code of the first active boss that answers at (x, y).
int GetBossSurfaceAt(int layer, int x, int y, int* surface);

// The two bosses: loaded at start-up, started by level commands, hidden at
// resets and stepped once per frame. 1 when both loaded.
int LoadBosses();
void HideBosses();
// 0 for a boss that does not exist.
int ActivateBoss(int n);
void UpdateBosses();
// The number of active bosses; sets BossesActive to whether there is one.
int CountActiveBosses();

struct EnemyShot;

// Damage done to the bosses by a returned fireball.
int HitBossesWithShot(EnemyShot* shot);
