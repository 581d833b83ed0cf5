#pragma once
// Layered sprite builds (an animation whose frames carry shadow, lens,
// highlight and coverage planes besides their pixels) and the page-in of
// loaded animations.

#include <cstdint>

#include "graphics/animation.h"

// Most frames a layered build takes.
constexpr int32_t kLayeredMaxFrames = 1024;
// The lens map is a square of this side, row by row: a sphere's height
// (255 at its centre, 0 outside it).
constexpr int32_t kLensMapSide = 128;
// Lens sphere in art pixels: its centre is the circle measuring point.
constexpr int32_t kLensRadius = 21;

// Builds `target` from a base SPRITE file and up to three layer files with
// the same frame count (a null or empty path: no such layer). On failure the
// target is empty and nothing stays allocated.
int32_t BuildLayeredAnimation(SpriteAnimation* target, const char* basePath, const char* shadowPath,
                              const char* lensPath, const char* highlightPath);
// The animation's lens map at the display's scale; 0 without memory.
int32_t BuildLensMap(SpriteAnimation* animation);

// Reads every byte of every loaded frame's pixels and planes once, so they
// are in memory before play.
void TouchSpriteAnimations();
// The sum of the bytes the last page-in read.
extern uint32_t PageInSum;
