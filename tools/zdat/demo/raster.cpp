// One rasteriser for the table's depth and colour: the solids as extruded
// prisms of world triangles, projected with the game's camera arithmetic,
// sampled at pixel centres.
#include <algorithm>
#include <cmath>

#include "demo/demo.h"
#include "resources/helpers.h"

namespace zdat::demo {

// Turns the table's solids into world triangles and samples them through the table camera.
// PrimitiveTriangles takes a solid's outline, cuts its top into triangles by ear clipping and adds
// upright sides; TableTriangles does this for the walls and flipper blades. RenderSamples projects
// the list once, then fills rows in parallel with the winning depth and triangle index at each
// sample. RenderDepth reduces that to a 16-bit image, while the colour pass uses the indices to
// find each sample's colour.
const ArtRect kFlipperRects[2] = {{"RES\\ANIM\\FL.J24", 436, 652, 76, 58},
                                  {"RES\\ANIM\\FR.J24", 512, 652, 76, 58}};
const ArtRect kBezelRects[4] = {{"RES\\ANIM\\DISPL.J24", 35, 616, 150, 120},
                                {"RES\\ANIM\\DISPR.J24", 850, 636, 150, 120},
                                {"RES\\ANIM\\INDIL.J24", 192, 600, 22, 120},
                                {"RES\\ANIM\\INDIR.J24", 810, 600, 22, 120}};

namespace {

// Twice the signed area of triangle o, a, b: (0,0), (1,0), (0,1) gives +1. The hull and the ear
// clipping both treat positive as the right way round.
double Cross2(Vec2 o, Vec2 a, Vec2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// Monotone chain: sorts by x then y, and builds one side of the hull going forward and the other
// coming back. The <= 0 tests also drop collinear and repeated points. The list must not be empty;
// the callers here pass 96 points.
std::vector<Vec2> ConvexHull(std::vector<Vec2> pts) {
    std::sort(pts.begin(), pts.end(), [](Vec2 a, Vec2 b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    std::vector<Vec2> hull(2 * pts.size());
    size_t k = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        while (k >= 2 && Cross2(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
        hull[k++] = pts[i];
    }
    // The floor t stops the return pass from popping points of the finished first side.
    for (size_t i = pts.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && Cross2(hull[k - 2], hull[k - 1], pts[i]) <= 0) --k;
        hull[k++] = pts[i];
    }
    // The return pass ends on the starting point again, so the last entry is dropped.
    hull.resize(k - 1);
    return hull;
}

// The corners lie on the circle, so the flats between them fall short of it by about 0.2 percent
// of r.
void AddCircle(std::vector<Vec2>* pts, Vec2 c, double r) {
    constexpr int kSides = 48;
    for (int i = 0; i < kSides; ++i) {
        const double a = 2 * M_PI * i / kSides;
        pts->push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
}

// The solid's outline, clipped to the table.
std::vector<Vec2> Outline(const Primitive& prim) {
    std::vector<Vec2> pts;
    switch (prim.kind) {
        case PrimKind::Polygon:
            pts = prim.points;
            break;
        case PrimKind::Disc:
            AddCircle(&pts, prim.a, prim.r);
            break;
        case PrimKind::Capsule:
            AddCircle(&pts, prim.a, prim.r);
            AddCircle(&pts, prim.b, prim.r);
            pts = ConvexHull(pts);
            break;
        case PrimKind::TaperedCapsule:
            AddCircle(&pts, prim.a, prim.r);
            AddCircle(&pts, prim.b, prim.r2);
            pts = ConvexHull(pts);
            break;
    }
    // Clip to the table's rectangle (the map's walls run on past its bottom).
    auto clip = [](const std::vector<Vec2>& in, auto inside, auto cut) {
        // Keeps the inside corners in order and adds a new corner wherever an edge crosses the
        // limit. An outline wholly outside comes back empty.
        std::vector<Vec2> out;
        for (size_t i = 0; i < in.size(); ++i) {
            const Vec2 a = in[i], b = in[(i + 1) % in.size()];
            if (inside(a)) out.push_back(a);
            if (inside(a) != inside(b)) out.push_back(cut(a, b));
        }
        return out;
    };
    const double bottom = kTableHeight;
    pts = clip(
        pts, [&](Vec2 p) { return p.y <= bottom; },
        [&](Vec2 a, Vec2 b) {
            // The division holds because cut is called only for edges with ends on opposite sides,
            // so a.y and b.y differ.
            return Vec2{a.x + (b.x - a.x) * (bottom - a.y) / (b.y - a.y), bottom};
        });
    return pts;
}

// Ear clipping of a simple polygon.
std::vector<int> Triangulate(const std::vector<Vec2>& poly) {
    // Works on indices into poly, and returns them three to a triangle, so the caller can lift the
    // corners to any height.
    std::vector<int> idx(poly.size());
    for (size_t i = 0; i < poly.size(); ++i) idx[i] = static_cast<int>(i);
    double area = 0;
    for (size_t i = 0; i < poly.size(); ++i) {
        const Vec2 a = poly[i], b = poly[(i + 1) % poly.size()];
        area += a.x * b.y - b.x * a.y;
    }
    // The ear test takes a positive turn as convex, so a polygon with negative area is walked
    // backwards.
    if (area < 0) std::reverse(idx.begin(), idx.end());
    std::vector<int> tris;
    int guard = 0;
    while (idx.size() > 3 && guard < 100000) {
        bool cut = false;
        for (size_t i = 0; i < idx.size(); ++i) {
            const int ia = idx[(i + idx.size() - 1) % idx.size()], ib = idx[i],
                      ic = idx[(i + 1) % idx.size()];
            const Vec2 a = poly[ia], b = poly[ib], c = poly[ic];
            // A reflex or straight corner cannot be an ear.
            if (Cross2(a, b, c) <= 0) continue;
            bool empty = true;
            for (int j : idx) {
                if (j == ia || j == ib || j == ic) continue;
                const Vec2 p = poly[j];
                // Points on the border count as inside, so an ear that touches another corner is
                // refused as well.
                if (Cross2(a, b, p) >= 0 && Cross2(b, c, p) >= 0 && Cross2(c, a, p) >= 0) {
                    empty = false;
                    break;
                }
            }
            if (!empty) continue;
            tris.insert(tris.end(), {ia, ib, ic});
            idx.erase(idx.begin() + static_cast<long>(i));
            cut = true;
            break;
        }
        // A vertex goes in each round, whether or not an ear was found, so the loop is sure to
        // end.
        if (!cut) {
            // Degenerate rest (collinear points): drop a vertex.
            idx.erase(idx.begin());
        }
        ++guard;
    }
    if (idx.size() == 3) tris.insert(tris.end(), {idx[0], idx[1], idx[2]});
    return tris;
}

// Clamping keeps a bright channel from spilling into its neighbour; fractions are cut off, so 58
// at 0.55 gives 31.
uint32_t Shade(uint32_t rgb, double k) {
    auto ch = [&](int s) {
        const double v = ((rgb >> s) & 0xFF) * k;
        return static_cast<uint32_t>(std::clamp(v, 0.0, 255.0)) << s;
    };
    return ch(16) | ch(8) | ch(0);
}

}  // namespace

// An outline of n corners gives up to n - 2 triangles on top and 2n on the sides. No bottom face
// is made.
std::vector<Triangle> PrimitiveTriangles(const Primitive& prim, uint32_t rgb) {
    std::vector<Triangle> tris;
    const std::vector<Vec2> outline = Outline(prim);
    // Clipping can leave nothing of a solid below the table's end.
    if (outline.size() < 3) return tris;
    const std::vector<int> top = Triangulate(outline);
    for (size_t i = 0; i + 2 < top.size(); i += 3) {
        Triangle t;
        for (int k = 0; k < 3; ++k) {
            const Vec2 p = outline[top[i + k]];
            t.v[k] = TableToWorldPoint(p.x, p.y, prim.height);
        }
        t.rgb = rgb;
        tris.push_back(t);
    }
    for (size_t i = 0; i < outline.size(); ++i) {
        const Vec2 a = outline[i], b = outline[(i + 1) % outline.size()];
        const Vec3 a0 = TableToWorldPoint(a.x, a.y, 0), b0 = TableToWorldPoint(b.x, b.y, 0);
        const Vec3 a1 = TableToWorldPoint(a.x, a.y, prim.height),
                   b1 = TableToWorldPoint(b.x, b.y, prim.height);
        // Faces turned to the light from the upper left are brighter.
        const double nx = b.y - a.y, ny = -(b.x - a.x), nl = std::hypot(nx, ny);
        // The normal points outwards when the outline has positive area, as circles and hulls do.
        // Light runs from 0.30 to 0.80: a face turned straight left gets 0.55 + 0.25 * 0.707 =
        // 0.73. A zero-length edge gets the middle value instead of a division by zero.
        const double light = nl > 0 ? 0.55 + 0.25 * (-nx - ny) / (nl * 1.41421356) : 0.55;
        const uint32_t side = Shade(rgb, light);
        tris.push_back({{a0, b0, b1}, side});
        tris.push_back({{a0, b1, a1}, side});
    }
    return tris;
}

// Colours go by the start of the wall's name, so renaming a wall can change its colour. A negative
// phase leaves that flipper out.
std::vector<Triangle> TableTriangles(int32_t leftPhase, int32_t rightPhase) {
    std::vector<Triangle> tris;
    for (const Primitive& p : TableWalls()) {
        uint32_t rgb = 0x3A4A78;
        if (p.name.rfind("bumper", 0) == 0 || p.name.rfind("top bumper", 0) == 0) rgb = 0xC03CB4;
        if (p.name.rfind("slingshot", 0) == 0) rgb = 0x2CA8C8;
        if (p.name.rfind("post", 0) == 0 || p.name.rfind("guide post", 0) == 0) rgb = 0x48C8E0;
        const std::vector<Triangle> t = PrimitiveTriangles(p, rgb);
        tris.insert(tris.end(), t.begin(), t.end());
    }
    const int32_t phases[2] = {leftPhase, rightPhase};
    for (int32_t f = 0; f < 2; ++f) {
        if (phases[f] < 0) continue;
        const std::vector<Triangle> t = PrimitiveTriangles(FlipperBlade(f, phases[f]), 0xE0E8F0);
        tris.insert(tris.end(), t.begin(), t.end());
    }
    return tris;
}

namespace {

struct ScreenTri {
    // 1/Z is kept because it varies linearly across the screen, while Z does not.
    double x[3], y[3], iz[3];  // screen position and 1/Z of each corner
    double minX, maxX, minY, maxY;
    // Position in the caller's list; Project skips triangles, so the position in its own output
    // can differ.
    size_t index;
};

std::vector<ScreenTri> Project(const DepthCamera& cam, const std::vector<Triangle>& tris) {
    std::vector<ScreenTri> out;
    out.reserve(tris.size());
    for (size_t i = 0; i < tris.size(); ++i) {
        ScreenTri s{};
        bool front = true;
        for (int k = 0; k < 3; ++k) {
            const Vec3 c = CameraPoint(cam, tris[i].v[k]);
            // The game rounds each camera coordinate to a float.
            const double X = static_cast<float>(c.x), Y = static_cast<float>(c.y),
                         Z = static_cast<float>(c.z);
            // The camera looks along negative Z. There is no near clipping: one corner too close
            // or behind drops the whole triangle. The negated test also catches NaN.
            if (!(Z < -0.1)) front = false;
            s.x[k] = X * cam.fx / Z + cam.cx;
            s.y[k] = Y * cam.fy / Z + cam.cy;
            s.iz[k] = 1.0 / Z;
        }
        if (!front) continue;
        s.minX = std::min({s.x[0], s.x[1], s.x[2]}), s.maxX = std::max({s.x[0], s.x[1], s.x[2]});
        s.minY = std::min({s.y[0], s.y[1], s.y[2]}), s.maxY = std::max({s.y[0], s.y[1], s.y[2]});
        s.index = i;
        out.push_back(s);
    }
    return out;
}

}  // namespace

void RenderSamples(const DepthCamera& cam, const std::vector<Triangle>& tris, int32_t x0, int32_t y0,
                   int32_t w, int32_t h, int32_t perAxis, int32_t jobs, std::vector<double>* depth,
                   std::vector<int32_t>* triangle) {
    const std::vector<ScreenTri> screen = Project(cam, tris);
    const int32_t sw = w * perAxis, sh = h * perAxis;
    // Samples that nothing covers keep -1e30, and -1 in the index buffer; callers test for these.
    // A worker writes only its own row, so no lock is needed.
    depth->assign(static_cast<size_t>(sw) * sh, -1e30);
    if (triangle) triangle->assign(static_cast<size_t>(sw) * sh, -1);
    ParallelFor(jobs, sh, [&](int32_t row) {
        const double sy = y0 + (row + 0.5) / perAxis;
        for (const ScreenTri& t : screen) {
            if (sy < t.minY || sy > t.maxY) continue;
            const double area = (t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) - (t.x[2] - t.x[0]) * (t.y[1] - t.y[0]);
            // A triangle seen edge-on would divide by zero below.
            if (std::fabs(area) < 1e-12) continue;
            // The column range is rounded outwards and cut to the buffer; the weights decide which
            // samples are really covered.
            const int32_t c0 =
                std::max<int32_t>(0, static_cast<int32_t>(std::floor((t.minX - x0) * perAxis)));
            const int32_t c1 =
                std::min<int32_t>(sw - 1, static_cast<int32_t>(std::ceil((t.maxX - x0) * perAxis)));
            for (int32_t col = c0; col <= c1; ++col) {
                const double sx = x0 + (col + 0.5) / perAxis;
                // Dividing by the signed area makes the weights positive inside for either
                // winding, so triangles facing away are drawn too.
                const double w0 = ((t.x[1] - sx) * (t.y[2] - sy) - (t.x[2] - sx) * (t.y[1] - sy)) / area;
                const double w1 = ((t.x[2] - sx) * (t.y[0] - sy) - (t.x[0] - sx) * (t.y[2] - sy)) / area;
                const double w2 = 1.0 - w0 - w1;
                if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                // Halfway between corners at Z = -1 and Z = -3 this gives -1.5, not -2, as
                // perspective requires.
                const double z = 1.0 / (w0 * t.iz[0] + w1 * t.iz[1] + w2 * t.iz[2]);
                const double d = DepthOfCameraZ(cam, z);
                const size_t k = static_cast<size_t>(row) * sw + col;
                // The larger depth wins; on a tie the earlier triangle in the list stays.
                if (d > (*depth)[k]) {
                    (*depth)[k] = d;
                    if (triangle) (*triangle)[k] = static_cast<int32_t>(t.index);
                }
            }
        }
    });
}

// Floor triangles are left out, so bare table stays kEmptyDepth.
DepthImage RenderDepth(const DepthCamera& cam, const std::vector<Triangle>& tris, int32_t x, int32_t y,
                       int32_t w, int32_t h, int32_t jobs) {
    std::vector<double> samples;
    std::vector<Triangle> solid;
    for (const Triangle& t : tris)
        if (!t.floor) solid.push_back(t);
    RenderSamples(cam, solid, x, y, w, h, 1, jobs, &samples, nullptr);
    DepthImage img{w, h, x, y, std::vector<int16_t>(samples.size(), kEmptyDepth)};
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] < -1e29) continue;
        // Cut to a whole number and lowered by 2, so 100.9 is stored as 98, then clamped to fit 16
        // bits.
        const int32_t v = TruncToInt(samples[i]) - 2;
        img.depth[i] = static_cast<int16_t>(std::clamp(v, -32767, 32767));
    }
    return img;
}

}  // namespace zdat::demo
