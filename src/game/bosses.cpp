#include "game/bosses.h"

int32_t BossesActive = 0;

int GetBossSurfaceAt(int layer, int x, int y, int* surface) {
    (void)layer;
    (void)x;
    (void)y;
    (void)surface;
    return 0;
}

// Until the bosses come, none loads and none is ever active.
int LoadBosses() { return 0; }

void HideBosses() { BossesActive = 0; }

int ActivateBoss(int n) {
    (void)n;
    return 0;
}

void UpdateBosses() {}

int CountActiveBosses() {
    BossesActive = 0;
    return 0;
}

int HitBossesWithShot(EnemyShot* shot) {
    (void)shot;
    return 0;
}
