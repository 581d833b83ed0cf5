#pragma once
// Bitmap fonts and text layers. A font is a one-frame SPRITE strip of glyphs
// side by side plus a compiled-in list of which character each glyph is and
// how wide; a text layer is an 8-bit canvas that is the single frame of an
// animation of its own, shown by a sprite instance, into which text is drawn.
// The glyph lists here are also what the font writer lays its strips out by.

#include <cstdint>

#include "graphics/animation.h"

// One glyph of a compiled-in list, in strip order (8 bytes).
struct GlyphListEntry {
    uint8_t Character;
    uint8_t Width;
    uint8_t Reserved[6];
};
static_assert(sizeof(GlyphListEntry) == 8);

// A list ends at the first entry of character 0 or 255, after at most this many.
constexpr int32_t kGlyphListMax = 256;
// Width of a character the font has no glyph for.
constexpr uint8_t kNoGlyph = 255;

struct GlyphInfo {
    uint8_t Character;
    uint8_t Width;   // kNoGlyph: no glyph for this code
    int32_t Offset;  // x of the glyph in the strip
};

struct BitmapFont {
    char Path[64];
    int32_t GlyphHeight;  // rows of each glyph, from the strip's top row
    int32_t SpaceWidth;
    int32_t LetterSpacing;  // after each glyph when spacing is asked for
    const GlyphListEntry* GlyphList;
    GlyphInfo Glyphs[256];  // by the character's byte value
    SpriteAnimation Strip;  // the font's own record, not one of the slots
    int32_t StripWidth;
    int32_t StripHeight;
    uint8_t* StripPixels;  // frame 0's 8-bit indices; 0 is transparent
    uint8_t Palette[768];  // the font file's palette
};

extern BitmapFont MsgFont;
extern BitmapFont Dig1024Font;
extern BitmapFont Dig800Font;
extern BitmapFont Dig640Font;

// The compiled-in glyph lists, each ended by a character-0 entry.
extern const GlyphListEntry MsgFontGlyphs[];
extern const GlyphListEntry Dig1024Glyphs[];
extern const GlyphListEntry Dig800Glyphs[];
extern const GlyphListEntry Dig640Glyphs[];

// Entries of a list before its end (character 0 or 255), at most kGlyphListMax.
int32_t GlyphListLength(const GlyphListEntry* list);

struct TextLayer {
    uint32_t AnimationSlot;  // the SpriteAnimations slot that holds the canvas
    uint32_t InstanceSlot;   // the SpriteInstances slot that shows it
    int32_t X;               // canvas top-left in art pixels
    int32_t Y;
    int32_t Depth;   // the instance's depth while shown
    int32_t Width;   // canvas size in screen pixels, never scaled
    int32_t Height;  //
    BitmapFont* Font;
    int32_t Cleared;  // 0 after creating and clearing
    uint8_t* Canvas;  // Width * Height, owned by the layer's animation
    int32_t Drawn;    // 1 once text was drawn into it
    int32_t Shown;    // 1 while the layer is to be visible
};

// Records 1 (level panel), 2 (score panel) and 3 (message layer).
constexpr int32_t kHudTextLayerCount = 3;
constexpr int32_t kLevelPanelLayer = 0;
constexpr int32_t kScorePanelLayer = 1;
constexpr int32_t kMessageLayer = 2;
extern TextLayer HudTextLayers[kHudTextLayerCount];

// Builds the glyph table and loads the strip unscaled, leaving the live colour
// table alone. 0 without a glyph list, when the file does not load, or when
// its strip is lower than the glyphs.
int32_t LoadFont(BitmapFont* font);
// MSG_FONT, the DIG font of the screen width as the panels' font, then the
// message layer, the score panel and the level panel. 1 only when all did.
int32_t LoadFontsAndLayers();
// The layer's canvas as a one-frame animation in its slot, shown by its
// instance at its position. 0 for a bad slot or a font that is not loaded.
int32_t CreateTextLayer(TextLayer* layer);
// Canvas to index 0.
void ClearTextLayer(TextLayer* layer);
void HideTextLayer(TextLayer* layer);
void ShowTextLayer(TextLayer* layer);
// Advance of a string in pixels; spacing 1 counts the letter spacing after
// every glyph, the last one's included.
int32_t TextWidth(const BitmapFont* font, const char* text, int32_t spacing);
// Alignment 0: x is the left end, 1 the centre, 2 the right end. Clipped to
// the canvas; never clears it.
void DrawLayerText(TextLayer* layer, int32_t x, int32_t y, const char* text, int32_t alignment,
                   int32_t spacing);

// Fonts and layers back to their compiled-in records, strips freed (tests and tools).
void ResetFontsAndLayers();
