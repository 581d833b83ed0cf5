// The menus: the main menu's eight items (the skill item in three sets), the
// pause menu's title and four items, and the loading indicator. Four frames a
// set (normal, hovered, pressed, selected), each far enough from the others
// that the 8-bit display's coherence step keeps them apart.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "demo/demo.h"
#include "lib/spr24_writer.h"
#include "shell/screens.h"

namespace zdat::demo {

namespace {

// Paints the menu pictures pixel by pixel and packs them into J24 sprite files, with one table
// driving everything. MenuArtRect looks up a picture's place and size in that table, so callers
// see the same numbers that were drawn. MenusGroup walks it row by row: it renders the label once
// as a coverage map, builds a mask if the row is a strip, paints the frames from a style per
// frame, and gives the set to WriteSpr24File. One failed picture empties the whole group.
struct MenuArt {
    const char* file;
    const char* label;
    int32_t x, y, w, h;  // header position: the art position less the image's shift
    // Also the bound on the style index, so at most 4 for kStyles and 3 for the loading picture.
    int32_t frames;
    bool strip;  // JPEG strip with a rounded mask, else raw with the key colour
};

constexpr int32_t kMainX = 412 + 52, kItemW = 200, kItemH = 40;

// Rows are 48 apart and items 40 high, which leaves an 8 px gap. The three skill rows share one
// position on purpose. MenusGroup finds the loading row by its exact file name, so a rename here
// must be made there too.
const MenuArt kMenus[] = {
    {"RES\\UI\\MMCONT.J24", "CONTINUE", kMainX, 232, kItemW, kItemH, 4, true},
    {"RES\\UI\\MMNEW.J24", "NEW GAME", kMainX, 232 + 48, kItemW, kItemH, 4, true},
    {"RES\\UI\\MMSK_B.J24", "SKILL: EASY", kMainX, 232 + 96, kItemW, kItemH, 4, true},
    {"RES\\UI\\MMSK_N.J24", "SKILL: NORMAL", kMainX, 232 + 96, kItemW, kItemH, 4, true},
    {"RES\\UI\\MMSK_E.J24", "SKILL: HARD", kMainX, 232 + 96, kItemW, kItemH, 4, true},
    {"RES\\UI\\MMOPT.J24", "OPTIONS", kMainX, 232 + 144, kItemW, kItemH, 4, true},
    {"RES\\UI\\MMHSC.J24", "HIGH SCORES", kMainX, 232 + 192, kItemW, kItemH, 4, true},
    {"RES\\UI\\MMHE.J24", "HELP", kMainX, 232 + 240, kItemW, kItemH, 4, true},
    {"RES\\UI\\MMAB.J24", "ABOUT", kMainX, 232 + 288, kItemW, kItemH, 4, true},
    {"RES\\UI\\MMQU.J24", "QUIT", kMainX, 232 + 336, kItemW, kItemH, 4, true},
    {"RES\\UI\\PMTIT.J24", "PAUSED", 362, 236, 300, 48, 4, false},
    {"RES\\UI\\PMRET.J24", "RETURN TO GAME", 412, 300, kItemW, kItemH, 4, false},
    {"RES\\UI\\PMOPT.J24", "OPTIONS", 412, 348, kItemW, kItemH, 4, false},
    {"RES\\UI\\PMQM.J24", "MAIN MENU", 412, 396, kItemW, kItemH, 4, false},
    {"RES\\UI\\PMQW.J24", "QUIT GAME", 412, 444, kItemW, kItemH, 4, false},
    {"RES\\UI\\LOADING.J24", "LOADING", 412, 700, kItemW, kItemH, 3, false},
};

constexpr uint32_t kKey = 0xFF00FF;

// Clamps the pixel's centre into the rectangle inset by r and measures how far it had to move.
// With 200 x 40 and r = 10, pixel (0, 0) moves from (0.5, 0.5) to (10, 10), 13.4 away, so it is
// outside; pixel (0, 20) moves 9.5 and is inside. Both sides must be at least 2r, or the clamp's
// bounds cross.
bool InRounded(int32_t x, int32_t y, int32_t w, int32_t h, double r) {
    const double cx = std::clamp(x + 0.5, r, w - r), cy = std::clamp(y + 0.5, r, h - r);
    return std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= r;
}

uint32_t Blend(uint32_t a, uint32_t b, double t) {
    auto ch = [&](int s) {
        return static_cast<uint32_t>(std::lround(((a >> s) & 0xFF) * (1 - t) + ((b >> s) & 0xFF) * t)) << s;
    };
    return ch(16) | ch(8) | ch(0);
}

// Frame styles: panel top and bottom colours, text colour, outline colour.
struct Style {
    uint32_t top, bottom, text, outline;
};
const Style kStyles[4] = {
    {0x182848, 0x0C1428, 0x60D8F0, 0x3070A0},  // normal
    {0x2850A0, 0x183060, 0xFFFFFF, 0x60D8F0},  // hovered
    {0x70E0FF, 0x40A0D0, 0x102040, 0xFFFFFF},  // pressed
    {0x501860, 0x280C30, 0xFFD0FF, 0xF040F0},  // selected
};
// The loading indicator: at rest, then two blink frames.
const Style kLoadingStyles[3] = {
    {0x182848, 0x0C1428, 0x60D8F0, 0x3070A0},
    {0x70E0FF, 0x40A0D0, 0x102040, 0xFFFFFF},
    {0xF040F0, 0x901890, 0xFFFFFF, 0xFFD0FF},
};

}  // namespace

// An exact, case-sensitive match; on a miss the outputs are left untouched.
bool MenuArtRect(const std::string& file, int32_t* x, int32_t* y, int32_t* w, int32_t* h, int32_t* frames) {
    for (const MenuArt& m : kMenus)
        if (file == m.file) {
            *x = m.x, *y = m.y, *w = m.w, *h = m.h, *frames = m.frames;
            return true;
        }
    return false;
}

std::vector<Member> MenusGroup(const Context&) {
    std::vector<Member> out;
    for (const MenuArt& m : kMenus) {
        std::vector<uint8_t> text;
        // The type size follows the item height in whole numbers: 40 gives 22, 48 gives 26.
        if (!RenderLabel(m.label, m.h * 11 / 20, m.w, m.h, &text)) {
            std::fprintf(stderr, "zdat make-demo: cannot set the label of %s in DejaVu Sans Bold\n", m.file);
            return {};
        }
        const bool loading = std::strcmp(m.file, "RES\\UI\\LOADING.J24") == 0;
        Spr24Set set;
        set.frameWidth = m.w, set.frameHeight = m.h, set.x = m.x, set.y = m.y;
        set.frameCount = m.frames;
        set.compression = m.strip ? 1 : 0;
        set.quality = 95;
        set.key = kKey;
        const double radius = 10.0;
        // The outline is the same in all frames, so one mask serves the set. A key colour would
        // not survive JPEG's lossy coding exactly.
        if (m.strip) {
            set.masks = 1;
            set.maskBytes.resize(static_cast<size_t>(m.w) * m.h);
            for (int32_t y = 0; y < m.h; ++y)
                for (int32_t x = 0; x < m.w; ++x)
                    set.maskBytes[static_cast<size_t>(y) * m.w + x] =
                        InRounded(x, y, m.w, m.h, radius) ? 255 : 0;
        }
        for (int32_t f = 0; f < m.frames; ++f) {
            const Style& s = loading ? kLoadingStyles[f] : kStyles[f];
            for (int32_t y = 0; y < m.h; ++y)
                for (int32_t x = 0; x < m.w; ++x) {
                    uint32_t c;
                    if (!InRounded(x, y, m.w, m.h, radius)) {
                        // The mask hides these pixels in a strip; a raw set needs the key here to
                        // be clear.
                        c = m.strip ? 0 : kKey;
                    } else if (!InRounded(x, y, m.w, m.h, radius) ||
                               !(x >= 2 && y >= 2 && x < m.w - 2 && y < m.h - 2 &&
                                 InRounded(x - 2, y - 2, m.w - 4, m.h - 4, radius - 2))) {
                        // Inside the shape but outside the same shape inset by 2 px with radius 8:
                        // a 2 px border.
                        c = s.outline;
                    } else {
                        // Dividing by h - 1 makes the last row exactly the bottom colour. The text
                        // goes on after the gradient, weighted by its coverage.
                        c = Blend(s.top, s.bottom, static_cast<double>(y) / (m.h - 1));
                        c = Blend(c, s.text, text[static_cast<size_t>(y) * m.w + x] / 255.0);
                    }
                    // A painted pixel that lands on the key would turn clear, so its red drops by
                    // one.
                    if (!m.strip && c == kKey) c = 0xFE00FF;
                    set.rgb.push_back(static_cast<uint8_t>(c >> 16));
                    set.rgb.push_back(static_cast<uint8_t>(c >> 8));
                    set.rgb.push_back(static_cast<uint8_t>(c));
                }
        }
        Bytes file;
        std::string why;
        if (!WriteSpr24File(set, &file, &why)) {
            std::fprintf(stderr, "zdat make-demo: %s: %s\n", m.file, why.c_str());
            return {};
        }
        out.push_back({m.file, std::move(file), "menus"});
    }
    return out;
}

}  // namespace zdat::demo
