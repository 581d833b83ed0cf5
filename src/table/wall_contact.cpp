/*
 * Works out how a ball meets the walls of the surface map: where its path hits, which way the wall
 * faces there and how the ball moves on. The contact functions ask the map pixel by pixel through
 * IsPassable and SurfaceAt. BackStepToContact finds the contact, EstimateWallNormal walks the
 * contour to both sides of a point and derives a normal, and ChooseWallTangent turns a normal into
 * a direction along the wall. Angles are in radians and grow counter-clockwise as seen on screen,
 * so y parts change sign between angles and table positions.
 */
#include "table/wall_contact.h"

#include <cmath>

#include "resources/helpers.h"
#include "resources/tuning.h"
#include "table/flippers.h"
#include "table/surface_map.h"

// The last position asked for each ball index, with the answer FindSlideDirection gave. The three
// arrays are written together. Entries still zero cannot match, since the cache is used only for y
// above 1120.
int32_t SlideDirectionCacheX[SlideCacheSize];
int32_t SlideDirectionCacheY[SlideCacheSize];
int32_t SlideDirectionCacheResult[SlideCacheSize];

namespace {

// Neighbours from top-left, clockwise on the y-down table.
constexpr int kNx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
constexpr int kNy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};

inline bool Free(int layer, float x, float y) {
    return IsPassable(layer, LookupCoord(x), LookupCoord(y)) != 0;
}

inline float Normalised(float a) {
    NormaliseAngle(&a);
    return a;
}

inline float Length(float x, float y) { return std::sqrt(x * x + y * y); }

}  // namespace

// Turns a ball position into a map pixel. Callers also compare the results to see whether a small
// step reached another pixel.
int32_t LookupCoord(float v) { return SaturateCoord(TruncToInt(v)); }

// Takes the steepness from atan(|vy / vx|) and the quadrant from the signs, with y flipped: (1,
// -1), up and to the right, gives pi/4 and (-1, 0) gives pi. A zero vector comes out as pi/2.
float DirectionOf(float vx, float vy) {
    float a = kPi / 2.0f;
    // A vx near zero would spoil the division, so the angle then stays at a quarter turn.
    if (std::fabs(vx) > 0.00001f) a = std::atan(std::fabs(vy / vx));
    float r;
    if (vx > 0.0f) {
        r = vy > 0.0f ? -a : a;
    } else {
        r = vy > 0.0f ? kPi + a : kPi - a;
    }
    return Normalised(r);
}

// A wall in the pixel itself or in one of its eight neighbours counts, so a ball on a free pixel
// right beside a wall already touches it.
int TouchesWall(int layer, int x, int y) {
    x = SaturateCoord(x);
    y = SaturateCoord(y);
    if (!IsPassable(layer, x, y)) return 1;
    for (int i = 0; i < 8; ++i) {
        if (!IsPassable(layer, x + kNx[i], y + kNy[i])) return 1;
    }
    return 0;
}

namespace {

// Passability of the pixels around one contour walk, each asked once. Used only
// where no flipper box is near: there a lookup has no side effects.
class WalkCache {
  public:
    static constexpr int kReach = 7;  // six contour steps plus their neighbours
    // 15 pixels a side, so the bits of one row fit in a uint16_t.
    static constexpr int kSize = 2 * kReach + 1;

    WalkCache(int layer, int x, int y) : layer_(layer), x0_(x - kReach), y0_(y - kReach) {
        for (auto& row : known_) row = 0;
    }
    int operator()(int x, int y) {
        const int cx = x - x0_, cy = y - y0_;
        // Outside the window nothing is remembered and the map is asked directly.
        if (cx < 0 || cy < 0 || cx >= kSize || cy >= kSize) return IsPassable(layer_, x, y);
        const uint16_t bit = static_cast<uint16_t>(1u << cx);
        if (!(known_[cy] & bit)) {
            known_[cy] |= bit;
            if (IsPassable(layer_, x, y)) free_[cy] |= bit;
        }
        return (free_[cy] & bit) != 0;
    }

