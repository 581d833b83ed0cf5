/*
 * Carries enemy shots from launch to their end. SpawnEnemyShot aims a free record at a target, and
 * UpdateEnemyShots flies it there in a straight line; near a flipper the shot is tied to a free
 * rolling fireball record and from then on takes its position from that. CollideEnemyShots and
 * UpdateRollingShots test for contacts using the positions UpdateEnemyShots left behind. Shots
 * that end in play go through DestroyEnemyShot, while init and clear free them silently.
 * InitEnemyShots relies on the shooter sprites having been loaded.
 */
#include "game/enemy_shots.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "audio/sound_slots.h"
#include "game/ball_game_logic.h"
#include "game/bosses.h"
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

namespace {

// Only six kinds are listed; the rest stay zero, and since no sprite file fills slot 0 they never
// count as loaded. The second and third values are indices into EffectTypes. Kind 5 shares the
// sprite of kind 1 but has the damage and sound of kind 4.
constexpr std::array<EnemyShotType, kEnemyShotTypeCount> kStartTypes = {{
    {150, 2, 3, 30, 70, 10.0f, 1000.0f, 0},
    {151, 2, 3, 30, 71, 15.0f, 1000.0f, 0},
    {152, 2, 3, 30, 72, 20.0f, 1000.0f, 0},
    {153, 2, 3, 30, 73, 15.0f, 1000.0f, 0},
    {154, 2, 3, 30, 74, 40.0f, 1000.0f, 0},
    {151, 2, 3, 30, 74, 40.0f, 1000.0f, 0},
}};

// True means a record is assigned, not that it is still active; UpdateEnemyShots checks that
// separately before it copies the position.
bool HasFireball(const EnemyShot& s) {
    return s.FireballIndex >= 0 && s.FireballIndex < kRollingFireballCount;
}

void FreeFireball(BallRecord* fb) {
    // The two flags are written after InitBall so that they hold whatever that call puts in the
    // record.
    InitBall(fb);
    fb->Active = 0;
    fb->LinkedShot = -1;
}

// Puts the record back to its idle values and binds it to its own sprite instance. The sprite
// itself is not hidden here; ClearEnemyShots does that.
void FreeShot(EnemyShot& s, int32_t index) {
    s.Active = 0;
    s.TypeIndex = 0;
    s.TimerMs = 0;
    s.RollTimeLeftMs = 0;
    s.FireballIndex = -1;
    s.SpriteInstance = kFirstShotInstance + index;
}

bool IsBossSurface(int s) { return s == SurfaceBossCore || s == 19 || s == 24; }

// Turns a shot near a flipper into a rolling fireball when one is free.
void ArmFireball(EnemyShot& s, int32_t index, int zone) {
    // With all the fireballs in use the shot simply flies on, and UpdateEnemyShots tries again on
    // each frame it is still near a flipper.
    for (int32_t k = 0; k < kRollingFireballCount; ++k) {
        BallRecord& fb = RollingFireballs[k];
        if (fb.Active) continue;
        // A fresh record: nothing of its last run (hold, push, carry) goes on.
        InitBall(&fb);
        fb.Active = 1;
        fb.LinkedShot = index;
        fb.X = fb.PrevX = s.X;
        fb.Y = fb.PrevY = s.Y;
        // A shot flying at 1000 pixels per second along one axis becomes a fireball moving 6.6 per
        // physics step.
        fb.VelX = kShotRollVelocityScale * s.VelocityX;
        fb.VelY = kShotRollVelocityScale * s.VelocityY;
        s.FireballIndex = k;
        s.FlipperZone = zone;
        // A time above 0 is also what marks the shot as rolling for UpdateRollingShots.
        s.RollTimeLeftMs = kShotRollTimeMs;
        return;
    }
}

}  // namespace

EnemyShotType EnemyShotTypes[kEnemyShotTypeCount];
EnemyShot EnemyShots[EnemyShotCount];

