// The bosses' loads, their per-frame stepping and the damage balls, the
// explode pickup and rolling fireballs do to them.
#include <cmath>
#include <cstdint>

#include "audio/sound_slots.h"
#include "game/bosses.h"
#include "game/effects.h"
#include "game/enemy_shots.h"
#include "game/enemy_units.h"
#include "game/unit_animation.h"
#include "graphics/animation.h"
#include "graphics/depth_maps.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/sprite_instance.h"
#include "graphics/sprite_loading.h"
#include "resources/helpers.h"
#include "resources/program_state.h"
#include "table/balls.h"

namespace {

// The mask keeps the 1024-wide table's resolution and its surface codes: no
// rescale, no remap, no colour table of the file. The three settings come back
// whatever the load did.
int LoadBossMask(BossRecord* boss) {
    // A repeated load would otherwise lose the mask that the record still holds.
    FreeAnimation(&boss->MaskAnimation);
    const int32_t scaled = Display.scaled, remap = RemapSpritesToPalette, fileMaps = UseFileColourMaps;
    Display.scaled = 0;
    RemapSpritesToPalette = 0;
    UseFileColourMaps = 0;
    const int loaded =
        LoadSpriteAnimation(&boss->MaskAnimation, boss->MaskFile) && ExpandAnimation(&boss->MaskAnimation);
    Display.scaled = scaled;
    RemapSpritesToPalette = remap;
    UseFileColourMaps = fileMaps;
    if (!loaded) {
        FreeAnimation(&boss->MaskAnimation);
        return 0;
    }
    SpriteSetAnimation(&boss->MaskAnimation, &boss->MaskInstance);
    SpriteSetPosition(&boss->MaskInstance, boss->HitRectX, boss->HitRectY, -1);
    return 1;
}

bool StepPhase(BossRecord* b, const UnitAnimPhase& phase) {
    int32_t ended = 0;
    StepAnimPhase(&b->PhaseTimerMs, &b->PhaseRepeats, &b->PhaseFrame, &b->PhaseBackward, &phase, &ended);
    return ended != 0;
}

// Steps one boss through its states: appearing, then idle and firing in turn until a kill sets
// kBossDone. The frame and the position are written after the switch, so a state change shows in
// the same update.
void UpdateBoss(BossRecord* b) {
    if (!b->Loaded || !b->Active || b->State == kBossDone) return;
    const uint32_t ms = static_cast<uint32_t>(FrameDeltaMs > 0 ? FrameDeltaMs : 0);
    switch (b->State) {
        case kBossAppearing:
            if (ms < b->AppearLeftMs) {
                b->AppearLeftMs -= ms;
                // The height falls in a straight line with the time left: at a rate of 0.3, 2000
                // ms left is 600 above the table and 1000 ms left is 300.
                b->HeightOffset = static_cast<float>(b->AppearLeftMs) * b->RiseRate;
            } else {
                b->AppearLeftMs = 0;
                b->HeightOffset = 0.0f;
            }
            // The idle run is stepped first, because the short circuit would otherwise freeze the
            // animation during the descent. The boss turns idle only when a run ends after it has
            // landed.
            if (StepPhase(b, b->IdlePhase) && b->AppearLeftMs == 0) {
                b->PhaseFrame = b->IdlePhase.FirstFrame;
                b->State = kBossIdle;
            }
            break;
        case kBossIdle:
            if (StepPhase(b, b->IdlePhase)) {
                b->PhaseFrame = b->FirePhase.FirstFrame;
                b->State = kBossFiring;
            }
            break;
        case kBossFiring: {
            const int32_t before = b->PhaseFrame;
            if (StepPhase(b, b->FirePhase)) {
                b->PhaseFrame = b->IdlePhase.FirstFrame;
                b->State = kBossIdle;
            }
            // Fires on the update that enters FireFrame. Without the comparison with the earlier
            // frame, a shot would leave on every update for as long as that frame is held.
            if (b->PhaseFrame == b->FireFrame && b->PhaseFrame != before && !b->PhaseBackward) {
                // The muzzle is relative to the home point, not to X and Y: boss 0 fires from 514
                // - 86 = 428 and 1004 + 53 = 1057.
                FireAimedShot(b->ShotType, static_cast<float>(b->HomeX + b->FireOffsetX),
                              static_cast<float>(b->HomeY + b->FireOffsetY));
            }
            break;
        }
        default:
            break;
    }
    SpriteInstance* inst = &SpriteInstances[b->SpriteInstance];
    SpriteSetFrame(inst, b->PhaseFrame);
    float wx = 0.0f, wy = 0.0f, wz = 0.0f;
    TableToWorld(0, b->X, b->Y, b->Z + b->HeightOffset, &wx, &wy, &wz);
    ProjectPoint(wx, wy, wz, &TableDepthMap, &b->ScreenX, &b->ScreenY, &b->ScreenDepth);
    SpriteSetPosition(inst, b->ScreenX, b->ScreenY, b->ScreenDepth);
}

// The kill's further explosions around the wreck, x drawn before y.
void ExtraExplosions(const BossRecord* b) {
    // A mask boss carries its radius as -50, so the absolute value gives it the same spread as a
    // core boss.
    const float r = std::fabs(b->Radius);
    for (int32_t k = 0; k < b->ExtraExplosions; ++k) {
        const float dx = RandomSigned(r);
        const float dy = RandomSigned(r);
        SpawnEffect(b->ExplosionEffect, b->X + dx, b->Y + dy, b->Z, 0, 0);
    }
}

}  // namespace

