#pragma once
// Damage done to the bosses by returned fireballs.

struct EnemyShot;

int HitBossesWithShot(EnemyShot* shot);
