/*
 * Logs a slot's rectangle as dirty, then blits its current frame, leaving CurrentClip at
 * ScreenClip for whatever draws next.
 */
#include "graphics/true_color_sprite_surface.h"

#include "graphics/composition.h"
#include "graphics/display_descriptor.h"
#include "graphics/true_color_sprites.h"

void DrawTrueColorSpriteToSurface(int32_t slot) {
    if (slot < 0 || slot >= kTrueColorSpriteSlots) return;
    LogDirtyRect(GetTrueColorSpriteRect(slot));
    CurrentClip = ScreenClip;
    BlitTrueColorSpriteFrame(slot, Display.surface, Display.pitch);
}