namespace {
struct ShotTableInit {
    ShotTableInit() { ResetEnemyShotState(); }
} g_shotTableInit;
}  // namespace

void ResetEnemyShotState() {
    std::copy(kStartTypes.begin(), kStartTypes.end(), EnemyShotTypes);
    for (int32_t i = 0; i < EnemyShotCount; ++i) {
        EnemyShots[i] = EnemyShot{};
        FreeShot(EnemyShots[i], i);
    }
}

int InitEnemyShots() {
    // Reads the flags set by LoadShooterSprites, so a call made before loading leaves all kinds
    // unusable.
    for (EnemyShotType& t : EnemyShotTypes) t.Loaded = IsShooterSpriteLoaded(t.AnimationSlot);
    for (int32_t i = 0; i < EnemyShotCount; ++i) FreeShot(EnemyShots[i], i);
    for (BallRecord& fb : RollingFireballs) FreeFireball(&fb);
    return 1;
}

void ClearEnemyShots() {
    for (int32_t i = 0; i < EnemyShotCount; ++i) {
        FreeShot(EnemyShots[i], i);
        SpriteHide(&SpriteInstances[kFirstShotInstance + i]);
    }
    for (BallRecord& fb : RollingFireballs) FreeFireball(&fb);
}

void DestroyAllEnemyShots() {
    for (EnemyShot& s : EnemyShots) {
        if (s.Active) DestroyEnemyShot(&s, 1);
    }
}

int SpawnEnemyShot(int type, float x0, float y0, float x1, float y1, int scaled, int side) {
    if (type < 0 || type >= kEnemyShotTypeCount) return 0;
    const EnemyShotType& t = EnemyShotTypes[type];
    if (!t.Loaded || t.AnimationSlot < 0 || t.AnimationSlot >= SpriteAnimationCount) return 0;
    // The first free record is taken; with a full pool nothing is launched. FireballIndex is not
    // set here because FreeShot and DestroyEnemyShot both leave it at -1.
    EnemyShot* s = nullptr;
    for (EnemyShot& candidate : EnemyShots) {
        if (!candidate.Active) {
            s = &candidate;
            break;
        }
    }
    if (!s) return 0;

    s->Active = 1;
    // Timing, effects and damage are copied, so later changes to the type table do not touch a
    // shot in flight.
    s->TypeIndex = type;
    s->FramePeriodMs = t.FramePeriodMs;
    s->FlipperEffect = t.FlipperEffect;
    s->OtherEffect = t.OtherEffect;
    s->Damage = t.Damage;
    // A negative attack factor must not heal the flippers.
    if (scaled) s->Damage = std::max(0.0f, t.Damage * CurrentLevel.EnemyAttack);
    s->TimerMs = 0;
    s->X = s->PrevX = x0;
    s->Y = s->PrevY = y0;
    s->Z = 0.0f;
    s->TargetX = x1;
    s->TargetY = y1;
    s->RollTimeLeftMs = 0;
    s->Returned = 0;
    s->TargetSide = side;

    const float dx = x1 - x0;
    const float dy = y1 - y0;
    // The lower limit keeps the division below from dividing by zero when start and target
    // coincide. For dx 300, dy 400 and speed 1000, the distance is 500 and the velocity becomes
    // (600, 800).
    const float d = std::max(std::sqrt(dx * dx + dy * dy), kShotMinDistance);
    const float speed = t.Speed > 0.1f ? t.Speed : kShotDefaultSpeed;
    s->VelocityX = dx * speed / d;
    s->VelocityY = dy * speed / d;

    SpriteInstance* inst = &SpriteInstances[s->SpriteInstance];
    SpriteSetAnimation(&SpriteAnimations[t.AnimationSlot], inst);
    SpriteSetFrame(inst, 0);
    PlaySoundAt(t.SoundNumber, x0, y0, 0.0f, 1, 0);
    return 1;
}

