#include "game/enemy_shots.h"

EnemyShot EnemyShots[EnemyShotCount];

// Until shots have effects, ending one only takes it out of play.
void DestroyEnemyShot(EnemyShot* shot, int withEffect) {
    (void)withEffect;
    if (shot) shot->Active = 0;
}
