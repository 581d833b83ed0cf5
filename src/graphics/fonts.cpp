/*
 * Draws text from bitmap fonts onto canvases that are shown as ordinary sprites. A font is one
 * strip image with its glyphs side by side; LoadFont turns an ordered list of widths into offsets
 * and loads the strip. CreateTextLayer puts a one-frame animation in the layer's slot and uses its
 * pixels as the canvas, into which DrawLayerText copies glyphs. Fonts must therefore be loaded
 * before layers are created, and layers created before text is drawn, the order LoadFontsAndLayers
 * follows. The slots lie in shared arrays, so clearing and drawing first check that the slot still
 * holds the layer's canvas.
 */
#include "graphics/fonts.h"

#include <cstring>

#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/sprite_instance.h"
#include "graphics/sprite_loading.h"
#include "resources/helpers.h"

namespace {
constexpr GlyphListEntry G(uint8_t character, uint8_t width) { return GlyphListEntry{character, width, {}}; }
}  // namespace

// clang-format off
const GlyphListEntry MsgFontGlyphs[] = {
    G('A', 19), G('B', 17), G('C', 18), G('D', 18), G('E', 15), G('F', 16), G('G', 17), G('H', 18), G('I', 8),
    G('J', 15), G('K', 18), G('L', 16), G('M', 26), G('N', 18), G('O', 18), G('P', 15), G('Q', 18), G('R', 17),
    G('S', 17), G('T', 17), G('U', 18), G('V', 18), G('W', 26), G('X', 18), G('Y', 17), G('Z', 17),
    G('a', 14), G('b', 15), G('c', 14), G('d', 14), G('e', 14), G('f', 12), G('g', 15), G('h', 14), G('i', 7),
    G('j', 8), G('k', 15), G('l', 8), G('m', 20), G('n', 14), G('o', 15), G('p', 14), G('q', 14), G('r', 11),
    G('s', 14), G('t', 11), G('u', 14), G('v', 15), G('w', 20), G('x', 14), G('y', 15), G('z', 15),
    G('0', 18), G('1', 8), G('2', 19), G('3', 18), G('4', 19), G('5', 18), G('6', 18), G('7', 17), G('8', 18),
    G('9', 17),
    G('~', 16), G('!', 8), G('@', 20), G('#', 19), G('$', 17), G('%', 20), G('^', 15), G('&', 20), G('*', 13),
    G('(', 9), G(')', 8), G('_', 16), G('+', 16), G('-', 15), G('=', 16), G('?', 14), G('/', 16), G('{', 9),
    G('}', 11), G('[', 9), G(']', 9), G('|', 6), G('\\', 16), G('.', 8), G(',', 7), G(';', 8), G(':', 7),
    G('\'', 5), G('"', 8),
    G(0, 0),
};

// The order must match the glyphs in the strip, because offsets are running sums of the widths:
// '0' starts at column 0, '1' at 13 and '2' at 19. One wrong width shifts every glyph after it.
// The zero entry ends the list.
const GlyphListEntry Dig1024Glyphs[] = {
    G('0', 13), G('1', 6), G('2', 12), G('3', 12), G('4', 15), G('5', 13), G('6', 13), G('7', 10), G('8', 13),
    G('9', 14), G('.', 4), G(',', 4), G(':', 4), G(';', 4), G('/', 12), G(0, 0),
};

const GlyphListEntry Dig800Glyphs[] = {
    G('0', 10), G('1', 6), G('2', 10), G('3', 10), G('4', 12), G('5', 10), G('6', 10), G('7', 9), G('8', 11),
    G('9', 10), G('.', 4), G(',', 4), G(':', 4), G(';', 4), G('/', 10), G(0, 0),
};

const GlyphListEntry Dig640Glyphs[] = {
    G('0', 8), G('1', 4), G('2', 7), G('3', 7), G('4', 8), G('5', 8), G('6', 8), G('7', 6), G('8', 8),
    G('9', 8), G('.', 2), G(',', 2), G(':', 2), G(';', 2), G('/', 6), G(0, 0),
};
// clang-format on

