/*
 * Answers 0 for every shot and leaves the shot untouched.
 */
#include "game/boss_damage.h"

int HitBossesWithShot(EnemyShot* shot) {
    (void)shot;
    return 0;
}
