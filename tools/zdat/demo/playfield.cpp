// Colour of the table: the solids as rendered, the glass floor with its grid
// and lane arrows, 4 x 4 samples a pixel.
#include <algorithm>
#include <cmath>

#include "demo/demo.h"

namespace zdat::demo {

namespace {

constexpr int32_t kSamples = 4;

// The table point under a sample on the floor: the sample's ray, through the
// camera, meets the table plane.
Vec2 FloorPoint(const DepthCamera& c, double sx, double sy) {
    // Camera-space ray direction with Z = -1.
    const double X = -(sx - c.cx) / c.fx, Y = -(sy - c.cy) / c.fy, Z = -1.0;
    // World = M^T (camera - t), M's rows being the camera axes.
    auto world = [&](double x, double y, double z) {
        const double u = x - c.m[9], v = y - c.m[10], w = z - c.m[11];
        return Vec3{u * c.m[0] + v * c.m[1] + w * c.m[2], u * c.m[3] + v * c.m[4] + w * c.m[5],
                    u * c.m[6] + v * c.m[7] + w * c.m[8]};
    };
    const Vec3 eye = world(0, 0, 0), far = world(X, Y, Z);
    const double t = eye.z / (eye.z - far.z);
    const double wx = eye.x + (far.x - eye.x) * t, wy = eye.y + (far.y - eye.y) * t;
    // Back through the table-to-world mapping.
    const double x = (wx + 906.215) * (933.0 - 24.0) / (788.68 + 906.215) + 24.0;
    const double y = (wy - 3034.822) * (1961.0 - 31.0) / (-566.636 - 3034.822) + 31.0;
    return {x, y};
}

uint32_t Rgb(double r, double g, double b) {
    auto ch = [](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 255.0)); };
    return (ch(r) << 16) | (ch(g) << 8) | ch(b);
}

// Dark tint, a faint hex grid and arrows up the lanes: the backdrop is added
// where the floor is, so it stays dark.
uint32_t FloorColour(Vec2 p) {
    double r = 8, g = 12, b = 28;
    // Distance to the nearest hexagon edge of a 48-px grid (pointy-top).
    const double size = 48.0;
    const double q = (std::sqrt(3.0) / 3.0 * p.x - p.y / 3.0) / size, rr = (2.0 / 3.0 * p.y) / size;
    double cx = q, cz = rr, cy = -q - rr;
    double rx = std::round(cx), ry = std::round(cy), rz = std::round(cz);
    const double dx = std::fabs(rx - cx), dy = std::fabs(ry - cy), dz = std::fabs(rz - cz);
    if (dx > dy && dx > dz)
        rx = -ry - rz;
    else if (dy > dz)
        ry = -rx - rz;
    else
        rz = -rx - ry;
    const double hx = size * std::sqrt(3.0) * (rx + rz / 2.0), hy = size * 1.5 * rz;
    const double ox = p.x - hx, oy = p.y - hy;
    double edge = 1e9;
    for (int k = 0; k < 6; ++k) {
        const double a = M_PI / 6 + k * M_PI / 3;
        edge = std::min(edge, size * std::sqrt(3.0) / 2.0 - (ox * std::cos(a) + oy * std::sin(a)));
    }
    if (edge < 1.5) r += 6, g += 10, b += 22;
    if (InLane(p) && p.y > 1760 && p.y < 2040) {
        const double phase = std::fmod(2048.0 - p.y, 60.0);
        const double half = std::fabs(p.x - (p.x < 512 ? 275.0 : 749.0));
        if (phase > 2 * half && phase < 2 * half + 10) r += 20, g += 60, b += 70;
    }
    return Rgb(r, g, b);
}

}  // namespace

std::vector<Triangle> FloorTriangles() {
    const Vec3 a = TableToWorldPoint(0, 0, 0), b = TableToWorldPoint(kTableWidth, 0, 0),
               c = TableToWorldPoint(kTableWidth, kTableHeight, 0), d = TableToWorldPoint(0, kTableHeight, 0);
    Triangle t1{{a, b, c}, 0, true}, t2{{a, c, d}, 0, true};
    return {t1, t2};
}

std::vector<uint32_t> RenderColour(const DepthCamera& cam, const std::vector<Triangle>& tris, int32_t x,
                                   int32_t y, int32_t w, int32_t h, int32_t jobs) {
    std::vector<uint32_t> rgb(static_cast<size_t>(w) * h, 0);
    ParallelFor(jobs, h, [&](int32_t row) {
        std::vector<double> depth;
        std::vector<int32_t> tri;
        RenderSamples(cam, tris, x, y + row, w, 1, kSamples, 1, &depth, &tri);
        for (int32_t px = 0; px < w; ++px) {
            uint32_t sum[3] = {0, 0, 0};
            for (int32_t j = 0; j < kSamples; ++j)
                for (int32_t i = 0; i < kSamples; ++i) {
                    const int32_t k = tri[static_cast<size_t>(j) * w * kSamples + px * kSamples + i];
                    uint32_t c = 0;
                    if (k >= 0) {
                        const Triangle& t = tris[static_cast<size_t>(k)];
                        c = t.floor ? FloorColour(FloorPoint(cam, x + px + (i + 0.5) / kSamples,
                                                             y + row + (j + 0.5) / kSamples))
                                    : t.rgb;
                    }
                    sum[0] += c >> 16, sum[1] += (c >> 8) & 0xFF, sum[2] += c & 0xFF;
                }
            constexpr uint32_t n = kSamples * kSamples;
            rgb[static_cast<size_t>(row) * w + px] =
                (((sum[0] + n / 2) / n) << 16) | (((sum[1] + n / 2) / n) << 8) | ((sum[2] + n / 2) / n);
        }
    });
    return rgb;
}

}  // namespace zdat::demo
