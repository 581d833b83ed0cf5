#pragma once
// Enemy shots and the fireballs that roll on near the flippers.

#include <cstdint>

constexpr int32_t EnemyShotCount = 50;
constexpr int32_t kEnemyShotTypeCount = 50;
constexpr int32_t kFirstShotInstance = 150;
constexpr int32_t kRollingFireballCount = 4;
constexpr int32_t kShotFrames = 100;
constexpr uint32_t kShotRollTimeMs = 5000;
// Flight speed in table pixels per second to a fireball's per physics step.
constexpr float kShotRollVelocityScale = 0.0066f;
constexpr float kShotDefaultSpeed = 500.0f;
constexpr float kShotMinDistance = 0.1f;
// Shots lower on the table than this vanish.
constexpr float kShotVanishY = 2100.0f;
// Shot-shot and ball-shot contact: both axis distances below this.
constexpr float kShotContactDistance = 30.0f;
constexpr int32_t kShotUnitSubSteps = 10;
constexpr float kShotDepthMapY = 1600.0f;
// The shot frames run from this world y (frame 99) to the next (frame 0).
constexpr float kShotNearWorldY = -573.885f;
constexpr float kShotFarWorldY = 2947.448f;

struct EnemyShotType {
    int32_t AnimationSlot;
    int32_t FlipperEffect;  // effect when it ends over a flipper
    int32_t OtherEffect;    // effect when it ends elsewhere
    int32_t FramePeriodMs;
    int32_t SoundNumber;  // played at launch
    float Damage;
    float Speed;  // table pixels per second
    int32_t Loaded;
};
extern EnemyShotType EnemyShotTypes[kEnemyShotTypeCount];

struct EnemyShot {
    int32_t Active;
    int32_t TypeIndex;
    int32_t SpriteInstance;
    int32_t FramePeriodMs;
    int32_t AnimStep;  // 0..2: a flicker of -1, 0, +1 frames
    int32_t FlipperEffect;
    int32_t OtherEffect;
    float Damage;
    uint32_t TimerMs;
    float X, Y, Z;
    float PrevX, PrevY;
    float TargetX, TargetY;
    float VelocityX, VelocityY;
    int32_t ScreenX, ScreenY, ScreenDepth;
    int32_t FlipperZone;    // 0 left, 1 right
    int32_t FireballIndex;  // its RollingFireballs record, -1 while it flies
    uint32_t RollTimeLeftMs;
    int32_t Returned;  // a flipper has sent it back
    int32_t TargetSide;
};

extern EnemyShot EnemyShots[EnemyShotCount];

int InitEnemyShots();
// Every shot and fireball freed without effects or flipper damage.
void ClearEnemyShots();
// Every live shot ends with its effect and flipper damage.
void DestroyAllEnemyShots();
// Ends a shot; a shot already ended is left alone.
void DestroyEnemyShot(EnemyShot* shot, int withEffect);
// A shot from (x0, y0) aimed at (x1, y1); scaled 1 applies the level's
// ENEMYATTACK. 1 when launched.
int SpawnEnemyShot(int type, float x0, float y0, float x1, float y1, int scaled, int side);
void UpdateEnemyShots();
// Per physics step: shots meeting shots and the line below the flippers.
void CollideEnemyShots();
// Per physics step: rolling shots against walls, bosses and units; 1 when one
// burst on a wall.
int UpdateRollingShots();
// Destroys every shot a ball at (x, y) touches; 1 when any was.
int DestroyShotsNearPoint(float x, float y);

// The sprite frame of a shot at a world y with its flicker step.
int32_t ShotFrameForWorldY(float worldY, int32_t animStep);

// The static types at their start-up values and every shot freed (the state
// before start-up; tests).
void ResetEnemyShotState();
