#pragma once
// Frame composition: composing a frame into the back buffer and flipping it,
// and the draw state it sets for the blitters. The redraw bookkeeping it
// shares with the display is declared in graphics/display.h.

#include <cstdint>

#include "graphics/display.h"
#include "graphics/sprite_instance.h"

// Draw state of the blitters, set by the composition before each draw.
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

int32_t InitRenderBuffers();
// 1 when a frame was composed and flipped, 0 when nothing was done.
int32_t ComposeFrame();
