// Between the dialog toolkit's files: the font and the drawing.
#pragma once

#include <cstdint>
#include <string>

namespace plat::dialogs {

// The dialog font at its one size. Bytes are Latin-1; control bytes show as '?'.
struct Glyph {
    int32_t width = 0, height = 0;  // coverage bitmap
    int32_t left = 0, top = 0;      // from the pen position, top above the baseline
    int32_t advance = 0;
    std::string coverage;  // width * height bytes
};

// Loads the font once; false (and stays unloaded) when the file is missing or
// not a font. A new path loads again.
bool LoadDialogFont(const std::string& path);
bool DialogFontLoaded();
const Glyph& GlyphFor(uint8_t byte);
int32_t FontAscent();
int32_t FontLineHeight();
int32_t TextWidth(const std::string& text);
void ReleaseDialogFont();

// A target of 0xFFRRGGBB pixels with a clip rectangle.
struct Surface {
    uint32_t* pixels = nullptr;
    int32_t width = 0, height = 0;
    int32_t clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;
};
void FillRect(Surface& s, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t colour);
void FrameRect(Surface& s, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t topLeft,
               uint32_t bottomRight);
// Text with its top at y; '&' marks the next byte as mnemonic (underlined)
// when mnemonics is true, "&&" is a plain '&'. Returns the width drawn.
int32_t DrawText(Surface& s, int32_t x, int32_t y, const std::string& text, uint32_t colour, bool mnemonics);
// The text as shown (mnemonic marks removed).
std::string ShownText(const std::string& text, bool mnemonics);

}  // namespace plat::dialogs