  private:
    int layer_, x0_, y0_;
    // One bit per pixel, counted from (x0_, y0_). A clear free_ bit means blocked only where the
    // known_ bit is set.
    uint16_t known_[kSize];
    uint16_t free_[kSize] = {};
};

// Called like WalkCache, but asks the map every time. It is used near flipper boxes, where lookups
// update LastFlipperIndex and a remembered answer would skip that.
struct DirectLookup {
    int layer;
    int operator()(int x, int y) const { return IsPassable(layer, x, y); }
};

// Whether lookups near (x, y) may fall in a flipper's hit box.
bool NearFlipperBox(int x, int y) {
    // Widens each box by the reach of a walk: a box at X 100 that is 50 wide counts for x from 93
    // to 156.
    const int r = WalkCache::kReach;
    for (const FlipperRecord& f : Flippers) {
        const FlipperBox& b = f.HitBox;
        if (x + r >= b.X && x - r < b.X + b.Width && y + r >= b.Y && y - r < b.Y + b.Height) return true;
    }
    return false;
}

// Neighbours are looked up only as far as the scan needs them.
template <typename Lookup>
int ContourForward(Lookup& free, int* x, int* y) {
    // Goes clockwise round the neighbours and steps onto the first blocked one that follows a free
    // one. If only the right neighbour is blocked, the change is found between top-right and
    // right, and x grows by 1. With all eight free or all blocked it returns 0 and moves nothing.
    int prev = free(*x + kNx[0], *y + kNy[0]);
    const int first = prev;
    for (int i = 0; i < 8; ++i) {
        // The ring closes at i = 7, where the first answer is used again.
        const int j = (i + 1) & 7;
        const int next = j == 0 ? first : free(*x + kNx[j], *y + kNy[j]);
        if (prev && !next) {
            *x += kNx[j];
            *y += kNy[j];
            return 1;
        }
        prev = next;
    }
    return 0;
}

// The counterpart of ContourForward: it looks for the change from blocked to free and steps onto
// the blocked pixel i, not the free pixel j. Along a wall this leads the other way, but with a
// single blocked neighbour both functions pick the same pixel.
template <typename Lookup>
int ContourBackward(Lookup& free, int* x, int* y) {
    int prev = free(*x + kNx[0], *y + kNy[0]);
    const int first = prev;
    for (int i = 0; i < 8; ++i) {
        const int j = (i + 1) & 7;
        const int next = j == 0 ? first : free(*x + kNx[j], *y + kNy[j]);
        if (!prev && next) {
            *x += kNx[i];
            *y += kNy[i];
            return 1;
        }
        prev = next;
    }
    return 0;
}

// The twelve contour steps of a normal estimate: P0..P3 of the curve.
template <typename Lookup>
int WalkContour(Lookup& free, int x, int y, BezierCurve* curve) {
    // Both walks start at (x, y), which puts the contact in the middle of the curve: forward steps
    // 3 and 6 give points 1 and 0, backward steps 3 and 6 give points 2 and 3. A failed step stays
    // where it is and the loop goes on, so all four points are set even when the result is 0.
    int ok = 1;
    int px = x, py = y;
    for (int k = 1; k <= 6; ++k) {
        if (!ContourForward(free, &px, &py)) ok = 0;
        if (k == 3) curve->points[1] = {static_cast<float>(px), static_cast<float>(py)};
        if (k == 6) curve->points[0] = {static_cast<float>(px), static_cast<float>(py)};
    }
    px = x;
    py = y;
    for (int k = 1; k <= 6; ++k) {
        if (!ContourBackward(free, &px, &py)) ok = 0;
        if (k == 3) curve->points[2] = {static_cast<float>(px), static_cast<float>(py)};
        if (k == 6) curve->points[3] = {static_cast<float>(px), static_cast<float>(py)};
    }
    return ok;
}

}  // namespace

// Saturates the caller's coordinates in place, even when no step is found.
int FollowContourForward(int layer, int* x, int* y) {
    DirectLookup free{layer};
    *x = SaturateCoord(*x);
    *y = SaturateCoord(*y);
    return ContourForward(free, x, y);
}

int FollowContourBackward(int layer, int* x, int* y) {
    DirectLookup free{layer};
    *x = SaturateCoord(*x);
    *y = SaturateCoord(*y);
    return ContourBackward(free, x, y);
}

