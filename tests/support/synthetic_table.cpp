/*
 * Replaces table assets with surface maps and flipper masks drawn by arithmetic, and puts the
 * physics globals back to known values. ResetTableState comes first, because it removes an
 * installed map and clears the materials; after it a test draws and installs a SyntheticMap, sets
 * materials and takes balls from MakeBall. Installed maps and attached masks are borrowed by the
 * globals, not copied, and must live as long as they are used.
 */
#include "support/synthetic_table.h"

#include <cmath>
#include <cstring>

#include "audio/sound_slots.h"
#include "game/bosses.h"
#include "graphics/depth_maps.h"
#include "resources/helpers.h"
#include "resources/score_file.h"
#include "resources/script_reader.h"
#include "resources/tuning.h"
#include "table/autoplayer.h"
#include "table/ball_collisions.h"
#include "table/flippers.h"
#include "table/nudge.h"
#include "table/rebound_kick.h"
#include "table/surface_map.h"
#include "table/table_loading.h"
#include "table/wall_contact.h"

namespace {

// The first call takes the snapshot and later calls return it unchanged, whatever has since
// happened to Flippers.
const FlipperRecord* DefaultFlippers() {
    static FlipperRecord saved[2];
    static bool taken = false;
    if (!taken) {
        std::memcpy(static_cast<void*>(saved), static_cast<const void*>(Flippers), sizeof(saved));
        taken = true;
    }
    return saved;
}

// Taken before any test touches the records.
const FlipperRecord* const kFlipperDefaults = DefaultFlippers();

}  // namespace

SyntheticMap::SyntheticMap(int32_t w, int32_t h, uint8_t fill)
    : width(w), height(h), pixels(static_cast<size_t>(w) * static_cast<size_t>(h), fill) {}

// Points outside the map are dropped, so shapes may run over the edge.
void SyntheticMap::Set(int32_t x, int32_t y, uint8_t code) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    pixels[static_cast<size_t>(y) * width + x] = code;
}

// Does not clip as Set does: the caller keeps x and y inside the map.
uint8_t SyntheticMap::At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }

void SyntheticMap::Rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t code) {
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x) Set(x, y, code);
}

// Tests pixel centres, half a pixel in from the corner: centre 300 and radius 40 cover columns 260
// to 339.
void SyntheticMap::Disc(float cx, float cy, float r, uint8_t code) {
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const float dx = x + 0.5f - cx, dy = y + 0.5f - cy;
            if (dx * dx + dy * dy <= r * r) Set(x, y, code);
        }
}

// The y part of the normal is negated because rows count downward. Angle 0 with px = 10 gives the
// normal (1, 0) and fills columns 0 to 9, whose centres reach 9.5; a centre exactly on the line is
// left alone.
void SyntheticMap::HalfPlane(float px, float py, float angle, uint8_t code) {
    const double nx = std::cos(angle), ny = -std::sin(angle);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            if ((x + 0.5 - px) * nx + (y + 0.5 - py) * ny < 0.0) Set(x, y, code);
        }
}

void SyntheticMap::Frame(int32_t thick, uint8_t code) {
    Rect(0, 0, width, thick, code);
    Rect(0, height - thick, width, height, code);
    Rect(0, 0, thick, height, code);
    Rect(width - thick, 0, width, height, code);
}

// The global map borrows the pixel storage, so later Set calls show up at once, while replacing or
// resizing pixels calls for another Install.
void SyntheticMap::Install() {
    CollisionMap.width = width;
    CollisionMap.height = height;
    CollisionMap.size = width * height;
    CollisionMap.pixels = pixels.data();
    // What table loading hands the sound code once the map is in.
    SetSoundFieldSize(width, height);
}

