#pragma once
// Bonus pickups left by destroyed enemies.

// The pickups come with their game rules; until then there are none.
void ClearPickups();
void ClearFreezePickups();
void UpdatePickups();
// 1 with the kind and value of a pickup near (x, y), which it removes.
int CollectPickup(float x, float y, int* kind, float* value);

// Chance that a kill leaves a pickup: the current level's BONUSESPROB.
extern float BonusChance;

// A random pickup at a table point; 1 when one appeared.
int TrySpawnPickup(float x, float y);
