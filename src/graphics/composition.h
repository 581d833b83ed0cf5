#pragma once
// Frame composition: the back buffer brought back to the background (dirty
// areas, full copies or a shaken copy), the sprite instances drawn in depth
// order, the menus, the flip. The draw state it sets for the blitters is
// declared in graphics/blitters.h; the redraw counters it shares with the
// display in graphics/display.h.

#include <cstdint>

#include "graphics/blitters.h"
#include "graphics/display.h"
#include "graphics/sprite_instance.h"

// 65536 bytes filled by the table loading from the MAPS file.
extern uint8_t* MapsTable;
// The work buffer exists (shaking frames are composed in it).
constexpr int32_t WorkBufferEnabled = 1;
// Added to an instance's depth when its shadow plane is tested against the depth map.
constexpr int32_t ShadowDepthBias = 30;

// Rectangles drawn into one buffer of the flip chain since it was last restored.
constexpr int32_t kDirtyLogCapacity = 2048;
constexpr int32_t kMaxFlipBuffers = 4;
struct DirtyLog {
    int32_t Count;
    ClipRect Rects[kDirtyLogCapacity];  // right and bottom one past the last pixel
};
extern DirtyLog FlipDirtyLogs[kMaxFlipBuffers];

struct ShakeVector {
    int32_t X;
    int32_t Y;
};
// Screen shake in pixels: the screen shows the composed pixel (x + X, y + Y).
extern ShakeVector ShakeOffset;
extern const ShakeVector ShakeLimit;

struct SpriteDrawEntry {
    int32_t Index;
    int32_t Depth;
};
extern SpriteDrawEntry SpriteDrawOrder[SpriteInstanceCount];

// The menu drawing, installed by the start-up; called after the sprites of
// every frame unless the splash is up. Null: no menus.
extern void (*DrawMenusFunction)();

// Screen clip, buffers and tables, instances and animations reset; 0 when an
// allocation failed (what was allocated stays).
int32_t InitRenderBuffers();
void ResetClipToScreen();
// width x height pixels of the display's size, zeroed; null on failure.
uint8_t* AllocScreenBuffer(uint8_t** buffer, int32_t width, int32_t height);
// Fills the shade table of the display's format from a 768-byte palette (all
// zero with off = 1). 0 when that table is missing; 1 on the 8-bit display,
// whose table is left as it is.
int32_t BuildShadeTables(const uint8_t* palette, int32_t off);
// 1 when a frame was composed and flipped, 0 when nothing was done or the
// flip failed.
int32_t ComposeFrame();
// Sort order of the draw order: lower depth first; among equal depths the
// higher slot first, so the lower slot ends on top. <0, 0 or >0.
int32_t CompareSpriteDepth(const SpriteDrawEntry* a, const SpriteDrawEntry* b);
void LogDirtyRect(const ClipRect& rect);
void RestoreDirtyAreas();
// The same, leaving the draw target alone when drawTarget is false (the work
// buffer, when the frame draws there, still gets them).
void RestoreDirtyAreasOf(bool drawTarget);
void DrawSpriteInstance(SpriteInstance* instance);
void RestoreSpriteBackground(SpriteInstance* instance);
void CopyFrameToSurface(uint8_t* target, const uint8_t* source, int32_t width, int32_t height, int32_t pitch);
void CopyFrameWithShake(uint8_t* target, const uint8_t* source);

// Tests: frees the render buffers and tables and returns the bookkeeping to
// its start values.
void ReleaseRenderBuffers();
