/*
 * Runs the per-frame rules that tie the balls to the rest of the table: pickups, hits on enemy
 * units and bosses, scoring, level end, draining and extra balls. UpdateBallGameLogic is the entry
 * for the ball rules and handles each active ball in turn, using the damage, pickup and hit
 * helpers above it. A separate path animates the table objects: TickTableObjects counts down their
 * timers, AnimateTableObject picks the next frame, and RefreshTableObject draws it. The two paths
 * meet where a ball close to a rebound object starts its light. All of it works on shared global
 * state such as Balls, TableObjects and FlipperHealth.
 */
#include "game/ball_game_logic.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "audio/sound_slots.h"
#include "game/bonus_pickups.h"
#include "game/bosses.h"
#include "game/effects.h"
#include "game/enemy_shots.h"
#include "game/enemy_units.h"
#include "game/game_flow.h"
#include "game/level_script.h"
#include "game/level_sequence.h"
#include "graphics/depth_maps.h"
#include "graphics/true_color_sprites.h"
#include "resources/helpers.h"
#include "resources/program_state.h"
#include "shell/shell_calls.h"
#include "table/balls.h"
#include "table/flippers.h"
#include "table/rebound_kick.h"
#include "table/surface_map.h"
#include "table/table_objects.h"

namespace {

constexpr int32_t kReboundSound = 0;
constexpr int32_t kTableStartSound = 1;
constexpr int32_t kWalkSteps = 10;
// A level time at or above this value is left alone by the time pickup.
constexpr uint32_t kUnlimitedTimeFrom = 1000000;
constexpr int32_t kGaugeFull = 1;
// Gauge frames run backwards: a low frame is a healthy flipper, a high one a broken flipper.
constexpr int32_t kGaugeEmpty = 21;
constexpr int32_t kLastDisplayFrame = 7;
constexpr int32_t kLastReboundFrame = 3;
constexpr int32_t kLastGateFrame = 3;
constexpr int32_t kLastLampFrame = 9;
constexpr int32_t kBrokenFlipper = 2;

// These values are compared with the kind that CollectPickup hands back, so renumbering them
// changes which effect a pickup has.
enum PickupKind : int32_t {
    kExtraLife = 0,
    kMultiball = 1,
    kFireball = 2,
    kShield = 3,
    kRepair = 4,
    kFreeze = 5,
    kExplode = 6,
    kTimeExtend = 7,
};

bool ValidObject(int i) { return i >= 0 && i < TableObjectCount; }

// The objects in use come before the first of type 0.
int32_t ObjectsInUse() {
    int32_t n = 0;
    while (n < TableObjectCount && TableObjects[n].ObjectType != 0) ++n;
    return n;
}

// Seconds of a pickup's value as milliseconds, added without wrapping.
int32_t AddSecondsSigned(int32_t ms, float seconds) {
    // The sum is done in 64 bits and then clamped, because a signed 32-bit overflow would be
    // undefined. Fractions of a second are lost: a value of 2.9 adds 2000 ms.
    const int64_t v = int64_t{ms} + int64_t{TruncToInt(seconds)} * 1000;
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

uint32_t AddSecondsUnsigned(uint32_t ms, float seconds) {
    const int64_t v = int64_t{ms} + int64_t{TruncToInt(seconds)} * 1000;
    return static_cast<uint32_t>(std::clamp<int64_t>(v, 0, UINT32_MAX));
}

float BallDamage(const BallRecord& b) { return b.FireballTime > 0 ? FireballHitDamage : BallHitDamage; }

// Applies one collected pickup. Multiball only raises the caller's counter, so new balls are
// launched after the ball loop and are not processed in the same pass.
void ApplyPickup(BallRecord& b, int32_t kind, float value, int32_t* extraBalls) {
    switch (kind) {
        case kExtraLife:
            AddLives(1);
            break;
        case kMultiball:
            ++*extraBalls;
            break;
        case kFireball:
            b.FireballTime = AddSecondsSigned(b.FireballTime, value);
            break;
        case kShield:
            FlipperHealth[0] = FullFlipperHealth;
            FlipperHealth[1] = FullFlipperHealth;
            UpdateFlipperDamage();
            ExtendShieldTimers();
            break;
        case kRepair:
            // Repair adds to both flippers but never beyond full health. UpdateFlipperDamage has
            // to follow the change, as in the shield case.
            for (float& h : FlipperHealth) h = std::min(h + value, FullFlipperHealth);
            UpdateFlipperDamage();
            break;
        case kFreeze:
            // Outside this phase of the level the freeze pickup is used up without effect.
            if (CurrentLevel.LoopSeen && !CurrentLevel.WaveCleared && !CurrentLevel.EndLevelReached)
                FreezeTimeLeft = AddSecondsUnsigned(FreezeTimeLeft, value);
            break;
        case kExplode: {
            for (int32_t u = 0; u < kEnemyUnitCount; ++u) {
                // The delay is drawn before the call, unit by unit.
                const int32_t delay = RandomInt(1000);
                QueueUnitDamage(u, value, delay);
            }
            int points = 0;
            int tag = 0;
            // The explosion belongs to no ball, so -1 stands in for the ball index and the
            // position is left at zero.
            if (HitBossesWithBall(-1, 0.0f, 0.0f, value, &points, &tag)) AddPoints(points, tag);
            break;
        }
        case kTimeExtend:
            if (LevelTimeLeft < kUnlimitedTimeFrom) LevelTimeLeft = AddSecondsUnsigned(LevelTimeLeft, value);
            break;
        default:
            break;
    }
}

// Walks the ball's last move in ten samples so that a fast ball does not jump over a unit. From X
// 100 to 120 the step is 2 and the samples are 100, 102 up to 118; the end point itself is not
// tested. The path comes from positions, so a velocity changed by one unit does not alter the test
// for the next.
void HitUnits(int32_t k, BallRecord& b) {
    const float stepX = 0.1f * (b.X - b.PrevX);
    const float stepY = 0.1f * (b.Y - b.PrevY);
    for (int32_t unit = 0; unit < kEnemyUnitCount; ++unit) {
        for (int32_t s = 0; s < kWalkSteps; ++s) {
            const float px = b.PrevX + static_cast<float>(s) * stepX;
            const float py = b.PrevY + static_cast<float>(s) * stepY;
            float cx = 0.0f;
            float cy = 0.0f;
            if (!HitTestUnit(px, py, &cx, &cy, unit)) continue;
            float reboundSpeed = 0.0f;
            int32_t points = 0;
            int32_t tag = 0;
            const bool fireball = b.FireballTime > 0;
            const int32_t killed = DamageUnit(unit, k, px, py, BallDamage(b), &reboundSpeed, &points, &tag);
            if (killed) {
                AddPoints(points, tag);
                RefreshScorePanels();
            }
            // A fireball flies on through what it kills.
            if (!(killed && fireball)) {
                const float dx = px - cx;
                const float dy = py - cy;
                const float d = std::sqrt(dx * dx + dy * dy);
                // The ball leaves along the line from the unit's centre. With an offset of 3 and 4
                // the length is 5, so a rebound speed of 10 gives a velocity of 6 and 8. At almost
                // zero length the division would fail, so the ball simply turns back.
                if (d > 0.00001f) {
                    b.VelX = reboundSpeed * dx / d;
                    b.VelY = reboundSpeed * dy / d;
                } else {
                    b.VelX = -b.VelX;
                    b.VelY = -b.VelY;
                }
            }
            // The first sample that hits ends the walk, so one ball damages a unit at most once
            // per call.
            break;
        }
    }
}

void LightTableObjects(const BallRecord& b) {
    const int32_t n = ObjectsInUse();
    int32_t best = -1;
    int32_t bestDistance = 0;
    for (int32_t i = 0; i < n; ++i) {
        const TableObject& o = TableObjects[i];
        // A surface of -1 means the object answers to none.
        if (o.Surface < 0 || o.Surface != b.Surface) continue;
        const float dx = static_cast<float>(o.CentreX) - b.X;
        const float dy = static_cast<float>(o.CentreY) - b.Y;
        // Distances are compared in whole pixels, so 10.2 and 10.9 count as equal and the object
        // earlier in the table wins.
        const int32_t d = TruncToInt(std::sqrt(dx * dx + dy * dy));
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    if (best < 0) return;
    TableObject& o = TableObjects[best];
    // Unsigned subtraction keeps the elapsed time right when the millisecond clock wraps. A hit
    // inside the interval does not restart it.
    if (static_cast<uint32_t>(NowMs) - o.LastHitTime <= ObjectHitDebounceMs) return;
    o.LastHitTime = static_cast<uint32_t>(NowMs);
    if (o.ObjectType == TableObjectRebound && b.Rolling == 0) LightReboundObject(best);
}

}  // namespace

// Expects an array of at least three balls. Shots and the level end are dealt with once, before
// any ball is looked at.
void UpdateBallGameLogic(BallRecord* balls) {
    int32_t extraBalls = 0;
    CollideEnemyShots();
    UpdateRollingShots();
    if (CheckLevelEnd()) {
        AddPoints(LevelClearPoints, 0);
        RefreshScorePanels();
        if (!MainMenuShown && AttractMode && (LevelCounter >= 4 || World > 1)) LeaveAttractMode();
        AdvanceLevel(1);
    }
    for (int32_t k = 0; k < 3; ++k) {
        BallRecord& b = balls[k];
        if (!b.Active) continue;
        CurrentBall = k;
        if (b.InLaunchLane && b.Surface == 0) b.InLaunchLane = 0;
        ApplyCentreSaver(&b);
        DestroyShotsNearPoint(b.X, b.Y);

        int kind = 0;
        float value = 0.0f;
        // Repeats until nothing more is collected, so pickups lying together are all taken in one
        // frame.
        while (CollectPickup(b.X, b.Y, &kind, &value)) {
            AddPoints(PickupPoints, 0);
            RefreshScorePanels();
            ApplyPickup(b, kind, value, &extraBalls);
        }

        HitUnits(k, b);

        if (b.Surface == SurfaceBossCore || b.Surface == 19 || b.Surface == 24) {
            int points = 0;
            int tag = 0;
            if (HitBossesWithBall(k, b.X, b.Y, BallDamage(b), &points, &tag)) AddPoints(points, tag);
        }

        LightTableObjects(b);
    }
    // AddBall does nothing when all three balls are in play, so surplus extra balls are lost.
    for (int32_t i = 0; i < extraBalls; ++i) AddBall();
}

// A ball past either end of the map must stay there for the drain delay. The time is tested before
// it is added: with a delay of 100 ms and frames of 40 ms, three calls bring it to 120 and the
// fourth reports the drain. Coming back within the map resets the count.
int IsBallDrained(int k) {
    if (k < 0 || k >= 3 || !Balls[k].Active) return 0;
    BallRecord& b = Balls[k];
    if (std::fabs(b.Y) > static_cast<float>(CollisionMap.height)) {
        if (b.DrainTime < DrainDelayMs) {
            b.DrainTime += static_cast<uint32_t>(FrameDeltaMs);
            return 0;
        }
        // The level's end spares the ball (for this call only).
        return CheckLevelEnd() ? 0 : 1;
    }
    b.DrainTime = 0;
    return 0;
}

// Launches a ball in the first free slot; returns 0 when there is none.
int AddBall() {
    for (int32_t k = 0; k < 3; ++k) {
        if (Balls[k].Active) continue;
        int32_t left = RandomInt(2);
        // Two balls launched into one lane could stay locked together.
        const float laneX = static_cast<float>(left ? kLeftLaneX : kRightLaneX);
        const float laneY = static_cast<float>(kLaneY);
        for (const BallRecord& o : Balls) {
            if (!o.Active) continue;
            const float dx = o.X - laneX;
            const float dy = o.Y - laneY;
            const float r2 = 2.0f * static_cast<float>(o.Radius);
            // Squared distances avoid a root. For a radius of 12 the limit is 576, so a ball 10
            // and 20 pixels away (500) switches the lane. Leaving the loop then keeps a second
            // ball from switching it back.
            if (dx * dx + dy * dy < r2 * r2) {
                left = left ? 0 : 1;
                break;
            }
        }
        LaunchBall(left, k);
        return 1;
    }
    return 0;
}

void RefreshScorePanels() {
    DrawInfoPanel();
    DrawScorePanel();
}

// Draws the object's current frame and pastes the matching depth layer, so picture and depth stay
// in step. Without force, an unchanged frame costs nothing.
void RefreshTableObject(int i, int force) {
    if (!ValidObject(i)) return;
    TableObject& o = TableObjects[i];
    // Must come before the comparison below, so that the gauges are seen as changed when the menu
    // appears.
    if ((i == 8 || i == 9) && MainMenuShown) o.Frame = 0;
    if (!force && o.Frame == o.ShownFrame) return;
    if (o.ImageFile[0] && o.ImageSlot < 256) {
        SetTrueColorSpriteFrame(o.ImageSlot, o.Frame);
        DrawTrueColorSprite(o.ImageSlot);
    }
    if (o.DepthFrames.layerCount > 0) PasteDepthLayer(&TableDepthMap, &o.DepthFrames, o.Frame);
    o.ShownFrame = o.Frame;
}

// Starts or restarts the light at frame 0 with a full period. TickTableObjects then leads it
// through frames 1, 2 and 3, back to 0 and off.
void LightReboundObject(int i) {
    if (!ValidObject(i)) return;
    TableObject& o = TableObjects[i];
    o.Active = 1;
    o.LightRunning = 1;
    o.Frame = 0;
    o.FrameTimer = static_cast<uint32_t>(o.FramePeriod);
    PlaySoundAt(kReboundSound, static_cast<float>(o.CentreX), static_cast<float>(o.CentreY), 0.0f, 1, 0);
}

void SetGateObjectState(int i, int lit) {
    if (!ValidObject(i) || TableObjects[i].ObjectType != TableObjectSideGate) return;
    TableObject& o = TableObjects[i];
    if (lit) {
        o.Active = 1;
        // A gate that is already lit keeps its place in the animation.
        if (o.Frame == 0) o.Frame = 1;
    } else {
        o.Active = 0;
        o.Frame = 0;
    }
    o.FrameTimer = static_cast<uint32_t>(o.FramePeriod);
    RefreshTableObject(i, 1);
}

void RefreshGateObjects() {
    SetGateObjectState(2, LeftGateTime != 0);
    SetGateObjectState(3, RightGateTime != 0);
}

void InitDisplayObject(int i) {
    if (!ValidObject(i)) return;
    TableObject& o = TableObjects[i];
    o.Active = 1;
    o.Frame = 0;
    // No real frame equals -1, so the next refresh draws even frame 0.
    o.ShownFrame = -1;
    o.LightRunning = 0;
}

void InitGaugeObject(int i) { InitDisplayObject(i); }

void LightFlipperLamp(int i) {
    if (!ValidObject(i)) return;
    TableObjects[i].Frame = 0;
    TableObjects[i].Active = 1;
    RefreshTableObject(i, 1);
}

void InitTableDisplays() {
    InitDisplayObject(4);
    InitDisplayObject(5);
    DisplaySoundPending = 1;
    InitGaugeObject(8);
    InitGaugeObject(9);
    LightFlipperLamp(6);
    LightFlipperLamp(7);
    PlaySoundAt(kTableStartSound, 1024.0f, TableTopY, 0.0f, 1, 0);
}

void AnimateTableObject(int i) {
    if (!ValidObject(i)) return;
    TableObject& o = TableObjects[i];
    // Reloaded before the switch, so a gauge that returns early also waits a full period before it
    // looks again.
    o.FrameTimer = static_cast<uint32_t>(o.FramePeriod);
    switch (o.ObjectType) {
        case TableObjectRebound:
            if (o.LightRunning) {
                if (o.Frame < kLastReboundFrame) {
                    ++o.Frame;
                } else {
                    o.LightRunning = 0;
                    o.Frame = 0;
                    o.Active = 0;
                }
            }
            break;
        case TableObjectDisplay:
            // Panels run down to frame 0 for the menu and up to the last frame for play, and go
            // inactive one step after arriving, which frees the gauges to move.
            if (MainMenuShown) {
                if (o.Frame > 0)
                    --o.Frame;
                else
                    o.Active = 0;
            } else {
                if (o.Frame < kLastDisplayFrame)
                    ++o.Frame;
                else
                    o.Active = 0;
            }
            break;
        case TableObjectGauge: {
            // The gauges wait while a display panel moves.
            if (TableObjects[4].Active || TableObjects[5].Active) return;
            const float health = FlipperHealth[i == 8 ? 0 : 1];
            // Health 100 gives frame 1, health 50 gives 21 - 10 = 11, and health 0 gives 21. The
            // clamp keeps other values within the gauge's frames.
            const int32_t target =
                std::clamp(kGaugeEmpty - TruncToInt(health * 0.2f + 0.5f), kGaugeFull, kGaugeEmpty);
            if (o.Frame == target) return;
            // Moves one frame per period, so a sudden change of health shows as a sweep.
            o.Frame += target > o.Frame ? 1 : -1;
            break;
        }
        case TableObjectLamp: {
            const int32_t flipper = i == 6 ? 0 : 1;
            const int32_t gauge = i == 6 ? 8 : 9;
            // The lamp starts only once the gauge has visibly run empty, then cycles through
            // frames 1 to 9; frame 0 is the resting picture.
            if (Flippers[flipper].DamageState == kBrokenFlipper && TableObjects[gauge].Frame == kGaugeEmpty)
                o.Frame = o.Frame >= kLastLampFrame ? 1 : o.Frame + 1;
            else
                o.Frame = 0;
            break;
        }
        case TableObjectSideGate:
            // Cycles 1, 2, 3 and back to 1, since frame 0 means unlit.
            o.Frame = o.Frame < kLastGateFrame ? o.Frame + 1 : 1;
            break;
        default:
            break;
    }
    RefreshTableObject(i, 0);
}

// Each active object advances at most one step per call, however long the frame was, and time left
// over is dropped.
void TickTableObjects() {
    const int32_t n = ObjectsInUse();
    const uint32_t ms = static_cast<uint32_t>(FrameDeltaMs);
    for (int32_t i = 0; i < n; ++i) {
        TableObject& o = TableObjects[i];
        if (!o.Active) continue;
        if (o.FrameTimer > ms)
            o.FrameTimer -= ms;
        else
            AnimateTableObject(i);
    }
}

void ResetTableObjects(int redraw) {
    for (int32_t i = 0; i < TableObjectCount; ++i) {
        TableObject& o = TableObjects[i];
        // Replaces the whole record, so values set during play are lost; the lines below then put
        // the object in its idle state.
        o = TableObjectDefinitions[i];
        o.ShownFrame = -1;
        o.Active = 0;
        o.LightRunning = 0;
        o.Frame = 0;
    }
    if (redraw)
        for (int32_t i = 0; i < TableObjectCount; ++i) RefreshTableObject(i, 1);
}
