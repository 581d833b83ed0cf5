/*
 * Puts engine-wide globals back to a known state by calling module resets and by assigning the
 * drawing globals directly, so that one test's display, archives or tuning do not reach the next.
 */
#include "support/engine_state.h"

#include "audio/sound_slots.h"
#include "graphics/ball_texture_overlay.h"
#include "graphics/composition.h"
#include "graphics/display.h"
#include "graphics/fonts.h"
#include "graphics/palette.h"
#include "graphics/sprite_loading.h"
#include "graphics/true_color_sprites.h"
#include "platform/display.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"
#include "resources/score_file.h"
#include "resources/tuning.h"

namespace zeph_test {

void ResetEngineState() {
    ResetFontsAndLayers();
    ReleaseDisplay();
    ReleaseRenderBuffers();
    ReleaseBallTextures();
    ByteMapOutsideValue = 0;
    // The blitters' draw state; its tables belong to whoever set them.
    ScreenClip = CurrentClip = ClipRect{};
    // With the clips empty and no lookup set, a test that draws has to supply its own instead of
    // inheriting them from the test before.
    CurrentPixelLookup = nullptr;
    ShadeTables = ShadeTableSet{};
    ResetPaletteState();
    ResetTrueColorSprites();
    ResetSpriteLoadSettings();
    plat::ResetDisplayPlatform();
    UnmountAllArchives();
    ResetScoreFile();
    ResetTuningConstantsToDefaults();
    SetSoundFieldSize(0, 0);
    ClearSoundRequests();
    FailAllocationAfter(0);
}

}  // namespace zeph_test
