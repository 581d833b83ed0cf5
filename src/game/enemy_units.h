#pragma once
// Enemy units: the ships of the shooter layer, their 50 static kinds, the
// sprite files of the whole shooter layer, creation and revival, the per-frame
// update, hits, damage and kills, and the counts the level sequence reads.

#include <cstdint>

#include "game/level_script.h"
#include "game/unit_anim_phase.h"
#include "game/unit_paths.h"

constexpr int32_t kShooterSpriteFileCount = 33;
constexpr int32_t kShooterPathSize = 64;
constexpr int32_t kEnemyUnitCount = 50;
constexpr int32_t kEnemyUnitTypeCount = 50;
constexpr int32_t kUnitPhaseCount = 6;
constexpr int32_t kDamageGroupCount = 4;
constexpr int32_t kDamageGroupFrames = 64;
// Unit i draws through sprite instance 300 + i.
constexpr int32_t kFirstUnitInstance = 300;
constexpr int32_t kUnitSparkEffect = 15;
constexpr int32_t kUnitCreateSound = 88;
constexpr uint32_t kBallHitDebounceMs = 50;
constexpr float kMissReboundSpeed = 4.0f;
// Hit points from here on make a unit indestructible for the counts.
constexpr float kIndestructibleHitPoints = 1.0e6f;

// One sprite file of the shooter layer and the animation slot it fills.
struct ShooterSpriteFile {
    char Path[kShooterPathSize];
    int32_t AnimationSlot;
    int32_t Loaded;
};
extern ShooterSpriteFile ShooterSpriteFiles[kShooterSpriteFileCount];

// A damage factor for the phase frames listed (ended by the first -1).
struct DamageFrameGroup {
    float Factor;
    int32_t Frames[kDamageGroupFrames];
};

enum UnitPhaseIndex : int32_t {
    kPhaseIdle = 0,
    kPhasePassivePath = 1,
    kPhasePath = 2,
    kPhasePreFire = 3,
    kPhaseFire = 4,
    kPhaseAttack = 5,
};

struct EnemyUnitType {
    int32_t AnimationSlot;  // 512 or more, or a slot no file fills: unavailable
    int32_t Persistent;
    int32_t FramesPerRow;
    int32_t DepthRows;
    UnitAnimPhase Phases[kUnitPhaseCount];
    DamageFrameGroup DamageGroups[kDamageGroupCount];
    int32_t AttackIntervalMs;
    float HitRadius;  // half the side of the hit square
    float ReboundSpeed;
    float HitPoints;
    int32_t FireOffsetX;
    int32_t FireOffsetY;
    int32_t KillScore;
    int32_t ScoreTag;
    int32_t ShotType;
    int32_t ExplosionEffect;  // -1 none
    int32_t ExtraExplosions;  // above 1: this many more around the wreck
    int32_t HitEffect;
    int32_t KillSound;
    int32_t Loaded;
};
extern EnemyUnitType EnemyUnitTypes[kEnemyUnitTypeCount];

enum UnitState : int32_t {
    kUnitIdle = 0,
    kUnitDead = 1,
    kUnitMovingTo = 3,
    kUnitOnPath = 4,
    kUnitOnPassivePath = 5,
};

struct EnemyUnit {
    int32_t Active;   // the slot is in use; a dead unit keeps it until the next reset
    int32_t Engaged;  // took part in a path command or a choice of the firing unit
    EnemyUnitType Type;
    int32_t PhaseRepeats;
    int32_t PhaseFrame;
    int32_t PhaseTimerMs;
    int32_t PhaseBackward;
    uint32_t AttackTimerMs;
    int32_t State;
    int32_t SequenceBound;
    int32_t SequenceSlot;
    int32_t Leaving;
    int32_t Group;
    int32_t TypeIndex;
    int32_t SpriteInstance;
    float HitPoints;
    float X, Y, Z;
    float TargetX, TargetY;
    float HomeX, HomeY;
    float StartX, StartY;  // start of a straight move; anchor of a path
    int32_t ScreenX, ScreenY, ScreenDepth;
    float MoveElapsed, MoveDuration;  // seconds
    int32_t PathLoops;
    int32_t PathIndex;
    PathRecord Path;  // the unit's own scaled copy
    float PhaseOffset;
    float GlideX, GlideY;  // drawn, hit and fired from X + GlideX, Y + GlideY
    float GlideFullX, GlideFullY;
    float GlideLeft, GlideTotal;
    int32_t LevelPath;  // -1 none
    SequenceCommand PassiveCommand;
    int32_t Firing;
    int32_t PreFiring;
    uint32_t FireCooldownMs;
    int32_t Attacking;
    uint32_t LastBallHitMs[3];
    uint32_t DelayedDamageMs;  // 0: nothing queued
    float DelayedDamage;
};
extern EnemyUnit EnemyUnits[kEnemyUnitCount];

// 1 when every shooter sprite file loaded (the others still load).
int32_t LoadShooterSprites();
int32_t IsShooterSpriteLoaded(int32_t slot);

// At start-up: the bosses, the types' loaded flags and every unit cleared;
// 1 when both bosses loaded.
int32_t InitEnemyUnits();
// all = 0 keeps the persistent units.
void ResetEnemyUnits(int32_t all);
void AddEnemyUnit(const SequenceCommand* cmd);
void RestoreEnemyUnits(const SequenceCommand* cmd, int32_t iteration);
void UpdateEnemyUnits();

int32_t HitTestUnit(float x, float y, float* centreX, float* centreY, int32_t unit);
// Source 0..2 is a ball (debounced per ball). 1 when this call killed the
// unit; points and tag then hold its score for AddPoints.
int32_t DamageUnit(int32_t unit, int32_t source, float x, float y, float damage, float* reboundSpeed,
                   int32_t* points, int32_t* tag);
int32_t QueueUnitDamage(int32_t unit, float damage, int32_t delayMs);

// Over live units that are not persistent (the bosses added where said).
int32_t CountLiveUnits();
int32_t CountEngagedUnits();
int32_t CountDestructibleUnits();
int32_t CountGroupUnits(int32_t group);
int32_t CountMovingUnits();

// A unit that is in use and not dead.
inline bool IsUnitLive(const EnemyUnit& u) { return u.Active != 0 && u.State != kUnitDead; }

// Clears every unit record and the types' loaded flags (the state before
// start-up; tests).
void ResetEnemyUnitState();