// Takes the curve's direction around its middle as the tangent and turns it back a quarter. Above
// a flat floor the forward walk runs right and the backward walk left, so the curve points left
// (pi) and the normal is pi/2, up into the free space. A random part scaled by the surface is
// added last. The normal is written even when the return value is 0.
int EstimateWallNormal(int layer, int surface, int x, int y, float* normal) {
    x = SaturateCoord(x);
    y = SaturateCoord(y);
    BezierCurve curve;
    int ok;
    if (NearFlipperBox(x, y)) {
        DirectLookup free{layer};
        ok = WalkContour(free, x, y, &curve);
    } else {
        WalkCache free(layer, x, y);
        ok = WalkContour(free, x, y, &curve);
    }
    float ax = 0.0f, ay = 0.0f, bx = 0.0f, by = 0.0f;
    // With no contour to walk every point is the contact itself; rounding in the
    // curve must not turn that into a direction.
    const BezierPoint* p = curve.points;
    const bool one = p[0].x == p[1].x && p[0].x == p[2].x && p[0].x == p[3].x && p[0].y == p[1].y &&
                     p[0].y == p[2].y && p[0].y == p[3].y;
    // If skipped, both sample points stay (0, 0), DirectionOf gives pi/2 and the normal is 0
    // before the random part.
    if (!one) {
        EvaluateBezier(&curve, 0.48f, &ax, &ay);
        EvaluateBezier(&curve, 0.52f, &bx, &by);
    }
    float n = DirectionOf(bx - ax, by - ay) - kPi / 2.0f;
    n += RandomSigned(static_cast<float>(GetRandomMult(surface)) * RandomAngle);
    *normal = Normalised(n);
    return ok;
}

// Looks for the end of the wall under the ball, up to 16 pixels to the left and then to the right.
// The row above must stay free all the way, and two pixels side by side in the row below must be
// free. Returns -1 for left, 1 for right, 0 for neither; left wins if both sides are open.
int FindSlideDirection(int layer, int x, int y) {
    x = SaturateCoord(x);
    y = SaturateCoord(y);
    // A CurrentBall outside the cache shares entry 0.
    const int k = (CurrentBall >= 0 && CurrentBall < SlideCacheSize) ? CurrentBall : 0;
    if (y > 1120 && SlideDirectionCacheX[k] == x && SlideDirectionCacheY[k] == y) {
        return SlideDirectionCacheResult[k];
    }
    int result = 0;
    for (int i = 1; i <= 16; ++i) {
        if (!IsPassable(layer, x - i, y - 1)) break;
        if (IsPassable(layer, x - i, y + 1) && IsPassable(layer, x - i - 1, y + 1)) {
            result = -1;
            break;
        }
    }
    if (result == 0) {
        for (int i = 1; i <= 16; ++i) {
            if (!IsPassable(layer, x + i, y - 1)) break;
            if (IsPassable(layer, x + i, y + 1) && IsPassable(layer, x + i + 1, y + 1)) {
                result = 1;
                break;
            }
        }
    }
    SlideDirectionCacheX[k] = x;
    SlideDirectionCacheY[k] = y;
    SlideDirectionCacheResult[k] = result;
    return result;
}

// Walks from the start towards the target. On contact the target becomes the last free point and
// the hit point the first blocked one; without contact both keep the target. A path of 10 pixels
// takes 20 + 2 = 22 steps of about 0.45 pixel.
void BackStepToContact(int layer, float fromX, float fromY, float* toX, float* toY, float* hitX,
                       float* hitY) {
    *hitX = *toX;
    *hitY = *toY;
    const float d = Length(*toX - fromX, *toY - fromY);
    // Counted in 64 bits: a far target must not wrap the count.
    const int64_t n = static_cast<int64_t>(TruncToInt(2.0f * d)) + 2;
    float sx = (*toX - fromX) / static_cast<float>(n);
    float sy = (*toY - fromY) / static_cast<float>(n);
    float cx = fromX, cy = fromY;
    if (Free(layer, cx, cy)) {
        // Steps are under half a pixel: ask again only when the pixel changes.
        int px = LookupCoord(cx), py = LookupCoord(cy);
        // Goes one step beyond the target, so a wall just behind it is found as well.
        for (int64_t i = 0; i < n + 1; ++i) {
            const float nx = cx + sx, ny = cy + sy;
            const int qx = LookupCoord(nx), qy = LookupCoord(ny);
            const bool same = qx == px && qy == py;
            px = qx;
            py = qy;
            if (!same && !IsPassable(layer, qx, qy)) {
                *toX = cx;
                *toY = cy;
                *hitX = nx;
                *hitY = ny;
                return;
            }
            cx = nx;
            cy = ny;
        }
        return;
    }
    // Inside a wall already: back out against the motion in small steps.
    const float l1 = std::fabs(sx) + std::fabs(sy);
    // Scales the step so that its x and y parts add up to 0.1; the 61 tries below then back out by
    // about 6.1 in that sum. If none is free, the target stays as it was.
    if (l1 > 0.00001f) {
        sx = -sx * 0.1f / l1;
        sy = -sy * 0.1f / l1;
    } else {
        sx = -sx;
        sy = -sy;
    }
    for (int i = 0; i < 61; ++i) {
        const float nx = cx + sx, ny = cy + sy;
        if (Free(layer, nx, ny)) {
            *toX = nx;
            *toY = ny;
            return;
        }
        cx = nx;
        cy = ny;
    }
}

