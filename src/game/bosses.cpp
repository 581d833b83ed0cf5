#include "game/bosses.h"

int32_t BossesActive = 0;

int GetBossSurfaceAt(int layer, int x, int y, int* surface) {
    (void)layer;
    (void)x;
    (void)y;
    (void)surface;
    return 0;
}

int HitBossesWithShot(EnemyShot* shot) {
    (void)shot;
    return 0;
}
