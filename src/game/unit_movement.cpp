/*
 * Moves units along straight lines and closed paths. A start function stores the anchor, resets
 * the clock and sets the state; MoveUnit then works out the position each frame from the anchor
 * and the elapsed share of the duration, so rounding errors do not add up. The duration is
 * PathTime as it stood at the start, so a later change does not affect a move under way. Reaching
 * a fire point on a path starts the fire animation of the unit's whole group, not necessarily of
 * the unit that reached it.
 */
#include "game/unit_movement.h"

#include <algorithm>
#include <cmath>

#include "game/level_script.h"
#include "game/level_sequence.h"
#include "game/unit_animation.h"
#include "graphics/sprite_instance.h"

namespace {

bool IsPersistent(const EnemyUnit& u) { return u.Type.Persistent != 0; }

// The first unused fire point equal to the point just reached starts the
// group's fire animation and is used up.
void CheckFirePoint(EnemyUnit* unit) {
    // The list belongs to the unit's own copy of the path, so using up an entry leaves the shared
    // record intact. A point listed twice can fire on two passes, and -1 matches no index.
    for (int32_t& f : unit->Path.FirePoints) {
        if (f == unit->PathIndex) {
            StartGroupFireAnimation(unit->Group);
            f = -1;
            return;
        }
    }
}

// Anchors the path so that the unit's present position is the path's point at
// the phase offset.
void AnchorAtOffset(EnemyUnit* unit, bool withFirePoint) {
    // Without an offset nothing is tested here, so a fire point 0 does not fire at the start.
    if (!(unit->PhaseOffset > kSmallestPhaseOffset)) return;
    float x = 0.0f, y = 0.0f, position = 0.0f;
    int32_t index = 0;
    if (!SamplePath(&unit->Path, unit->PhaseOffset, unit->PathLoops, 0.0f, &x, &y, &index, &position)) return;
    unit->PathIndex = index;
    // StepUnitPath tests fire points only when the index changes, so a path starting right on a
    // point has to be tested here.
    if (withFirePoint && std::fabs(static_cast<float>(unit->PathIndex) - position) < kFirePointStartWindow) {
        CheckFirePoint(unit);
    }
    // StepUnitPath adds the sampled point to this anchor. With x 300 and an offset whose point is
    // (100, 0), StartX becomes 200 and the first sample gives 300 again; without this the unit
    // would jump by 100.
    unit->StartX -= x;
    unit->StartY -= y;
}

void LeaveField(EnemyUnit* unit) {
    unit->Leaving = 0;
    unit->Active = 0;
    unit->GlideX = unit->GlideY = unit->GlideFullX = unit->GlideFullY = 0.0f;
    unit->GlideLeft = unit->GlideTotal = 0.0f;
    unit->SequenceBound = 0;
    if (unit->SpriteInstance >= 0 && unit->SpriteInstance < SpriteInstanceCount) {
        SpriteHide(&SpriteInstances[unit->SpriteInstance]);
    }
    // Units at or above this limit leave without counting as escaped.
    if (unit->HitPoints < kIndestructibleHitPoints) {
        ++CurrentLevel.EscapedCount;
        if (unit->Engaged) ++CurrentLevel.EngagedEscapedCount;
    }
    unit->DelayedDamage = 0.0f;
    unit->DelayedDamageMs = 0;
}

}  // namespace

void StartUnitMoveTo(EnemyUnit* unit, float x, float y) {
    if (!unit || !IsUnitLive(*unit)) return;
    unit->TargetX = x;
    unit->TargetY = y;
    unit->StartX = unit->X;
    unit->StartY = unit->Y;
    unit->MoveElapsed = 0.0f;
    unit->MoveDuration = PathTime;
    unit->State = kUnitMovingTo;
}

// A 0 means finished, too short or not moving, and leaves X and Y alone; MoveUnit then sets the
// exact target. From 100 to 300 in 8 s, x is 150 after 2 s.
int32_t StepUnitMoveTo(EnemyUnit* unit, float dt) {
    if (unit->State != kUnitMovingTo || !(unit->MoveDuration > kShortestMoveSeconds)) return 0;
    unit->MoveElapsed += dt;
    if (!(unit->MoveElapsed < unit->MoveDuration)) return 0;
    const float f = unit->MoveElapsed / unit->MoveDuration;
    unit->X = unit->StartX + (unit->TargetX - unit->StartX) * f;
    unit->Y = unit->StartY + (unit->TargetY - unit->StartY) * f;
    return 1;
}

int32_t StartUnitPath(EnemyUnit* unit, int32_t path, float sx, float sy, int32_t loops, float offset) {
    // Path numbers come from level commands as any integer.
    if (!unit || path < 0 || path >= kGlobalPathCount) return 0;
    // The record must be valid even for a persistent unit, which goes on to use its own points
    // instead.
    const PathRecord* shared = GlobalPaths[path];
    if (!shared || shared->PointCount < 2) return 0;

    unit->State = kUnitOnPath;
    // A persistent unit keeps its own copy, earlier scaling included.
    if (!IsPersistent(*unit)) unit->Path = *shared;
    const int32_t n = std::clamp(unit->Path.PointCount, 0, kPathMaxPoints);
    for (int32_t i = 0; i < n; ++i) {
        // For a persistent unit the factors multiply up: two starts with scale 2 give 4 times the
        // size.
        unit->Path.Points[i].X *= sx;
        unit->Path.Points[i].Y *= sy;
    }
    unit->StartX = unit->X;
    unit->StartY = unit->Y;
    unit->MoveElapsed = 0.0f;
    unit->MoveDuration = PathTime;
    unit->PathIndex = 0;
    unit->PathLoops = loops;
    unit->PhaseOffset = offset;
    // Must come after the fields above, as it reads PathLoops and PhaseOffset and shifts StartX
    // and StartY.
    AnchorAtOffset(unit, true);
    return 1;
}

