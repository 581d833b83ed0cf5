#pragma once
// Bonus pickups left by destroyed enemies.

// Chance that a kill leaves a pickup: the current level's BONUSESPROB.
extern float BonusChance;

// A random pickup at a table point; 1 when one appeared.
int TrySpawnPickup(float x, float y);
