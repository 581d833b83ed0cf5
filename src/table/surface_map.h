#pragma once
#include <cstdint>

#include "graphics/byte_maps.h"
#include "resources/tuning.h"

// Surface codes with a meaning of their own.
constexpr int32_t SurfaceFree = 0;
constexpr int32_t SurfaceOutside = 10;
constexpr int32_t SurfaceFlipper = 11;
constexpr int32_t SurfaceBumper = 12;
constexpr int32_t SurfaceSoundWall = 15;
constexpr int32_t SurfaceBossCore = 16;
constexpr int32_t SurfaceGate = 18;
constexpr int32_t SurfaceRebound = 22;
constexpr int32_t SurfaceLaunch = 23;

// One surface code per table pixel (1024 wide); also gives the table's size.
extern ByteMap CollisionMap;

// Milliseconds left of the side gates: a running gate lets the ball through
// its gate code (the game flow writes them).
extern uint32_t LeftGateTime;
extern uint32_t RightGateTime;

// Flipper whose hit box held the latest lookup that fell in a flipper box.
extern int32_t LastFlipperIndex;

int SurfaceAt(int layer, int x, int y);
int IsPassableSurface(int layer, int code, int x, int y);
int IsPassable(int layer, int x, int y);
int IsPassableOrBoss(int layer, int x, int y);
int IsBossSurfaceAt(int layer, int x, int y);
int FlipperBoxNear(int x, int y);

// The surface tables (SurfaceMaterials, resources/tuning.h) at their defaults.
void InitSurfaceMaterials();
float GetReflection(int code);
float GetNonlinearReflection(int code, float speed);
float GetAbsReflection(int code);
int GetRandomMult(int code);
float GetWallFriction(int code);
int GetSurfaceDelay(int code);
float GetPlaneGravity(int code);
float GetMaxNormalSpeed(int code);
float GetMaxTangent(int code);