BitmapFont MsgFont;
BitmapFont Dig1024Font;
BitmapFont Dig800Font;
BitmapFont Dig640Font;
TextLayer HudTextLayers[kHudTextLayerCount];

namespace {

void SetFontRecord(BitmapFont* font, const char* path, int32_t glyphHeight, int32_t spaceWidth,
                   int32_t letterSpacing, const GlyphListEntry* list) {
    // This wipes the strip's pointers without freeing them, so a loaded font has to be freed
    // first, as ResetFontsAndLayers does.
    std::memset(font, 0, sizeof(*font));
    // Copying one byte less than the field holds leaves the last zero from the memset in place, so
    // even a path that is too long stays terminated.
    std::strncpy(font->Path, path, sizeof(font->Path) - 1);
    font->GlyphHeight = glyphHeight;
    font->SpaceWidth = spaceWidth;
    font->LetterSpacing = letterSpacing;
    font->GlyphList = list;
    // No glyphs until LoadFont builds the table.
    for (GlyphInfo& glyph : font->Glyphs) glyph.Width = kNoGlyph;
}

TextLayer LayerRecord(uint32_t slot, int32_t x, int32_t y, int32_t width, int32_t height, int32_t depth,
                      BitmapFont* font) {
    // Canvas starts out null, which the clear and draw functions take to mean that the layer has
    // not been created.
    TextLayer layer{};
    layer.AnimationSlot = slot;
    layer.InstanceSlot = slot;
    layer.X = x;
    layer.Y = y;
    layer.Depth = depth;
    layer.Width = width;
    layer.Height = height;
    layer.Font = font;
    layer.Cleared = -1;
    return layer;
}

void SetCompiledInRecords() {
    SetFontRecord(&MsgFont, "RES\\FONT\\MSG_FONT.IMG", 22, 5, 2, MsgFontGlyphs);
    SetFontRecord(&Dig1024Font, "RES\\FONT\\DIG_1024.IMG", 14, 6, 2, Dig1024Glyphs);
    SetFontRecord(&Dig800Font, "RES\\FONT\\DIG_800.IMG", 10, 5, 1, Dig800Glyphs);
    SetFontRecord(&Dig640Font, "RES\\FONT\\DIG_640.IMG", 8, 4, 1, Dig640Glyphs);
    // The panels get the DIG font of the screen width when they are loaded.
    HudTextLayers[kLevelPanelLayer] = LayerRecord(452, 35, 616, 150, 120, 32767, nullptr);
    HudTextLayers[kScorePanelLayer] = LayerRecord(451, 850, 636, 150, 120, 32767, nullptr);
    HudTextLayers[kMessageLayer] = LayerRecord(450, 200, 200, 300, 300, -1, &MsgFont);
}

// The records hold their compiled-in values before anything runs.
[[maybe_unused]] const bool kRecordsSet = (SetCompiledInRecords(), true);

bool SlotsValid(const TextLayer* layer) {
    // The slots are unsigned, so an upper bound is enough. This has to pass before either array is
    // indexed.
    return layer->AnimationSlot < static_cast<uint32_t>(SpriteAnimationCount) &&
           layer->InstanceSlot < static_cast<uint32_t>(SpriteInstanceCount);
}

// The pixels of the layer's canvas frame, or null when it has none.
uint8_t* LayerFramePixels(const TextLayer* layer) {
    const SpriteAnimation& animation = SpriteAnimations[layer->AnimationSlot];
    if (animation.FrameCount < 1 || animation.Frames == nullptr) return nullptr;
    return animation.Frames[0].Pixels;
}

// Hidden, then back at the layer's depth when it is shown, so that the
// composition redraws what the canvas now holds.
void RefreshInstance(const TextLayer* layer) {
    SpriteInstance* instance = &SpriteInstances[layer->InstanceSlot];
    SpriteHide(instance);
    if (layer->Shown) SpriteSetDepth(instance, layer->Depth);
}

// StripPixels points into the strip's frame and must not outlive it. Null there also marks the
// font as not loaded for CreateTextLayer and DrawLayerText.
void EmptyStrip(BitmapFont* font) {
    FreeAnimation(&font->Strip);
    font->StripWidth = 0;
    font->StripHeight = 0;
    font->StripPixels = nullptr;
}

}  // namespace