// Materials are zeroed, initialised and then tuned, in that order, and the flippers are copied
// back before their threshold sets are rebuilt from them.
void ResetTableState(uint32_t seed) {
    // Just the pointer is dropped; the pixels belong to the SyntheticMap.
    CollisionMap = ByteMap{};
    SetSoundFieldSize(0, 0);
    std::memset(static_cast<void*>(&SurfaceMaterials), 0, sizeof(SurfaceMaterials));
    InitSurfaceMaterials();
    ResetTuningConstantsToDefaults();
    // What the tuning reader stores for BALLMAXSPEED's default.
    for (float& v : SurfaceMaterials.SURFNONLINEARMINSPEED) v = 20.0f;
    std::memcpy(static_cast<void*>(Flippers), static_cast<const void*>(kFlipperDefaults), sizeof(Flippers));
    for (FlipperRecord& f : Flippers) {
        // What loading the flipper assets builds.
        ClearByteSet(&f.ThresholdSet);
        // The list ends at the first negative entry or after 32: 3, 7, -1 puts 3 and 7 in the set.
        for (int k = 0; k < 32 && f.PhaseThresholds[k] >= 0; ++k)
            AddToByteSet(&f.ThresholdSet, f.PhaseThresholds[k]);
    }
    for (int32_t& v : FlipperInputLatch) v = 0;
    FlipperHealth[0] = FlipperHealth[1] = FullFlipperHealth;
    FlipperOverlayFrame = -1;
    FlipperOverlayTimer = 0;
    FlipperTimeScale = 1;
    TableDepthMap = DepthMap{};
    CurrentSettings.Difficulty = 2;
    for (BallRecord& b : Balls) b = BallRecord{};
    for (BallRecord& b : RollingFireballs) b = BallRecord{};
    BallAwaitingLaunch = 0;
    BallTextureOverlayOn = 1;
    LastCollisionSparkTime = 0;
    for (int i = 0; i < SlideCacheSize; ++i) {
        SlideDirectionCacheX[i] = SlideDirectionCacheY[i] = SlideDirectionCacheResult[i] = 0;
    }
    LastFlipperIndex = 1;
    MirrorModeActive = 0;
    CurrentBall = 0;
    LeftGateTime = RightGateTime = CentreSaverTime = 0;
    BossesActive = 0;
    NudgeShake = NudgeShakeState{};
    ResetAutoplayer();
    std::memset(static_cast<void*>(TableObjects), 0, sizeof(TableObjects));
    // Set last, so random draws in an earlier step cannot shift the sequence a test sees.
    RandomSeed = seed;
}

// The previous position equals the current one, so the ball starts with no past movement whatever
// its velocity. Its radius of 13 is what MakeFlipperMask widens its shapes by. Balls is not
// touched; the caller stores the record.
BallRecord MakeBall(float x, float y, float vx, float vy) {
    BallRecord b{};
    b.X = x;
    b.Y = y;
    b.PrevX = x;
    b.PrevY = y;
    b.VelX = vx;
    b.VelY = vy;
    b.MaxSpeed = 20.0f;
    b.Radius = 13;
    b.PlaneFriction = 0.006f;
    b.PlaneGravity = 0.03f;
    b.RestSlope = 0.17453f;
    b.Active = 1;
    b.FlipperContact = -1;
    b.LinkedShot = 50;
    return b;
}

// Hashes raw bytes, padding included, so equal fields alone do not ensure equal hashes. Passing an
// earlier result as h chains records, and size 0 returns h as it came.
uint64_t HashBytes(const void* data, size_t size, uint64_t h) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < size; ++i) {
        h ^= p[i];
        h *= 1099511628211ull;
    }
    return h;
}

