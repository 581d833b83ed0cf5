// The end of an enemy shot. Apart from enemy_shots.cpp because it asks the
// autoplayer's flipper zones, and the autoplayer reads the shots: one file
// holding both would make the two modules include each other.

#include "game/effects.h"
#include "game/enemy_shots.h"
#include "graphics/sprite_instance.h"
#include "table/autoplayer.h"
#include "table/balls.h"
#include "table/flippers.h"

void DestroyEnemyShot(EnemyShot* shot, int withEffect) {
    // A shot ends once, however many things meet it in one step.
    if (!shot || !shot->Active) return;
    const int zone = FlipperZoneNear(shot->X, shot->Y);
    if (zone == 0 || zone == 1) {
        DamageFlipper(shot->Damage, zone);
        if (withEffect) SpawnEffect(shot->FlipperEffect, shot->X, shot->Y, shot->Z, 0, 1);
    } else if (withEffect) {
        SpawnEffect(shot->OtherEffect, shot->X, shot->Y, shot->Z, 0, 1);
    }
    shot->Active = 0;
    SpriteHide(&SpriteInstances[shot->SpriteInstance]);
    if (shot->FireballIndex >= 0 && shot->FireballIndex < kRollingFireballCount)
        RollingFireballs[shot->FireballIndex].Active = 0;
    shot->FireballIndex = -1;
}
