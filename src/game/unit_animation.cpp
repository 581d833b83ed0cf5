/*
 * Advances a unit's animation once per AnimateUnit call and turns finished fire animations into
 * aimed shots. StartGroupFireAnimation picks one unit of a group and flags it; later AnimateUnit
 * calls play its pre-fire phase, then its fire phase, and release the shot when the latter ends.
 * FireFromGroup picks a unit the same way but shoots at once. A unit has a single set of phase
 * counters (frame, timer, repeats, direction), so its phases run one at a time.
 */
#include "game/unit_animation.h"

#include <algorithm>
#include <cmath>

#include "game/enemy_shots.h"
#include "game/level_script.h"
#include "graphics/sprite_instance.h"
#include "resources/helpers.h"
#include "resources/program_state.h"

namespace {

constexpr int32_t kDefaultPhaseDelayMs = 50;

// Steps one of the unit's own phases; true when it ended.
bool StepUnitPhase(EnemyUnit* u, int32_t phase) {
    int32_t ended = 0;
    StepAnimPhase(&u->PhaseTimerMs, &u->PhaseRepeats, &u->PhaseFrame, &u->PhaseBackward,
                  &u->Type.Phases[phase], &ended);
    return ended != 0;
}

// DelayMs 0 counts as absent here, although StepAnimPhase would play it at 50 ms a frame; a
// pre-fire phase like that is skipped.
bool PhaseDefined(const UnitAnimPhase& p) { return p.FirstFrame >= 0 && p.LastFrame >= 0 && p.DelayMs != 0; }

// The live, non-persistent units of the group are the candidates, each
// marked engaged; the nearest to the aim point wins, the lower index on a tie.
// With clearFire, every candidate's fire animation is interrupted.
EnemyUnit* ChooseFiringUnit(int32_t group, bool clearFire) {
    EnemyUnit* chosen = nullptr;
    // Also the limit of the search: a unit at this distance or beyond is not chosen, and the
    // result can be null.
    float best = kFarthestCandidate;
    for (EnemyUnit& u : EnemyUnits) {
        if (!IsUnitLive(u) || u.Group != group || u.Type.Persistent) continue;
        u.Engaged = 1;
        // Clearing the whole group before the caller flags its choice leaves at most one of these
        // units firing; an interrupted unit loses its shot.
        if (clearFire) u.Firing = u.PreFiring = 0;
        const float dx = u.X - kAimX;
        const float dy = u.Y - kAimY;
        const float d = std::sqrt(dx * dx + dy * dy);
        if (d < best) {
            best = d;
            chosen = &u;
        }
    }
    return chosen;
}

void FireFrom(const EnemyUnit& u) {
    FireAimedShot(u.Type.ShotType, static_cast<float>(u.Type.FireOffsetX) + u.X + u.GlideX,
                  static_cast<float>(u.Type.FireOffsetY) + u.Y + u.GlideY);
}

}  // namespace

// At most one frame change per call, since the timer restarts from 0 and drops the excess: with a
// 50 ms delay and 16 ms calls the frame changes on the fourth call, after 64 ms. An end clears
// repeats and direction but not the frame, which a backward run leaves one below FirstFrame, so
// the caller must set the next frame.
int32_t StepAnimPhase(int32_t* timerMs, int32_t* repeats, int32_t* frame, int32_t* backward,
                      const UnitAnimPhase* phase, int32_t* ended) {
    *timerMs += FrameDeltaMs;
    const int32_t delay = phase->DelayMs > 0 ? phase->DelayMs : kDefaultPhaseDelayMs;
    *ended = 0;
    if (*timerMs < delay) return 1;
    *timerMs = 0;
    const auto end = [&] {
        *repeats = 0;
        *backward = 0;
        *ended = 1;
        return 0;
    };
    if (*frame < 0 || phase->FirstFrame < 0 || phase->LastFrame < 0) return end();
    if (!*backward) {
        *frame += 1;
        if (*frame > phase->LastFrame) {
            *frame = phase->LastFrame;
            // Turning round holds each end frame for two delays: frames 2 to 4 run 2, 3, 4, 4, 3,
            // 2, and a repeat starts with 2 again. The pass is counted only after the way back.
            if (phase->PingPong) {
                *backward = 1;
                return 1;
            }
            *repeats += 1;
            if (*repeats > phase->Repeats) return end();
            *frame = phase->FirstFrame;
        }
        return 1;
    }
    *frame -= 1;
    if (*frame < 0 || *frame < phase->FirstFrame) {
        *repeats += 1;
        if (*repeats > phase->Repeats) return end();
        *frame = phase->FirstFrame;
        *backward = 0;
    }
    return 1;
}

// Rows run against world y. With 10 rows, y 2612.782 gives row 0, y 156.172 gives row 9, and
// halfway 4.5 is cut to 4, giving row 5. Firing there asks for row 11, which the clamp brings back
// to 9.
int32_t UnitDepthRow(int32_t rows, float worldY, int32_t firing) {
    if (rows < 1) return 0;
    int64_t row = 0;
    if (rows >= 2) {
        const float span = static_cast<float>(rows - 1);
        row = (rows - 1) - static_cast<int64_t>(TruncToInt((kLastRowWorldY - worldY) * span /
                                                           (kLastRowWorldY - kFirstRowWorldY)));
    }
    if (firing) row += kFiringRowShift;
    return static_cast<int32_t>(std::clamp<int64_t>(row, 0, rows - 1));
}

