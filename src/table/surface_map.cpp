#include "table/surface_map.h"

#include "game/bosses.h"
#include "table/ball_step.h"
#include "table/flippers.h"

ByteMap CollisionMap{};
uint32_t LeftGateTime = 0;
uint32_t RightGateTime = 0;
int32_t LastFlipperIndex = 1;

namespace {

// The value of a flipper's collision mask at a box position, read through its
// private instance after selecting the frame of the current phase. -1 when the
// mask has no such pixel.
int MaskValue(FlipperRecord& f, int x, int y) {
    SpriteInstance& inst = f.MaskInstance;
    const SpriteAnimation* anim = inst.Animation;
    if (!anim || !anim->Frames || anim->FrameCount <= 0) return -1;
    if (f.Phase >= 0 && f.Phase < anim->FrameCount) inst.Frame = f.Phase;
    if (inst.Frame < 0 || inst.Frame >= anim->FrameCount) return -1;
    const AnimationFrame& fr = anim->Frames[inst.Frame];
    if (x < 0 || y < 0 || x >= fr.Width || y >= fr.Height) return -1;
    const uint8_t* px;
    if (anim->StorageMode == 0 || fr.StoredRaw) {
        px = fr.Pixels;
    } else if (anim->CachedFrame == inst.Frame) {
        px = anim->DecodeBuffer;
    } else {
        return -1;  // masks are expanded at load; a packed frame is not readable here
    }
    if (!px) return -1;
    return px[x + y * fr.Width];
}

}  // namespace

namespace {

// The flippers' masks over the map byte at an in-bounds point with no boss
// answering there.
inline int LookUpBelowBosses(int x, int y) {
    const ByteMap& map = CollisionMap;
    const uint8_t mapByte = map.pixels[static_cast<int64_t>(y) * map.width + x];
    if (!MirrorModeActive) {
        for (int i = 0; i < 2; ++i) {
            FlipperRecord& f = Flippers[i];
            if (f.ShareIndex == 0 || f.ShareIndex == 1) break;
            const FlipperBox& b = f.HitBox;
            // Most of the table lies above the flipper boxes: test y first.
            if (y < b.Y || y >= b.Y + b.Height || x < b.X || x >= b.X + b.Width) continue;
            LastFlipperIndex = i;
            const int v = MaskValue(f, x - b.X, y - b.Y);
            if (v == SurfaceFlipper) return f.DamageState == 2 ? SurfaceFree : SurfaceFlipper;
            if (v == 28) return f.DamageState == 0 ? SurfaceFlipper : SurfaceFree;
            return mapByte & 63;
        }
    }
    return mapByte;
}

// A boss's answer at an in-bounds point, -1 for none. A boss reading an empty
// part of its mask answers -1: that is no answer either.
inline int BossCodeAt(int layer, int x, int y) {
    int code = -1;
    if (BossesActive && GetBossSurfaceAt(layer, x, y, &code) && code >= 0) return code;
    return -1;
}

// The lookup itself, kept inline: it is the innermost operation of the physics.
inline int LookUp(int layer, int x, int y) {
    const ByteMap& map = CollisionMap;
    if (x < 0 || x >= map.width || y < 0) return SurfaceOutside;
    if (y >= map.height || !map.pixels) return SurfaceFree;
    const int boss = BossCodeAt(layer, x, y);
    if (boss >= 0) return boss;
    return LookUpBelowBosses(x, y);
}

}  // namespace

int SurfaceAt(int layer, int x, int y) { return LookUp(layer, x, y); }

int IsPassableSurface(int layer, int code, int x, int y) {
    (void)layer;
    (void)y;
    switch (code) {
        case 0:
        case 17:
        case 23:
        case 32:
            return 1;
        case SurfaceGate:
            if (CurrentBall >= 0 && CurrentBall < 3 && Balls[CurrentBall].InLaunchLane) return 1;
            if (x < 510 && LeftGateTime != 0) return 0;
            if (x > 510 && RightGateTime != 0) return 0;
            return 1;
        default:
            return 0;
    }
}

int IsPassable(int layer, int x, int y) {
    const ByteMap& map = CollisionMap;
    if (x < 0 || x >= map.width || y < 0 || y >= map.height || !map.pixels)
        return IsPassableSurface(layer, LookUp(layer, x, y), x, y);
    int code = BossCodeAt(layer, x, y);
    if (code < 0) {
        // Above both flipper boxes the answer is the map byte's.
        if (MirrorModeActive || (y < Flippers[0].HitBox.Y && y < Flippers[1].HitBox.Y))
            code = map.pixels[static_cast<int64_t>(y) * map.width + x];
        else
            code = LookUpBelowBosses(x, y);
    }
    if (code == 0) return 1;  // by far the most common answer
    return IsPassableSurface(layer, code, x, y);
}

int IsBossSurfaceAt(int layer, int x, int y) {
    const int s = SurfaceAt(layer, x, y);
    return s == SurfaceBossCore || s == 19 || s == 24;
}

int IsPassableOrBoss(int layer, int x, int y) {
    const int s = SurfaceAt(layer, x, y);
    if (s == SurfaceBossCore || s == 19 || s == 24) return 1;
    return IsPassableSurface(layer, s, x, y);
}

int FlipperBoxNear(int x, int y) {
    for (int i = 0; i < 2; ++i) {
        const FlipperBox& b = Flippers[i].HitBox;
        if (x >= b.X - 20 && x < b.X + b.Width + 20 && y >= b.Y - 20 && y < b.Y + b.Height + 20) return i;
    }
    return -1;
}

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
    ByteMapOutsideValue = SurfaceOutside;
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
