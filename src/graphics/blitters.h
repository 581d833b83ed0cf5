#pragma once
// The software renderer's inner loops: sprite frames drawn into a target,
// clipped to `CurrentClip`, keyed on a transparent value, optionally tested
// against a screen-sized depth map or darkened through the shade tables, and
// the rectangle copies between the screen buffers and the surface.
//
// Every loop takes its target with that target's row pitch, so drawing into a
// system buffer (width x bytes per pixel) never rewrites the display record.
// The loop is chosen by `Display.format`; the frames are already in the
// display's format, so no loop converts colours.

#include <cstdint>

#include "graphics/ball_texture_overlay.h"
#include "graphics/sprite_instance.h"

// Draw state the loops read, set by whoever draws before each call (the
// composition for sprite instances, the true-colour sprites for their own).
// The whole screen: (0, 0, width - 1, height - 1), inclusive.
extern ClipRect ScreenClip;
// The clip every sprite blitter honours, inclusive.
extern ClipRect CurrentClip;
// The drawn animation's 256 display pixels (16-bit words on 2-byte displays,
// 32-bit words on 3- and 4-byte ones) that 8-bit frames are drawn through.
extern const void* CurrentPixelLookup;

// Darkening tables of the shadow blit; null where not allocated.
struct ShadeTableSet {
    uint8_t* Indexed;  // 8-bit: 65536 bytes, [destination index * 256 + shade]
    uint8_t* Channel;  // 24/32-bit: 256 x 256 bytes, [channel value * 256 + shade]
    uint16_t* Rgb565;  // 65536 pixels, by the pixel with its low three bits the shade level
    uint16_t* Rgb555;  // 32768 pixels, likewise
};
extern ShadeTableSet ShadeTables;

// Keys of the converted true-colour frames, by display format.
constexpr uint16_t kTrueColorKey555 = 0x7C1E;
constexpr uint16_t kTrueColorKey565 = 0xF81E;
constexpr uint32_t kTrueColorKey32 = 0x00FF00FE;  // also the 24-bit key

// An 8-bit frame of w x h indices at (x, y). On the 8-bit display pixels equal
// to `key` are skipped; on the others index 0 is, and the rest are drawn
// through `CurrentPixelLookup` (nothing without one).
void BlitKeyed(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* pixels, uint8_t* target,
               int32_t pitch, uint8_t key);

// As `BlitKeyed`, drawing only where `depth` (held to a signed 16-bit value)
// is at least the depth value at that screen pixel. `depthValues` is
// screen-sized with the display width as row length; nothing without it.
void BlitDepthTested(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* pixels, uint8_t* target,
                     int32_t pitch, const int16_t* depthValues, uint8_t key, int32_t depth);

// Darkens the target under every non-zero shadow value through the shade
// table of the display's format, reading the work-buffer pixel at the same
// screen position and writing the result to both. Nothing without the table.
// `key` is the plane's transparent index; shadow value 0 is never shaded.
void BlitShadow(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* shadowPlane, uint8_t* target,
                int32_t pitch, uint8_t* workBuffer, uint8_t key);

// Sets to `key` every plane pixel that lies behind the depth map (d < z).
void MaskOccludedPixels(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* plane,
                        const int16_t* depthValues, uint8_t key, int32_t depth);

// A converted true-colour frame; each draws only on its own display format.
void BlitTrueColorSprite16(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* frame, uint8_t* target,
                           int32_t pitch);
void BlitTrueColorSprite32(int32_t x, int32_t y, int32_t w, int32_t h, const uint32_t* frame, uint8_t* target,
                           int32_t pitch);
// The frame is held as 32-bit words; the low three bytes of each are written.
void BlitTrueColorSprite24(int32_t x, int32_t y, int32_t w, int32_t h, const uint32_t* frame, uint8_t* target,
                           int32_t pitch);

// Copies a frame into the plane scratch and, for an overlay with a radius,
// draws the ball texture into that copy. Nothing without a scratch.
void PrepareOverlayFrame(int32_t w, int32_t h, const uint8_t* pixels, uint8_t key, uint8_t* scratch,
                         const BallTextureOverlay* overlay);

// Copies a rectangle between two screen-sized system buffers, or from one to a
// target rows `pitch` apart. The rectangle is clamped to the screen; its
// columns are widened to whole groups of four pixels, with `right` taken as
// one past the last pixel, and stop at the screen's last column; the rows run
// from top to bottom inclusive.
void CopyBufferRect(const uint8_t* source, uint8_t* target, int32_t left, int32_t top, int32_t right,
                    int32_t bottom);
void CopyRectToSurface(const uint8_t* source, uint8_t* target, int32_t pitch, int32_t left, int32_t top,
                       int32_t right, int32_t bottom);
