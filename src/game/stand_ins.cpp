#include "game/stand_ins.h"

#define ZEPH_STAND_IN __attribute__((weak))

ZEPH_STAND_IN void ClearEffects() {}
ZEPH_STAND_IN void UpdateEffects() {}

ZEPH_STAND_IN void ClearEnemyShots() {}
ZEPH_STAND_IN void DestroyAllEnemyShots() {}
ZEPH_STAND_IN void UpdateEnemyShots() {}
ZEPH_STAND_IN void CollideEnemyShots() {}
ZEPH_STAND_IN int UpdateRollingShots() { return 0; }
ZEPH_STAND_IN int DestroyShotsNearPoint(float, float) { return 0; }

ZEPH_STAND_IN void ResetLevelSequence() {}
ZEPH_STAND_IN int CheckLevelEnd() { return 0; }
