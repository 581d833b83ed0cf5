#include "game/effects.h"

int SpawnEffect(int type, float x, float y, float z, int pickupOnEnd, int withSound) {
    (void)type;
    (void)x;
    (void)y;
    (void)z;
    (void)pickupOnEnd;
    (void)withSound;
    return 0;
}
