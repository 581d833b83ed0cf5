/*
 * Holds the built-in paths and turns a time share into a point on one of them. A path is a closed
 * ring of points relative to the unit's start: after the last point the curve runs back to the
 * first. SamplePath picks the segment for a phase and blends its four neighbouring points with
 * SplinePoint. Each segment takes the same time whatever its length, so widely spaced points mean
 * a faster unit. The shared records are constant; StartUnitPath copies one before scaling it.
 */
#include "game/unit_paths.h"

#include <cmath>
#include <initializer_list>

#include "resources/helpers.h"

namespace {

// Fire points as listed, then -1 up to the eighth entry; the last eight
// entries hold 0, so point 0 fires on each of the first eight passes.
constexpr PathRecord MakePath(std::initializer_list<PathPoint> points, std::initializer_list<int32_t> fire) {
    // Since the records are constexpr, a list too long for its array stops the build instead of
    // writing past the end.
    PathRecord path{};
    path.PointCount = static_cast<int32_t>(points.size());
    int32_t i = 0;
    for (int32_t f : fire) path.FirePoints[i++] = f;
    for (; i < 8; ++i) path.FirePoints[i] = -1;
    for (; i < kPathFirePoints; ++i) path.FirePoints[i] = 0;
    i = 0;
    for (const PathPoint& p : points) path.Points[i++] = p;
    return path;
}

// The fourth side is not listed; it comes from the wrap to point 0. In an 8 second run each side
// takes 2 seconds.
constexpr PathRecord kSquare = MakePath({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, {});
constexpr PathRecord kSquare1 = MakePath({{0, 0}, {100, 0}, {100, 100}, {0, 100}}, {});
constexpr PathRecord kTriangle = MakePath({{0, 0}, {60, 100}, {-60, 100}}, {});
// Fire entries are positions in the point list, counted from 0: 2 is (100, 100), the point with
// the largest y.
constexpr PathRecord kPath3 = MakePath({{0, 0}, {44.44f, 60}, {100, 100}, {77.78f, 56}, {33.33f, -2}}, {2});
constexpr PathRecord kPath4 = MakePath({{0, 0}, {100, 280}, {200, 500}, {140, 120}, {40, -100}}, {2});
constexpr PathRecord kPath10 =
    MakePath({{0, 0}, {100, 50}, {0, 20}, {0, 100}, {0, 20}, {-100, 50}}, {1, 3, 5});
// Path 10 with the start point repeated at the end. That makes seven segments instead of six, the
// last one beginning and ending at (0, 0), so each gets a seventh of the time.
constexpr PathRecord kPath11 =
    MakePath({{0, 0}, {100, 50}, {0, 20}, {0, 100}, {0, 20}, {-100, 50}, {0, 0}}, {1, 3, 5});
// The four fire points are those with y 100, at x 100, 66.67, 33.33 and 0.
constexpr PathRecord kPath12 = MakePath({{0, 0},
                                         {100, 100},
                                         {26.67f, 33.33f},
                                         {66.67f, 100},
                                         {20, 33.33f},
                                         {33.33f, 100},
                                         {13.33f, 33.33f},
                                         {0, 100}},
                                        {1, 3, 5, 7});
constexpr PathRecord kPath13 = MakePath({{0, 0},
                                         {100, 100},
                                         {26.67f, 33.33f},
                                         {66.67f, 100},
                                         {20, 33.33f},
                                         {33.33f, 100},
                                         {13.33f, 33.33f},
                                         {0, 100},
                                         {0, 0}},
                                        {1, 3, 5, 7});
constexpr PathRecord kPath14 = MakePath({{0, 0}, {100, 100}, {13.33f, 33.33f}, {0, 100}}, {1, 3});
constexpr PathRecord kPath15 = MakePath({{0, 0}, {100, 100}, {13.33f, 33.33f}, {0, 100}, {0, 0}}, {1, 3});
// Entries 10 and 13 are the tips (70, 100) and (30, 100). Inserting a point before them would move
// the shots elsewhere unless the fire list is changed too.
constexpr PathRecord kPath16 = MakePath({{0, 0},
                                         {20, 0},
                                         {30, -33.33f},
                                         {40, 0},
                                         {60, 0},
                                         {70, -33.33f},
                                         {80, 0},
                                         {100, 0},
                                         {100, 33.33f},
                                         {80, 33.33f},
                                         {70, 100},
                                         {60, 33.33f},
                                         {40, 33.33f},
                                         {30, 100},
                                         {20, 33.33f},
                                         {0, 33.33f}},
                                        {10, 13});
constexpr PathRecord kPath17 = MakePath({{0, 0}, {50, 20}, {100, 20}, {0, 100}, {-100, 20}, {-50, 20}}, {3});
constexpr PathRecord kPath18 = MakePath({{0, 0},
                                         {50, 20},
                                         {100, 20},
                                         {100, 40},
                                         {50, 40},
                                         {0, 100},
                                         {-50, 40},
                                         {-100, 40},
                                         {-100, 20},
                                         {-50, 20}},
                                        {5});
// Fires at its two points with y 100, entries 12 and 15.
constexpr PathRecord kPath19 = MakePath({{0, 0},
                                         {13.33f, 0},
                                         {13.33f, -38.46f},
                                         {33.33f, -38.46f},
                                         {33.33f, 0},
                                         {66.67f, 0},
                                         {66.67f, -38.46f},
                                         {86.67f, -38.46f},
                                         {86.67f, 0},
                                         {100, 0},
                                         {100, 38.46f},
                                         {86.67f, 38.46f},
                                         {76.67f, 100},
                                         {66.67f, 38.46f},
                                         {33.33f, 38.46f},
                                         {23.33f, 100},
                                         {13.33f, 38.46f},
                                         {0, 38.46f}},
                                        {12, 15});
// Entry 6 is (25, 100), its largest y.
constexpr PathRecord kPath20 = MakePath({{0, 0},
                                         {50, 0},
                                         {100, 12},
                                         {50, 24},
                                         {100, 40},
                                         {50, 56},
                                         {25, 100},
                                         {0, 56},
                                         {-50, 40},
                                         {0, 24},
                                         {-50, 10}},
                                        {6});
constexpr PathRecord kPath21 = MakePath(
    {{0, 0}, {50, 20}, {100, 0}, {100, 40}, {50, 40}, {0, 100}, {-50, 40}, {-100, 40}, {-100, 0}, {-50, 20}},
    {5});

}  // namespace

// Paths 5 to 9 are path 0's own record.
const PathRecord* const GlobalPaths[kGlobalPathCount] = {
    &kSquare, &kSquare1, &kTriangle, &kPath3,  &kPath4,  &kSquare, &kSquare, &kSquare,
    &kSquare, &kSquare,  &kPath10,   &kPath11, &kPath12, &kPath13, &kPath14, &kPath15,
    &kPath16, &kPath17,  &kPath18,   &kPath19, &kPath20, &kPath21,
};

// Here t runs backwards: 1 gives p1, 0 gives p2, and p0 and p3 only bend the curve between them.
// With k = 0 it is a straight line. Halfway along the square's first side, from (0, 0) to (100,
// 0), x is 50 and y is -25k, so a positive k bows the side outwards.
float SplinePoint(float p0, float p1, float p2, float p3, float k, float t) {
    const float w = 1.0f - t;
    return p1 * t + p2 * w + (p2 - p3) * k * t * w * w + (p1 - p0) * k * t * t * w;
}

// With 4 points, phase 0.3, one loop and no offset, p is 1.2: segment 1 to 2, a fifth of the way
// along, so t is 0.8. The output pointers may each be null, and on a 0 result none is written.
int32_t SamplePath(const PathRecord* path, float phase, int32_t loops, float offset, float* x, float* y,
                   int32_t* index, float* position) {
    const int32_t n = path->PointCount;
    // A count equal to kPathMaxPoints is refused too. The negated test also turns away a phase
    // that is not a number.
    if (n <= 0 || n >= kPathMaxPoints || !(phase >= 0.0f)) return 0;

    float q = std::fmod(phase + offset, 1.0f);
    // fmod keeps the sign of its input, so a negative offset can give a negative share: phase 0.1
    // with offset -0.3 becomes 0.8.
    if (q < 0.0f) q += 1.0f;
    float p = static_cast<float>(n) * q;
    // Taken before the loops are applied, so it stays within one run of the path even when index
    // comes from a later one.
    if (position) *position = p;
    // Loops of 1, 0 or less all mean a single run. With 3 loops on 4 points, a share of 0.5 turns
    // p from 2 into 6, which is point 2 of the second run.
    if (loops > 1) p = static_cast<float>(loops) * p;
    const float r = std::trunc(p);
    const float u = p - r;
    const float t = 1.0f - u;

    // The point index comes from fmod, so any number of runs (and a float too
    // large for an int) gives an index inside the path.
    int32_t i1 = TruncToInt(std::fmod(r, static_cast<float>(n)));
    if (i1 < 0 || i1 >= n) i1 = 0;
    // Adding n keeps the remainder from going negative: before point 0 comes point n - 1. The
    // wrapping also lets paths of one or two points work, with some neighbours being the same
    // point.
    const int32_t i0 = (i1 - 1 + n) % n;
    const int32_t i2 = (i1 + 1) % n;
    const int32_t i3 = (i1 + 2) % n;
    if (index) *index = i1;
    const PathPoint* pts = path->Points;
    if (x) *x = SplinePoint(pts[i0].X, pts[i1].X, pts[i2].X, pts[i3].X, kPathTension, t);
    if (y) *y = SplinePoint(pts[i0].Y, pts[i1].Y, pts[i2].Y, pts[i3].Y, kPathTension, t);
    return 1;
}