void AnimateUnit(EnemyUnit* unit, const WorldPoint& w) {
    EnemyUnit& u = *unit;
    const UnitAnimPhase* ph = u.Type.Phases;
    // A bound sequence comes first and stops the phases below, so a fire animation already started
    // waits until the binding is gone.
    if (u.SequenceBound) {
        ApplyFrameSequence(unit);
    } else if (u.PreFiring) {
        // Tested before Firing because both flags are set during pre-fire; Firing stays 1 and
        // takes over on the next call.
        if (StepUnitPhase(unit, kPhasePreFire)) {
            u.PreFiring = 0;
            u.PhaseFrame = ph[kPhaseFire].FirstFrame;
        }
    } else if (u.Firing) {
        if (StepUnitPhase(unit, kPhaseFire)) {
            u.Firing = 0;
            u.PhaseFrame = ph[kPhasePath].FirstFrame;
            // With the cooldown still running the shot is dropped, not postponed.
            if (u.FireCooldownMs == 0) {
                FireFrom(u);
                u.FireCooldownMs = kFireCooldownMs;
            }
        }
    } else if (u.Attacking) {
        if (StepUnitPhase(unit, kPhaseAttack)) {
            u.Attacking = 0;
            u.PhaseFrame = ph[kPhasePath].FirstFrame;
        }
    } else if (u.State == kUnitOnPath) {
        if (StepUnitPhase(unit, kPhasePath)) u.PhaseFrame = ph[kPhasePath].FirstFrame;
        if (u.Type.AttackIntervalMs != 0) {
            u.AttackTimerMs += static_cast<uint32_t>(FrameDeltaMs);
            // This timer runs only on a path with no attack or fire animation playing. At 16 ms a
            // call, an interval of 1000 is passed on the 63rd call, at 1008 ms.
            if (static_cast<int64_t>(u.AttackTimerMs) > u.Type.AttackIntervalMs) {
                u.AttackTimerMs = 0;
                u.Attacking = 1;
                u.PhaseFrame = ph[kPhaseAttack].FirstFrame;
            }
        }
    } else if (u.State == kUnitOnPassivePath) {
        if (StepUnitPhase(unit, kPhasePassivePath)) u.PhaseFrame = ph[kPhasePassivePath].FirstFrame;
    } else {
        if (StepUnitPhase(unit, kPhaseIdle)) u.PhaseFrame = ph[kPhaseIdle].FirstFrame;
    }

    const int32_t row = UnitDepthRow(u.Type.DepthRows, w.Y, u.Firing);
    // Without a valid sprite the unit is not drawn, yet its phases, timers and shots above have
    // still run.
    if (u.SpriteInstance < 0 || u.SpriteInstance >= SpriteInstanceCount) return;
    SpriteInstance* inst = &SpriteInstances[u.SpriteInstance];
    // A frame beyond the animation is ignored by the sprite: it keeps its frame.
    const int64_t frame = static_cast<int64_t>(row) * u.Type.FramesPerRow + u.PhaseFrame;
    if (frame >= 0 && frame <= INT32_MAX) SpriteSetFrame(inst, static_cast<int32_t>(frame));
    SpriteSetPosition(inst, u.ScreenX, u.ScreenY, u.ScreenDepth);
}

void ApplyFrameSequence(EnemyUnit* unit) {
    if (unit->SequenceSlot < 0 || unit->SequenceSlot >= kFrameSequenceCount) return;
    const FrameSequence& seq = FrameSequences[unit->SequenceSlot];
    if (seq.ItemCount <= 0 || !seq.Items) return;
    // Progress of the move, not real time, drives the sequence, so it stretches to the move's
    // length.
    const float f =
        unit->MoveDuration > kShortestSequenceMove ? unit->MoveElapsed / unit->MoveDuration : 0.0f;
    if (!(f < 1.0f)) return;
    const double t = static_cast<double>(f) * seq.TotalMs;
    unit->PhaseFrame = seq.Items[0].Frame;
    for (int32_t i = 0; i < seq.ItemCount; ++i) {
        // End times count from the sequence start. With ends 100, 200 and 300 and TotalMs 300,
        // half the move gives t = 150 and the second item. If no end lies beyond t, the first item
        // stays.
        if (static_cast<double>(seq.Items[i].EndTimeMs) > t) {
            unit->PhaseFrame = seq.Items[i].Frame;
            break;
        }
    }
}

void StartGroupFireAnimation(int32_t group) {
    EnemyUnit* u = ChooseFiringUnit(group, true);
    if (!u) return;
    u->Firing = 1;
    // The unit may be in the middle of another phase, whose counters would otherwise shorten this
    // one.
    u->PhaseBackward = 0;
    u->PhaseRepeats = 0;
    u->PhaseTimerMs = 0;
    const UnitAnimPhase& pre = u->Type.Phases[kPhasePreFire];
    if (PhaseDefined(pre)) {
        u->PreFiring = 1;
        u->PhaseFrame = pre.FirstFrame;
    } else {
        u->PreFiring = 0;
        u->PhaseFrame = u->Type.Phases[kPhaseFire].FirstFrame;
    }
}

void FireFromGroup(int32_t group) {
    if (EnemyUnit* u = ChooseFiringUnit(group, false)) FireFrom(*u);
}

// The target x is 540 to 565 or 455 to 480, never straight between the flippers; side tells
// SpawnEnemyShot which was drawn.
int32_t FireAimedShot(int32_t shotType, float x, float y) {
    const int32_t r = RandomInt(2);
    float targetX = 0.0f;
    int32_t side = 0;
    if (r == 0) {
        targetX = kAimX + (RandomFloat(25.0f) + 30.0f);
        side = 1;
    } else {
        targetX = kAimX - (RandomFloat(25.0f) + 30.0f);
        side = 0;
    }
    return SpawnEnemyShot(shotType, x, y, targetX, kAimY, 1, side);
}
