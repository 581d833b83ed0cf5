// Labels set with FreeType in DejaVu Sans Bold: a coverage mask of a line of
// text, centred in a box.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <mutex>

#include "demo/demo.h"

namespace zdat::demo {

bool RenderLabel(const std::string& text, int32_t pixelHeight, int32_t w, int32_t h,
                 std::vector<uint8_t>* coverage) {
    coverage->assign(static_cast<size_t>(w) * h, 0);
#ifndef ZDAT_DEMO_FONT
    (void)text, (void)pixelHeight;
    return false;
#else
    // One library and face for every label; FreeType faces are not shared
    // across threads, so labels are set one at a time.
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    static FT_Library library = nullptr;
    static FT_Face face = nullptr;
    if (!library && FT_Init_FreeType(&library) != 0) return false;
    if (!face && FT_New_Face(library, ZDAT_DEMO_FONT, 0, &face) != 0) return false;
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelHeight)) != 0) return false;
    // Measure, then draw centred on the box.
    int64_t advance = 0;
    for (unsigned char ch : text) {
        if (FT_Load_Char(face, ch, FT_LOAD_DEFAULT) != 0) return false;
        advance += face->glyph->advance.x >> 6;
    }
    const int32_t ascender = static_cast<int32_t>(face->size->metrics.ascender >> 6);
    const int32_t descender = static_cast<int32_t>(face->size->metrics.descender >> 6);
    int32_t penX = static_cast<int32_t>((w - advance) / 2);
    const int32_t baseline = (h + ascender + descender) / 2;
    for (unsigned char ch : text) {
        if (FT_Load_Char(face, ch, FT_LOAD_RENDER) != 0) return false;
        const FT_GlyphSlot g = face->glyph;
        for (unsigned int row = 0; row < g->bitmap.rows; ++row)
            for (unsigned int col = 0; col < g->bitmap.width; ++col) {
                const int32_t x = penX + g->bitmap_left + static_cast<int32_t>(col);
                const int32_t y = baseline - g->bitmap_top + static_cast<int32_t>(row);
                if (x < 0 || y < 0 || x >= w || y >= h) continue;
                uint8_t& c = (*coverage)[static_cast<size_t>(y) * w + x];
                c = std::max(c, g->bitmap.buffer[row * g->bitmap.pitch + col]);
            }
        penX += static_cast<int32_t>(g->advance.x >> 6);
    }
    return true;
#endif
}

}  // namespace zdat::demo
