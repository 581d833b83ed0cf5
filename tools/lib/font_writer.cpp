/*
 * Joins separate glyph images into one horizontal strip and stores it as a sprite file with a
 * single frame; it also finds the built-in fonts by name. The glyph list gives the widths and the
 * order, and the art must match it exactly, or the result is empty with a reason in why.
 */
#include "font_writer.h"

#include "sprite_writer.h"

namespace zdat {

namespace {

void Fail(std::string* why, const std::string& reason) {
    if (why != nullptr) *why = reason;
}

}  // namespace

int32_t GlyphListWidth(const GlyphListEntry* list) {
    int32_t width = 0;
    for (int32_t i = 0; i < GlyphListLength(list); ++i) width += list[i].Width;
    return width;
}

Bytes WriteFontFile(const GlyphListEntry* list, int32_t glyphHeight, const std::vector<Bytes>& glyphs,
                    const Bytes& palette, const FontStripOptions& options, std::string* why) {
    const int32_t count = GlyphListLength(list);
    if (count == 0) {
        Fail(why, "the glyph list is empty");
        return {};
    }
    if (glyphHeight < 1) {
        Fail(why, "the glyph height is below 1");
        return {};
    }
    if (static_cast<int32_t>(glyphs.size()) != count) {
        Fail(why,
             "the list has " + std::to_string(count) + " glyphs, the art " + std::to_string(glyphs.size()));
        return {};
    }
    if (palette.size() != 768) {
        Fail(why, "the palette is not 768 bytes");
        return {};
    }
    const int32_t width = options.stripWidth > 0 ? options.stripWidth : GlyphListWidth(list);
    const int32_t height = options.stripHeight > 0 ? options.stripHeight : glyphHeight;
    SpriteArtFrame frame;
    frame.width = width;
    frame.height = height;
    frame.pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    int32_t offset = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t w = list[i].Width;
        // Checked for each glyph, even one that lies wholly outside a narrow strip.
        if (glyphs[i].size() != static_cast<size_t>(w) * static_cast<size_t>(glyphHeight)) {
            Fail(why, "glyph " + std::to_string(i) + " is not " + std::to_string(w) + " x " +
                          std::to_string(glyphHeight) + " pixels");
            return {};
        }
        // A strip smaller than the glyphs cuts them off at the right and bottom; a larger one
        // keeps index 0 in the rest. Widths 5, 7 and 6 start at columns 0, 5 and 12 and fill a
        // strip of 18.
        for (int32_t r = 0; r < glyphHeight && r < height; ++r) {
            for (int32_t k = 0; k < w && offset + k < width; ++k) {
                frame.pixels[static_cast<size_t>(r) * width + offset + k] =
                    glyphs[i][static_cast<size_t>(r) * w + k];
            }
        }
        offset += w;
    }
    SpriteFileParts parts;
    parts.paletteRange = options.paletteRange;
    parts.palettes = palette;
    return WriteSpriteFile({frame}, 0, parts, why);
}

// The match is exact, including letter case. The result points to a global font, so the caller
// must not free it.
BitmapFont* CompiledInFontByName(const std::string& name) {
    if (name == "MSG_FONT") return &MsgFont;
    if (name == "DIG_1024") return &Dig1024Font;
    if (name == "DIG_800") return &Dig800Font;
    if (name == "DIG_640") return &Dig640Font;
    return nullptr;
}

}  // namespace zdat