// Each record points into its own frame's vector, one byte per pixel, so StoredSize equals
// PixelCount.
SyntheticMask::SyntheticMask(int32_t count, int32_t w, int32_t h, uint8_t fill)
    : frames(count, std::vector<uint8_t>(static_cast<size_t>(w) * h, fill)), records(count) {
    for (int32_t i = 0; i < count; ++i) {
        AnimationFrame& f = records[i];
        f = AnimationFrame{};
        f.Width = w;
        f.Height = h;
        f.PixelCount = w * h;
        f.StoredSize = w * h;
        f.Pixels = frames[i].data();
    }
    // Seven bytes: the six letters and the terminating zero.
    std::memcpy(animation.Magic, "SPRITE", 7);
    animation.Version = 1;
    animation.FrameCount = count;
    animation.BitsPerPixel = 8;
    animation.StorageMode = 0;
    animation.CachedFrame = -1;
    animation.Frames = records.data();
}

// Clips x and y but not frame, which must be a valid index.
void SyntheticMask::Set(int32_t frame, int32_t x, int32_t y, uint8_t v) {
    const AnimationFrame& f = records[frame];
    if (x < 0 || y < 0 || x >= f.Width || y >= f.Height) return;
    frames[frame][static_cast<size_t>(y) * f.Width + x] = v;
}

// Has to run again after the mask is moved or copied, since the instance keeps the address of this
// object's animation. The flipper's hit box places the mask on the table, so it must be set
// beforehand.
void SyntheticMask::Attach(FlipperRecord* flipper) {
    // Vectors may have moved with this record: point at the current storage.
    for (size_t i = 0; i < records.size(); ++i) records[i].Pixels = frames[i].data();
    animation.Frames = records.data();
    SpriteInstance& inst = flipper->MaskInstance;
    inst = SpriteInstance{};
    inst.Animation = &animation;
    inst.Frame = 0;
    inst.X = flipper->HitBox.X;
    inst.Y = flipper->HitBox.Y;
    inst.Depth = -1;
}

// Reads pivot, tip points and hit box from the live Flippers record. Each phase becomes a tapered
// capsule, found by measuring every pixel's distance to the line from pivot to tip.
SyntheticMask MakeFlipperMask(int i) {
    const FlipperRecord& f = Flippers[i];
    SyntheticMask m(FlipperPhaseCount, f.HitBox.Width, f.HitBox.Height, 0);
    const float px = static_cast<float>(f.Pivot.X), py = static_cast<float>(f.Pivot.Y);
    for (int p = 0; p < FlipperPhaseCount; ++p) {
        const float tx = static_cast<float>(f.TipPoints[p].X), ty = static_cast<float>(f.TipPoints[p].Y);
        const float len = std::sqrt((tx - px) * (tx - px) + (ty - py) * (ty - py));
        // Unit vector from pivot to tip. The tip has to lie more than 5 from the pivot to keep
        // axis positive.
        const float ux = (tx - px) / len, uy = (ty - py) / len;
        // The tip extreme is the tip point: the tip circle's centre lies 5 inside.
        const float axis = len - 5.0f;
        for (int y = 0; y < f.HitBox.Height; ++y) {
            for (int x = 0; x < f.HitBox.Width; ++x) {
                // From mask pixel to table position, then relative to the pivot.
                const float qx = f.HitBox.X + x + 0.5f - px, qy = f.HitBox.Y + y + 0.5f - py;
                float t = qx * ux + qy * uy;
                // Clamping gives the nearest point on the axis, which rounds both ends of the
                // shape.
                const float tc = t < 0.0f ? 0.0f : (t > axis ? axis : t);
                const float dx = qx - tc * ux, dy = qy - tc * uy;
                // Shrinks along the axis: 24 at the pivot, 21 halfway, 18 at the tip circle's
                // centre. The code is chosen by the unclamped t: with an axis of 75 it changes
                // past 50.25, and the cap beyond the axis is coded 28 as well.
                const float r = 11.0f + (5.0f - 11.0f) * (tc / axis) + 13.0f;
                if (dx * dx + dy * dy <= r * r) m.Set(p, x, y, t > axis * 0.67f ? 28 : 11);
            }
        }
    }
    return m;
}

