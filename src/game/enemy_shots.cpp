#include "game/enemy_shots.h"

EnemyShot EnemyShots[EnemyShotCount];

// Until shots have effects, ending one only takes it out of play.
void DestroyEnemyShot(EnemyShot* shot, int withEffect) {
    (void)withEffect;
    if (shot) shot->Active = 0;
}

int SpawnEnemyShot(int type, float x0, float y0, float x1, float y1, int scaled, int side) {
    (void)type;
    (void)x0;
    (void)y0;
    (void)x1;
    (void)y1;
    (void)scaled;
    (void)side;
    return 0;
}
