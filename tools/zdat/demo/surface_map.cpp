// The surface-map baker: every pixel centre within the ball's radius of a
// physical solid takes the nearest solid's code; free pixels are floor, lane
// or gate band. The flipper masks come from the same blade shapes.
#include "table/surface_map.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "demo/demo.h"
#include "table/flippers.h"

namespace zdat::demo {

namespace {

// Half-open range: rows 1706 to 1729 are gate, and row 1730 is the first launch row.
constexpr int32_t kGateTop = 1706, kGateBottom = 1730;  // the gate band's rows
// Both columns count as open. They are the x of the apron's drain face, 489, and of its mirror,
// 1024 - 489 = 535.
constexpr int32_t kDrainLeft = 489, kDrainRight = 535;
// Matches the rim, whose arch (centre y 512, radius 488) peaks at y = 24.
constexpr int32_t kSolidTopRows = 24;
constexpr uint8_t kFlipperTipCode = 28;

// The codes a ball's centre may stand on. The wall, leak and saver checks below all rest on this
// list, so a free code missing here counts as wall.
bool FreeCode(uint8_t c) { return c == 0 || c == 17 || c == 18 || c == 23 || c == 32; }

// Half-open on both axes: a box with X 10 and Width 5 holds columns 10 to 14. The mask index in
// the saver check relies on this.
bool InBox(const FlipperBox& b, int32_t x, int32_t y) {
    return x >= b.X && x < b.X + b.Width && y >= b.Y && y < b.Y + b.Height;
}

// Formats take up to three ints. Arguments the format doesn't use are ignored, and text past 199
// characters is cut.
std::string Line(const char* fmt, int a = 0, int b = 0, int c = 0) {
    char buf[200];
    std::snprintf(buf, sizeof(buf), fmt, a, b, c);
    return buf;
}

}  // namespace

// Walls are grown by the ball's radius, so the game can treat the ball as a point. Each worker
// writes just its own row, which is why the rows need no lock.
SurfaceMap BakeSurfaceMap(int32_t jobs) {
    SurfaceMap map;
    map.codes.assign(static_cast<size_t>(map.width) * map.height, 0);
    const std::vector<Primitive>& walls = TableWalls();
    // The extra pixel keeps the box tests from rejecting a solid at exactly the ball's radius.
    // Solids they do reject are too far away to change the pixel.
    constexpr double kReach = kBallRadius + 1.0;
    ParallelFor(jobs, map.height, [&](int32_t y) {
        const double py = y + 0.5;
        std::vector<const Primitive*> rowPrims;
        // Sorting out the row's candidates once spares every pixel in it the vertical test.
        for (const Primitive& p : walls)
            if (py >= p.minY - kReach && py <= p.maxY + kReach) rowPrims.push_back(&p);
        uint8_t* row = map.codes.data() + static_cast<size_t>(y) * map.width;
        for (int32_t x = 0; x < map.width; ++x) {
            const Vec2 c{x + 0.5, py};
            double best = 1e30;
            uint8_t bestCode = 0;
            for (const Primitive* p : rowPrims) {
                if (c.x < p->minX - kReach || c.x > p->maxX + kReach) continue;
                uint8_t code;
                const double d = PrimitiveDistance(*p, c, &code);
                // Strict comparison: on a tie the earlier entry of TableWalls wins. Inside a solid
                // the distance is 0, so where solids overlap the first one gives the code.
                if (d < best) best = d, bestCode = code;
            }
            // Solids come first, so a lane keeps only the corridor its walls leave free. The lane
            // outline runs on past the exit, hence the row test: a free lane pixel is floor in row
            // 1705, gate in 1706 and launch in 1730.
            if (best <= kBallRadius)
                row[x] = bestCode;
            else if (y >= kGateTop && InLane(c))
                row[x] = static_cast<uint8_t>(y < kGateBottom ? SurfaceGate : SurfaceLaunch);
            else
                row[x] = SurfaceFree;
        }
    });
    return map;
}

// One byte per hit-box pixel, row by row, 0 where the ball doesn't touch the blade. Neither index
// is checked: flipper must be 0 or 1, and phase below FlipperPhaseCount.
Bytes BakeFlipperMask(int32_t flipper, int32_t phase) {
    const FlipperRecord& f = Flippers[flipper];
    const Primitive blade = FlipperBlade(flipper, phase);
    const double px = f.Pivot.X, py = f.Pivot.Y;
    const double tx = f.TipPoints[phase].X - px, ty = f.TipPoints[phase].Y - py;
    // The tip must differ from the pivot, because this length is a divisor below.
    const double length = std::hypot(tx, ty);
    Bytes mask(static_cast<size_t>(f.HitBox.Width) * f.HitBox.Height, 0);
    for (int32_t j = 0; j < f.HitBox.Height; ++j)
        for (int32_t i = 0; i < f.HitBox.Width; ++i) {
            // Same pixel centres as the map: mask pixel (0, 0) lies over map pixel (HitBox.X,
            // HitBox.Y).
            const Vec2 c{f.HitBox.X + i + 0.5, f.HitBox.Y + j + 0.5};
            uint8_t code;
            if (PrimitiveDistance(blade, c, &code) > kBallRadius) continue;
            // The outer part of the blade goes when the flipper is damaged.
            const double along = ((c.x - px) * tx + (c.y - py) * ty) / length;
            // `along` is the distance from the pivot towards the tip. On a 100 px blade, 59 gives
            // the flipper code and 60 the tip code. The ball-wide margin past the tip counts as
            // tip, and the one behind the pivot, where `along` is negative, as flipper.
            mask[static_cast<size_t>(j) * f.HitBox.Width + i] =
                along >= 0.6 * length ? kFlipperTipCode : static_cast<uint8_t>(SurfaceFlipper);
        }
    return mask;
}

// Returns a message per finding, and an empty list means the map passes. Most rules stop at their
// first hit to keep the list short. A null mask set skips the blade part of the saver check.
std::vector<std::string> CheckSurfaceRules(const SurfaceMap& map, const std::vector<Bytes>* leftMasks,
                                           const std::vector<Bytes>* rightMasks) {
    std::vector<std::string> broken;
    const int32_t w = map.width, h = map.height;
    // The rules below read fixed pixels such as (748, 2030) without a range check, so a wrong size
    // has to end the check here.
    if (w != kTableWidth || h != kTableHeight || map.codes.size() != static_cast<size_t>(w) * h) {
        broken.push_back(Line("surface map: %d x %d, not 1024 x 2048", w, h));
        return broken;
    }
    auto at = [&](int32_t x, int32_t y) { return map.codes[static_cast<size_t>(y) * w + x]; };
    const FlipperBox boxes[2] = {Flippers[0].HitBox, Flippers[1].HitBox};
    // The three code rules share this count, and the scan ends after eight messages.
    int reported = 0;
    for (int32_t y = 0; y < h && reported < 8; ++y)
        for (int32_t x = 0; x < w && reported < 8; ++x) {
            const uint8_t c = at(x, y);
            const bool boxed = InBox(boxes[0], x, y) || InBox(boxes[1], x, y);
            if (c == 64 || c == 128 || c == 255) {
                broken.push_back(
                    Line("surface map: code %d at (%d, %d): no raised-level or dead codes", c, x, y));
                ++reported;
            } else if (boxed && (c >= 64 || c % 64 == SurfaceFlipper)) {
                broken.push_back(Line(
                    "surface map: byte %d at (%d, %d) inside a flipper box: below 64 and not 11 (mod 64)", c,
                    x, y));
                ++reported;
            } else if (!boxed && c == SurfaceFlipper) {
                broken.push_back(Line("surface map: code 11 at (%d, %d) outside the flipper boxes", x, y));
                ++reported;
            }
        }
    // Stricter than FreeCode: gate and launch codes are refused here too. Both ranges include
    // their last value.
    for (int32_t y = 670; y <= 1146; ++y)
        for (int32_t x = 370; x <= 655; ++x)
            if (at(x, y) != SurfaceFree) {
                broken.push_back(Line("surface map: code %d at (%d, %d) in the boss zone", at(x, y), x, y));
                // `break` leaves just the inner loop, so y is pushed past its limit to end the
                // outer one. The loops below use the same trick.
                y = 1147;
                break;
            }
    for (const int32_t lx : {277, 748})
        if (at(lx, 2030) != SurfaceLaunch)
            broken.push_back(
                Line("surface map: launch point (%d, 2030) has code %d, not 23", lx, at(lx, 2030)));
    for (int32_t y = 0; y < kSolidTopRows; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (FreeCode(at(x, y))) {
                broken.push_back(Line("surface map: free pixel (%d, %d) in the top rows", x, y));
                y = kSolidTopRows;
                break;
            }
    // The lane faces run on to y = 2100, so the centre of the last row, 2047.5, still falls inside
    // the lane outline.
    for (int32_t x = 0; x < w; ++x) {
        const bool open = InLane({x + 0.5, h - 0.5}) || (x >= kDrainLeft && x <= kDrainRight);
        if (FreeCode(at(x, h - 1)) && !open) {
            broken.push_back(Line("surface map: free pixel (%d, 2047) outside the lanes and the drain", x));
            break;
        }
    }
    // Walls must be 4-connected: a diagonal pair of free pixels between two
    // wall pixels lets a ball's centre slip through.
    for (int32_t y = 0; y + 1 < h; ++y)
        for (int32_t x = 0; x + 1 < w; ++x) {
            // The 2 x 2 block is a b over c d. With a and d free and b and c wall, the two free
            // pixels touch only at a corner.
            const bool a = FreeCode(at(x, y)), b = FreeCode(at(x + 1, y)), c = FreeCode(at(x, y + 1)),
                       d = FreeCode(at(x + 1, y + 1));
            if ((a && d && !b && !c) || (b && c && !a && !d)) {
                broken.push_back(Line("surface map: diagonal gap in a wall at (%d, %d)", x, y));
                y = h;
                break;
            }
        }
    // The region a launched ball can reach leaves the map only through the
    // bottom row of the lanes and the drain.
    {
        // Flood fill over free pixels. Pixels are marked when pushed, so each enters the stack at
        // most once.
        std::vector<uint8_t> seen(map.codes.size(), 0);
        // Index = y * width + x: 2030 * 1024 + 277 = 2078997, which the loop splits back into
        // (277, 2030). Both starts are the launch points checked above.
        std::vector<int32_t> stack = {2030 * w + 277, 2030 * w + 748};
        for (int32_t s : stack) seen[s] = 1;
        bool leak = false;
        while (!stack.empty() && !leak) {
            const int32_t i = stack.back();
            stack.pop_back();
            const int32_t x = i % w, y = i / w;
            const bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            if (edge &&
                !(y == h - 1 && (InLane({x + 0.5, y + 0.5}) || (x >= kDrainLeft && x <= kDrainRight)))) {
                broken.push_back(Line("surface map: the launch region reaches the edge at (%d, %d)", x, y));
                leak = true;
            }
            // Diagonal steps count, so the fill also passes corner gaps.
            for (int32_t dy = -1; dy <= 1; ++dy)
                for (int32_t dx = -1; dx <= 1; ++dx) {
                    const int32_t nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
                    const int32_t n = ny * w + nx;
                    if (!seen[n] && FreeCode(map.codes[n])) seen[n] = 1, stack.push_back(n);
                }
        }
    }
    // The centre saver drops balls 20 px above the tip: free with a pixel to spare.
    const std::vector<Bytes>* masks[2] = {leftMasks, rightMasks};
    for (int32_t fi = 0; fi < 2; ++fi) {
        const FlipperRecord& f = Flippers[fi];
        for (int32_t p = 0; p < FlipperPhaseCount; ++p) {
            // at() has no range check, so this point must lie at least one pixel inside the map.
            const int32_t sx = f.TipPoints[p].X, sy = f.TipPoints[p].Y - 20;
            bool ok = true;
            // The point's pixel and its four neighbours.
            const int32_t around[5][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}};
            for (const auto& o : around) {
                const int32_t x = sx + o[0], y = sy + o[1];
                if (!FreeCode(at(x, y))) ok = false;
                // The map holds no blades, so each phase's point is also tested against the mask
                // of that same phase. Outside the hit box there is no mask to read.
                if (masks[fi] && masks[fi]->size() == FlipperPhaseCount && InBox(f.HitBox, x, y)) {
                    const Bytes& m = (*masks[fi])[p];
                    const size_t k = static_cast<size_t>(y - f.HitBox.Y) * f.HitBox.Width + (x - f.HitBox.X);
                    if (k < m.size() && m[k] != 0) ok = false;
                }
            }
            if (!ok)
                broken.push_back(
                    Line("surface map: saver point (%d, %d) of phase %d is not free with 1 px to spare", sx,
                         sy, p));
        }
    }
    return broken;
}

}  // namespace zdat::demo