// Counts entries up to a character of 0 or 255. kGlyphListMax bounds the walk for a list that has
// no end mark, and a null list has length 0.
int32_t GlyphListLength(const GlyphListEntry* list) {
    if (list == nullptr) return 0;
    int32_t n = 0;
    while (n < kGlyphListMax && list[n].Character != 0 && list[n].Character != 255) ++n;
    return n;
}

int32_t LoadFont(BitmapFont* font) {
    if (font == nullptr || font->GlyphList == nullptr) return 0;
    // Characters missing from the list keep kNoGlyph, and measuring and drawing skip them. A
    // character listed twice keeps its last entry, though the earlier one still takes up its
    // columns in the strip.
    for (int32_t c = 0; c < 256; ++c) font->Glyphs[c] = GlyphInfo{0, kNoGlyph, 0};
    int32_t offset = 0;
    const int32_t count = GlyphListLength(font->GlyphList);
    for (int32_t i = 0; i < count; ++i) {
        const GlyphListEntry& entry = font->GlyphList[i];
        font->Glyphs[entry.Character] = GlyphInfo{entry.Character, entry.Width, offset};
        offset += entry.Width;
    }

    // The old strip goes before the load, so a failed reload leaves the font marked as not loaded.
    EmptyStrip(font);
    // The strip keeps its art size, and its load must not replace the live
    // colour table; on the 8-bit display it is remapped like every animation.
    const int32_t scaled = Display.scaled;
    const int32_t fileColourMaps = UseFileColourMaps;
    Display.scaled = 0;
    UseFileColourMaps = 0;
    const int32_t loaded = LoadSpriteAnimation(&font->Strip, font->Path);
    // Both globals are put back before any of the returns below, whether or not the load worked,
    // because other loads depend on them.
    Display.scaled = scaled;
    UseFileColourMaps = fileColourMaps;

    SpriteAnimation& strip = font->Strip;
    // A strip held compressed is drawn from plain pixels.
    if (!loaded || strip.FrameCount < 1 || strip.Frames == nullptr ||
        (strip.StorageMode != 0 && !ExpandAnimation(&strip))) {
        EmptyStrip(font);
        return 0;
    }
    // Besides the size tests, a frame whose width times height exceeds its stored bytes is
    // refused. The product is taken in 64 bits so that large sides cannot wrap and pass.
    const AnimationFrame& frame = strip.Frames[0];
    // Drawing reads glyph-height rows of the strip's width: a lower strip
    // would be read past its end.
    if (frame.Pixels == nullptr || frame.Width < 1 || frame.Height < font->GlyphHeight ||
        static_cast<int64_t>(frame.Width) * frame.Height > frame.StoredSize) {
        EmptyStrip(font);
        return 0;
    }
    // The font keeps its own copy of the palette, from which CreateTextLayer later builds the
    // colour lookup of each layer using it.
    std::memcpy(font->Palette, SpriteFilePalette, sizeof(font->Palette));
    font->StripWidth = frame.Width;
    font->StripHeight = frame.Height;
    font->StripPixels = frame.Pixels;
    return 1;
}

int32_t LoadFontsAndLayers() {
    // A failure does not stop the work: the remaining fonts and layers are still tried, and the
    // result is 0 if any of them failed.
    int32_t ok = LoadFont(&MsgFont);
    // Just one digit font is loaded; widths other than 1024 and 800 get the 640 one. The panel
    // layers have no font until it is assigned below, and CreateTextLayer refuses a layer without
    // one.
    BitmapFont* digits = &Dig640Font;
    if (Display.width == 1024) {
        digits = &Dig1024Font;
    } else if (Display.width == 800) {
        digits = &Dig800Font;
    }
    if (!LoadFont(digits)) ok = 0;
    HudTextLayers[kLevelPanelLayer].Font = digits;
    HudTextLayers[kScorePanelLayer].Font = digits;
    if (!CreateTextLayer(&HudTextLayers[kMessageLayer])) ok = 0;
    if (!CreateTextLayer(&HudTextLayers[kScorePanelLayer])) ok = 0;
    if (!CreateTextLayer(&HudTextLayers[kLevelPanelLayer])) ok = 0;
    return ok;
}

