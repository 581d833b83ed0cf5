#pragma once
// True-colour sprite sets ("SPR24"): multi-frame 24-bit pictures at a fixed
// screen position (menu items, screens, table displays, the flippers),
// converted once at load into the display's format and drawn into the
// background buffers or straight into the surface.

#include <cstdint>

#include "graphics/sprite_instance.h"

constexpr int32_t kTrueColorSpriteSlots = 256;
constexpr int32_t kMaxTrueColorFrames = 256;
constexpr int32_t kSpr24HeaderSize = 312;
constexpr int32_t kSpr24MaxBorder = 16;
// Largest frame side a file may give: far above any screen, and small enough
// that every size product fits easily in 64 bits.
constexpr int32_t kSpr24MaxFrameSide = 4096;

// One slot. Frames hold frameWidth x frameHeight display pixels: one byte on
// the 8-bit display, 16-bit words on 15/16-bit ones, 32-bit words 0x00RRGGBB
// on 24- and 32-bit ones.
struct TrueColorSprite {
    int32_t fullWidth;
    int32_t fullHeight;
    int32_t frameWidth;  // on screen
    int32_t frameHeight;
    int32_t x;  // on screen
    int32_t y;
    int32_t frameCount;
    int32_t compression;
    uint32_t transparent;  // 0, 0x7C1E, 0xF81E or the file's key colour
    int32_t currentFrame;
    void* frames[kMaxTrueColorFrames];
};

extern TrueColorSprite TrueColorSprites[kTrueColorSpriteSlots];
// Per slot: coming frames in which the composition still copies the slot's
// rectangle from the background buffer to the draw target.
extern int32_t TrueColorSpriteRedraws[kTrueColorSpriteSlots];

// Loads an "SPR24" file into `slot` (freed first when used). `maskPath` may be
// null or empty; the offsets, in art pixels, move the header position.
int32_t LoadTrueColorSprite(int32_t slot, const char* path, const char* maskPath, int32_t offsetX,
                            int32_t offsetY);
void FreeTrueColorSprite(int32_t slot);
// Current frame := i when 0 <= i < frame count; otherwise nothing.
void SetTrueColorSpriteFrame(int32_t slot, int32_t i);
// The current frame into the background buffers; the composition then copies
// it into every buffer of the flip chain. Nothing without a background buffer.
void DrawTrueColorSprite(int32_t slot);
// (DrawTrueColorSpriteToSurface, which logs a dirty rectangle of the
// composition, is in graphics/true_color_sprite_surface.h.)
// The composition's per-frame copy of the raised slots.
void RefreshTrueColorSprites();
// {x, y, x + frame width, y + frame height}: right and bottom one past the last pixel.
ClipRect GetTrueColorSpriteRect(int32_t slot);
// Reads through every frame once so it is in memory before play.
void TouchTrueColorSprites();

// Frees every slot and clears the redraw counters (tests and tools).
void ResetTrueColorSprites();

// The current frame drawn at its place into a target rows `pitch` apart,
// through the blitter of the display's format, clipped to `CurrentClip`.
void BlitTrueColorSpriteFrame(int32_t slot, uint8_t* target, int32_t pitch);

// Steps of the load, for tools and tests. `rgb` holds width x height triples.
// Pixels whose mask byte (at the same place, clamped to the mask) is 0 take
// the key colour.
struct ByteMask;
void FillMaskedRgb24(uint8_t* rgb, int32_t width, int32_t height, const ByteMask* mask, uint32_t key);
// Converts RGB triples into display pixels for a frame whose top-left screen
// pixel is (x0, y0) (the dither's anchor); *transparent gets the format's key.
void ConvertRgb24ToScreen(const uint8_t* rgb, void* frame, uint32_t key, uint32_t* transparent, int32_t x0,
                          int32_t y0, int32_t width, int32_t height);
