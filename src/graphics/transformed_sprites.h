#pragma once
// Sprite instances drawn rotated about their hot spot or mapped onto four
// screen corners: the current 8-bit frame texture-mapped onto a four-cornered
// polygon, scanline by scanline with 16.16 edge walkers, clipped to
// `CurrentClip` and written through `CurrentPixelLookup` as the keyed blit
// does (on the 8-bit display the frame's transparent index is skipped, on the
// others index 0).
//
// Vertex 0 carries the frame's top-left pixel, 1 its top-right, 2 its
// bottom-right, 3 its bottom-left. A span runs from the left walker up to, not
// including, the right one, so a polygon covers neither its last row nor its
// last column; it never lands in the clip's right column or bottom row either.
// Polygons whose corners run counter-clockwise on screen draw nothing.

#include <cstdint>

#include "graphics/sprite_instance.h"

// Rotated by the instance's angle (tenths of a degree, positive turns
// counter-clockwise on screen) about its hot spot at the instance position.
void DrawRotatedSprite(SpriteInstance* instance);
// Onto the instance's four corners, in vertex order.
void DrawQuadSprite(SpriteInstance* instance);

// The screen area a transformed draw of the instance may touch: the box of its
// four vertices within `clip` (inclusive) and the screen, right and bottom one
// past the last pixel. 0 when nothing can be drawn: no animation or frame, an
// empty frame, level top and bottom, or a vertex outside -32768..32767, whose
// edge arithmetic would overflow.
int32_t TransformedSpriteBounds(const SpriteInstance* instance, const ClipRect& clip, ClipRect* out);