// First nudges the ball one pixel per axis along its velocity, then tries the eight directions at
// growing distances up to 200 pixels. Only those eight points are tested at each distance. If none
// is free, the ball keeps the nudge.
void UnstickBall(BallRecord* record, BallRecord* ball) {
    const int layer = record->Layer;
    if (Free(layer, ball->X, ball->Y)) return;
    ball->X += ball->VelX > 0.0f ? 1.0f : -1.0f;
    ball->Y += ball->VelY > 0.0f ? 1.0f : -1.0f;
    if (Free(layer, ball->X, ball->Y)) return;
    const int bx = LookupCoord(ball->X), by = LookupCoord(ball->Y);
    const int rx = LookupCoord(record->X), ry = LookupCoord(record->Y);
    for (int r = 1; r <= 200; ++r) {
        for (int i = 0; i < 8; ++i) {
            const int px = bx + r * kNx[i], py = by + r * kNy[i];
            // The record's own pixel is not accepted as a way out, even if it is free.
            if (px == rx && py == ry) continue;
            if (IsPassable(layer, px, py)) {
                ball->X = static_cast<float>(px);
                ball->Y = static_cast<float>(py);
                return;
            }
        }
    }
}

// Tries half-pixel steps, first up to 10 pixels down the table, then as far up. The outputs are
// written only on success.
int FindFreeVertical(int layer, float x, float y, float* outX, float* outY) {
    for (int sign = 1; sign >= -1; sign -= 2) {
        for (int i = 1; i <= 20; ++i) {
            const float py = y + static_cast<float>(sign) * 0.5f * static_cast<float>(i);
            if (Free(layer, x, py)) {
                *outX = x;
                *outY = py;
                return 1;
            }
        }
    }
    return 0;
}

// Leaves the ball alone if its next position is free. Otherwise it searches up to 10 pixels along
// the normal in steps of 0.1, then the opposite way in case the normal points into the wall.
int PushOutAlongNormal(BallRecord* ball, float normal) {
    const int layer = ball->Layer;
    if (Free(layer, ball->X + ball->VelX, ball->Y + ball->VelY)) return 1;
    for (int pass = 0; pass < 2; ++pass) {
        const float a = pass == 0 ? normal : normal + kPi;
        const float c = std::cos(a), s = std::sin(a);
        for (int i = 1; i <= 100; ++i) {
            const float step = 0.1f * static_cast<float>(i);
            const float px = ball->X + step * c, py = ball->Y - step * s;
            if (Free(layer, px, py)) {
                ball->X = px;
                ball->Y = py;
                return 1;
            }
        }
    }
    return 0;
}

// Applies only with a flipper 3 pixels below the start, on layer 0. Returns 1 when the ball should
// count as on the flipper, with x and y adjusted where needed, and 0 when no case fits.
int CarryBallWithFlipper(float* x, float* y, float fromX, float fromY) {
    const float d = Length(*x - fromX, *y - fromY);
    const int64_t n = static_cast<int64_t>(TruncToInt(d)) + 3;
    const float sx = (*x - fromX) / static_cast<float>(n);
    const float sy = (*y - fromY) / static_cast<float>(n);
    const int fx = LookupCoord(fromX), fy = LookupCoord(fromY);
    if (SurfaceAt(0, fx, fy + 3) != SurfaceFlipper) return 0;
    if (SurfaceAt(0, fx, fy) == SurfaceFlipper) {
        // The rising flipper moved into the ball: keep it on the last flipper
        // pixel before free space, so the next contact finds the flipper again.
        float cx = fromX, cy = fromY;
        // Searches up to three times the path: for a distance of 4, n is 7 and 21 steps are tried.
        for (int64_t i = 0; i < 3 * n; ++i) {
            if (Free(0, cx + sx, cy + sy)) {
                *x = cx;
                *y = cy;
                return 1;
            }
            cx += sx;
            cy += sy;
        }
        return 0;
    }
    if (SurfaceAt(0, LookupCoord(*x), LookupCoord(*y)) == SurfaceFlipper) return 1;
    // The flipper lies directly below, so the ball is set one pixel down onto it.
    if (SurfaceAt(0, fx, fy + 1) == SurfaceFlipper) {
        *x = fromX;
        *y = fromY + 1.0f;
        return 1;
    }
    return 0;
}