int32_t CreateTextLayer(TextLayer* layer) {
    // A font whose load failed counts as none.
    if (layer == nullptr || !SlotsValid(layer) || layer->Font == nullptr ||
        layer->Font->StripPixels == nullptr)
        return 0;
    if (layer->Width < 1 || layer->Height < 1) return 0;
    SpriteAnimation* animation = &SpriteAnimations[layer->AnimationSlot];
    // Emptying the slot first lets a repeated call replace the canvas. Canvas is nulled with it,
    // so a failure further down does not leave a pointer to freed pixels.
    FreeAnimation(animation);
    layer->Canvas = nullptr;

    animation->Version = 1;
    animation->FrameCount = 1;
    animation->BitsPerPixel = 8;
    animation->StorageMode = 0;
    animation->CachedFrame = -1;
    if (!AllocAnimationFrames(animation, 1)) {
        FreeAnimation(animation);
        return 0;
    }
    const int64_t pixelCount = static_cast<int64_t>(layer->Width) * layer->Height;
    AnimationFrame& frame = animation->Frames[0];
    frame.Width = layer->Width;
    frame.Height = layer->Height;
    frame.PixelCount = static_cast<int32_t>(pixelCount);
    frame.StoredSize = 0;
    // Index 0 is transparent and the canvas starts zeroed, so an empty layer covers nothing.
    // DrawLayerText likewise skips zero pixels of a glyph.
    frame.TransparentIndex = 0;
    frame.DifferenceKey = 0;
    frame.StoredRaw = 1;
    frame.Pixels = static_cast<uint8_t*>(AllocZeroed(static_cast<size_t>(pixelCount)));
    if (frame.Pixels == nullptr || !BuildPixelLookup(&animation->PixelLookup, layer->Font->Palette)) {
        FreeAnimation(animation);
        return 0;
    }
    // Published only once the pixels and the colour lookup both exist, so the failure paths above
    // leave it null.
    layer->Canvas = frame.Pixels;

    SpriteInstance* instance = &SpriteInstances[layer->InstanceSlot];
    SpriteSetAnimation(animation, instance);
    SpriteSetPosition(instance, layer->X, layer->Y, layer->Depth);
    // On a new record Shown is still 0 here, so the refresh inside hides the instance without
    // bringing it back. It appears with the next refresh after Shown is set, such as the first
    // DrawLayerText.
    ClearTextLayer(layer);
    layer->Cleared = 0;
    layer->Shown = 1;
    return 1;
}

void ClearTextLayer(TextLayer* layer) {
    // Another animation may have been put in the slot since the layer was created, and Canvas
    // would then point at pixels that are gone. Comparing it with the frame's own pixels catches
    // that before the write.
    if (layer == nullptr || !SlotsValid(layer) || layer->Canvas == nullptr || layer->Font == nullptr ||
        LayerFramePixels(layer) != layer->Canvas)
        return;
    std::memset(layer->Canvas, 0, static_cast<size_t>(static_cast<int64_t>(layer->Width) * layer->Height));
    layer->Cleared = 0;
    RefreshInstance(layer);
}

// The canvas is kept, so ShowTextLayer brings the same text back. Text drawn meanwhile does not
// reveal the layer, because RefreshInstance looks at Shown.
void HideTextLayer(TextLayer* layer) {
    if (layer == nullptr) return;
    layer->Shown = 0;
    if (layer->InstanceSlot < static_cast<uint32_t>(SpriteInstanceCount))
        SpriteHide(&SpriteInstances[layer->InstanceSlot]);
}

void ShowTextLayer(TextLayer* layer) {
    if (layer == nullptr) return;
    layer->Shown = 1;
    if (layer->InstanceSlot < static_cast<uint32_t>(SpriteInstanceCount))
        SpriteSetDepth(&SpriteInstances[layer->InstanceSlot], layer->Depth);
}

