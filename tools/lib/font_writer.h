#pragma once
// Writer of the font strips: one-frame "SPRITE" files whose frame holds the
// glyphs side by side from column 0, in the order and at the widths of the
// engine's own glyph lists, so that a strip and its list never drift apart.

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/fonts.h"

namespace zdat {

using Bytes = std::vector<uint8_t>;

struct FontStripOptions {
    int32_t stripWidth = 0;     // 0: the sum of the listed widths
    int32_t stripHeight = 0;    // 0: the glyph height
    uint16_t paletteRange = 1;  // 0: palette components 0..63
};

// The sum of the widths of the glyphs of `list`, up to its end.
int32_t GlyphListWidth(const GlyphListEntry* list);

// `glyphs` holds one bitmap per list entry, width * glyphHeight indices row by
// row (0 transparent); `palette` is 768 bytes. A strip narrower or lower than
// the glyphs keeps what fits. Empty (with a reason) when the glyphs do not
// match the list or the sizes are unusable.
Bytes WriteFontFile(const GlyphListEntry* list, int32_t glyphHeight, const std::vector<Bytes>& glyphs,
                    const Bytes& palette, const FontStripOptions& options = {}, std::string* why = nullptr);

// The compiled-in font a name gives (MSG_FONT, DIG_1024, DIG_800, DIG_640), or null.
BitmapFont* CompiledInFontByName(const std::string& name);

}  // namespace zdat
