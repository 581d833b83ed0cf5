#pragma once
// The two mission bosses: large ships with their own records that descend onto
// the table, alternate idle and firing runs, and take part in the ball physics
// through the collision lookup, from a square core or a collision mask.
//
// bosses.cpp holds what the collision lookup reads (the records, the counts,
// the surface test); boss_update.cpp the loads, the stepping and the hits.

#include <cstdint>

#include "game/unit_anim_phase.h"
#include "graphics/animation.h"
#include "graphics/sprite_instance.h"

constexpr int32_t kBossCount = 2;
// Unit types 1000 and 1001 start bosses 0 and 1.
constexpr int32_t kFirstBossUnitType = 1000;
constexpr uint32_t kBossBallHitDebounceMs = 500;
constexpr int32_t kBossMaskPathSize = 64;

enum BossState : int32_t {
    kBossAppearing = 0,
    kBossDone = 1,
    kBossIdle = 2,
    kBossFiring = 3,
};

struct BossRecord {
    int32_t AnimationSlot;
    int32_t SpriteInstance;
    UnitAnimPhase IdlePhase;  // also played while appearing
    UnitAnimPhase FirePhase;
    UnitAnimPhase StartPhase;  // only its first frame is used
    float Radius;              // above 0: half side of the core; else a mask boss
    char MaskFile[kBossMaskPathSize];
    int32_t MaskFrameDivisor;
    int32_t HomeX, HomeY;
    int32_t FireOffsetX, FireOffsetY;
    int32_t FireFrame;
    int32_t HitRectX, HitRectY, HitRectWidth, HitRectHeight;
    float StartHitPoints;
    int32_t KillScore, ScoreTag;
    int32_t ShotType;
    int32_t ExplosionEffect;
    int32_t ExtraExplosions;
    int32_t AppearDelayMs;
    float RiseRate;  // height above the table per ms of descent left
    int32_t KillSound;
    // Run-time state.
    int32_t Active;
    int32_t State;
    int32_t PhaseRepeats, PhaseFrame, PhaseTimerMs, PhaseBackward;
    float X, Y, Z;
    float HeightOffset;
    int32_t ScreenX, ScreenY, ScreenDepth;
    float HitPoints;
    uint32_t AppearLeftMs;  // no hits and no mask answers until 0
    SpriteAnimation MaskAnimation;
    ::SpriteInstance MaskInstance;  // private: only read, never drawn
    int32_t Loaded;
    uint32_t LastBallHitMs[3];
    // The collision lookup's mask frame for PhaseFrame and MaskFrameDivisor
    // as they were at its last reading (all 0 at the start hold: frame 0).
    int32_t MaskFrameKey, MaskDivisorKey, MaskFrameOfKey;
};

extern BossRecord Bosses[kBossCount];
// 1 while a boss is active; the collision lookup and the hits test it first.
extern int32_t BossesActive;

// Both records back to their static values with no mask held (the state
// before start-up; tests).
void ResetBossState();

// The box (X0 <= x <= X1, Y0 <= y <= Y1) outside which no boss answers: the
// union of both records' core squares and hit rectangles, whatever their
// state. The whole plane until the records set it.
struct BossBox {
    int32_t X0, Y0, X1, Y1;
};
extern BossBox BossReach;

// Sets BossReach from both records; called whenever a boss's position, core
// or rectangle changes.
void RefreshBossReach();

// 1 when both loaded.
int LoadBosses();
// Shows the boss's animation on its instance and, for a mask boss, loads the
// mask at its art size and codes onto the private instance.
int LoadBoss(BossRecord* boss);
// 0 for a boss that does not exist.
int ActivateBoss(int n);
// Starts (or restarts) a loaded boss from the descent; returns Loaded.
int StartBoss(BossRecord* boss);
void HideBoss(BossRecord* boss);
// Both, then no boss is active.
void HideBosses();
void UpdateBosses();
int IsBossActive(const BossRecord* boss);
// The number of active bosses; sets BossesActive to whether there is one.
int CountActiveBosses();

// 1 with the surface code of the first active boss that answers at (x, y); an
// empty part of the hit rectangle answers -1.
// Inline so that the collision lookup leaves most of the table at one box
// test; *surface is left as it was when no boss is within reach.
int GetBossSurfaceInReach(int layer, int x, int y, int* surface);
inline int GetBossSurfaceAt(int layer, int x, int y, int* surface) {
    const BossBox& r = BossReach;
    if (x < r.X0 || x > r.X1 || y < r.Y0 || y > r.Y1) return 0;
    return GetBossSurfaceInReach(layer, x, y, surface);
}
int TestBossSurface(BossRecord* boss, int layer, int x, int y, int* surface);

// Damage by a ball (source 0..2, debounced per ball and boss, only on the
// boss's surface) or by the explode pickup (any other source, at the boss's
// own position). 1 when a boss was killed, with its points and tag.
int HitBossesWithBall(int source, float x, float y, float damage, int* points, int* tag);
int HitBossWithBall(BossRecord* boss, int source, float x, float y, float damage, int* points, int* tag);

struct EnemyShot;

// Damage by a rolling fireball standing on a boss; 1 when a boss was hit. The
// shot is left to the caller.
int HitBossesWithShot(EnemyShot* shot);
int HitBossWithShot(BossRecord* boss, EnemyShot* shot);
