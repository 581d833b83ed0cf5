/*
 * Renders the 256 byte values of one font through FreeType into g_font, which the measuring and
 * drawing calls then read. LoadDialogFont builds a complete Font aside and moves it in on success,
 * so FreeType is needed only while loading. Before a load or after a release, glyphs are empty and
 * widths are zero.
 */
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>

#include "platform/dialogs/dialog_internal.h"

namespace plat::dialogs {

namespace {

constexpr int kPixelSize = 12;

struct Font {
    bool loaded = false;
    std::string path;
    int32_t ascent = 0;
    int32_t lineHeight = 0;
    std::array<Glyph, 256> glyphs;
};

Font g_font;

// What a byte shows as: Latin-1, with the control ranges as '?'.
uint32_t CodePointOf(uint8_t byte) {
    if (byte < 32 || (byte >= 127 && byte < 160)) return '?';
    return byte;
}

}  // namespace

// Asking for a different path drops the current font before the new one is tried, so a failure
// leaves none loaded.
bool LoadDialogFont(const std::string& path) {
    if (g_font.loaded && g_font.path == path) return true;
    ReleaseDialogFont();
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return false;
    FT_Face face = nullptr;
    bool ok =
        FT_New_Face(library, path.c_str(), 0, &face) == 0 && FT_Set_Pixel_Sizes(face, 0, kPixelSize) == 0;
    Font font;
    if (ok) {
        font.path = path;
        // FreeType gives these metrics in 1/64 pixel, so the shift keeps whole pixels: 704 becomes
        // 11.
        font.ascent = static_cast<int32_t>(face->size->metrics.ascender >> 6);
        font.lineHeight = static_cast<int32_t>(face->size->metrics.height >> 6);
        for (int b = 0; b < 256; ++b) {
            Glyph& g = font.glyphs[b];
            // A byte that fails to load keeps its default Glyph, with no picture and no advance.
            if (FT_Load_Char(face, CodePointOf(static_cast<uint8_t>(b)), FT_LOAD_RENDER) != 0) continue;
            const FT_GlyphSlot slot = face->glyph;
            const FT_Bitmap& bm = slot->bitmap;
            g.width = static_cast<int32_t>(bm.width);
            g.height = static_cast<int32_t>(bm.rows);
            g.left = slot->bitmap_left;
            g.top = slot->bitmap_top;
            g.advance = static_cast<int32_t>(slot->advance.x >> 6);
            g.coverage.assign(static_cast<size_t>(g.width) * g.height, '\0');
            // Only 8-bit grey coverage is copied; another format leaves an empty picture but keeps
            // the advance, so the spacing holds.
            if (bm.pixel_mode != FT_PIXEL_MODE_GRAY) {
                g.width = g.height = 0;
                g.coverage.clear();
                continue;
            }
            // Rows in the FreeType bitmap are pitch bytes apart, while coverage packs them at
            // width.
            for (int32_t y = 0; y < g.height; ++y)
                for (int32_t x = 0; x < g.width; ++x)
                    g.coverage[static_cast<size_t>(y) * g.width + x] =
                        static_cast<char>(bm.buffer[static_cast<ptrdiff_t>(y) * bm.pitch + x]);
        }
        font.loaded = font.lineHeight > 0;
        ok = font.loaded;
    }
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(library);
    if (ok) g_font = std::move(font);
    return ok;
}

bool DialogFontLoaded() { return g_font.loaded; }
const Glyph& GlyphFor(uint8_t byte) { return g_font.glyphs[byte]; }
int32_t FontAscent() { return g_font.ascent; }
int32_t FontLineHeight() { return g_font.lineHeight; }

int32_t TextWidth(const std::string& text) {
    int32_t w = 0;
    for (unsigned char c : text) w += g_font.glyphs[c].advance;
    return w;
}

void ReleaseDialogFont() { g_font = Font(); }

}  // namespace plat::dialogs
