// The quick tips and the saved-game prompt: QTIPS holds four tips, each naming
// the keys of the default bindings by the system's key names; LOADGAME asks
// whether to go on with the saved game. And the table's two side masks, which
// the game names but loads nowhere: one stored raw, one RDC-compressed, so
// the mask reader meets both forms in real data.
#include <algorithm>
#include <cstdio>
#include <string>

#include "demo/demo.h"
#include "lib/raster_writers.h"
#include "lib/spr24_writer.h"
#include "platform/keys.h"
#include "resources/score_file.h"

namespace zdat::demo {

namespace {

std::string BoundKey(int32_t action) {
    const KeyBinding& b = DefaultKeyBindings[0][action];
    if (b.Device != DeviceKeyboard) return "?";
    char name[64] = {};
    if (plat::KeyNameText(plat::KeyMessageLParam(static_cast<uint8_t>(b.Code), true, false), name,
                          static_cast<int>(sizeof name)) == 0)
        return "?";
    return name;
}

// One panel: a dark blue gradient, a thin cyan frame and lines of text.
void Panel(int32_t w, int32_t h, const std::vector<std::pair<std::string, int32_t>>& lines, int32_t top,
           std::vector<uint8_t>* rgb, bool* ok) {
    std::vector<double> r(static_cast<size_t>(w) * h), g(r.size()), b(r.size());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * w + x;
            const double t = static_cast<double>(y) / (h - 1);
            const bool frame = x < 3 || y < 3 || x >= w - 3 || y >= h - 3;
            r[i] = frame ? 60 : 8 + 10 * t;
            g[i] = frame ? 200 : 14 + 16 * t;
            b[i] = frame ? 255 : 40 + 40 * t;
        }
    int32_t y0 = top;
    for (const auto& [text, size] : lines) {
        std::vector<uint8_t> cov;
        const int32_t boxH = size * 3 / 2;
        if (!RenderLabel(text, size, w - 16, boxH, &cov)) *ok = false;
        for (int32_t y = 0; y < boxH && y0 + y < h; ++y)
            for (int32_t x = 0; x < w - 16; ++x) {
                const double a = cov.empty() ? 0 : cov[static_cast<size_t>(y) * (w - 16) + x] / 255.0;
                const size_t i = static_cast<size_t>(y0 + y) * w + x + 8;
                r[i] = r[i] * (1 - a) + 255 * a;
                g[i] = g[i] * (1 - a) + 230 * a;
                b[i] = b[i] * (1 - a) + 150 * a;
            }
        y0 += boxH + 6;
    }
    for (size_t i = 0; i < r.size(); ++i) {
        rgb->push_back(static_cast<uint8_t>(std::min(255.0, r[i] + 0.5)));
        rgb->push_back(static_cast<uint8_t>(std::min(255.0, g[i] + 0.5)));
        rgb->push_back(static_cast<uint8_t>(std::min(254.0, b[i] + 0.5)));
    }
}

// A side mask, 64 x 64: 255 inside a slingshot-like triangle with a rounded
// face, 0 outside; the right one is the left one mirrored.
Bytes SideMask(bool right) {
    Bytes px(64 * 64, 0);
    for (int32_t y = 0; y < 64; ++y)
        for (int32_t x = 0; x < 64; ++x) {
            const int32_t lx = right ? 63 - x : x;
            const bool inside = lx >= 8 && y >= 6 && y < 58 && (lx - 8) * 52 <= (y - 6) * 40 &&
                                (lx - 8) * 52 <= (58 - y) * 40 * 2;
            if (inside) px[static_cast<size_t>(y) * 64 + x] = 255;
        }
    return px;
}

}  // namespace

std::vector<Member> ExtrasGroup(const Context&) {
    std::vector<Member> out;
    bool ok = true;
    const std::string left = BoundKey(ActionLeftFlipper), right = BoundKey(ActionRightFlipper);
    const std::string nudgeL = BoundKey(ActionNudgeLeft), nudgeU = BoundKey(ActionNudgeUp),
                      nudgeR = BoundKey(ActionNudgeRight), start = BoundKey(ActionStart);
    const std::vector<std::vector<std::pair<std::string, int32_t>>> tips = {
        {{"QUICK TIP 1 OF 4", 30}, {"Flippers", 40}, {"Left: " + left, 30}, {"Right: " + right, 30}},
        {{"QUICK TIP 2 OF 4", 30}, {"Launch the ball", 40}, {"Hold and release " + start, 30}},
        {{"QUICK TIP 3 OF 4", 30},
         {"Nudge the table", 40},
         {"Left: " + nudgeL, 30},
         {"Up: " + nudgeU, 30},
         {"Right: " + nudgeR, 30}},
        {{"QUICK TIP 4 OF 4", 30},
         {"Shoot the ships", 40},
         {"Every ball hit damages them", 30},
         {"Catch the pickups", 30}},
    };
    Spr24Set q;
    q.frameWidth = 600, q.frameHeight = 400, q.x = 212, q.y = 184, q.frameCount = 4;
    q.compression = 1;
    q.quality = 95;
    for (const auto& t : tips) Panel(600, 400, t, 40, &q.rgb, &ok);
    Spr24Set l;
    l.frameWidth = 400, l.frameHeight = 100, l.x = 312, l.y = 334, l.frameCount = 1;
    Panel(400, 100, {{"Continue the saved game?", 26}}, 26, &l.rgb, &ok);
    if (!ok) {
        std::fprintf(stderr, "zdat make-demo: extras: cannot set the tips in DejaVu Sans Bold\n");
        return {};
    }
    for (const auto& [name, set] :
         {std::pair{"RES\\UI\\QTIPS.J24", &q}, std::pair{"RES\\UI\\LOADGAME.J24", &l}}) {
        Bytes file;
        std::string why;
        if (!WriteSpr24File(*set, &file, &why)) {
            std::fprintf(stderr, "zdat make-demo: extras: %s: %s\n", name, why.c_str());
            return {};
        }
        out.push_back({name, std::move(file), "extras"});
    }
    const Bytes leftMask = SideMask(false), rightMask = SideMask(true);
    out.push_back({"RES\\IMMASK\\R_MASK_1.IMS", WriteByteMaskFile(64, 64, leftMask.data(), false), "extras"});
    out.push_back({"RES\\IMMASK\\R_MASK_2.IMS", WriteByteMaskFile(64, 64, rightMask.data(), true), "extras"});
    return out;
}

}  // namespace zdat::demo
