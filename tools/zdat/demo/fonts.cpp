// The fonts group: the three DIG strips as procedural seven-segment amber
// glyphs, and MSG_FONT set in DejaVu Sans Bold through FreeType, each glyph
// fitted in its cell on one baseline. Cells come from the engine's glyph
// lists, so a strip and its list cannot drift apart.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "demo/demo.h"
#include "lib/font_writer.h"

namespace zdat::demo {

namespace {

uint8_t Cube(int r, int g, int b) { return static_cast<uint8_t>(10 + r * 36 + g * 6 + b); }

// One seven-segment cell: segments a..g as bits 0..6, thickness from the
// height; the colons and the slash drawn apart.
Bytes DigitGlyph(uint8_t ch, int32_t w, int32_t h) {
    static const uint8_t kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
    Bytes px(static_cast<size_t>(w) * h, 0);
    const uint8_t lit = Cube(5, 3, 0), edge = Cube(4, 2, 0);
    const int32_t t = std::max(1, h / 7);
    auto put = [&](int32_t x, int32_t y, uint8_t v) {
        if (x >= 0 && y >= 0 && x < w && y < h) px[static_cast<size_t>(y) * w + x] = v;
    };
    auto bar = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {  // inclusive
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x) put(x, y, (x == x0 || x == x1) && x1 > x0 + 1 ? edge : lit);
    };
    const int32_t dot = std::max(1, std::min(w - 1, t + 1));
    auto spot = [&](int32_t cy) {  // a dot centred in the cell, its top row cy
        const int32_t x0 = (w - dot) / 2;
        bar(x0, cy, x0 + dot - 1, cy + dot - 1);
    };
    if (ch >= '0' && ch <= '9') {
        const uint8_t s = kSegments[ch - '0'];
        const int32_t x0 = w >= 6 ? 1 : 0, x1 = w - 2;
        const int32_t mid = (h - t) / 2, bottom = h - 1;
        if (s & 0x01) bar(x0, 0, x1, t - 1);
        if (s & 0x02) bar(x1 - t + 1, 0, x1, mid + t - 1);
        if (s & 0x04) bar(x1 - t + 1, mid, x1, bottom);
        if (s & 0x08) bar(x0, bottom - t + 1, x1, bottom);
        if (s & 0x10) bar(x0, mid, x0 + t - 1, bottom);
        if (s & 0x20) bar(x0, 0, x0 + t - 1, mid + t - 1);
        if (s & 0x40) bar(x0, mid, x1, mid + t - 1);
    } else if (ch == '.') {
        spot(h - dot);
    } else if (ch == ',') {
        spot(h - dot - 1);
        put((w - dot) / 2 - (w > 2 ? 1 : 0), h - 1, lit);
    } else if (ch == ':') {
        spot(h / 4);
        spot(h - h / 4 - dot);
    } else if (ch == ';') {
        spot(h / 4);
        spot(h - h / 4 - dot - 1);
        put((w - dot) / 2 - (w > 2 ? 1 : 0), h - h / 4, lit);
    } else if (ch == '/') {
        for (int32_t y = 0; y < h; ++y) {
            const int32_t x = (w - 1) - (y * (w - 1) + (h - 1) / 2) / (h - 1);
            for (int32_t k = 0; k < t; ++k) put(x + k - t / 2, y, lit);
        }
    }
    return px;
}

Bytes DigitFont(const GlyphListEntry* list, int32_t height, const Bytes& palette, std::string* why) {
    std::vector<Bytes> glyphs;
    for (int32_t i = 0; i < GlyphListLength(list); ++i)
        glyphs.push_back(DigitGlyph(list[i].Character, list[i].Width, height));
    return WriteFontFile(list, height, glyphs, palette, {}, why);
}

// MSG_FONT's cells are 22 rows; every glyph stands on row kBaseline.
constexpr int32_t kMsgHeight = 22;
constexpr int32_t kMsgBaseline = 16;
constexpr int32_t kMsgPixelHeight = 19;

// A glyph of DejaVu Sans Bold in a w x 22 cell: set at 19 px, narrowed until
// its ink fits with a column to spare, centred on the cell, coloured by
// coverage from the grey ramp with a warm top.
bool MessageGlyph(FT_Face face, uint8_t ch, int32_t w, Bytes* px, std::string* why) {
    px->assign(static_cast<size_t>(w) * kMsgHeight, 0);
    const int32_t room = std::max(1, w - 1);
    for (int32_t pw = kMsgPixelHeight; pw >= 4; --pw) {
        if (FT_Set_Pixel_Sizes(face, static_cast<FT_UInt>(pw), kMsgPixelHeight) != 0 ||
            FT_Load_Char(face, ch, FT_LOAD_RENDER) != 0) {
            *why = std::string("FreeType cannot set '") + static_cast<char>(ch) + "'";
            return false;
        }
        const FT_GlyphSlot g = face->glyph;
        const int32_t inkW = static_cast<int32_t>(g->bitmap.width);
        if (inkW > room && pw > 4) continue;
        const int32_t left = (w - inkW) / 2;
        const int32_t top = kMsgBaseline - g->bitmap_top;
        for (unsigned int row = 0; row < g->bitmap.rows; ++row)
            for (unsigned int col = 0; col < g->bitmap.width; ++col) {
                const int32_t x = left + static_cast<int32_t>(col), y = top + static_cast<int32_t>(row);
                const uint8_t cov = g->bitmap.buffer[row * g->bitmap.pitch + col];
                if (x < 0 || y < 0 || x >= w || y >= kMsgHeight || cov < 80) continue;
                // Warm at the top, white below, darker on the anti-aliased rim.
                const int32_t grey = 226 + (cov * 19) / 255;
                (*px)[static_cast<size_t>(y) * w + x] =
                    y < 7 && cov > 200 ? Cube(5, 5, 3) : static_cast<uint8_t>(grey);
            }
        return true;
    }
    return true;
}

Bytes MessageFont(const Bytes& palette, std::string* why) {
#ifndef ZDAT_DEMO_FONT
    (void)palette;
    *why = "DejaVu Sans Bold was not found at build time (fonts-dejavu-core)";
    return {};
#else
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, ZDAT_DEMO_FONT, 0, &face) != 0) {
        if (library) FT_Done_FreeType(library);
        *why = "FreeType cannot open " ZDAT_DEMO_FONT;
        return {};
    }
    std::vector<Bytes> glyphs;
    bool ok = true;
    for (int32_t i = 0; ok && i < GlyphListLength(MsgFontGlyphs); ++i) {
        Bytes px;
        ok = MessageGlyph(face, MsgFontGlyphs[i].Character, MsgFontGlyphs[i].Width, &px, why);
        glyphs.push_back(std::move(px));
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (!ok) return {};
    return WriteFontFile(MsgFontGlyphs, kMsgHeight, glyphs, palette, {}, why);
#endif
}

}  // namespace

