#pragma once
#include <cstdint>

#include "graphics/byte_maps.h"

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

// Ten per-surface tables indexed by surface code; entry 255 is the default for
// codes whose own entry is below 0 (unset). Field names are the tuning keys.
struct SurfaceMaterialTables {
    float MUWALL[256];
    float GPLANE[256];
    float MAXNORMALSPEEDS[256];
    float MAXTANGENT[256];
    float KREFLECTION[256];
    float SURFNONLINEARMINSPEED[256];
    float SURFNONLINEARMINREFL[256];
    float ABSREFLECTION[256];
    int32_t SURFACEDELAY[256];
    int32_t RANDOMMULT[256];
};
extern SurfaceMaterialTables SurfaceMaterials;

// Flipper whose hit box held the latest lookup that fell in a flipper box.
extern int32_t LastFlipperIndex;

// What a ball-texture lookup returns outside its map.
extern int32_t ByteMapOutsideValue;

int SurfaceAt(int layer, int x, int y);
int IsPassableSurface(int layer, int code, int x, int y);
int IsPassable(int layer, int x, int y);
int IsPassableOrBoss(int layer, int x, int y);
int IsBossSurfaceAt(int layer, int x, int y);
int FlipperBoxNear(int x, int y);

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
