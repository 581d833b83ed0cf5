/*
 * Plays short one-shot animations from a fixed pool in which each record keeps its own sprite
 * instance. SpawnEffect takes the first free record, projects the table point to the screen and
 * picks the run of frames that suits its distance. UpdateEffects then steps the sprite until that
 * run ends, hides it, frees the record and may try for a pickup at the same point. Shooter sprites
 * have to be loaded before InitEffects, which copies their load flags into the types that
 * SpawnEffect checks.
 */
#include "game/effects.h"

#include <algorithm>
#include <array>

#include "audio/sound_slots.h"
#include "game/bonus_pickups.h"
#include "game/enemy_units.h"
#include "graphics/animation.h"
#include "graphics/depth_maps.h"
#include "graphics/sprite_instance.h"
#include "resources/helpers.h"
#include "resources/program_state.h"
#include "table/balls.h"

namespace {

// Slot that no shooter sprite file fills.
constexpr int32_t kUnfilledSlot = 10100;

// Rows after the sixteen listed are all zero. No shooter sprite file fills slot 0 or
// kUnfilledSlot, so InitEffects leaves those types unloaded and SpawnEffect refuses them.
constexpr std::array<EffectType, kEffectTypeCount> kStartTypes = {{
    {100, 30, 15, 6, 70, 0},
    {101, 30, 13, 6, 71, 0},
    {102, 30, 15, 6, 72, 0},
    {103, 30, 15, 6, 70, 0},
    {kUnfilledSlot, 30, 15, 6, 70, 0},
    {kUnfilledSlot, 30, 15, 6, 70, 0},
    {kUnfilledSlot, 30, 15, 6, 70, 0},
    {kUnfilledSlot, 30, 15, 6, 70, 0},
    {kUnfilledSlot, 30, 15, 6, 70, 0},
    {kUnfilledSlot, 30, 15, 6, 70, 0},
    {110, 60, 7, 1, 32, 0},
    {111, 60, 7, 1, 32, 0},
    {112, 60, 7, 1, 32, 0},
    {113, 60, 7, 1, 32, 0},
    {114, 60, 7, 1, 32, 0},
    {115, 20, 7, 1, -1, 0},
}};

bool HasFrames(const SpriteInstance& s) {
    return s.Animation && s.Animation->Frames && s.Animation->FrameCount > 0;
}

// Position and PickupOnEnd stay in the record, because UpdateEffects reads them after this call.
void EndEffect(Effect& e) {
    SpriteInstance& inst = SpriteInstances[e.SpriteInstance];
    SpriteHide(&inst);
    // SpriteHide leaves an instance without frames as it is.
    inst.Depth = -1;
    e.Active = 0;
}

}  // namespace

EffectType EffectTypes[kEffectTypeCount];
Effect Effects[kEffectCount];

namespace {
struct EffectTableInit {
    EffectTableInit() { ResetEffectState(); }
} g_effectTableInit;
}  // namespace

void ResetEffectState() {
    std::copy(kStartTypes.begin(), kStartTypes.end(), EffectTypes);
    for (int32_t i = 0; i < kEffectCount; ++i) {
        Effects[i] = Effect{};
        Effects[i].SpriteInstance = kFirstEffectInstance + i;
    }
}

int InitEffects() {
    for (EffectType& t : EffectTypes) t.Loaded = IsShooterSpriteLoaded(t.AnimationSlot);
    for (int32_t i = 0; i < kEffectCount; ++i) {
        Effects[i] = Effect{};
        Effects[i].SpriteInstance = kFirstEffectInstance + i;
    }
    return 1;
}

void ClearEffects() {
    for (Effect& e : Effects) {
        e.Active = 0;
        e.TypeIndex = 0;
        e.TimerMs = 0;
        SpriteHide(&SpriteInstances[e.SpriteInstance]);
    }
}