std::vector<Member> FontsGroup(const Context& ctx) {
    const Bytes palette(ctx.palette, ctx.palette + 768);
    struct Strip {
        const char* name;
        const GlyphListEntry* list;
        int32_t height;
    };
    const Strip digits[3] = {{"RES\\FONT\\DIG_1024.IMG", Dig1024Glyphs, 14},
                             {"RES\\FONT\\DIG_800.IMG", Dig800Glyphs, 10},
                             {"RES\\FONT\\DIG_640.IMG", Dig640Glyphs, 8}};
    std::vector<Member> members;
    std::string why;
    for (const Strip& s : digits) {
        Bytes b = DigitFont(s.list, s.height, palette, &why);
        if (b.empty()) {
            std::fprintf(stderr, "zdat make-demo: fonts: %s: %s\n", s.name, why.c_str());
            return {};
        }
        members.push_back({s.name, std::move(b), "fonts"});
    }
    Bytes msg = MessageFont(palette, &why);
    if (msg.empty()) {
        std::fprintf(stderr, "zdat make-demo: fonts: RES\\FONT\\MSG_FONT.IMG: %s\n", why.c_str());
        return {};
    }
    members.push_back({"RES\\FONT\\MSG_FONT.IMG", std::move(msg), "fonts"});
    return members;
}

}  // namespace zdat::demo
