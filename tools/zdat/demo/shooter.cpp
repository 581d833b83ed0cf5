// The shooter group: the 33 sprite files of the enemy units, bosses, effects,
// shots and pickups, and boss 0's collision mask. Every size comes from the
// table camera: a ship of depth row r is drawn at the scale of its band's
// centre, hovering over a baked shadow, its anchor (the hot spot) at the
// frame centre.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "demo/demo.h"
#include "game/unit_animation.h"
#include "lib/shooter_fixtures.h"
#include "lib/sprite_writer.h"

namespace zdat::demo {

namespace {

// Draws the shooter's sprites on small palette-index canvases and packs them into files. The scale
// helpers measure the table camera, so a sprite's size follows from where it stands; painters then
// stack ellipses, discs and lines, later shapes covering earlier ones, and Frame turns the canvas
// into a sprite frame. ShooterGroup draws the sets first, then goes through the fixture list,
// which decides order, mode and expected frame count. Boss 0's shell and its collision mask share
// the same geometry tests and sizes, so they change together.
constexpr double kPi = 3.14159265358979323846;

// Clamps because callers overshoot on purpose, for highlights such as look.g + 1. The result lies
// in 10..225: levels 5, 1, 1 give 10 + 180 + 6 + 1 = 197.
uint8_t Cube(int r, int g, int b) {
    return static_cast<uint8_t>(10 + std::clamp(r, 0, 5) * 36 + std::clamp(g, 0, 5) * 6 +
                                std::clamp(b, 0, 5));
}
// The grey ramp follows the cube, at 226..245.
uint8_t Grey(int k) { return static_cast<uint8_t>(226 + std::clamp(k, 0, 19)); }

// One palette index a pixel, starting at 0. There is no blending, so the order of the drawing
// calls decides what shows.
struct Canvas {
    int32_t w, h;
    Bytes px;
    Canvas(int32_t width, int32_t height) : w(width), h(height), px(static_cast<size_t>(width) * height, 0) {}
    // Clips to the canvas, so shapes may run over the edges.
    void Put(int32_t x, int32_t y, uint8_t v) {
        if (x >= 0 && y >= 0 && x < w && y < h) px[static_cast<size_t>(y) * w + x] = v;
    }
    // Filled ellipse around (cx, cy); shade(u, v) picks the colour from the
    // point's place in it (-1..1 on each axis).
    template <typename Shade>
    void Ellipse(double cx, double cy, double rx, double ry, Shade shade) {
        // A radius of zero or less draws nothing, which also guards the divisions below.
        if (rx <= 0 || ry <= 0) return;
        for (int32_t y = static_cast<int32_t>(std::floor(cy - ry));
             y <= static_cast<int32_t>(std::ceil(cy + ry)); ++y)
            for (int32_t x = static_cast<int32_t>(std::floor(cx - rx));
                 x <= static_cast<int32_t>(std::ceil(cx + rx)); ++x) {
                // Measured at the pixel's centre, so shade only sees points with u * u + v * v up
                // to 1.
                const double u = (x + 0.5 - cx) / rx, v = (y + 0.5 - cy) / ry;
                if (u * u + v * v <= 1.0) Put(x, y, shade(u, v));
            }
    }
    void Disc(double cx, double cy, double r, uint8_t c) {
        Ellipse(cx, cy, r, r, [c](double, double) { return c; });
    }
    // A thick segment.
    void Line(double x0, double y0, double x1, double y1, double r, uint8_t c) {
        // Stamps discs less than a pixel apart; the + 1 keeps n above zero for a segment of no
        // length. With r under about 0.7 a disc can miss all pixel centres and leave gaps, hence
        // the constant added to thin lines by callers.
        const int32_t n = static_cast<int32_t>(std::ceil(std::hypot(x1 - x0, y1 - y0))) + 1;
        for (int32_t i = 0; i <= n; ++i) {
            const double t = static_cast<double>(i) / n;
            Disc(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, r, c);
        }
    }
};

// Art pixels per table pixel across, at world depth y3 and a height above the table.
double ScaleAtWorldY(const DepthCamera& cam, double y3, double height) {
    // Takes only x and z from two table points 10 px apart and puts them at world depth y3, then
    // divides their projected distance by 10.
    const Vec3 a = TableToWorldPoint(512.0, 0.0, height), b = TableToWorldPoint(522.0, 0.0, height);
    const Vec3 ca = CameraPoint(cam, {a.x, y3, a.z}), cb = CameraPoint(cam, {b.x, y3, b.z});
    return std::fabs(cb.x * cam.fx / cb.z - ca.x * cam.fx / ca.z) / 10.0;
}
// The same at a table point.
double ScaleAtTable(const DepthCamera& cam, double x, double y, double height) {
    const Vec3 a = CameraPoint(cam, TableToWorldPoint(x - 5, y, height));
    const Vec3 b = CameraPoint(cam, TableToWorldPoint(x + 5, y, height));
    return std::fabs(b.x * cam.fx / b.z - a.x * cam.fx / a.z) / 10.0;
}
// Rows' world y: row 0 at the far band, the last at the near one.
double RowWorldY(int32_t row, int32_t rows) {
    // A single row sits midway between the bands, as rows - 1 would be zero. With 40 rows, row 39
    // lands exactly on the near end.
    if (rows < 2) return 0.5 * (kFirstRowWorldY + kLastRowWorldY);
    return kFirstRowWorldY + (kLastRowWorldY - kFirstRowWorldY) * row / (rows - 1);
}

struct ShipLook {
    int r, g, b;  // hull colour on the cube
    // Kinds 5 to 7 share DrawShip's default case and differ in their number of plates.
    int kind;     // 0 crab, 1 drone, 2 serpent, 3 interceptor, 4 pylon, 5 gates, 6 triad, 7 cannon
};

// A ship of hull width `size` art px centred on the frame, in phase frame p.
void DrawShip(Canvas* c, const ShipLook& look, double size, int32_t p, int32_t frame) {
    // Small ships animate by p and big ones by frame. The order is shadow, body, muzzle flash,
    // since each may cover the one before.
    const double cx = c->w / 2.0, cy = c->h / 2.0;
    const double hover = 0.28 * size;  // the 30 units it hovers, drawn as the shadow's drop
    c->Ellipse(cx + 0.1 * size, cy + hover, 0.45 * size, 0.2 * size, [](double, double) { return Grey(1); });
    // Light from the upper left gives six steps; the brightest adds 1 to each channel as a
    // highlight. At the centre light is 0.75, so k = 4, and a hull of 5, 1, 1 becomes 4, 0, 0
    // through whole-number division.
    auto hull = [&](double u, double v) {
        const double light = std::clamp(0.75 - 0.45 * u - 0.45 * v, 0.0, 1.0);
        const int k = static_cast<int>(light * 5.0 + 0.5);
        return Cube(look.r * k / 5 + (k == 5), look.g * k / 5 + (k == 5), look.b * k / 5 + (k == 5));
    };
    const double half = size / 2.0;
    switch (look.kind) {
        case 0: {  // crab: wide body, claws that open in phases 2..3
            // Opening lifts the elbow from 0.35 to 0.6 of the size above the centre and draws the
            // claw tip in from 0.3 to 0.05 beside it.
            const double open = (p == 2 || p == 3) ? 0.35 : 0.1;
            for (int s = -1; s <= 1; s += 2) {
                c->Line(cx + s * 0.35 * size, cy, cx + s * 0.55 * size, cy - (0.25 + open) * size,
                        0.06 * size + 0.6, Cube(look.r, look.g + 1, look.b));
                c->Line(cx + s * 0.55 * size, cy - (0.25 + open) * size, cx + s * (0.4 - open) * size,
                        cy - 0.45 * size, 0.05 * size + 0.6, Cube(look.r, look.g + 2, look.b));
            }
            c->Ellipse(cx, cy, half * 0.8, half * 0.55, hull);
            break;
        }
        case 1:  // drone: a round core with two pods
            c->Ellipse(cx - 0.32 * size, cy, half * 0.3, half * 0.3, hull);
            c->Ellipse(cx + 0.32 * size, cy, half * 0.3, half * 0.3, hull);
            c->Ellipse(cx, cy, half * 0.5, half * 0.5, hull);
            if (p == 2) c->Disc(cx, cy, 0.12 * size, Cube(5, 5, 2));
            break;
        case 2:  // serpent: segments along a wave
            for (int i = 0; i < 5; ++i) {
                // One phase shifts the wave by a quarter of its cycle, so the four phases of a row
                // loop without a jump.
                const double t = i / 4.0 - 0.5;
                const double off = std::sin((t * 2.0 + p * 0.5) * kPi) * 0.15 * size;
                c->Ellipse(cx + t * 0.8 * size, cy + off, half * (0.3 - 0.03 * i), half * (0.3 - 0.03 * i),
                           hull);
            }
            break;
        case 3:  // interceptor: an arrow head
            for (int i = 0; i < 6; ++i) {
                // Six flat ellipses down the frame, widening from 0.15 to 0.75 of the half width,
                // make the wedge.
                const double t = i / 5.0;
                c->Ellipse(cx, cy - half * 0.6 + t * size * 0.7, half * (0.15 + 0.6 * t), half * 0.18, hull);
            }
            if (p == 1 || p == 2) c->Disc(cx, cy - half * 0.2, 0.1 * size, Cube(1, 5, 5));
            break;
        case 4: {  // pylon: a ring that spins
            c->Ellipse(cx, cy, half * 0.7, half * 0.7, hull);
            c->Ellipse(cx, cy, half * 0.35, half * 0.35, [](double, double) { return Cube(0, 4, 5); });
            // A third of a turn a phase, so three phases close the loop.
            const double a = p * 2.0 * kPi / 3.0;
            c->Line(cx, cy, cx + std::cos(a) * half * 0.9, cy + std::sin(a) * half * 0.9, 0.05 * size + 0.6,
                    Cube(5, 5, 5));
            break;
        }
        default: {  // big ships: a hull with turning plates
            // A full turn takes 24 frames; with three plates the pattern already repeats after 8.
            const double a = frame * 2.0 * kPi / 24.0;
            c->Ellipse(cx, cy, half, half * 0.7, hull);
            const int plates = look.kind == 6 ? 3 : (look.kind == 5 ? 2 : 4);
            for (int i = 0; i < plates; ++i) {
                const double b = a + i * 2.0 * kPi / plates;
                // The plates ride on a flattened ring. Their shade moves u and v into -1..0, which
                // picks the hull's lit side and sets them off from the body.
                c->Ellipse(cx + std::cos(b) * half * 0.55, cy + std::sin(b) * half * 0.35, half * 0.22,
                           half * 0.16,
                           [&](double u, double v) { return hull(u * 0.5 - 0.5, v * 0.5 - 0.5); });
            }
            c->Disc(cx, cy, half * 0.18, Cube(5, 5, 4));
            break;
        }
    }
    // Muzzle flash in the firing phases.
    const bool firing = (look.kind == 0 && (p == 4 || p == 5)) || (look.kind == 1 && (p == 3 || p == 4)) ||
                        (look.kind == 3 && (p == 3 || p == 4)) || (look.kind == 2 && p == 3);
    // These are the last phases of a row as ShooterGroup lays it out: 4 and 5 of the crab's six, 3
    // of the serpent's four. Kinds 4 and up do not flash.
    if (firing) {
        c->Disc(cx, cy + half * 0.55, 0.16 * size + 1.0, Cube(5, 4, 1));
        c->Disc(cx, cy + half * 0.55, 0.08 * size + 0.5, Cube(5, 5, 5));
    }
}

// Takes the pixels over from the canvas, which must not be drawn on afterwards. The hot spot is
// the centre, so a 64 px frame gets (32, 32).
SpriteArtFrame Frame(Canvas&& c) {
    SpriteArtFrame f;
    f.width = c.w;
    f.height = c.h;
    f.hotSpotX = c.w / 2;
    f.hotSpotY = c.h / 2;
    f.pixels = std::move(c.px);
    return f;
}

struct ShipFile {
    const char* name;
    // The file holds perRow * rows frames on square canvases of this side.
    int32_t perRow, rows, side;
    ShipLook look;
    double tableSize;  // hull width in table px; 0: drawn at mid-table scale, art size below
    double artSize;
};

// Seeded particles flying out: an explosion of `perRow` frames at each depth row.
std::vector<SpriteArtFrame> Explosion(const DepthCamera& cam, const std::string& name, int32_t perRow,
                                      int32_t rows, int32_t side, int hue) {
    std::vector<SpriteArtFrame> out;
    for (int32_t row = 0; row < rows; ++row) {
        // The burst reaches 70 table px, scaled for the depth row.
        const double radius = 70.0 * ScaleAtWorldY(cam, RowWorldY(row, rows), 20.0);
        for (int32_t f = 0; f < perRow; ++f) {
            Canvas c(side, side);
            // Seeded anew for each frame, so a particle keeps its angle, speed and size factor
            // from frame to frame and only t moves it. Each particle must draw the same number of
            // random values in all frames, or the particles after it would jump.
            Rng rng(NameSeed(name));
            // Runs from 1 / perRow to 1, so the first frame already shows some spread.
            const double t = (f + 1.0) / perRow;
            for (int i = 0; i < 48; ++i) {
                const double a = rng.Uniform() * 2.0 * kPi, sp = 0.3 + 0.7 * rng.Uniform();
                // The square root makes the burst fast at first: half the distance is covered at t
                // = 0.25.
                const double d = radius * sp * std::sqrt(t);
                // Particles shrink as they fly, but not below 0.8, which keeps them visible.
                const double r = std::max(0.8, (1.0 - t) * radius * 0.18 * (0.5 + rng.Uniform()));
                // Falls from 5 to 0 over the frames and cools the colour with it.
                const int heat = static_cast<int>((1.0 - t) * 5.0 + 0.5);
                const uint8_t col = hue == 0   ? Cube(5, heat, heat / 3)
                                    : hue == 1 ? Cube(heat / 2, heat, 5)
                                    : hue == 2 ? Cube(heat, heat, 5)
                                               : Cube(5, heat / 2, 5);
                c.Disc(c.w / 2.0 + std::cos(a) * d, c.h / 2.0 + std::sin(a) * d * 0.8, r, col);
            }
            // A bright core in the first half only, shrinking towards 1 px as t nears 0.5.
            if (t < 0.5) c.Disc(c.w / 2.0, c.h / 2.0, radius * 0.35 * (1.0 - 2.0 * t) + 1.0, Cube(5, 5, 4));
            out.push_back(Frame(std::move(c)));
        }
    }
    return out;
}

// A fireball by depth: frame 0 far, 99 near; radius 13 table px and its glow,
// whose brightness follows the frame mod 3.
std::vector<SpriteArtFrame> Shot(const DepthCamera& cam, int32_t side, double factor, int r, int g, int b) {
    std::vector<SpriteArtFrame> out;
    for (int32_t f = 0; f < 100; ++f) {
        Canvas c(side, side);
        // Evenly spaced in world depth, with frame 99 exactly at the near end.
        const double y3 = kFirstRowWorldY + (kLastRowWorldY - kFirstRowWorldY) * f / 99.0;
        const double radius = 13.0 * factor * ScaleAtWorldY(cam, y3, 20.0);
        const int glow = f % 3;
        // The halo goes first so that the ball covers its middle. It reaches 2 to 4 px further
        // out, and a channel of 5 steps through 2, 3 and 5 as glow goes 0, 1, 2.
        c.Disc(side / 2.0, side / 2.0, radius + 2.0 + glow,
               Cube(r * (2 + glow) / 4, g * (2 + glow) / 4, b * (2 + glow) / 4));
        c.Ellipse(side / 2.0, side / 2.0, radius, radius, [&](double u, double v) {
            const double l = 1.0 - 0.5 * (u * u + v * v);
            // The 1.5 lifts all channels at the centre, so even a channel of 0 gets 1 there; at
            // the rim the term is gone and a channel of 5 falls to 2.
            return Cube(static_cast<int>(r * l + 1.5 * (1 - u * u - v * v)),
                        static_cast<int>(g * l + 1.5 * (1 - u * u - v * v)),
                        static_cast<int>(b * l + 1.5 * (1 - u * u - v * v)));
        });
        out.push_back(Frame(std::move(c)));
    }
    return out;
}

std::vector<SpriteArtFrame> Sparkle(int r, int g, int b) {
    std::vector<SpriteArtFrame> out;
    for (int32_t f = 0; f < 7; ++f) {
        Canvas c(32, 32);
        // The arms grow from 5.4 px in the first frame to 14 in the middle one and shrink again,
        // which fits the 32 px canvas.
        const double s = 3.0 + 11.0 * std::sin((f + 0.5) / 7.0 * kPi);
        // Seven steps make a quarter turn, and four arms look the same after that, so the loop is
        // seamless.
        const double a = f * kPi / 14.0;
        for (int k = 0; k < 4; ++k) {
            const double d = a + k * kPi / 2.0;
            c.Line(16, 16, 16 + std::cos(d) * s, 16 + std::sin(d) * s, 0.8, Cube(r, g, b));
        }
        c.Disc(16, 16, 1.5 + s / 6.0, Cube(5, 5, 5));
        out.push_back(Frame(std::move(c)));
    }
    return out;
}

std::vector<SpriteArtFrame> Pickup(const char* mark, int r, int g, int b) {
    std::vector<SpriteArtFrame> out;
    std::vector<uint8_t> cov;
    // Rendered once and squeezed per frame below. If the label cannot be rendered, the pickup is
    // drawn without a mark and the group still goes on.
    const bool haveMark = RenderLabel(mark, 18, 36, 36, &cov);
    for (int32_t f = 0; f < 8; ++f) {
        Canvas c(36, 36);
        // Eight frames are half a turn: the disc is 16 px to each side in frame 0 and 7 in frame
        // 4, when it is edge-on.
        const double turn = std::fabs(std::cos(f * kPi / 8.0));
        c.Ellipse(18, 18, 7.0 + 9.0 * turn, 16.0, [&](double u, double v) {
            const double l = std::clamp(0.9 - 0.4 * u - 0.4 * v, 0.2, 1.0);
            return Cube(static_cast<int>(r * l + 0.5), static_cast<int>(g * l + 0.5),
                        static_cast<int>(b * l + 0.5));
        });
        if (haveMark)
            for (int32_t y = 0; y < 36; ++y)
                for (int32_t x = 0; x < 36; ++x) {
                    // Looks up the source column for each target column, which narrows the mark
                    // with the disc: at turn 0.5, x = 24 reads column 30. The limit of 0.45 avoids
                    // a division by nearly zero.
                    const int32_t sx = static_cast<int32_t>(18 + (x - 18) / std::max(0.45, turn));
                    if (sx < 0 || sx >= 36 || cov[y * 36 + sx] < 110) continue;
                    // Only painted pixels take the mark, so it cannot stick out past the disc.
                    if (c.px[y * 36 + x]) c.px[y * 36 + x] = Cube(5, 5, 5);
                }
        out.push_back(Frame(std::move(c)));
    }
    return out;
}

// Boss 0's footprint in table px around its centre (143, 138) of the mask box
// (the rim keeps 4 px off its edges, so a ball stopped by it is still inside
// the boss's hit rectangle):
// the hull ellipse and three fins turning with the animation frame.
constexpr double kHullA = 126.0, kHullB = 120.0, kCoreA = 40.0, kCoreB = 38.0, kRim = 13.0;
// x and y are table px from the boss's centre. Fins stand 120 degrees apart and turn 4 degrees a
// frame, so the picture repeats after 30 frames, the length of BossShell's loop.
bool InFin(double x, double y, int32_t frame) {
    for (int k = 0; k < 3; ++k) {
        const double a = frame * 2.0 * kPi / 90.0 + k * 2.0 * kPi / 3.0;
        // Turns the point into the fin's own axes: a fin lies 55 to 112 px out and 8 px to either
        // side.
        const double along = x * std::cos(a) + y * std::sin(a), across = -x * std::sin(a) + y * std::cos(a);
        if (along > 55.0 && along < 112.0 && std::fabs(across) < 8.0) return true;
    }
    return false;
}
bool InEllipse(double x, double y, double a, double b) {
    return (x * x) / (a * a) + (y * y) / (b * b) <= 1.0;
}

// Mask frame k stands for animation frames 3k to 3k + 2, so ten masks cover the 30 shell frames.
Bytes BossMaskFrame(int32_t k) {
    Bytes px(286 * 276, 0);
    for (int32_t y = 0; y < 276; ++y)
        for (int32_t x = 0; x < 286; ++x) {
            const double dx = x + 0.5 - 143.0, dy = y + 0.5 - 138.0;
            uint8_t v = 0;
            if (InEllipse(dx, dy, kHullA, kHullB)) {
                v = 19;
                // Marks the fins at all three of those angles, so the mask holds wherever the fin
                // is within the step.
                for (int32_t f = 3 * k; f < 3 * k + 3; ++f)
                    if (InFin(dx, dy, f)) v = 14;
                if (InEllipse(dx, dy, kCoreA, kCoreB)) v = 16;
            } else if (InEllipse(dx, dy, kHullA + kRim, kHullB + kRim)) {
                v = 24;
            }
            px[y * 286 + x] = v;
        }
    return px;
}

std::vector<SpriteArtFrame> BossShell(const DepthCamera& cam) {
    // Across the table one scale is enough; down the table perspective shortens the hull, so sy is
    // measured from its projected top and bottom.
    const double sx = ScaleAtTable(cam, 514, 1004, 20.0);
    // Foreshortening down the table: the hull's depth extent projected.
    const Vec3 n = CameraPoint(cam, TableToWorldPoint(514, 1004 - kHullB, 20.0));
    const Vec3 f = CameraPoint(cam, TableToWorldPoint(514, 1004 + kHullB, 20.0));
    const double sy = std::fabs(f.y * cam.fy / f.z - n.y * cam.fy / n.z) / (2.0 * kHullB);
    std::vector<SpriteArtFrame> out;
    for (int32_t fr = 0; fr < 30; ++fr) {
        Canvas c(200, 192);
        const double cx = 100, cy = 96;
        c.Ellipse(cx + 8, cy + 14, kHullA * sx, kHullB * sy * 0.9, [](double, double) { return Grey(0); });
        c.Ellipse(cx, cy, kHullA * sx, kHullB * sy, [](double u, double v) {
            const double l = std::clamp(0.8 - 0.35 * u - 0.35 * v, 0.1, 1.0);
            // Darkens five narrow rings, at the start of each fifth of the radius.
            const double ring = std::fmod(std::sqrt(u * u + v * v) * 5.0, 1.0) < 0.2 ? 0.7 : 1.0;
            const int k = static_cast<int>(l * ring * 5.0 + 0.5);
            return Cube(k, k * 3 / 5, k / 3);
        });
        for (int32_t y = 0; y < c.h; ++y)
            for (int32_t x = 0; x < c.w; ++x) {
                // Goes back from art pixels to table px, so the fins come from the same test as
                // the mask. This must follow the hull, which would paint over them.
                const double tx = (x + 0.5 - cx) / sx, ty = (y + 0.5 - cy) / sy;
                if (InEllipse(tx, ty, kHullA, kHullB) && InFin(tx, ty, fr)) c.Put(x, y, Cube(1, 4, 5));
            }
        c.Ellipse(cx, cy, kCoreA * sx, kCoreB * sy,
                  [fr](double, double) { return Cube(5, 2 + (fr % 4), 0); });
        // The gun sits at (-86, +53) table px from the centre, the same offset as the emitter in
        // BossSphere, and flashes in frame 9 only.
        const double gx = cx - 86 * sx, gy = cy + 53 * sy;
        c.Disc(gx, gy, 6, Cube(2, 2, 3));
        if (fr == 9) {
            c.Disc(gx, gy, 9, Cube(5, 4, 1));
            c.Disc(gx, gy, 4, Cube(5, 5, 5));
        }
        out.push_back(Frame(std::move(c)));
    }
    return out;
}

std::vector<SpriteArtFrame> BossSphere(const DepthCamera& cam) {
    const double s = ScaleAtTable(cam, 514, 804, 20.0);
    // The sphere is 45 table px in radius, at the scale of its place on the table.
    const double r = 45.0 * s;
    std::vector<SpriteArtFrame> out;
    for (int32_t fr = 0; fr < 40; ++fr) {
        Canvas c(144, 144);
        const double cx = 72, cy = 72;
        c.Ellipse(cx + 5, cy + 12, r, r * 0.45, [](double, double) { return Grey(0); });
        // The emitter pod boss 1 fires from, on its arm.
        const double gx = cx - 86 * s, gy = cy + 53 * s;
        // Arm and pod come before the sphere, which then hides the arm's inner end.
        c.Line(cx, cy, gx, gy, 2.0, Cube(2, 2, 3));
        c.Disc(gx, gy, 5, Cube(2, 3, 4));
        if (fr == 9) {
            c.Disc(gx, gy, 8, Cube(5, 4, 1));
            c.Disc(gx, gy, 3, Cube(5, 5, 5));
        }
        // Still for frames 0 to 9, one turn over the next 20, then two turns in the last 10.
        const double turn = fr < 10 ? 0.0 : (fr < 30 ? (fr - 10) / 20.0 : (fr - 30) / 5.0);
        // Builds up to 1 at frame 9, the frame with the flash, and turns the stripes' green from 1
        // up to 5.
        const double charge = fr < 10 ? fr / 9.0 : 0.0;
        c.Ellipse(cx, cy, r, r, [&](double u, double v) {
            // The third part of the sphere's normal; max guards the root against rounding at the
            // rim.
            const double nz = std::sqrt(std::max(0.0, 1.0 - u * u - v * v));
            const double l = std::clamp(0.25 + 0.75 * (-0.45 * u - 0.5 * v + 0.74 * nz), 0.0, 1.0);
            // The arcsine turns the flat position into an angle around the sphere, so stripes
            // crowd together near the edges. Three stripes go round, so a whole turn ends where it
            // began.
            const double band = std::sin((std::asin(std::clamp(u, -1.0, 1.0)) + turn * 2.0 * kPi) * 3.0);
            const int k = static_cast<int>(l * 5.0 + 0.5);
            return band > 0.6 ? Cube(k, 1 + static_cast<int>(charge * 4), 5) : Cube(k / 2, k, 5);
        });
        out.push_back(Frame(std::move(c)));
    }
    return out;
}

}  // namespace

// All or nothing: a missing set, a wrong frame count or a file the writer refuses returns an empty
// list. A set drawn here but absent from the fixture list is left out without a message.
std::vector<Member> ShooterGroup(const Context& ctx) {
    const DepthCamera& cam = ctx.camera;
    const ShipFile ships[] = {
        {"RES\\ANIM\\SSHIPS\\S_CRABBY.IMG", 6, 40, 64, {5, 1, 1, 0}, 52, 0},
        {"RES\\ANIM\\SSHIPS\\S_ANT.IMG", 5, 40, 64, {1, 4, 1, 1}, 52, 0},
        {"RES\\ANIM\\SSHIPS\\S_SNAKE.IMG", 4, 40, 64, {4, 1, 5, 2}, 52, 0},
        {"RES\\ANIM\\SSHIPS\\S_CLAW.IMG", 5, 40, 64, {1, 3, 5, 3}, 52, 0},
        {"RES\\ANIM\\SSHIPS\\S_DFNDR.IMG", 3, 40, 64, {3, 3, 3, 4}, 52, 0},
        {"RES\\ANIM\\SSHIPS\\M_GATES.IMG", 46, 1, 128, {5, 4, 0, 5}, 0, 96},
        {"RES\\ANIM\\SSHIPS\\M_TRI.IMG", 48, 1, 128, {0, 5, 4, 6}, 0, 96},
        {"RES\\ANIM\\SSHIPS\\M_CANNON.IMG", 33, 1, 128, {5, 2, 0, 7}, 0, 96},
    };
    // Row 0 of 40 must match the small ships' row count, so that their first row comes out at
    // exactly 30 px.
    const double farScale = ScaleAtWorldY(cam, RowWorldY(0, 40), 50.0);
    std::vector<std::pair<std::string, std::vector<SpriteArtFrame>>> files;
    for (const ShipFile& s : ships) {
        std::vector<SpriteArtFrame> frames;
        // Frames are stored row by row, so phase p of a row is frame row * perRow + p; the crab's
        // 40 rows of 6 make 240.
        for (int32_t row = 0; row < s.rows; ++row) {
            // Small ships are 30 art px across in the far band.
            const double size = s.tableSize > 0
                                    ? 30.0 * ScaleAtWorldY(cam, RowWorldY(row, s.rows), 50.0) / farScale
                                    : s.artSize;
            for (int32_t p = 0; p < s.perRow; ++p) {
                Canvas c(s.side, s.side);
                // Big ships' damaged frames (the open hatch) glow at the core.
                DrawShip(&c, s.look, size, p, p);
                // Here p counts frames of the single row: 27 to 47 for kind 6 and 25 to 32 for
                // kind 7. The glow goes over the finished ship.
                const bool hatch = (s.look.kind == 6 && p >= 27) || (s.look.kind == 7 && p >= 25 && p <= 32);
                if (hatch) c.Disc(c.w / 2.0, c.h / 2.0, size * 0.14, Cube(5, 1, 0));
                frames.push_back(Frame(std::move(c)));
            }
        }
        files.emplace_back(s.name, std::move(frames));
    }
    files.emplace_back("RES\\ANIM\\SSHIPS\\M_ULITKA.IMG", BossShell(cam));
    files.emplace_back("RES\\ANIM\\SSHIPS\\M_BALL.IMG", BossSphere(cam));
    // The short name seeds the particles, so renaming it changes the picture. Frame counts follow
    // from the next two numbers: 15 * 6 = 90.
    files.emplace_back("RES\\ANIM\\EXPLS\\EXPLOS_1.IMG", Explosion(cam, "EXPLOS_1", 15, 6, 128, 0));
    files.emplace_back("RES\\ANIM\\EXPLS\\EXPLOS_2.IMG", Explosion(cam, "EXPLOS_2", 13, 6, 128, 1));
    files.emplace_back("RES\\ANIM\\EXPLS\\FL_FLIP2.IMG", Explosion(cam, "FL_FLIP2", 15, 6, 128, 2));
    files.emplace_back("RES\\ANIM\\EXPLS\\FL_FLIPP.IMG", Explosion(cam, "FL_FLIPP", 15, 6, 128, 3));
    files.emplace_back("RES\\ANIM\\BONUSES\\S_BLUE.IMG", Sparkle(1, 2, 5));
    files.emplace_back("RES\\ANIM\\BONUSES\\S_GREEN.IMG", Sparkle(1, 5, 1));
    files.emplace_back("RES\\ANIM\\BONUSES\\S_ORANGE.IMG", Sparkle(5, 3, 0));
    files.emplace_back("RES\\ANIM\\BONUSES\\S_RED.IMG", Sparkle(5, 1, 1));
    files.emplace_back("RES\\ANIM\\BONUSES\\S_YELLOW.IMG", Sparkle(5, 5, 1));
    files.emplace_back("RES\\ANIM\\EXPLS\\FL_GREEN.IMG", Sparkle(2, 5, 2));
    files.emplace_back("RES\\ANIM\\SHOTS\\A_MAGENT.IMG", Shot(cam, 32, 1.0, 5, 0, 5));
    files.emplace_back("RES\\ANIM\\SHOTS\\A_GREEN.IMG", Shot(cam, 32, 1.0, 0, 5, 0));
    files.emplace_back("RES\\ANIM\\SHOTS\\A_GOLDEN.IMG", Shot(cam, 32, 1.0, 5, 4, 0));
    files.emplace_back("RES\\ANIM\\SHOTS\\A_RED.IMG", Shot(cam, 32, 1.0, 5, 0, 0));
    files.emplace_back("RES\\ANIM\\SHOTS\\M_RED.IMG", Shot(cam, 44, 1.5, 5, 1, 0));
    // Marks, colours and names are matched by index, so the three arrays must keep one order.
    const char* const marks[8] = {"+", "M", "F", "S", "R", "*", "X", "T"};
    const int colours[8][3] = {{5, 1, 2}, {2, 2, 5}, {5, 2, 0}, {0, 4, 5},
                               {3, 3, 3}, {3, 5, 5}, {5, 0, 4}, {5, 5, 1}};
    const char* const pickups[8] = {"BON_EL", "BON_MB2", "BON_FB",  "BON_SH",
                                    "BON_RE", "BON_ICE", "BON_FAT", "BON_TIME"};
    for (int i = 0; i < 8; ++i)
        files.emplace_back(std::string("RES\\ANIM\\BONUSES\\") + pickups[i] + ".IMG",
                           Pickup(marks[i], colours[i][0], colours[i][1], colours[i][2]));

    SpriteFileParts parts;
    parts.palettes = JoinPalettes({Bytes(ctx.palette, ctx.palette + 768)});
    std::vector<Member> members;
    for (const ShooterFixture& fx : ShooterFixtureList()) {
        const auto it =
            std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == fx.name; });
        // Catches the drawing tables and the fixture list drifting apart, before a file with the
        // wrong number of frames is written.
        if (it == files.end() || static_cast<int32_t>(it->second.size()) != fx.frames) {
            std::fprintf(stderr, "zdat make-demo: shooter: %s: %zu frames drawn, %d wanted\n",
                         fx.name.c_str(), it == files.end() ? size_t{0} : it->second.size(), fx.frames);
            return {};
        }
        Bytes b = WriteSpriteFile(it->second, fx.mode, parts);
        if (b.empty()) {
            std::fprintf(stderr, "zdat make-demo: shooter: %s: the writer refused it\n", fx.name.c_str());
            return {};
        }
        members.push_back({fx.name, std::move(b), "shooter"});
    }
    // The mask is added after the fixture loop, so no count check covers it: ten frames here must
    // stay in step with the three animation frames in each mask.
    std::vector<SpriteArtFrame> mask(10);
    for (int32_t k = 0; k < 10; ++k) {
        mask[k].width = 286;
        mask[k].height = 276;
        mask[k].pixels = BossMaskFrame(k);
    }
    members.push_back({"RES\\MASK\\M_ULI10.IMG", WriteSpriteFile(mask, 1, parts), "shooter"});
    return members;
}

}  // namespace zdat::demo
