#include "game/bonus_pickups.h"

void ClearPickups() {}
void ClearFreezePickups() {}
void UpdatePickups() {}
int CollectPickup(float x, float y, int* kind, float* value) {
    (void)x;
    (void)y;
    (void)kind;
    (void)value;
    return 0;
}

float BonusChance = 0.0f;

// Until the pickups come, no effect leaves one.
int TrySpawnPickup(float x, float y) {
    (void)x;
    (void)y;
    return 0;
}
