/*
 * Turns a kill into a drifting pickup, and a touched pickup into a kind and a value for the
 * caller. TrySpawnPickup draws the chance and the kind, CreatePickup fills a free slot of Pickups,
 * UpdatePickups ages, moves and draws the live slots, and CollectPickup frees a touched one.
 * InitPickups must run after the animations are loaded, because a kind it has not enabled is
 * neither drawn nor created.
 */
#include "game/bonus_pickups.h"

#include <cstring>

#include "audio/sound_slots.h"
#include "game/effects.h"
#include "game/enemy_units.h"
#include "game/game_flow.h"
#include "game/level_script.h"
#include "graphics/animation.h"
#include "graphics/depth_maps.h"
#include "graphics/sprite_instance.h"
#include "resources/helpers.h"
#include "resources/program_state.h"
#include "table/balls.h"
#include "table/surface_map.h"

PickupKind PickupKinds[kPickupKindCount];
Pickup Pickups[kPickupCount];
float BonusChance = 0.0f;

namespace {

// Weights are relative. With every animation loaded, a world below 2 offers the first five kinds,
// whose weights sum to 11.5, so the third with 4.0 is picked about 35% of the time. Enabled stays
// 0 until InitPickups.
constexpr PickupKind kStaticKinds[kPickupKindCount] = {
    {350, 60, 30000, 1.5f, 1.0f, 13, 50, 0, 0},  {351, 60, 30000, 50.0f, 3.0f, 11, 52, 0, 0},
    {352, 60, 30000, 60.0f, 4.0f, 12, 51, 0, 0}, {353, 60, 30000, 50.0f, 1.5f, 10, 54, 0, 0},
    {354, 60, 30000, 20.0f, 2.0f, 14, 53, 0, 0}, {355, 60, 30000, 15.0f, 1.0f, 10, 59, 3, 0},
    {356, 60, 30000, 25.0f, 0.5f, 13, 58, 2, 0}, {357, 60, 30000, 30.0f, 1.0f, 11, 60, 4, 0},
};

// Runs during static initialization, so the slots own their instance numbers early; left at zero,
// every Remove would hide sprite instance 0.
struct PickupTableInit {
    PickupTableInit() { ResetPickupState(); }
} g_pickupTableInit;

// Non-positional sounds play at the table's top centre.
constexpr float kSoundX = 512.0f;
constexpr float kSoundY = 0.0f;

// Kind, position and instance number stay readable afterwards; CollectPickup relies on that.
// Removing an inactive slot just hides its sprite again.
void Remove(Pickup& p) {
    p.Active = 0;
    SpriteHide(&SpriteInstances[p.SpriteInstance]);
    p.LifetimeLeftMs = 0;
    p.FrameTimerMs = 0;
}

// Both passes of the draw use this one test, so the summed weights and the walked weights cover
// the same kinds.
bool Offered(const PickupKind& k) { return k.Enabled && k.MinimumWorld <= World; }

// Asked at the spawn and again at the catch, since the level's state can change while the pickup
// drifts.
bool FreezeAllowed() {
    return CurrentLevel.LoopSeen && !CurrentLevel.WaveCleared && !CurrentLevel.EndLevelReached;
}

// The drawn kind is refused: the whole attempt then makes nothing.
bool Refused(int kind) {
    switch (kind) {
        case kPickupExtraLife:
            // At counter 125 this refuses a player with 3 lives but not one with 2; from 128 on
            // the number of lives no longer matters.
            return Lives >= MaxLivesForExtraLife || LevelCounter >= LateLevelCounter ||
                   (LevelCounter >= 123 && Lives > LateLevelLivesLimit) || ResumedGame || World > 9;
        case kPickupMultiball:
            return CountPickups(kPickupMultiball) > 0 ||
                   (Balls[0].Active && Balls[1].Active && Balls[2].Active);
        case kPickupFreeze:
            return !FreezeAllowed() || LevelTimeLeft > 1000000u;
        case kPickupTimeExtend:
            return LevelTimeLeft > 1000000u;
        default:
            return false;
    }
}

}  // namespace

void ResetPickupState() {
    std::memcpy(PickupKinds, kStaticKinds, sizeof PickupKinds);
    // Wipes the instance numbers too, hence the loop after it. No sprite is hidden here.
    std::memset(static_cast<void*>(Pickups), 0, sizeof Pickups);
    for (int32_t i = 0; i < kPickupCount; ++i) Pickups[i].SpriteInstance = kFirstPickupInstance + i;
    BonusChance = 0.0f;
}

