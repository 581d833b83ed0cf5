// The ball: its 50 size frames, the shading table of its texture overlay and
// the two texture maps.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "demo/demo.h"
#include "graphics/palette.h"
#include "lib/raster_writers.h"
#include "lib/sprite_writer.h"

namespace zdat::demo {

namespace {

constexpr int32_t kBallFrames = 50;
constexpr int32_t kBallSize = 128;
constexpr int32_t kBallCentre = 63;
constexpr int32_t kGreyFirst = 226, kGreyCount = 20;
constexpr int32_t kMapsHeaderSize = 828;

// The ball's size frame f covers world depths u in [(48 - f)/49, (49 - f)/49)
// of the table (0 near, 1 far); frame 49 the lanes below the near end.
double FrameCentreU(int32_t f) { return f == 48 ? 0.0 : f == 49 ? -1.5 / 49.0 : (48.5 - f) / 49.0; }

}  // namespace

// Art radius of a 13-px ball at the centre of a size frame, through the camera.
double BallFrameRadius(const DepthCamera& cam, int32_t f) {
    const double nearY = -573.885, farY = 2947.448;
    const double y3 = nearY + FrameCentreU(f) * (farY - nearY);
    const Vec3 centre = TableToWorldPoint(512.0, 0.0, 20.0);
    const Vec3 side = TableToWorldPoint(512.0 + kBallRadius, 0.0, 20.0);
    const Vec3 c = CameraPoint(cam, {centre.x, y3, centre.z});
    const Vec3 s = CameraPoint(cam, {side.x, y3, side.z});
    return std::fabs(s.x * cam.fx / s.z - c.x * cam.fx / c.z);
}

Bytes BallFrame(double radius) {
    Bytes px(kBallSize * kBallSize, 0);
    // Light from the upper left and in front; a highlight near it.
    const double lx = -0.45, ly = -0.55, lz = 0.70;
    for (int32_t y = 0; y < kBallSize; ++y)
        for (int32_t x = 0; x < kBallSize; ++x) {
            const double dx = (x - kBallCentre) / radius, dy = (y - kBallCentre) / radius;
            const double rr = dx * dx + dy * dy;
            if (rr > 1.0) continue;
            const double nz = std::sqrt(1.0 - rr);
            const double lambert = std::max(0.0, dx * lx + dy * ly + nz * lz);
            const double highlight = std::pow(std::max(0.0, dx * lx + dy * ly + nz * lz), 24.0);
            const double v = std::clamp(0.25 + 0.6 * lambert + 0.4 * highlight, 0.0, 1.0);
            px[y * kBallSize + x] =
                static_cast<uint8_t>(kGreyFirst + std::min(kGreyCount - 1, static_cast<int>(v * kGreyCount)));
        }
    return px;
}

namespace {

double Luma(const uint8_t* rgb) { return (0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2]) / 255.0; }

// A ball texture of 128 x 64 in a few game indices: steel bands with three
// cyan dots, or flames.
Bytes TextureMap(bool flame) {
    Bytes px(128 * 64, 0);
    auto cube = [](int r, int g, int b) { return static_cast<uint8_t>(10 + r * 36 + g * 6 + b); };
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 128; ++x) {
            uint8_t v;
            if (!flame) {
                const int band = (y / 8) % 4;
                const uint8_t bands[4] = {static_cast<uint8_t>(kGreyFirst + 14),
                                          static_cast<uint8_t>(kGreyFirst + 9), cube(1, 2, 5),
                                          static_cast<uint8_t>(kGreyFirst + 17)};
                v = bands[band];
                for (int d = 0; d < 3; ++d) {
                    const int cx = 21 + 43 * d, cy = 20 + 12 * d;
                    if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= 16) v = cube(0, 5, 5);
                }
            } else {
                const double wave = std::sin(x * 0.196 + y * 0.1) + std::sin(x * 0.098 - y * 0.29);
                const int level = std::clamp(static_cast<int>((wave + 2.0) * 1.5), 0, 5);
                const uint8_t flames[6] = {cube(3, 0, 0), cube(4, 0, 0), cube(5, 1, 0),
                                           cube(5, 2, 0), cube(5, 4, 0), cube(5, 5, 1)};
                v = flames[level];
            }
            px[y * 128 + x] = v;
        }
    return px;
}

}  // namespace

std::vector<Member> BallGroup(const Context& ctx) {
    std::vector<Member> out;
    {
        std::vector<SpriteArtFrame> frames(kBallFrames);
        for (int32_t f = 0; f < kBallFrames; ++f) {
            frames[f].width = frames[f].height = kBallSize;
            frames[f].pixels = BallFrame(BallFrameRadius(ctx.camera, f));
        }
        if (!ctx.previewDir.empty()) {
            // Ten frames a row, in the game palette.
            std::vector<uint32_t> grid(static_cast<size_t>(kBallSize) * 10 * kBallSize * 5);
            for (int32_t f = 0; f < kBallFrames; ++f)
                for (int32_t y = 0; y < kBallSize; ++y)
                    for (int32_t x = 0; x < kBallSize; ++x) {
                        const uint8_t* e = ctx.palette + 3 * frames[f].pixels[y * kBallSize + x];
                        grid[static_cast<size_t>((f / 10) * kBallSize + y) * kBallSize * 10 +
                             (f % 10) * kBallSize + x] =
                            (uint32_t{e[0]} << 16) | (uint32_t{e[1]} << 8) | e[2];
                    }
            WritePreviewPng(ctx.previewDir + "/ball.png", kBallSize * 10, kBallSize * 5, grid);
        }
        SpriteFileParts parts;
        parts.palettes = JoinPalettes({Bytes(ctx.palette, ctx.palette + 768)});
        out.push_back({"RES\\ANIM\\BALL.IMG", WriteSpriteFile(frames, 0, parts), "ball"});
    }
    {
        // Shade of texel t under palette colour p: scaled by the colour's
        // brightness, with a white lift for the brightest.
        std::vector<uint8_t> inverse(kInverseColourMapSize);
        BuildInverseColourTable(ctx.palette, inverse.data());
        Bytes maps(kMapsHeaderSize + 65536, 0);
        std::memcpy(maps.data(), "MAPS", 4);
        for (int32_t p = 0; p < 256; ++p) {
            const double l = Luma(ctx.palette + 3 * p);
            const double k = std::min(1.25 * l, 1.0), lift = 383.0 * std::max(0.0, l - 0.8);
            for (int32_t t = 0; t < 256; ++t) {
                int32_t c[3];
                for (int i = 0; i < 3; ++i)
                    c[i] = std::clamp(static_cast<int32_t>(ctx.palette[3 * t + i] * k + lift), 0, 255);
                maps[kMapsHeaderSize + p * 256 + t] =
                    inverse[((c[0] >> 3) << 10) | ((c[1] >> 3) << 5) | (c[2] >> 3)];
            }
        }
        out.push_back({"RES\\TABLES\\P_FIELD.MAM", std::move(maps), "ball"});
    }
    out.push_back(
        {"RES\\TGA\\BALLMAP.LSC", WriteScreenFile(128, 64, TextureMap(false).data(), ctx.palette), "ball"});
    out.push_back(
        {"RES\\TGA\\BALLMAPR.LSC", WriteScreenFile(128, 64, TextureMap(true).data(), ctx.palette), "ball"});
    return out;
}

}  // namespace zdat::demo