// Follows the same advance rules as DrawLayerText, which relies on it for alignment; change both
// together. Spaces get no letter spacing, but the last glyph does: "10" in Dig1024Font with
// spacing 1 is 6 + 2 + 13 + 2 = 23.
int32_t TextWidth(const BitmapFont* font, const char* text, int32_t spacing) {
    if (font == nullptr || font->GlyphList == nullptr || text == nullptr) return 0;
    int32_t width = 0;
    for (const char* p = text; *p != 0; ++p) {
        // Bytes index the table as 0..255 whatever the sign of char.
        const uint8_t c = static_cast<uint8_t>(*p);
        if (c == ' ') {
            width += font->SpaceWidth;
        } else if (font->Glyphs[c].Width != kNoGlyph) {
            width += font->Glyphs[c].Width;
            if (spacing == 1) width += font->LetterSpacing;
        }
    }
    return width;
}

// Draws over what the canvas already holds; call ClearTextLayer first to replace a text. x is the
// middle of the text for alignment 1, its right edge for 2 and its left edge for other values. A
// text 23 wide centred on x = 75 starts at 75 - 11 = 64.
void DrawLayerText(TextLayer* layer, int32_t x, int32_t y, const char* text, int32_t alignment,
                   int32_t spacing) {
    if (layer == nullptr || text == nullptr || !SlotsValid(layer)) return;
    const BitmapFont* font = layer->Font;
    if (font == nullptr || font->StripPixels == nullptr || layer->Canvas == nullptr ||
        LayerFramePixels(layer) != layer->Canvas)
        return;
    layer->Drawn = 1;
    RefreshInstance(layer);

    // Positions in 64 bits: a far-off x plus the advances never wraps.
    int64_t penX = x;
    if (alignment == 1) {
        penX -= TextWidth(font, text, spacing) / 2;
    } else if (alignment == 2) {
        penX -= TextWidth(font, text, spacing);
    }
    const int64_t width = layer->Width;
    const int64_t height = layer->Height;
    for (const char* p = text; *p != 0; ++p) {
        const uint8_t c = static_cast<uint8_t>(*p);
        if (c == ' ') {
            penX += font->SpaceWidth;
            continue;
        }
        const GlyphInfo& glyph = font->Glyphs[c];
        if (glyph.Width == kNoGlyph) continue;
        const int32_t w = glyph.Width;
        const int32_t o = glyph.Offset;
        // A list whose widths add up to more than the strip would read into the next row or past
        // the pixels, so the text ends at such a glyph.
        if (o + w > font->StripWidth) break;
        for (int32_t r = 0; r < font->GlyphHeight; ++r) {
            const int64_t row = static_cast<int64_t>(y) + r;
            // Clipping goes row by row and column by column, so a glyph partly outside still shows
            // its inner part. With y = -3, glyph rows 0 to 2 are skipped and row 3 lands on canvas
            // row 0.
            if (row < 0 || row >= height) continue;
            const uint8_t* source = font->StripPixels + static_cast<int64_t>(r) * font->StripWidth + o;
            uint8_t* target = layer->Canvas + row * width;
            for (int32_t k = 0; k < w; ++k) {
                const int64_t column = penX + k;
                if (column >= 0 && column < width && source[k] != 0) target[column] = source[k];
            }
        }
        penX += w;
        if (spacing == 1) penX += font->LetterSpacing;
    }
}

void ResetFontsAndLayers() {
    // The strips are freed while the records still point to them; SetCompiledInRecords wipes those
    // pointers.
    for (BitmapFont* font : {&MsgFont, &Dig1024Font, &Dig800Font, &Dig640Font}) FreeAnimation(&font->Strip);
    // The layers' canvases are owned by their animation slots.
    for (const TextLayer& layer : HudTextLayers)
        if (layer.Canvas != nullptr && SlotsValid(&layer))
            FreeAnimation(&SpriteAnimations[layer.AnimationSlot]);
    // This also nulls the Canvas pointers of the frames just freed. LoadFontsAndLayers has to run
    // again before any text can be drawn.
    SetCompiledInRecords();
}
