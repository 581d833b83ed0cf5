#pragma once
#include <cstdint>

#include "table/ball_step.h"

// Pixel-level wall geometry for the ball step. Every test of a point goes
// through IsPassable on the given layer with truncated coordinates.

// Last FindSlideDirection per CurrentBall: x, y and result.
constexpr int32_t SlideCacheSize = 32;
extern int32_t SlideDirectionCacheX[SlideCacheSize];
extern int32_t SlideDirectionCacheY[SlideCacheSize];
extern int32_t SlideDirectionCacheResult[SlideCacheSize];

// Lookup coordinates saturate here: every point this far out is off the map on
// the same side, and offsets added to it cannot overflow.
constexpr int32_t kLookupLimit = 1 << 24;
inline int32_t SaturateCoord(int32_t v) {
    return v < -kLookupLimit ? -kLookupLimit : v > kLookupLimit ? kLookupLimit : v;
}
// A float coordinate as a lookup coordinate: truncated, then saturated.
int32_t LookupCoord(float v);

// Direction of a vector as an angle in 0..2pi (direction a is (cos a, -sin a)).
float DirectionOf(float vx, float vy);

int TouchesWall(int layer, int x, int y);
int FollowContourForward(int layer, int* x, int* y);
int FollowContourBackward(int layer, int* x, int* y);
int EstimateWallNormal(int layer, int surface, int x, int y, float* normal);
int FindSlideDirection(int layer, int x, int y);
void BackStepToContact(int layer, float fromX, float fromY, float* toX, float* toY, float* hitX, float* hitY);
void UnstickBall(BallRecord* record, BallRecord* ball);
int FindFreeVertical(int layer, float x, float y, float* outX, float* outY);
int PushOutAlongNormal(BallRecord* ball, float normal);
int CarryBallWithFlipper(float* x, float* y, float fromX, float fromY);
float ChooseWallTangent(float direction, float normal);
int RollAlongWall(BallRecord* record, BallRecord* ball, float normal);
int ClampBallEnergy(BallRecord* record, BallRecord* ball);
void DampBallSpeed(float* vx, float* vy, float e);
