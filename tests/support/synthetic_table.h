// Small surface maps built in memory, and a reset of every program-wide value
// of the table physics, for tests and benchmarks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "graphics/animation.h"
#include "table/ball_step.h"

struct SyntheticMap {
    int32_t width;
    int32_t height;
    std::vector<uint8_t> pixels;

    SyntheticMap(int32_t w, int32_t h, uint8_t fill = 0);
    void Set(int32_t x, int32_t y, uint8_t code);
    uint8_t At(int32_t x, int32_t y) const;
    // Filled rectangle [x0, x1) x [y0, y1), clipped.
    void Rect(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t code);
    void Disc(float cx, float cy, float r, uint8_t code);
    // Every pixel whose centre lies on the far side of the line through (px, py)
    // with outward normal angle a (direction (cos a, -sin a)) gets the code.
    void HalfPlane(float px, float py, float angle, uint8_t code);
    // A closed box: walls `thick` pixels wide on all four sides.
    void Frame(int32_t thick, uint8_t code);
    // Makes this the table's surface map (the map must outlive its use).
    void Install();
};

// Restores materials, tuning constants, flippers, balls, caches, gate times,
// mirror mode, the current ball and the random seed; removes the map.
void ResetTableState(uint32_t seed = 12345);

// A ball with the record defaults of a fresh game at (x, y).
BallRecord MakeBall(float x, float y, float vx = 0.0f, float vy = 0.0f);

// FNV-1a over the bytes of a record, chained.
uint64_t HashBytes(const void* data, size_t size, uint64_t h = 1469598103934665603ull);

struct FlipperRecord;

// Collision-mask frames for one flipper, owned here and attached to the
// flipper's private mask instance.
struct SyntheticMask {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<AnimationFrame> records;
    SpriteAnimation animation{};

    // `count` frames of w x h, all `fill`.
    SyntheticMask(int32_t count, int32_t w, int32_t h, uint8_t fill = 0);
    void Set(int32_t frame, int32_t x, int32_t y, uint8_t v);
    // Points the flipper's mask instance at these frames.
    void Attach(FlipperRecord* flipper);
};

// Capsule masks of the table's flipper i, one frame per phase: the flipper
// from its pivot (radius 11) to the tip point of the phase (radius 5), widened
// by the ball radius 13; the outer third of the length is coded 28 (gone once
// the flipper is damaged), the rest 11.
SyntheticMask MakeFlipperMask(int i);

// A 1024 x 2048 table: floor 0, a closed outer wall, inlane guides feeding both
// flippers and a solid apron beside the pivots, the drain open between the tips.
SyntheticMap MakeFlipperTable();

// A 1024 x 1400 play field: a closed frame 12 px thick with a drain gap in the
// bottom middle, bumper discs, round and slanted walls, a V-notch, a slope and
// sound-wall strips; with kickers also rebound and gate strips. Materials:
// jitter, rolling and a short delay on some codes.
SyntheticMap MakeArena(bool kickers);
void SetArenaMaterials();
