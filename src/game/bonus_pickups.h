#pragma once
// Bonus pickups left by destroyed enemies.

// Chance that a kill leaves a pickup: the current level's BONUSESPROB.
extern float BonusChance;