// Loaded turns 1 only after every step has succeeded, so a boss that failed to load cannot be
// started and gives no surface answers.
int LoadBoss(BossRecord* boss) {
    boss->Loaded = 0;
    if (boss->AnimationSlot < 0 || boss->AnimationSlot >= SpriteAnimationCount || boss->SpriteInstance < 0 ||
        boss->SpriteInstance >= SpriteInstanceCount || !IsShooterSpriteLoaded(boss->AnimationSlot))
        return 0;
    SpriteSetAnimation(&SpriteAnimations[boss->AnimationSlot], &SpriteInstances[boss->SpriteInstance]);
    if (boss->Radius <= 0.0f && !LoadBossMask(boss)) return 0;
    boss->Loaded = 1;
    return 1;
}

int LoadBosses() {
    // Both loads run before the results are combined, so a failure of the first does not skip the
    // second.
    const int first = LoadBoss(&Bosses[0]);
    const int second = LoadBoss(&Bosses[1]);
    return first && second ? 1 : 0;
}

void UpdateBosses() {
    for (BossRecord& b : Bosses) UpdateBoss(&b);
}

// Returns 1 only for a kill, and only then writes points and tag; a boss that survives the damage
// gives 0. HitBossesWithBall clears both outputs beforehand.
int HitBossWithBall(BossRecord* boss, int source, float x, float y, float damage, int* points, int* tag) {
    if (!IsBossActive(boss) || boss->AppearLeftMs != 0) return 0;
    if (source >= 0 && source < 3) {
        // After a stamp at 1000 ms, a call at 1400 is ignored and one at 1500 counts. The unsigned
        // difference stays right when the clock wraps.
        if (static_cast<uint32_t>(NowMs) - boss->LastBallHitMs[source] < kBossBallHitDebounceMs) return 0;
        boss->LastBallHitMs[source] = static_cast<uint32_t>(NowMs);
        int surface = 0;
        if (!TestBossSurface(boss, 0, TruncToInt(x), TruncToInt(y), &surface)) return 0;
    } else {
        // The explode pickup has no contact point, so it skips the debounce and the surface test
        // and takes the boss's own position for the effect.
        x = boss->X;
        y = boss->Y;
    }
    boss->HitPoints -= damage;
    if (boss->HitPoints > 0.0f) {
        SpawnEffect(boss->ExplosionEffect, x, y, boss->Z, 0, 1);
        return 0;
    }
    SpawnEffect(boss->ExplosionEffect, boss->X, boss->Y, boss->Z, 0, 1);
    PlaySoundAt(boss->KillSound, boss->X, boss->Y, 0.0f, 1, 0);
    ExtraExplosions(boss);
    // Ends the stepping and the hits for this boss. BossesActive is not lowered here;
    // CountActiveBosses or HideBosses does that.
    boss->State = kBossDone;
    HideBoss(boss);
    *points = boss->KillScore;
    *tag = boss->ScoreTag;
    return 1;
}

int HitBossesWithBall(int source, float x, float y, float damage, int* points, int* tag) {
    *points = 0;
    *tag = 0;
    if (!BossesActive) return 0;
    // Both bosses are tried before the results are combined, so one explode pickup damages both.
    const int first = HitBossWithBall(&Bosses[0], source, x, y, damage, points, tag);
    const int second = HitBossWithBall(&Bosses[1], source, x, y, damage, points, tag);
    return first || second ? 1 : 0;
}

// Returns 1 for any hit, deadly or not, unlike the ball version, and hands out no points. There is
// no debounce, so a shot that the caller keeps rolling on the boss does its damage again on the
// next call.
int HitBossWithShot(BossRecord* boss, EnemyShot* shot) {
    // A descending boss cannot be hit, by a fireball no more than by a ball.
    if (!IsBossActive(boss) || boss->AppearLeftMs != 0 || shot->RollTimeLeftMs == 0) return 0;
    int surface = 0;
    if (!TestBossSurface(boss, 0, TruncToInt(shot->X), TruncToInt(shot->Y), &surface)) return 0;
    boss->HitPoints -= shot->Damage;
    if (boss->HitPoints > 0.0f) {
        SpawnEffect(boss->ExplosionEffect, shot->X, shot->Y, shot->Z, 1, 1);
        return 1;
    }
    PlaySoundAt(boss->KillSound, boss->X, boss->Y, 0.0f, 1, 0);
    SpawnEffect(boss->ExplosionEffect, boss->X, boss->Y, boss->Z, 1, 1);
    ExtraExplosions(boss);
    boss->State = kBossDone;
    HideBoss(boss);
    return 1;
}

int HitBossesWithShot(EnemyShot* shot) {
    // Checked once for both bosses, so HitBossWithShot can use the pointer without a test of its
    // own.
    if (!BossesActive || !shot || !shot->Active) return 0;
    const int first = HitBossWithShot(&Bosses[0], shot);
    const int second = HitBossWithShot(&Bosses[1], shot);
    return first || second ? 1 : 0;
}
