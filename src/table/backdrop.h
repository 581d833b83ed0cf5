#pragma once
// The backdrop blended into the table pictures: where the table's depth map
// is empty the world's backdrop shows, so it is added once into the
// playfield picture and into every frame of the flipper, table-object and
// overlay image sets instead of being drawn each frame.

#include <cstdint>

#include "graphics/depth_maps.h"
#include "graphics/jpeg_images.h"
#include "graphics/true_color_sprites.h"

// The backdrops by index; an empty name means no backdrop change.
constexpr int32_t BackgroundCount = 8;
extern const char BackgroundNames[BackgroundCount][64];
// The backdrop the next load uses (0 at start-up; the game flow sets it).
extern int32_t BackgroundIndex;
// The loaded backdrop in the screen's format; empty when the last load failed.
extern TrueColorImage BackdropImage;

// The overlay set's frame f shows the left flipper at picture frame f / 12
// and the right one at OverlayRightFrames[f % 12].
constexpr int32_t OverlayColumns = 12;
extern const int32_t OverlayRightFrames[OverlayColumns];

// Two 8-bit channels added, capped at 255.
inline int32_t MixChannel(int32_t a, int32_t b) {
    const int32_t sum = a + b;
    return sum > 255 ? 255 : sum;
}

// Loads backdrop n into BackdropImage for the display; 0 (BackdropImage
// empty) for n outside 0..7, an empty name, or a failed load or conversion.
int32_t LoadBackground(int32_t n);
// Blends BackdropImage into the flipper sets, the table objects' sets, the
// overlay set and the playfield picture; single failures are ignored. A set
// whose reload failed keeps its frames and is not blended a second time.
void ComposeBackdrop();
// Adds the backdrop into the picture where the table depth map is empty; 0
// unless both pictures and the depth map agree in size (and the pictures in
// format), or on an 8-bit display without an inverse colour table.
int32_t BlendBackdropIntoPicture(TrueColorImage* picture, TrueColorImage* backdrop);
// The same for every frame of a set, with the frame's depth layer pasted into
// the table depth map first (overlay mode: both flippers' layers of that
// frame). Transparent pixels stay, and no written value equals the key.
int32_t BlendBackdropIntoAnimation(TrueColorSprite* set, DepthLayerSet* depthFrames, TrueColorImage* backdrop,
                                   int32_t overlayMode);

// Loads an image set again into a record of its own and puts it in the slot
// only when it loaded: a failed reload keeps the slot's frames, with the
// backdrop they already hold, so the next ComposeBackdrop leaves it alone.
int32_t ReloadTrueColorSpriteKeepingOld(int32_t slot, const char* path, const char* maskPath);

// No backdrop loaded and no set kept (tests).
void ResetBackdropState();