// The flicker step shifts the frame by one either way. Halfway between the two limits the scaled
// distance is 49, so steps 0, 1 and 2 give frames 51, 50 and 49. The clamp holds the flicker
// inside 0 to 99 at both ends.
int32_t ShotFrameForWorldY(float worldY, int32_t animStep) {
    const double nearY = kShotNearWorldY;
    const int32_t f =
        TruncToInt((nearY - worldY) * (kShotFrames - 1) / (nearY - kShotFarWorldY)) + animStep - 1;
    return std::clamp(kShotFrames - 1 - f, 0, kShotFrames - 1);
}

void UpdateEnemyShots() {
    const float dt = static_cast<float>(FrameDelta * 0.001);
    const uint32_t ms = static_cast<uint32_t>(std::max(FrameDeltaMs, 0));
    for (int32_t i = 0; i < EnemyShotCount; ++i) {
        EnemyShot& s = EnemyShots[i];
        if (!s.Active) continue;

        const int zone = FlipperBoxNear(TruncToInt(s.X), TruncToInt(s.Y));
        if ((zone == 0 || zone == 1) && !HasFireball(s)) ArmFireball(s, i, zone);
        // While its fireball is active the shot has no motion of its own; it copies the record's
        // position and keeps the old one for the sweep in UpdateRollingShots.
        if (HasFireball(s) && RollingFireballs[s.FireballIndex].Active) {
            s.PrevX = s.X;
            s.PrevY = s.Y;
            s.X = RollingFireballs[s.FireballIndex].X;
            s.Y = RollingFireballs[s.FireballIndex].Y;
        }

        if (s.TimerMs > ms) {
            s.TimerMs -= ms;
        } else {
            s.AnimStep = (s.AnimStep + 1) % 3;
            s.TimerMs = static_cast<uint32_t>(s.FramePeriodMs);
        }

        if (HasFireball(s)) {
            // Compared before subtracting, because the unsigned time would wrap round below zero.
            // A shot whose time runs out near a flipper still damages it.
            if (s.RollTimeLeftMs <= ms) {
                DestroyEnemyShot(&s, 1);
                continue;
            }
            s.RollTimeLeftMs -= ms;
        } else {
            const float oldX = s.X;
            const float oldY = s.Y;
            s.PrevX = oldX;
            s.PrevY = oldY;
            s.X += dt * s.VelocityX;
            s.Y += dt * s.VelocityY;
            // Moving away from its target: it has passed it.
            if (std::fabs(oldX - s.TargetX) + std::fabs(oldY - s.TargetY) <
                std::fabs(s.X - s.TargetX) + std::fabs(s.Y - s.TargetY)) {
                // Put back so that the burst appears where the shot was before the step that took
                // it away. With the target 20 pixels ahead and a step of 50, the distance grows
                // from 20 to 30 and the shot ends at its old place.
                s.X = oldX;
                s.Y = oldY;
                DestroyEnemyShot(&s, 1);
                continue;
            }
        }

        float wx = 0.0f, wy = 0.0f, wz = 0.0f;
        TableToWorld(0, s.X, s.Y, s.Z, &wx, &wy, &wz);
        ProjectPoint(wx, wy, wz, &TableDepthMap, &s.ScreenX, &s.ScreenY, &s.ScreenDepth);
        SpriteInstance* inst = &SpriteInstances[s.SpriteInstance];
        SpriteSetDepthMap(inst, s.Y <= kShotDepthMapY ? nullptr : TableDepthMap.pixels);
        SpriteSetPosition(inst, s.ScreenX, s.ScreenY, s.ScreenDepth);
        SpriteSetFrame(inst, ShotFrameForWorldY(wy, s.AnimStep));
    }
}

