/*
 * Draws rectangles and text in software into a Surface, cutting everything to its clip rectangle.
 * DrawText walks the bytes, takes each Glyph from the font and lets DrawGlyph blend it, while
 * FillRect supplies the mnemonic underline and the edges of FrameRect. The clip rectangle must lie
 * inside the pixel buffer, since it is the bound applied before writing.
 */
#include <algorithm>

#include "platform/dialogs/dialog_internal.h"

namespace plat::dialogs {

namespace {

// Adding 127 before the division rounds to nearest: 255 over 0 at alpha 128 gives (32640 + 127) /
// 255 = 128. The result is opaque whatever the top bytes of the inputs hold.
uint32_t Blend(uint32_t under, uint32_t over, uint32_t alpha) {
    const uint32_t inv = 255 - alpha;
    const uint32_t r = (((under >> 16) & 0xFF) * inv + ((over >> 16) & 0xFF) * alpha + 127) / 255;
    const uint32_t g = (((under >> 8) & 0xFF) * inv + ((over >> 8) & 0xFF) * alpha + 127) / 255;
    const uint32_t b = ((under & 0xFF) * inv + (over & 0xFF) * alpha + 127) / 255;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

void DrawGlyph(Surface& s, int32_t penX, int32_t baseline, const Glyph& g, uint32_t colour) {
    const int32_t x0 = penX + g.left, y0 = baseline - g.top;
    for (int32_t gy = 0; gy < g.height; ++gy) {
        const int32_t y = y0 + gy;
        if (y < s.clipTop || y >= s.clipBottom) continue;
        for (int32_t gx = 0; gx < g.width; ++gx) {
            const int32_t x = x0 + gx;
            if (x < s.clipLeft || x >= s.clipRight) continue;
            const uint32_t a = static_cast<uint8_t>(g.coverage[static_cast<size_t>(gy) * g.width + gx]);
            if (a == 0) continue;
            uint32_t& p = s.pixels[static_cast<size_t>(y) * s.width + x];
            p = a == 255 ? (0xFF000000u | colour) : Blend(p, colour, a);
        }
    }
}

}  // namespace

void FillRect(Surface& s, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour) {
    const int32_t x0 = std::max(x, s.clipLeft), y0 = std::max(y, s.clipTop);
    const int32_t x1 = std::min(x + w, s.clipRight), y1 = std::min(y + h, s.clipBottom);
    // std::fill needs an ordered range, so an empty or fully clipped width stops here; an empty
    // height just gives the loop no rows.
    if (x1 <= x0) return;
    for (int32_t yy = y0; yy < y1; ++yy)
        std::fill(s.pixels + static_cast<size_t>(yy) * s.width + x0,
                  s.pixels + static_cast<size_t>(yy) * s.width + x1, 0xFF000000u | colour);
}

void FrameRect(Surface& s, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t topLeft,
               uint32_t bottomRight) {
    if (w <= 0 || h <= 0) return;
    FillRect(s, x, y, w, 1, topLeft);
    FillRect(s, x, y, 1, h, topLeft);
    // Drawn after the top and left edges, so the top-right and bottom-left corners take
    // bottomRight.
    FillRect(s, x, y + h - 1, w, 1, bottomRight);
    FillRect(s, x + w - 1, y, 1, h, bottomRight);
}

std::string ShownText(const std::string& text, bool mnemonics) {
    if (!mnemonics) return text;
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Skipping the mark turns "&&" into one '&'; a lone '&' at the very end is kept as text,
        // matching DrawText.
        if (text[i] == '&' && i + 1 < text.size()) ++i;
        out += text[i];
    }
    return out;
}

int32_t DrawText(Surface& s, int32_t x, int32_t y, const std::string& text, uint32_t colour, bool mnemonics) {
    const int32_t baseline = y + FontAscent();
    int32_t pen = x;
    for (size_t i = 0; i < text.size(); ++i) {
        bool underline = false;
        if (mnemonics && text[i] == '&' && i + 1 < text.size()) {
            ++i;
            underline = text[i] != '&';
        }
        const Glyph& g = GlyphFor(static_cast<uint8_t>(text[i]));
        DrawGlyph(s, pen, baseline, g, colour);
        if (underline) FillRect(s, pen, baseline + 1, g.advance, 1, colour);
        pen += g.advance;
    }
    return pen - x;
}

}  // namespace plat::dialogs