int InitPickups() {
    for (PickupKind& k : PickupKinds) k.Enabled = IsShooterSpriteLoaded(k.AnimationSlot) ? 1 : 0;
    for (int32_t i = 0; i < kPickupCount; ++i) {
        Pickups[i].Active = 0;
        Pickups[i].SpriteInstance = kFirstPickupInstance + i;
    }
    return 1;
}

void ClearPickups() {
    for (Pickup& p : Pickups) Remove(p);
}

void ClearFreezePickups() {
    for (Pickup& p : Pickups) {
        if (p.Kind == kPickupFreeze) Remove(p);
    }
}

int CountPickups(int kind) {
    int n = 0;
    for (const Pickup& p : Pickups) n += p.Active && (kind == -1 || p.Kind == kind) ? 1 : 0;
    return n;
}

int TrySpawnPickup(float x, float y) {
    if (CountLiveUnits() == 0) return 0;
    float chance = BonusChance;
    // From counter 128 on, a level chance of 0.25 falls to 0.05.
    if (LevelCounter >= LateLevelCounter) chance *= LateLevelChanceFactor;
    if (RandomFloat(1.0f) > chance) return 0;
    float sum = 0.0f;
    for (const PickupKind& k : PickupKinds) {
        if (Offered(k)) sum += k.Weight;
    }
    float r = RandomFloat(sum);
    // r can come out at the sum itself or just above: the last offered kind
    // then takes it.
    int kind = -1;
    // Each offered kind takes its weight off r until r is used up. With the first five offered and
    // r at 5, the weights 1, 3 and 4 leave 4, 1 and -3, so kind 2 is picked.
    for (int i = 0; i < kPickupKindCount; ++i) {
        if (!Offered(PickupKinds[i])) continue;
        kind = i;
        r -= PickupKinds[i].Weight;
        if (r <= 0.0f) break;
    }
    // The kind is still -1 when none is offered. A refused kind's share is not passed to the
    // others, so their odds stay the same.
    if (kind < 0 || Refused(kind)) return 0;
    return CreatePickup(kind, x, y, 0.0f);
}

int CreatePickup(int kind, float x, float y, float z) {
    if (kind < 0 || kind >= kPickupKindCount) return 0;
    const PickupKind& k = PickupKinds[kind];
    if (!k.Enabled || k.AnimationSlot < 0 || k.AnimationSlot >= SpriteAnimationCount) return 0;
    Pickup* p = nullptr;
    for (Pickup& q : Pickups) {
        if (!q.Active) {
            p = &q;
            break;
        }
    }
    if (!p) return 0;
    const float seconds = static_cast<float>(k.LifetimeMs) * 0.001f;
    float tx = x, ty = y;
    // The target is sought before the slot is written, so a failed search leaves the slot free.
    if (seconds > kPickupStillLifeSeconds) {
        int found = 0;
        for (int t = 0; t < PickupWanderTries && !found; ++t) found = PickWanderTarget(x, y, &tx, &ty);
        if (!found) return 0;
    }
    p->Active = 1;
    p->Kind = kind;
    SpriteSetAnimation(&SpriteAnimations[k.AnimationSlot], &SpriteInstances[p->SpriteInstance]);
    p->X = x;
    p->Y = y;
    p->Z = z;
    p->FramePeriodMs = k.FramePeriodMs;
    p->FrameTimerMs = static_cast<uint32_t>(k.FramePeriodMs > 0 ? k.FramePeriodMs : 0);
    p->LifetimeLeftMs = static_cast<uint32_t>(k.LifetimeMs > 0 ? k.LifetimeMs : 0);
    if (seconds > kPickupStillLifeSeconds) {
        p->TargetX = tx;
        p->TargetY = ty;
        // The factor makes up for the slowdown at the end of the life. For 30 s and a target 200
        // units away the speed is 9 per second: 20 s at full speed, 5 s fading at half on average
        // and 5 s at rest cover 202.5 units.
        p->VelocityX = (tx - x) * PickupSpeedFactor / seconds;
        p->VelocityY = (ty - y) * PickupSpeedFactor / seconds;
    } else {
        p->TargetX = x;
        p->TargetY = y;
        p->VelocityX = p->VelocityY = 0.0f;
    }
    return 1;
}