void CollideEnemyShots() {
    for (int32_t i = 0; i < EnemyShotCount; ++i) {
        EnemyShot& a = EnemyShots[i];
        if (!a.Active) continue;
        // No effect is shown, but DestroyEnemyShot still applies flipper damage if a flipper is
        // near.
        if (a.Y > kShotVanishY) {
            DestroyEnemyShot(&a, 0);
            continue;
        }
        // Measured from i's place: every shot near it goes with it.
        for (int32_t j = 0; j < EnemyShotCount; ++j) {
            EnemyShot& b = EnemyShots[j];
            if (j == i || !b.Active) continue;
            if (std::fabs(a.X - b.X) < kShotContactDistance && std::fabs(a.Y - b.Y) < kShotContactDistance) {
                // The loop goes on with the position of a after it has ended, and repeated calls
                // for it do nothing. So a cluster shows a single burst, at a, while the others
                // vanish without one.
                DestroyEnemyShot(&a, 1);
                DestroyEnemyShot(&b, 0);
            }
        }
    }
}

int DestroyShotsNearPoint(float x, float y) {
    int any = 0;
    for (EnemyShot& s : EnemyShots) {
        if (!s.Active) continue;
        // The contact area is a square: a shot 25 off on both axes is hit although it is about 35
        // pixels away.
        if (std::fabs(x - s.X) < kShotContactDistance && std::fabs(y - s.Y) < kShotContactDistance) {
            DestroyEnemyShot(&s, 1);
            any = 1;
        }
    }
    return any;
}

int UpdateRollingShots() {
    int result = 0;
    for (EnemyShot& s : EnemyShots) {
        // Shots still in flight have no roll time, so walls, bosses and units do not stop them.
        if (!s.Active || s.RollTimeLeftMs == 0) continue;
        const int px = TruncToInt(s.X);
        const int py = TruncToInt(s.Y);
        if (!IsPassable(0, px, py)) {
            const int surface = SurfaceAt(0, px, py);
            if (IsBossSurface(surface)) {
                // The shot rolls on and hits again while it stays there.
                HitBossesWithShot(&s);
            } else if (surface != SurfaceFlipper) {
                DestroyEnemyShot(&s, 1);
                result = 1;
            }
        }

        // The last move in sub-steps, so a fast shot cannot pass a unit.
        const float stepX = 0.1f * (s.X - s.PrevX);
        const float stepY = 0.1f * (s.Y - s.PrevY);
        const float lastX = s.PrevX + 9.0f * stepX;
        const float lastY = s.PrevY + 9.0f * stepY;
        const float minX = std::min(s.PrevX, lastX), maxX = std::max(s.PrevX, lastX);
        const float minY = std::min(s.PrevY, lastY), maxY = std::max(s.PrevY, lastY);
        bool hit = false;
        for (int32_t u = 0; u < kEnemyUnitCount && !hit; ++u) {
            const EnemyUnit& unit = EnemyUnits[u];
            if (!unit.Active) continue;
            // A unit whose square lies clear of the whole move (with a pixel
            // to spare) cannot answer any of its points.
            const float cx = unit.X + unit.GlideX, cy = unit.Y + unit.GlideY;
            const float reach = unit.Type.HitRadius + 1.0f;
            if (cx < minX - reach || cx > maxX + reach || cy < minY - reach || cy > maxY + reach) continue;
            for (int32_t k = 0; k < kShotUnitSubSteps; ++k) {
                const float x = s.PrevX + static_cast<float>(k) * stepX;
                const float y = s.PrevY + static_cast<float>(k) * stepY;
                // Also turns down units that are active but dead, which the check on Active above
                // lets through.
                if (!HitTestUnit(x, y, nullptr, nullptr, u)) continue;
                float rebound = 0.0f;
                int32_t points = 0, tag = 0;
                // Source -1 bypasses the repeat-hit delay that DamageUnit applies to sources 0 to
                // 2.
                if (DamageUnit(u, -1, s.X, s.Y, s.Damage, &rebound, &points, &tag) == 1) {
                    AddPoints(points, tag);
                    RefreshScorePanels();
                }
                // Ended without its own effect, since DamageUnit has already asked for the hit
                // effect or the explosion. The flag then stops the search, so one shot damages one
                // unit.
                DestroyEnemyShot(&s, 0);
                hit = true;
                break;
            }
        }
    }
    return result;
}