// Unlike StartUnitPath, a new start puts the unit at its home position at once and keeps the loops
// and phase offset it already has. A persistent unit gets 1 in every case.
int32_t StartUnitLevelPath(EnemyUnit* unit, int32_t passive) {
    if (!unit) return 0;
    const int32_t level = unit->LevelPath;
    const bool inRange = level >= 0 && level < kLevelPathCount;
    const int32_t state = passive ? kUnitOnPassivePath : kUnitOnPath;
    if (!IsPersistent(*unit)) {
        if (!inRange || CurrentLevel.LevelPaths[level].PointCount < 2) return 0;
        unit->State = state;
        unit->Path = CurrentLevel.LevelPaths[level];
    } else {
        if (!inRange) {
            // It runs the path it holds again, from where it is.
            unit->State = state;
            unit->MoveElapsed = 0.0f;
            unit->MoveDuration = PathTime;
            unit->LevelPath = -1;
            return 1;
        }
        if (CurrentLevel.LevelPaths[level].PointCount >= 2) {
            unit->State = state;
            unit->Path = CurrentLevel.LevelPaths[level];
        }
        // A persistent unit uses its level path once.
        unit->LevelPath = -1;
    }
    unit->X = unit->HomeX;
    unit->Y = unit->HomeY;
    unit->StartX = unit->X;
    unit->StartY = unit->Y;
    unit->MoveElapsed = 0.0f;
    unit->MoveDuration = PathTime;
    unit->PathIndex = 0;
    AnchorAtOffset(unit, unit->State == kUnitOnPath);
    return 1;
}

int32_t StepUnitPath(EnemyUnit* unit, float dt) {
    unit->MoveElapsed += dt;
    // An expired path leaves the unit at its last sampled position; nothing moves it to an end
    // point.
    if (!(unit->MoveElapsed < unit->MoveDuration) || !(unit->MoveDuration > kShortestMoveSeconds)) {
        unit->State = kUnitIdle;
        return 0;
    }
    // Saved first because SamplePath overwrites PathIndex. A frame long enough to pass over a
    // whole segment skips the fire point in between.
    const int32_t old = unit->PathIndex;
    float x = 0.0f, y = 0.0f;
    if (!SamplePath(&unit->Path, unit->MoveElapsed / unit->MoveDuration, unit->PathLoops, unit->PhaseOffset,
                    &x, &y, &unit->PathIndex, nullptr)) {
        unit->State = kUnitIdle;
        return 0;
    }
    if (unit->State == kUnitOnPath && unit->PathIndex != old) CheckFirePoint(unit);
    unit->X = unit->StartX + x;
    unit->Y = unit->StartY + y;
    return 1;
}

void MoveUnit(EnemyUnit* unit, float dt) {
    if (unit->State == kUnitOnPath || unit->State == kUnitOnPassivePath) {
        StepUnitPath(unit, dt);
    } else if (unit->State == kUnitMovingTo) {
        if (StepUnitMoveTo(unit, dt)) return;
        unit->X = unit->TargetX;
        unit->Y = unit->TargetY;
        unit->State = kUnitIdle;
        // Only the end of a straight move takes a leaving unit off the field; the end of a path
        // does not.
        if (unit->Leaving) LeaveField(unit);
    }
}

int32_t IsAnyUnitMoving() {
    for (const EnemyUnit& u : EnemyUnits) {
        if (IsUnitLive(u) &&
            (u.State == kUnitMovingTo || u.State == kUnitOnPath || u.State == kUnitOnPassivePath)) {
            return 1;
        }
    }
    return 0;
}

// Replaces whatever move or path a live unit is on, persistent ones included.
void ReturnAllUnits() {
    for (EnemyUnit& u : EnemyUnits) {
        if (IsUnitLive(u)) StartUnitMoveTo(&u, u.HomeX, u.HomeY);
    }
}

void StartPassivePaths() {
    for (EnemyUnit& u : EnemyUnits) {
        // Units still moving are passed over and keep their present course.
        if (!IsUnitLive(u) || u.State != kUnitIdle) continue;
        if (StartUnitLevelPath(&u, 1)) continue;
        // The group's stored SETPASSIVEPATH, as a path with fire points.
        const SequenceCommand& c = u.PassiveCommand;
        // Reached only by non-persistent units without a usable level path. A path number that is
        // not valid leaves the unit idle.
        StartUnitPath(&u, CommandInt(c, 2), CommandFloat(c, 6), CommandFloat(c, 7), CommandInt(c, 8),
                      CommandFloat(c, 9));
    }
}
