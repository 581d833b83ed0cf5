/*
 * Link-time fallbacks: resetting does nothing, and the level never ends.
 */
#include "game/stand_ins.h"

#define ZEPH_STAND_IN __attribute__((weak))

ZEPH_STAND_IN void ResetLevelSequence() {}
ZEPH_STAND_IN int CheckLevelEnd() { return 0; }
