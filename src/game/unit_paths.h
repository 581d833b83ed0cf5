#pragma once
// Unit paths: the closed curves enemy units fly, sampled at a phase, and the
// built-in paths the level commands name by number.

#include <cstdint>

constexpr int32_t kPathMaxPoints = 256;
constexpr int32_t kPathFirePoints = 16;
constexpr int32_t kGlobalPathCount = 64;
// Tension of the curve between path points.
constexpr float kPathTension = 0.9f;

struct PathPoint {
    float X;
    float Y;
};

// Also the stored form of the level's own paths. A usable path has 2 to 255
// points; point offsets are relative to the path's anchor.
struct PathRecord {
    int32_t PointCount;
    int32_t FirePoints[kPathFirePoints];  // point indices where a unit fires, -1 none
    PathPoint Points[kPathMaxPoints];
};
static_assert(sizeof(PathRecord) == 2116);

// Built-in paths by number; null entries are empty (22 to 63).
extern const PathRecord* const GlobalPaths[kGlobalPathCount];

// One coordinate of the curve between p1 and p2 (p0 and p3 their outer
// neighbours): p1 at t = 1, p2 at t = 0.
float SplinePoint(float p0, float p1, float p2, float p3, float k, float t);

// The curve point of `path` at phase (0..1 one run) plus offset, run `loops`
// times over the phase; index receives the point the segment starts at and
// position the point position before the runs. 0 (outputs untouched) for a
// path of no points or of 256 or more, or a phase below 0 (or not a number).
int32_t SamplePath(const PathRecord* path, float phase, int32_t loops, float offset, float* x, float* y,
                   int32_t* index, float* position);