int PickWanderTarget(float x, float y, float* tx, float* ty) {
    // Targets lie on the edges x 0, x 1020 or y 0, not along y 1500.
    const int32_t side = RandomInt(3);
    float ex, ey;
    if (side == 0) {
        ex = 0.0f;
        ey = RandomFloat(PickupEdgeY);
    } else if (side == 1) {
        ex = PickupEdgeX;
        ey = RandomFloat(PickupEdgeY);
    } else {
        ex = RandomFloat(PickupEdgeX);
        ey = 0.0f;
    }
    const float sx = (ex - x) / static_cast<float>(PickupWanderSteps);
    const float sy = (ey - y) / static_cast<float>(PickupWanderSteps);
    float px = x, py = y;
    float prevX = x, prevY = y;
    for (int32_t s = 0; s < PickupWanderSteps; ++s) {
        const int ix = TruncToInt(px), iy = TruncToInt(py);
        // A boss on the way fails the whole try, so it is tested before the check that lets boss
        // points through.
        if (IsBossSurfaceAt(0, ix, iy)) return 0;
        // The last open sample becomes the target. If the start itself is blocked, that is the
        // start, and the pickup is created without speed.
        if (!IsPassableOrBoss(0, ix, iy)) {
            *tx = prevX;
            *ty = prevY;
            return 1;
        }
        prevX = px;
        prevY = py;
        px += sx;
        py += sy;
    }
    *tx = px;
    *ty = py;
    return 1;
}

void UpdatePickups() {
    const float dt = static_cast<float>(FrameDelta * 0.001);
    const uint32_t ms = static_cast<uint32_t>(FrameDeltaMs > 0 ? FrameDeltaMs : 0);
    for (Pickup& p : Pickups) {
        if (!p.Active) continue;
        // An expired or destroyed pickup takes no further step, so its
        // sprite stays hidden.
        if (p.LifetimeLeftMs > ms) {
            p.LifetimeLeftMs -= ms;
        } else {
            Remove(p);
            continue;
        }
        float vx = p.VelocityX, vy = p.VelocityY;
        // Full speed above 10 s left, then a linear fade to rest at 5 s: 7500 ms left gives a
        // factor of 0.5. Testing the rest period first keeps the unsigned subtraction below from
        // wrapping. Only the local copies are scaled, so the fade does not compound from frame to
        // frame.
        if (p.LifetimeLeftMs < PickupSlowStartMs) {
            vx = vy = 0.0f;
        } else if (p.LifetimeLeftMs < PickupSlowStartMs + PickupSlowSpanMs) {
            const float f = static_cast<float>(p.LifetimeLeftMs - PickupSlowStartMs) /
                            static_cast<float>(PickupSlowSpanMs);
            vx *= f;
            vy *= f;
        }
        const float nx = p.X + vx * dt;
        const float ny = p.Y + vy * dt;
        const int ix = TruncToInt(nx), iy = TruncToInt(ny);
        // Tested even at rest, so a boss arriving over a still pickup removes it. Any other
        // obstacle stops it for good, but it can be caught until its life ends.
        if (IsPassable(0, ix, iy)) {
            p.X = nx;
            p.Y = ny;
        } else if (IsBossSurfaceAt(0, ix, iy)) {
            Remove(p);
            continue;
        } else {
            p.VelocityX = p.VelocityY = 0.0f;
        }
        float wx = 0.0f, wy = 0.0f, wz = 0.0f;
        TableToWorld(0, p.X, p.Y, p.Z, &wx, &wy, &wz);
        ProjectPoint(wx, wy, wz, &TableDepthMap, &p.ScreenX, &p.ScreenY, &p.ScreenDepth);
        SpriteInstance* inst = &SpriteInstances[p.SpriteInstance];
        SpriteSetPosition(inst, p.ScreenX, p.ScreenY, p.ScreenDepth);
        if (p.FrameTimerMs > ms) {
            p.FrameTimerMs -= ms;
        } else {
            SpriteNextFrame(inst);
            p.FrameTimerMs = static_cast<uint32_t>(p.FramePeriodMs > 0 ? p.FramePeriodMs : 0);
        }
    }
}

int CollectPickup(float x, float y, int* kind, float* value) {
    for (Pickup& p : Pickups) {
        if (!p.Active) continue;
        const float dx = x - p.X, dy = y - p.Y;
        // The catch area is an open square: offsets of 29 on both axes catch, an offset of 30 on
        // one does not.
        if (!(dx < PickupCatchRange && -dx < PickupCatchRange && dy < PickupCatchRange &&
              -dy < PickupCatchRange))
            continue;
        // Removed before the checks, so a refused pickup vanishes as well, and value is then left
        // unwritten.
        Remove(p);
        *kind = p.Kind;
        if (p.Kind < 0 || p.Kind >= kPickupKindCount) return 0;
        const PickupKind& k = PickupKinds[p.Kind];
        if (!k.Enabled || (p.Kind == kPickupFreeze && !FreezeAllowed())) return 0;
        *value = k.Value;
        SpawnEffect(k.EffectType, p.X, p.Y, p.Z, 0, 1);
        PlaySoundAt(k.SoundSlot, kSoundX, kSoundY, 0.0f, 1, 0);
        return 1;
    }
    return 0;
}