// With 6 rows, the near y gives 5 - 0 = row 5 and the far y gives 5 - 5 = row 0; halfway, 2.5 is
// cut to 2 and gives row 3. Points outside the range are clamped to the nearest end row.
int32_t EffectRowForWorldY(const EffectType& type, float worldY) {
    const int32_t rows = type.DepthRows;
    if (rows < 2) return 0;
    const double span = rows - 1;
    const double nearY = kEffectNearWorldY;
    const int32_t row = (rows - 1) - TruncToInt((nearY - worldY) * span / (nearY - kEffectFarWorldY));
    return std::clamp(row, 0, rows - 1);
}

int SpawnEffect(int type, float x, float y, float z, int pickupOnEnd, int withSound) {
    // A negative type is a caller's "none" (a unit without an explosion).
    if (type < 0 || type >= kEffectTypeCount) return 0;
    const EffectType& t = EffectTypes[type];
    if (!t.Loaded || t.AnimationSlot < 0 || t.AnimationSlot >= SpriteAnimationCount) return 0;
    Effect* e = nullptr;
    for (Effect& candidate : Effects) {
        if (!candidate.Active) {
            e = &candidate;
            break;
        }
    }
    if (!e) return 0;

    e->Active = 1;
    e->TypeIndex = type;
    e->X = x;
    e->Y = y;
    e->Z = z;
    // The world y found here also selects the depth row below, so the conversion has to come
    // first.
    float wx = 0.0f, wy = 0.0f, wz = 0.0f;
    TableToWorld(0, x, y, z, &wx, &wy, &wz);
    ProjectPoint(wx, wy, wz, &TableDepthMap, &e->ScreenX, &e->ScreenY, &e->ScreenDepth);
    e->FramePeriodMs = t.FramePeriodMs;
    e->TimerMs = static_cast<uint32_t>(t.FramePeriodMs);
    e->PickupOnEnd = pickupOnEnd;
    if (t.DepthRows < 2) {
        e->StartFrame = e->EndFrame = 0;
    } else {
        // A type with 15 frames per row in row 3 starts at frame 45 and has EndFrame 60, so 45 to
        // 59 are shown.
        e->StartFrame = EffectRowForWorldY(t, wy) * t.FramesPerRow;
        e->EndFrame = e->StartFrame + t.FramesPerRow;
    }

    SpriteInstance* inst = &SpriteInstances[e->SpriteInstance];
    SpriteSetAnimation(&SpriteAnimations[t.AnimationSlot], inst);
    SpriteSetDepthMap(inst, y <= kEffectDepthMapY ? nullptr : TableDepthMap.pixels);
    SpriteSetPosition(inst, e->ScreenX, e->ScreenY, e->ScreenDepth);
    SpriteSetFrame(inst, e->StartFrame);
    if (withSound) PlaySoundAt(t.SoundNumber, x, y, 0.0f, 1, 0);
    return 1;
}

void UpdateEffects() {
    // A negative delta would turn into a huge unsigned value and run out every timer at once.
    const uint32_t ms = static_cast<uint32_t>(std::max(FrameDeltaMs, 0));
    for (Effect& e : Effects) {
        if (!e.Active) continue;
        if (e.TimerMs > ms) {
            e.TimerMs -= ms;
            continue;
        }
        SpriteInstance& inst = SpriteInstances[e.SpriteInstance];
        // Time left over is dropped: with 10 ms on the timer and a 25 ms frame, the next period
        // still starts at its full length.
        e.TimerMs = static_cast<uint32_t>(e.FramePeriodMs);
        // An instance whose animation was freed or replaced never reaches its
        // end frame: it ends now rather than hold the slot.
        const bool lost =
            !HasFrames(inst) || inst.Animation != &SpriteAnimations[EffectTypes[e.TypeIndex].AnimationSlot];
        if (!lost) SpriteNextFrame(&inst);
        // Frame 0 counts as an end too, which closes one-row effects (EndFrame 0) when the
        // animation wraps to its start.
        if (lost || inst.Frame == 0 || inst.Frame == e.EndFrame) {
            EndEffect(e);
            if (e.PickupOnEnd) TrySpawnPickup(e.X, e.Y);
        }
    }
}