// Picks the tangent nearer to the direction, but keeps a direction that already leads away from
// the wall. With a normal of pi/2, a direction of pi/4 is kept, while -pi/4 becomes 0, along the
// wall.
float ChooseWallTangent(float direction, float normal) {
    const float t1 = normal + kPi / 2.0f;
    const float t2 = normal - kPi / 2.0f;
    const float t = GetAngleDifference(t1, direction) < GetAngleDifference(t2, direction) ? t1 : t2;
    if (GetAngleDifference(direction, normal) < GetAngleDifference(t, normal)) return direction;
    return t;
}

// Swings the move from record to ball by 3, 6 and so on up to 30 degrees to either side, keeping
// its length, and takes the first free end point. The speed keeps its size and is turned along the
// wall there. Returns 0 with the ball unchanged if every end point is blocked.
int RollAlongWall(BallRecord* record, BallRecord* ball, float normal) {
    const float dx = ball->X - record->X, dy = ball->Y - record->Y;
    const float dir = Normalised(std::atan2(-dy, dx));
    const float dist = Length(dx, dy);
    const float speed = Length(ball->VelX, ball->VelY);
    constexpr float kTurn = 3.0f * kPi / 180.0f;
    for (int i = 1; i <= 10; ++i) {
        for (int side = 0; side < 2; ++side) {
            const float turn = kTurn * static_cast<float>(i);
            const float a = side == 0 ? dir + turn : dir - turn;
            const float px = record->X + dist * std::cos(a);
            const float py = record->Y - dist * std::sin(a);
            if (!Free(ball->Layer, px, py)) continue;
            ball->X = px;
            ball->Y = py;
            float m = 0.0f;
            // An incomplete contour gives no usable normal, so the caller's is used instead.
            if (!EstimateWallNormal(ball->Layer, 0, LookupCoord(px), LookupCoord(py), &m)) m = normal;
            const float t = ChooseWallTangent(dir, m);
            ball->VelX = speed * std::cos(t);
            ball->VelY = -speed * std::sin(t);
            return 1;
        }
    }
    return 0;
}

// Keeps a ball from gaining energy, counted as half the squared speed plus gravity times the
// height above row 3000. At unchanged height, a squared speed that grew from 100 to 400 gives t =
// 100 and a factor of 10 / 20 = 0.5. Returns 1 if nothing had to be limited.
int ClampBallEnergy(BallRecord* record, BallRecord* ball) {
    const float g = record->PlaneGravity;
    const float v0 = record->VelX * record->VelX + record->VelY * record->VelY;
    const float v1 = ball->VelX * ball->VelX + ball->VelY * ball->VelY;
    const float e0 = 0.5f * v0 + (3000.0f - record->Y) * g;
    const float e1 = 0.5f * v1 + (3000.0f - ball->Y) * g;
    if (e1 <= e0) return 1;
    const float t = 2.0f * (e0 - (3000.0f - ball->Y) * g);
    // At this height even a resting ball would exceed the old energy, so no speed can match it and
    // the velocity is left as it is.
    if (t < 0.0f) return 0;
    const float len = std::sqrt(v1);
    if (len > 0.00001f) {
        const float k = std::sqrt(t) / len;
        ball->VelX *= k;
        ball->VelY *= k;
    }
    return 0;
}

// Takes off one percent at a time, at least once, until half the squared speed is below e. After
// 50 rounds it stops at about 0.605 of the first speed, whether or not e was reached.
void DampBallSpeed(float* vx, float* vy, float e) {
    for (int i = 0; i < 50; ++i) {
        *vx *= 0.99f;
        *vy *= 0.99f;
        if (*vx * *vx + *vy * *vy < 2.0f * e) return;
    }
}
