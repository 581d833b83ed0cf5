// The table's physical walls as primitives. Left side given, right side its
// mirror x' = 1024 - x (the right slingshot moved 6 px in, to the rebound
// object's centre); centre pieces once.
#include <algorithm>
#include <array>
#include <cmath>

#include "demo/demo.h"
#include "table/flippers.h"
#include "table/surface_map.h"

namespace zdat::demo {

namespace {

constexpr uint8_t kWall = 1;
constexpr double kWallHeight = 40.0;
constexpr double kLaneHalfWidth = 22.0;
constexpr double kLaneBottomY = 2100.0;  // faces run on past the map's bottom row
constexpr double kSoundWallEndY = 1680.0;
// The guide starts below the lane's mouth, so a launched ball clears its post.
constexpr double kGuideTopY = 1740.0;
// The guide ends on the resting blade's top face next to the pivot: a ball
// rolls from the guide onto the blade, and a raised blade holds it against the
// guide's end. Ending on the pivot left a notch above it where a ball lay
// still, out of the flippers' reach.
constexpr Vec2 kGuideEnd{426.0, 1918.0};

Vec2 Add(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 Scale(Vec2 a, double s) { return {a.x * s, a.y * s}; }
Vec2 Normalise(Vec2 a) {
    const double l = std::hypot(a.x, a.y);
    return {a.x / l, a.y / l};
}

// The left lane's centreline from below the map up to its exit, with the unit
// direction of travel (upwards) at each point: a straight run, then an arc
// tangent to it that throws the ball inwards.
struct LanePath {
    std::vector<Vec2> points, dirs;
};
// `beyond` degrees more of arc past the exit: the lane's code region runs on
// so the gate band spans the lane wall to wall up to its top row.
LanePath LeftLanePath(double beyond = 0.0) {
    const Vec2 bottom{272.0, 2048.0}, bend{300.0, 1800.0}, exit{322.0, 1706.0};
    const Vec2 d0 = Normalise({bend.x - bottom.x, bend.y - bottom.y});
    LanePath path;
    const double below = (kLaneBottomY - bottom.y) / -d0.y;
    path.points.push_back(Add(bottom, Scale(d0, -below)));
    path.dirs.push_back(d0);
    // Arc through `exit`, tangent to d0 at `bend`, turning to +x.
    const Vec2 right{-d0.y, d0.x};
    const Vec2 chord{exit.x - bend.x, exit.y - bend.y};
    const double radius =
        (chord.x * chord.x + chord.y * chord.y) / (2.0 * (chord.x * right.x + chord.y * right.y));
    const Vec2 centre = Add(bend, Scale(right, radius));
    const double a0 = std::atan2(bend.y - centre.y, bend.x - centre.x);
    double a1 = std::atan2(exit.y - centre.y, exit.x - centre.x);
    if (a1 < a0) a1 += 2 * M_PI;
    a1 += beyond * M_PI / 180.0;
    constexpr int kSteps = 32;
    for (int i = 0; i <= kSteps; ++i) {
        const double a = a0 + (a1 - a0) * i / kSteps;
        path.points.push_back({centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)});
        // Travel runs clockwise on screen (y down) around the centre.
        path.dirs.push_back({-std::sin(a), std::cos(a)});
    }
    // Directions of the arc points from the tangent of increasing angle, made to
    // point upwards.
    for (size_t i = 1; i < path.points.size(); ++i) {
        Vec2 d = path.dirs[i];
        if (d.y > 0) d = Scale(d, -1);
        path.dirs[i] = d;
    }
    return path;
}

// Left (smaller x) or right face of the lane, bottom to top.
std::vector<Vec2> LaneFace(const LanePath& path, double side) {
    std::vector<Vec2> face;
    for (size_t i = 0; i < path.points.size(); ++i) {
        const Vec2 d = path.dirs[i];
        const Vec2 rightNormal{-d.y, d.x};
        face.push_back(Add(path.points[i], Scale(rightNormal, side * kLaneHalfWidth)));
    }
    return face;
}

uint8_t RimCode(double y) { return y < kSoundWallEndY ? SurfaceSoundWall : kWall; }

// Appends a polygon edge chain a -> b, split where it crosses the sound-wall line.
void AddRimPoint(std::vector<Vec2>* pts, std::vector<uint8_t>* codes, Vec2 p) {
    if (!pts->empty()) {
        const Vec2 q = pts->back();
        if ((q.y - kSoundWallEndY) * (p.y - kSoundWallEndY) < 0) {
            const double t = (kSoundWallEndY - q.y) / (p.y - q.y);
            const Vec2 m{q.x + (p.x - q.x) * t, kSoundWallEndY};
            codes->push_back(RimCode(q.y));
            pts->push_back(m);
            codes->push_back(RimCode(p.y));
            pts->push_back(p);
            return;
        }
        codes->push_back(RimCode(std::min(q.y, p.y)));
    }
    pts->push_back(p);
}

Primitive Polygon(const char* name, std::vector<Vec2> pts, std::vector<uint8_t> codes, double height) {
    Primitive p{};
    p.kind = PrimKind::Polygon;
    p.name = name;
    p.points = std::move(pts);
    p.edgeCodes = std::move(codes);
    p.height = height;
    ComputeBounds(&p);
    return p;
}
Primitive Disc(const char* name, Vec2 c, double r, uint8_t code, double height) {
    Primitive p{};
    p.kind = PrimKind::Disc;
    p.name = name;
    p.a = c;
    p.r = r;
    p.code = code;
    p.height = height;
    ComputeBounds(&p);
    return p;
}
Primitive Capsule(const char* name, Vec2 a, Vec2 b, double r, uint8_t code, double height) {
    Primitive p{};
    p.kind = PrimKind::Capsule;
    p.name = name;
    p.a = a;
    p.b = b;
    p.r = r;
    p.code = code;
    p.height = height;
    ComputeBounds(&p);
    return p;
}

Primitive Mirror(const Primitive& src, double shiftX) {
    Primitive p = src;
    p.name = src.name + " R";
    for (Vec2& v : p.points) v.x = kTableWidth - v.x + shiftX;
    p.a.x = kTableWidth - src.a.x + shiftX;
    p.b.x = kTableWidth - src.b.x + shiftX;
    ComputeBounds(&p);
    return p;
}

std::vector<Primitive> BuildWalls() {
    const LanePath lane = LeftLanePath();
    const std::vector<Vec2> outer = LaneFace(lane, -1.0);
    const std::vector<Vec2> inner = LaneFace(lane, 1.0);
    std::vector<Primitive> left;

    // Rim: the 24-px frame with its arch, the funnel down to the lane and the
    // lane's outer face, as one solid out to the table's edges.
    {
        std::vector<Vec2> pts;
        std::vector<uint8_t> codes;
        AddRimPoint(&pts, &codes, {0.0, kLaneBottomY});
        AddRimPoint(&pts, &codes, {0.0, 0.0});
        AddRimPoint(&pts, &codes, {512.0, 0.0});
        constexpr int kArcSteps = 90;
        for (int i = 0; i <= kArcSteps; ++i) {
            const double a = -M_PI / 2 - (M_PI / 2) * i / kArcSteps;  // top, then left
            AddRimPoint(&pts, &codes, {512.0 + 488.0 * std::cos(a), 512.0 + 488.0 * std::sin(a)});
        }
        AddRimPoint(&pts, &codes, {24.0, 1360.0});
        for (size_t i = outer.size(); i-- > 0;) {
            AddRimPoint(&pts, &codes, outer[i]);
            if (i + 1 < outer.size()) codes.back() = kLaneWallCode;
        }
        codes.push_back(kWall);  // closing edge along the bottom, below the map
        left.push_back(Polygon("rim", std::move(pts), std::move(codes), kWallHeight));
    }
    // Apron: from the lane's inner face over the guide (12 px, right face x 356,
    // down to the pivot), round the pivot, under the resting blade to the drain.
    {
        std::vector<Vec2> pts(inner.begin(), inner.end());
        pts.push_back({344.0, kGuideTopY});
        pts.push_back({356.0, kGuideTopY});
        pts.push_back({356.0, 1872.0});
        pts.push_back(kGuideEnd);
        const Vec2 pivot{428.0, 1931.0};
        for (int deg = 200; deg >= 118; deg -= 4) {
            const double a = deg * M_PI / 180.0;
            pts.push_back({pivot.x + 16.0 * std::cos(a), pivot.y + 16.0 * std::sin(a)});
        }
        pts.push_back({489.0, 1974.0});
        pts.push_back({489.0, kLaneBottomY});
        std::vector<uint8_t> codes(pts.size(), kWall);
        // The inner face, on down the lane's side of the guide to its top.
        for (size_t i = 0; i < inner.size(); ++i) codes[i] = kLaneWallCode;
        left.push_back(Polygon("apron", std::move(pts), std::move(codes), kWallHeight));
    }
    left.push_back(Disc("guide post", {350.0, kGuideTopY}, 8.0, kWall, kWallHeight));
    {
        std::vector<Vec2> pts = {{390.0, 1730.0}, {390.0, 1850.0}, {444.0, 1820.0}};
        std::vector<uint8_t> codes = {kWall, kWall, static_cast<uint8_t>(SurfaceRebound)};
        left.push_back(Polygon("slingshot", std::move(pts), std::move(codes), 30.0));
    }
    left.push_back(Disc("bumper", {300.0, 540.0}, 30.0, SurfaceBumper, 50.0));
    left.push_back(Capsule("deflector", {110.0, 880.0}, {230.0, 1080.0}, 8.0, SurfaceSoundWall, kWallHeight));
    left.push_back(Disc("post", {412.0, 200.0}, 10.0, SurfaceSoundWall, kWallHeight));

    std::vector<Primitive> walls;
    for (const Primitive& p : left) walls.push_back(p);
    for (const Primitive& p : left) walls.push_back(Mirror(p, p.name == "slingshot" ? -6.0 : 0.0));
    walls.push_back(Disc("top bumper", {512.0, 400.0}, 30.0, SurfaceBumper, 50.0));
    return walls;
}

bool InsidePolygon(const std::vector<Vec2>& pts, Vec2 p) {
    bool inside = false;
    for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
        const Vec2 a = pts[i], b = pts[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

double SegmentDistance(Vec2 p, Vec2 a, Vec2 b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double l2 = dx * dx + dy * dy;
    double t = l2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / l2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

}  // namespace

void ComputeBounds(Primitive* p) {
    switch (p->kind) {
        case PrimKind::Polygon: {
            p->minX = p->maxX = p->points[0].x;
            p->minY = p->maxY = p->points[0].y;
            for (const Vec2& v : p->points) {
                p->minX = std::min(p->minX, v.x), p->maxX = std::max(p->maxX, v.x);
                p->minY = std::min(p->minY, v.y), p->maxY = std::max(p->maxY, v.y);
            }
            break;
        }
        case PrimKind::Disc:
            p->minX = p->a.x - p->r, p->maxX = p->a.x + p->r;
            p->minY = p->a.y - p->r, p->maxY = p->a.y + p->r;
            break;
        case PrimKind::Capsule:
        case PrimKind::TaperedCapsule: {
            const double r = std::max(p->r, p->r2);
            p->minX = std::min(p->a.x, p->b.x) - r, p->maxX = std::max(p->a.x, p->b.x) + r;
            p->minY = std::min(p->a.y, p->b.y) - r, p->maxY = std::max(p->a.y, p->b.y) + r;
            break;
        }
    }
}

double PrimitiveDistance(const Primitive& prim, Vec2 p, uint8_t* code) {
    switch (prim.kind) {
        case PrimKind::Polygon: {
            double best = 1e30;
            uint8_t bestCode = 0;
            const size_t n = prim.points.size();
            for (size_t i = 0; i < n; ++i) {
                const double d = SegmentDistance(p, prim.points[i], prim.points[(i + 1) % n]);
                if (d < best) best = d, bestCode = prim.edgeCodes[i];
            }
            *code = bestCode;
            return InsidePolygon(prim.points, p) ? 0.0 : best;
        }
        case PrimKind::Disc:
            *code = prim.code;
            return std::max(0.0, std::hypot(p.x - prim.a.x, p.y - prim.a.y) - prim.r);
        case PrimKind::Capsule:
            *code = prim.code;
            return std::max(0.0, SegmentDistance(p, prim.a, prim.b) - prim.r);
        case PrimKind::TaperedCapsule: {
            // The hull of two circles: radius r at a, r2 at b.
            *code = prim.code;
            const Vec2 axis{prim.b.x - prim.a.x, prim.b.y - prim.a.y};
            const double h = std::hypot(axis.x, axis.y);
            const Vec2 u{axis.x / h, axis.y / h};
            const double py = (p.x - prim.a.x) * u.x + (p.y - prim.a.y) * u.y;
            const double px = std::fabs(-(p.x - prim.a.x) * u.y + (p.y - prim.a.y) * u.x);
            const double sb = (prim.r - prim.r2) / h;
            const double ca = std::sqrt(1.0 - sb * sb);
            const double k = -px * sb + py * ca;
            double d;
            if (k < 0)
                d = std::hypot(px, py) - prim.r;
            else if (k > ca * h)
                d = std::hypot(px, py - h) - prim.r2;
            else
                d = px * ca + py * sb - prim.r;
            return std::max(0.0, d);
        }
    }
    *code = 0;
    return 1e30;
}

const std::vector<Primitive>& TableWalls() {
    static const std::vector<Primitive> walls = BuildWalls();
    return walls;
}

bool InLane(Vec2 p) {
    static const std::array<std::vector<Vec2>, 2> lanes = [] {
        const LanePath lane = LeftLanePath(6.0);
        std::vector<Vec2> outer = LaneFace(lane, -1.0), inner = LaneFace(lane, 1.0);
        std::vector<Vec2> poly(outer.begin(), outer.end());
        for (size_t i = inner.size(); i-- > 0;) poly.push_back(inner[i]);
        std::vector<Vec2> mirrored = poly;
        for (Vec2& v : mirrored) v.x = kTableWidth - v.x;
        return std::array<std::vector<Vec2>, 2>{poly, mirrored};
    }();
    return InsidePolygon(lanes[0], p) || InsidePolygon(lanes[1], p);
}

Primitive FlipperBlade(int32_t flipper, int32_t phase) {
    const FlipperRecord& f = Flippers[flipper];
    const Vec2 pivot{static_cast<double>(f.Pivot.X), static_cast<double>(f.Pivot.Y)};
    const Vec2 tip{static_cast<double>(f.TipPoints[phase].X), static_cast<double>(f.TipPoints[phase].Y)};
    const Vec2 u = Normalise({tip.x - pivot.x, tip.y - pivot.y});
    Primitive p{};
    p.kind = PrimKind::TaperedCapsule;
    p.name = flipper == 0 ? "left flipper" : "right flipper";
    p.a = pivot;
    p.b = Add(tip, Scale(u, -kTipRadius));
    p.r = kPivotRadius;
    p.r2 = kTipRadius;
    p.code = static_cast<uint8_t>(SurfaceFlipper);
    p.height = kFlipperHeight;
    ComputeBounds(&p);
    return p;
}

}  // namespace zdat::demo
