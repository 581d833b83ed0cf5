// The table's true-colour sets: the flipper pictures, the centre saver's
// overlay between them and the ten table objects. Every frame is the table's
// picture over the set's rect with only that part's state changed, so frame 0
// of an object is the playfield itself inside its mask.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "demo/demo.h"
#include "lib/spr24_writer.h"
#include "table/flippers.h"
#include "table/table_loading.h"

namespace zdat::demo {

const ObjectSet kObjectSets[10] = {
    {"RES\\ANIM\\REBOUNDL.J24", 420, 568, 48, 76, 4, true},
    {"RES\\ANIM\\REBOUNDR.J24", 552, 568, 48, 76, 4, true},
    {"RES\\ANIM\\ROLL.J24", 360, 551, 52, 40, 4, true},
    {"RES\\ANIM\\ROLR.J24", 612, 551, 52, 40, 4, true},
    {"RES\\ANIM\\DISPL.J24", 35, 616, 150, 120, 8, false},
    {"RES\\ANIM\\DISPR.J24", 850, 636, 150, 120, 8, false},
    {"RES\\ANIM\\FLAMPL.J24", 418, 714, 28, 24, 10, true},
    {"RES\\ANIM\\FLAMPR.J24", 578, 714, 28, 24, 10, true},
    {"RES\\ANIM\\INDIL.J24", 192, 600, 22, 120, 22, true},
    {"RES\\ANIM\\INDIR.J24", 810, 600, 22, 120, 22, true},
};
const ArtRect kOverlayRect = {"RES\\ANIM\\FLIT.J24", 436, 652, 152, 58};
// Right flipper's frame and the glow by overlay column (12 columns a row).
const int32_t kOverlayRightFrame[12] = {0, 0, 0, 1, 2, 3, 4, 5, 6, 6, 6, 7};
const int32_t kOverlayGlow[12] = {0, 1, 2, 2, 2, 2, 2, 2, 2, 0, 1, 2};

namespace {

struct Pt {
    double x, y;
};

Pt Project(const DepthCamera& cam, double x, double y, double z) {
    const Vec3 c = CameraPoint(cam, TableToWorldPoint(x, y, z));
    return {c.x * cam.fx / c.z + cam.cx, c.y * cam.fy / c.z + cam.cy};
}

// Convex hull membership of a pixel centre.
bool InHull(const std::vector<Pt>& pts, double x, double y) {
    // Hull by gift wrapping (few points).
    std::vector<Pt> p = pts;
    std::sort(p.begin(), p.end(), [](Pt a, Pt b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
    auto cross = [](Pt o, Pt a, Pt b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); };
    std::vector<Pt> h(2 * p.size());
    size_t k = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        while (k >= 2 && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    for (size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
        while (k >= t && cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
        h[k++] = p[i];
    }
    h.resize(k - 1);
    for (size_t i = 0; i < h.size(); ++i)
        if (cross(h[i], h[(i + 1) % h.size()], {x, y}) < 0) return false;
    return true;
}

uint32_t Mix(uint32_t base, uint32_t add, double a) {
    auto ch = [&](int s) {
        const double v = ((base >> s) & 0xFF) * (1 - a) + ((add >> s) & 0xFF) * a;
        return static_cast<uint32_t>(std::clamp(v, 0.0, 255.0)) << s;
    };
    return ch(16) | ch(8) | ch(0);
}

// The silhouette of object i in its rect: 1 inside.
Bytes ObjectMask(const DepthCamera& cam, int32_t i) {
    const ObjectSet& s = kObjectSets[i];
    Bytes mask(static_cast<size_t>(s.w) * s.h, 0);
    std::vector<Pt> hull;
    const bool right = i % 2 == 1;
    auto mx = [&](double x) { return right ? kTableWidth - x : x; };
    if (i < 2) {  // the slingshot prism
        const double shift = right ? -6.0 : 0.0;
        for (Pt v : {Pt{390, 1730}, Pt{390, 1850}, Pt{444, 1820}})
            for (double z : {0.0, 30.0}) hull.push_back(Project(cam, mx(v.x) + shift, v.y, z));
    } else if (i < 4) {  // the gate band with its barrier
        for (Pt v : {Pt{300, 1706}, Pt{346, 1706}, Pt{300, 1730}, Pt{346, 1730}})
            for (double z : {0.0, 30.0}) hull.push_back(Project(cam, mx(v.x), v.y, z));
    }
    for (int32_t y = 0; y < s.h; ++y)
        for (int32_t x = 0; x < s.w; ++x) {
            const double px = s.x + x + 0.5, py = s.y + y + 0.5;
            bool in = true;
            if (i < 4) {
                in = InHull(hull, px, py);
            } else if (i >= 6 && i < 8) {  // lamp dome
                const double dx = (x + 0.5 - s.w / 2.0) / (s.w / 2.0),
                             dy = (y + 0.5 - s.h / 2.0) / (s.h / 2.0);
                in = dx * dx + dy * dy <= 1.0;
            } else if (i >= 8) {  // gauge: rounded bar
                const double r = 6.0;
                const double cx = std::clamp(x + 0.5, r, s.w - r), cy = std::clamp(y + 0.5, r, s.h - r);
                in = std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= r;
            }
            mask[static_cast<size_t>(y) * s.w + x] = in ? 1 : 0;
        }
    return mask;
}

// The displays' dim labels, in the 150 x 120 rect, each beside the place where
// the HUD panel draws its value (level panel: world right-aligned at x 135,
// y 3; world.mission at 135, 39; the time centred at 67, 100; score panel: the
// score centred at 70, 6; the award centred at 70, 58; the balls right-aligned
// at 126, 87; digits 14 high), never under it.
struct DisplayLabel {
    const char* text;
    int32_t x, y, w, h;
};
constexpr int32_t kLabelHeight = 11;
const DisplayLabel kDisplayLabels[2][3] = {
    {{"WORLD", 8, 5, 72, 12}, {"MISSION", 8, 41, 72, 12}, {"TIME", 37, 85, 60, 12}},
    {{"SCORE", 40, 24, 60, 12}, {"AWARD", 40, 75, 60, 12}, {"BALLS", 8, 88, 72, 12}},
};
constexpr uint32_t kLcdColour = 0x0E2418, kLabelColour = 0x3E8A58;

// Coverage 0..255 of a display's labels over its whole rect.
const std::vector<uint8_t>& DisplayLabelCoverage(int32_t display, int32_t w, int32_t h) {
    static std::vector<uint8_t> cover[2];
    static std::once_flag once[2];
    std::call_once(once[display], [&] {
        cover[display].assign(static_cast<size_t>(w) * h, 0);
        for (const DisplayLabel& l : kDisplayLabels[display]) {
            std::vector<uint8_t> box;
            if (!RenderLabel(l.text, kLabelHeight, l.w, l.h, &box)) continue;
            for (int32_t y = 0; y < l.h; ++y)
                for (int32_t x = 0; x < l.w; ++x)
                    cover[display][static_cast<size_t>(l.y + y) * w + l.x + x] =
                        box[static_cast<size_t>(y) * l.w + x];
        }
    });
    return cover[display];
}

// Object i in state `state` painted over its rect (`rgb` is the rect).
void PaintObject(int32_t i, int32_t state, const Bytes& mask, std::vector<uint32_t>* rgb) {
    const ObjectSet& s = kObjectSets[i];
    for (int32_t y = 0; y < s.h; ++y)
        for (int32_t x = 0; x < s.w; ++x) {
            const size_t k = static_cast<size_t>(y) * s.w + x;
            if (!mask[k]) continue;
            uint32_t& c = (*rgb)[k];
            if (i < 2) {  // rebound: the face flashes, fading over frames 1..3
                if (state > 0) c = Mix(c, 0x60F0FF, 0.75 - 0.2 * (state - 1));
            } else if (i < 4) {  // gate: barrier energy in frames 1..3
                if (state > 0) {
                    const double wave = 0.5 + 0.5 * std::sin((y + 4 * state) * 0.9);
                    c = Mix(c, 0xF040F0, 0.35 + 0.15 * state * wave);
                }
            } else if (i < 6) {  // display: shutters open over frames 0..7 onto a dim LCD
                const bool rim = x < 3 || y < 3 || x >= s.w - 3 || y >= s.h - 3;
                const int32_t open = (s.h - 6) * state / 7;
                if (rim) {
                    c = 0x50D8F0;
                } else if (y - 3 < (s.h - 6 - open)) {
                    c = ((y / 6) % 2 == 0) ? 0x283044 : 0x1C2232;
                } else {
                    const uint8_t a = DisplayLabelCoverage(i - 4, s.w, s.h)[k];
                    c = Mix(kLcdColour, kLabelColour, a / 255.0);
                }
            } else if (i < 8) {  // lamp: off, then a beacon turning round
                const double dx = x + 0.5 - s.w / 2.0, dy = y + 0.5 - s.h / 2.0;
                if (state == 0) {
                    c = 0x501010;
                } else {
                    double a = std::atan2(dy, dx) - state * (2 * M_PI / 9);
                    a = std::fabs(std::remainder(a, 2 * M_PI));
                    c = a < 0.6 ? 0xFF5030 : 0x902018;
                }
            } else {  // gauge: 0 unlit, 1 full .. 21 empty, green to red
                const bool rim = x < 2 || x >= s.w - 2 || y < 2 || y >= s.h - 2;
                c = rim ? 0x4890A8 : 0x101820;
                if (state > 0 && !rim) {
                    const double level = (22 - state) / 21.0;  // 1 full .. 1/21
                    const double fill = (s.h - 4) * level;
                    if (s.h - 2 - y <= fill) {
                        const double t = level;  // green when full, red when low
                        c = (static_cast<uint32_t>(255 * (1 - t)) << 16) |
                            (static_cast<uint32_t>(220 * t) << 8) | 0x20;
                    }
                }
            }
        }
}

std::vector<uint32_t> Crop(const std::vector<uint32_t>& full, int32_t x, int32_t y, int32_t w, int32_t h) {
    std::vector<uint32_t> out(static_cast<size_t>(w) * h);
    for (int32_t j = 0; j < h; ++j)
        std::copy_n(full.begin() + static_cast<long>(y + j) * 1024 + x, w,
                    out.begin() + static_cast<long>(j) * w);
    return out;
}

void AppendRgb(const std::vector<uint32_t>& px, Bytes* out) {
    for (uint32_t c : px) {
        uint8_t r = static_cast<uint8_t>(c >> 16), g = static_cast<uint8_t>(c >> 8),
                b = static_cast<uint8_t>(c);
        if (r == 255 && g == 0 && b == 254) b = 253;  // never the displays' marker colour
        out->push_back(r), out->push_back(g), out->push_back(b);
    }
}

}  // namespace

void PaintObjectsAtRest(const DepthCamera& cam, std::vector<uint32_t>* full) {
    for (int32_t i = 0; i < 10; ++i) {
        const ObjectSet& s = kObjectSets[i];
        std::vector<uint32_t> rect = Crop(*full, s.x, s.y, s.w, s.h);
        PaintObject(i, 0, ObjectMask(cam, i), &rect);
        for (int32_t j = 0; j < s.h; ++j)
            std::copy_n(rect.begin() + static_cast<long>(j) * s.w, s.w,
                        full->begin() + static_cast<long>(s.y + j) * 1024 + s.x);
    }
}

std::vector<Member> TableSets(const Context& ctx, const std::vector<uint32_t>& base,
                              const std::vector<std::vector<uint32_t>> flipperFrames[2]) {
    std::vector<Member> out;
    // The flipper pictures: raw, full rects.
    for (int32_t f = 0; f < 2; ++f) {
        const ArtRect& r = kFlipperRects[f];
        Spr24Set set;
        set.frameWidth = r.w, set.frameHeight = r.h, set.x = r.x, set.y = r.y;
        set.frameCount = static_cast<int32_t>(flipperFrames[f].size());
        for (const auto& fr : flipperFrames[f]) AppendRgb(fr, &set.rgb);
        Bytes file;
        std::string why;
        if (!WriteSpr24File(set, &file, &why)) {
            std::fprintf(stderr, "zdat make-demo: %s: %s\n", r.file, why.c_str());
            return {};
        }
        out.push_back({r.file, std::move(file), "table"});
    }
    // The centre saver's overlay: left frame by row, right frame and glow by column.
    {
        const ArtRect& r = kOverlayRect;
        const ArtRect& fl = kFlipperRects[0];
        const Pt tipL = Project(ctx.camera, Flippers[0].TipPoints[0].X, Flippers[0].TipPoints[0].Y, 18);
        const Pt tipR = Project(ctx.camera, Flippers[1].TipPoints[0].X, Flippers[1].TipPoints[0].Y, 18);
        Spr24Set set;
        set.frameWidth = r.w, set.frameHeight = r.h, set.x = r.x, set.y = r.y;
        set.frameCount = 97;
        set.compression = 1;
        set.quality = 95;
        for (int32_t n = 0; n < 97; ++n) {
            const int32_t row = n < 96 ? n / 12 : 0, col = n % 12;
            const int32_t right = n < 96 ? kOverlayRightFrame[col] : 0, glow = n < 96 ? kOverlayGlow[col] : 0;
            std::vector<uint32_t> px(static_cast<size_t>(r.w) * r.h);
            for (int32_t y = 0; y < r.h; ++y)
                for (int32_t x = 0; x < r.w; ++x) {
                    const bool left = x < fl.w;
                    const auto& src = left ? flipperFrames[0][row] : flipperFrames[1][right];
                    uint32_t c = src[static_cast<size_t>(y) * fl.w + (left ? x : x - fl.w)];
                    if (glow > 0) {
                        // An energy bar between the resting tips.
                        const double ax = r.x + x + 0.5, ay = r.y + y + 0.5;
                        if (ax > tipL.x - 2 && ax < tipR.x + 2) {
                            const double d = std::fabs(ay - (tipL.y + tipR.y) / 2);
                            const double a =
                                std::max(0.0, 1.0 - d / (2.0 + 2.0 * glow)) * (0.45 + 0.25 * glow);
                            c = Mix(c, 0x70FFD0, a);
                        }
                    }
                    px[static_cast<size_t>(y) * r.w + x] = c;
                }
            AppendRgb(px, &set.rgb);
        }
        Bytes file;
        std::string why;
        if (!WriteSpr24File(set, &file, &why)) {
            std::fprintf(stderr, "zdat make-demo: %s: %s\n", r.file, why.c_str());
            return {};
        }
        out.push_back({r.file, std::move(file), "table"});
    }
    // The ten table objects, each with one mask.
    std::vector<Member> objects(10);
    ParallelFor(ctx.jobs, 10, [&](int32_t i) {
        const ObjectSet& s = kObjectSets[i];
        const Bytes mask = ObjectMask(ctx.camera, i);
        Spr24Set set;
        set.frameWidth = s.w, set.frameHeight = s.h, set.x = s.x, set.y = s.y;
        set.frameCount = s.frames;
        if (s.masked) {
            set.masks = 1;
            set.maskBytes.resize(mask.size());
            for (size_t k = 0; k < mask.size(); ++k) set.maskBytes[k] = mask[k] ? 255 : 0;
        }
        for (int32_t state = 0; state < s.frames; ++state) {
            std::vector<uint32_t> rect = Crop(base, s.x, s.y, s.w, s.h);
            PaintObject(i, state, mask, &rect);
            AppendRgb(rect, &set.rgb);
        }
        Bytes file;
        std::string why;
        if (WriteSpr24File(set, &file, &why))
            objects[i] = {s.file, std::move(file), "table"};
        else
            std::fprintf(stderr, "zdat make-demo: %s: %s\n", s.file, why.c_str());
    });
    for (auto& m : objects) {
        if (m.bytes.empty()) return {};
        out.push_back(std::move(m));
    }
    return out;
}

}  // namespace zdat::demo