SyntheticMap MakeFlipperTable() {
    SyntheticMap map(1024, 2048, 0);
    map.Frame(24, 1);
    // Open drain between the flippers at the bottom.
    map.Rect(440, 2024, 584, 2048, 0);
    // Inlane guides from the upper sides down to just outside each pivot,
    // widened by the ball radius, and the aprons under them.
    for (int y = 1700; y < 2048; ++y) {
        // At y = 1815 this is 0.5, which puts the left edge at 360 and the mirrored right edge at
        // 664; the left edge starts at 300 and reaches 419 in row 1929.
        const float t = (y - 1700) / 230.0f;
        const int lx = static_cast<int>(300 + t * (420 - 300));
        const int rx = 1024 - lx;
        if (y < 1930) {
            map.Rect(0, y, lx, y + 1, 1);
            map.Rect(rx, y, 1024, y + 1, 1);
        } else {
            // From y = 1930 the edges jump to 440 and 584, in line with the drain.
            map.Rect(0, y, 440, y + 1, 1);
            map.Rect(584, y, 1024, y + 1, 1);
        }
    }
    return map;
}

// Later shapes overwrite earlier ones, so the drain has to follow the frame it cuts open. The map
// is returned without being installed.
SyntheticMap MakeArena(bool kickers) {
    SyntheticMap map(1024, 1400, 0);
    map.Frame(12, 1);
    map.Rect(430, 1388, 594, 1400, 0);  // the drain
    map.Rect(12, 12, 1012, 20, 15);     // sound wall along the top
    map.Disc(300.0f, 400.0f, 40.0f, 12);
    map.Disc(724.0f, 400.0f, 40.0f, 12);
    map.Disc(512.0f, 250.0f, 30.0f, 12);
    map.Disc(512.0f, 650.0f, 60.0f, 1);
    // Slanted guides towards the drain, and a V-notch where balls wedge.
    for (int y = 1000; y < 1388; ++y) {
        // Reaches 418 in the last row, y = 1387, so the guides end at x = 430 and 594, exactly the
        // edges of the drain.
        const int w = (y - 1000) * 420 / 388;
        map.Rect(12, y, 12 + w, y + 1, 1);
        map.Rect(1012 - w, y, 1012, y + 1, 1);
    }
    for (int y = 820; y < 900; ++y) {
        // A solid triangle, point up: one pixel wide at y = 820 and 79 wide, columns 111 to 189,
        // at y = 899.
        const int w = (y - 820) / 2;
        map.Rect(150 - w, y, 150 + w + 1, y + 1, 1);
    }
    for (int y = 700; y < 860; ++y)
        map.Rect(1012 - (y - 700) / 2, y, 1012, y + 1, 1);  // a wedge on the right wall
    // Rises one pixel every four columns, from y = 900 at x = 600 to y = 851 at x = 799, and is
    // solid down to y = 909.
    for (int x = 600; x < 800; ++x) map.Rect(x, 900 - (x - 600) / 4, x + 1, 910, 1);  // a shallow ramp
    if (kickers) {
        map.Rect(200, 980, 260, 990, 22);
        map.Rect(760, 980, 820, 990, 22);
        map.Rect(60, 700, 200, 704, 18);
        map.Rect(824, 700, 964, 704, 18);
    }
    return map;
}

// Call after ResetTableState, which clears these values. The indices are surface codes drawn by
// MakeArena: 1 for walls and guides, 12 for the bumper discs, 15 for the strip along the top.
void SetArenaMaterials() {
    SurfaceMaterials.RANDOMMULT[1] = 4;
    SurfaceMaterials.RANDOMMULT[12] = 8;
    SurfaceMaterials.MAXTANGENT[1] = 0.3f;
    SurfaceMaterials.MAXNORMALSPEEDS[1] = 0.6f;
    SurfaceMaterials.SURFACEDELAY[12] = 2;
    SurfaceMaterials.KREFLECTION[15] = 0.8f;
}
