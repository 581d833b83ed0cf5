#pragma once
// Enemy shots and the fireballs that roll on near the flippers.

#include <cstdint>

constexpr int32_t EnemyShotCount = 50;

struct EnemyShot {
    int32_t Active;
    int32_t TypeIndex;
    int32_t SpriteInstance;
    int32_t FramePeriodMs;
    int32_t AnimStep;
    int32_t FlipperEffect;
    int32_t OtherEffect;
    float Damage;
    uint32_t TimerMs;
    float X, Y, Z;
    float PrevX, PrevY;
    float TargetX, TargetY;
    float VelocityX, VelocityY;
    int32_t ScreenX, ScreenY, ScreenDepth;
    int32_t FlipperZone;  // 0 left, 1 right
    int32_t FireballIndex;
    uint32_t RollTimeLeftMs;
    int32_t Returned;  // a flipper has sent it back
    int32_t TargetSide;
};

extern EnemyShot EnemyShots[EnemyShotCount];

void DestroyEnemyShot(EnemyShot* shot, int withEffect);
// A shot from (x0, y0) aimed at (x1, y1); scaled 1 applies the level's
// ENEMYATTACK. 1 when launched.
int SpawnEnemyShot(int type, float x0, float y0, float x1, float y1, int scaled, int side);
