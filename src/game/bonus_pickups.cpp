#include "game/bonus_pickups.h"

float BonusChance = 0.0f;

// Until the pickups come, no effect leaves one.
int TrySpawnPickup(float x, float y) {
    (void)x;
    (void)y;
    return 0;
}
