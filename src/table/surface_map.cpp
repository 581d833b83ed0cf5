#include "table/surface_map.h"

SurfaceMaterialTables SurfaceMaterials;
int32_t LastFlipperIndex = 1;

void InitSurfaceMaterials() {
    SurfaceMaterialTables& m = SurfaceMaterials;
    for (int i = 0; i < 255; ++i) {
        m.MUWALL[i] = -0.1f;
        m.GPLANE[i] = 0.0f;
        m.MAXNORMALSPEEDS[i] = -0.1f;
        m.MAXTANGENT[i] = -0.1f;
        m.KREFLECTION[i] = -0.1f;
        m.SURFNONLINEARMINREFL[i] = 1.0f;
        m.ABSREFLECTION[i] = -0.1f;
    }
    m.MUWALL[255] = 0.001f;
    m.MAXNORMALSPEEDS[255] = 0.2f;
    m.KREFLECTION[255] = 0.6f;
    m.ABSREFLECTION[255] = 0.0f;
}

namespace {

inline bool InTable(int code) { return code >= 0 && code <= 255; }

inline float Entry(const float* table, int code) {
    if (!InTable(code) || table[code] < 0.0f) return table[255];
    return table[code];
}

inline int32_t Entry(const int32_t* table, int code) {
    if (!InTable(code) || table[code] < 0) return table[255];
    return table[code];
}

}  // namespace

float GetReflection(int code) { return Entry(SurfaceMaterials.KREFLECTION, code); }

float GetNonlinearReflection(int code, float speed) {
    if (!InTable(code)) return SurfaceMaterials.KREFLECTION[255];
    float r = GetReflection(code);
    if (speed < SurfaceMaterials.SURFNONLINEARMINSPEED[code]) return r;
    return r * SurfaceMaterials.SURFNONLINEARMINREFL[code];
}

float GetAbsReflection(int code) { return Entry(SurfaceMaterials.ABSREFLECTION, code); }
int GetRandomMult(int code) { return Entry(SurfaceMaterials.RANDOMMULT, code); }
float GetWallFriction(int code) { return Entry(SurfaceMaterials.MUWALL, code); }
int GetSurfaceDelay(int code) { return Entry(SurfaceMaterials.SURFACEDELAY, code); }
float GetPlaneGravity(int code) { return Entry(SurfaceMaterials.GPLANE, code); }
float GetMaxNormalSpeed(int code) { return Entry(SurfaceMaterials.MAXNORMALSPEEDS, code); }
float GetMaxTangent(int code) { return Entry(SurfaceMaterials.MAXTANGENT, code); }
