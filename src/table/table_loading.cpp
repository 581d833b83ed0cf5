/*
 * Loads the table at start-up and checks each part before the game relies on it. LoadTable runs
 * the sequence: surface materials and balls first, then the maps and flippers through
 * LoadTableMaps, the objects and other data through LoadGameData, then the ball animation with its
 * shade tables, and the menu images. A failed map, flipper, ball or menu step ends the load with
 * 0, while a failure in LoadGameData does not. The g_loaded variables remember what a load filled,
 * and ResetTableLoading compares against them before it frees anything.
 */
#include "table/table_loading.h"

#include <cstdio>
#include <cstring>

#include "audio/sound_slots.h"
#include "game/bonus_pickups.h"
#include "game/effects.h"
#include "game/enemy_shots.h"
#include "game/enemy_units.h"
#include "game/level_script.h"
#include "game/level_sequence.h"
#include "graphics/ball_texture_overlay.h"
#include "graphics/byte_maps.h"
#include "graphics/composition.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/fonts.h"
#include "graphics/layered_sprites.h"
#include "graphics/sprite_instance.h"
#include "graphics/sprite_loading.h"
#include "graphics/true_color_sprites.h"
#include "platform/backend.h"
#include "resources/helpers.h"
#include "resources/tuning.h"
#include "shell/screens.h"
#include "table/backdrop.h"
#include "table/balls.h"
#include "table/flippers.h"
#include "table/surface_map.h"

namespace {

// One trace line per refused or failed load; the start-up then ends silently.
int32_t Refuse(const char* file, const char* rule) {
    // A longer text is cut to 159 characters and still terminated.
    char text[160];
    std::snprintf(text, sizeof text, "refused %s: %s", file, rule);
    plat::Trace("table", text);
    return 0;
}

int32_t FailedLoad(const char* file) { return Refuse(file, "load failed"); }

// The blitters index the table depth map by screen position.
int32_t CheckTableDepthMap() {
    const DepthMap& m = TableDepthMap;
    if (m.width != Display.width || m.height != Display.height)
        return Refuse(TableDepthMapFile, "not the screen's size");
    // The map is read by screen position, so an offset would pair pixels with the wrong depth.
    if (m.camera.offsetX != 0 || m.camera.offsetY != 0) return Refuse(TableDepthMapFile, "offset not (0, 0)");
    return 1;
}

// The table's zones and lanes are fixed positions in a 1024-wide map.
int32_t CheckSurfaceMap() {
    // The width must match exactly, because x positions are fixed; extra rows below the minimum
    // height do no harm and are accepted.
    if (CollisionMap.width != SurfaceMapWidth) return Refuse(SurfaceMapFile, "not 1024 wide");
    if (CollisionMap.height < SurfaceMapMinHeight) return Refuse(SurfaceMapFile, "lower than 2034 rows");
    return 1;
}

// What the last load filled, so a reset frees only those (tests install maps
// of their own).
const uint8_t* g_loadedSurfacePixels = nullptr;
const int16_t* g_loadedDepthPixels = nullptr;
// Indexed as LoadedAnimation counts: 0 ball, 1 digits, 2 indicator, 3 and 4 the masks of
// Flippers[0] and Flippers[1].
const AnimationFrame* g_loadedFrames[5] = {};
// Set once the flipper assets have been tried, even if that failed, so a reset also frees the
// layers of a partial load.
bool g_flipperLayersLoaded = false;

// The animations a table load fills: the ball, the digits, the indicator, the masks.
SpriteAnimation* LoadedAnimation(int32_t i) {
    switch (i) {
        case 0:
            return &SpriteAnimations[0];
        case 1:
            return &SpriteAnimations[DigitAnimationSlot];
        case 2:
            return &SpriteAnimations[QuickTipsIndicatorSlot];
        default:
            return &Flippers[i - 3].MaskAnimation;
    }
}

// Runs before the load results are tested, so the frames of a failed step are remembered too. An
// animation without frames leaves its entry as it was.
void NoteLoadedAnimations() {
    for (int32_t i = 0; i < 5; ++i)
        if (LoadedAnimation(i)->Frames) g_loadedFrames[i] = LoadedAnimation(i)->Frames;
}

// The surface lookup shows mask frame `Phase` at the hit box; a frame it
// cannot select keeps the previous one.
int32_t CheckFlipperMask(const FlipperRecord& f) {
    const SpriteAnimation& m = f.MaskAnimation;
    if (m.FrameCount != FlipperPhaseCount) return Refuse(f.MaskFile, "not 30 frames");
    for (int32_t i = 0; i < m.FrameCount; ++i) {
        const AnimationFrame& fr = m.Frames[i];
        // With the box's size and a hot spot of (0, 0), a frame covers the hit box exactly.
        if (fr.Width != f.HitBox.Width || fr.Height != f.HitBox.Height)
            return Refuse(f.MaskFile, "a frame not of the hit box's size");
        if (fr.HotSpotX != 0 || fr.HotSpotY != 0) return Refuse(f.MaskFile, "a hot spot not (0, 0)");
    }
    return 1;
}

// A ShareIndex of 0 or 1 exempts the record from the mask checks; with any other value it must
// bring a mask of its own.
bool SharesAnother(const FlipperRecord& f) { return f.ShareIndex == 0 || f.ShareIndex == 1; }

// The slot range is tested here because the callers go on to index TrueColorSprites with it.
bool HasImageSet(const FlipperRecord& f) {
    return f.ImageSlot >= 0 && f.ImageSlot < kTrueColorSpriteSlots && f.ImageFile[0];
}

// The phase machine selects picture and depth frames 0..16.
int32_t CheckFlipperSets() {
    // All masks are checked before any picture or depth set, so with several bad files a mask is
    // the one traced.
    for (const FlipperRecord& f : Flippers)
        if (!SharesAnother(f) && !CheckFlipperMask(f)) return 0;
    for (const FlipperRecord& f : Flippers) {
        if (HasImageSet(f) && TrueColorSprites[f.ImageSlot].frameCount < FlipperPictureFrames)
            return Refuse(f.ImageFile, "fewer than 17 frames");
        if (f.DepthFramesFile[0] && f.DepthFrames.layerCount < FlipperPictureFrames)
            return Refuse(f.DepthFramesFile, "fewer than 17 layers");
    }
    // The overlay shows 8 x 12 flipper pairs and the empty frame 96.
    if (TrueColorSprites[FlipperOverlaySlot].frameCount < FlipperOverlayFrameCount)
        return Refuse(FlipperOverlayFile, "fewer than 97 frames");
    return 1;
}

}  // namespace

uint8_t BallPalette[768] = {};
uint8_t CollisionMapPalette[768] = {};

// Stops at the first load or check that fails. The order matters for the sound field, which takes
// its size from a surface map that has already passed its check.
int32_t LoadTableMaps() {
    const int32_t depthLoaded = LoadDepthMap(TableDepthMapFile, &TableDepthMap);
    // Noted before the result is tested, so a reset can free a map that was filled and then
    // refused.
    g_loadedDepthPixels = TableDepthMap.pixels;
    if (!depthLoaded) return FailedLoad(TableDepthMapFile);
    if (!CheckTableDepthMap()) return 0;
    const int32_t mapLoaded = LoadScreenImage(SurfaceMapFile, CollisionMapPalette, &CollisionMap);
    g_loadedSurfacePixels = CollisionMap.pixels;
    if (!mapLoaded) return FailedLoad(SurfaceMapFile);
    if (!CheckSurfaceMap()) return 0;
    // The sound code places the table's sounds by the map's size.
    SetSoundFieldSize(CollisionMap.width, CollisionMap.height);
    BlinkLoading();
    const int32_t flippers = LoadFlipperAssets();
    g_flipperLayersLoaded = true;
    NoteLoadedAnimations();
    if (!flippers) {
        // The trace names the first flipper file that did not load.
        for (const FlipperRecord& f : Flippers)
            if (!SharesAnother(f) && f.MaskAnimation.FrameCount < 1) return FailedLoad(f.MaskFile);
        for (const FlipperRecord& f : Flippers)
            if (HasImageSet(f) && TrueColorSprites[f.ImageSlot].frameCount < 1)
                return FailedLoad(f.ImageFile);
        for (const FlipperRecord& f : Flippers)
            if (f.DepthFramesFile[0] && f.DepthFrames.layerCount < 1) return FailedLoad(f.DepthFramesFile);
        if (TrueColorSprites[FlipperOverlaySlot].frameCount < 1) return FailedLoad(FlipperOverlayFile);
        // Reached when the flipper load reported failure although each set looked at above holds
        // at least one frame or layer.
        return FailedLoad("the flipper files");
    }
    return CheckFlipperSets();
}

// Carries on after a failure and only clears ok, so one missing file does not keep the remaining
// data from being set up.
int32_t LoadGameData() {
    int32_t ok = 1;
    BackgroundIndex = 0;
    for (int32_t i = 0; i < TableObjectCount; ++i) {
        TableObject& o = TableObjectDefinitions[i];
        // An object without a usable slot or file name is skipped and does not count as a failure.
        if (o.ImageSlot >= 0 && o.ImageSlot < kTrueColorSpriteSlots && o.ImageFile[0] &&
            !LoadTrueColorSprite(o.ImageSlot, o.ImageFile, o.ImageMaskFile, 0, 0))
            ok = 0;
        if (o.DepthFramesFile[0] && !LoadDepthMapLayers(o.DepthFramesFile, &o.DepthFrames)) ok = 0;
        // A linked object takes its target's centre with y negated: a target at (408, 1800) gives
        // (408, -1800). The target is read as it stands at that moment, so a link to a
        // lower-numbered object that is itself linked sees the y already negated and turns it
        // back.
        if (o.Link >= 0 && o.Link < TableObjectCount) {
            o.CentreX = TableObjectDefinitions[o.Link].CentreX;
            o.CentreY = -TableObjectDefinitions[o.Link].CentreY;
        }
        BlinkLoading();
    }
    if (!LoadSpriteAnimation(&SpriteAnimations[DigitAnimationSlot], DigitAnimationFile)) ok = 0;
    if (!LoadSpriteAnimation(&SpriteAnimations[QuickTipsIndicatorSlot], QuickTipsIndicatorFile)) ok = 0;
    SpriteSetAnimation(&SpriteAnimations[QuickTipsIndicatorSlot], &SpriteInstances[QuickTipsIndicatorSlot]);
    NoteLoadedAnimations();
    // The run-time copy shares the definitions' depth layers.
    std::memcpy(TableObjects, TableObjectDefinitions.data(), sizeof TableObjects);
    BlinkLoading();
    if (!AllocFrameSequenceBuffer()) ok = 0;
    if (!LoadLevelScript()) ok = 0;
    if (!LoadShooterSprites()) ok = 0;
    BlinkLoading();
    if (!InitEnemyShots()) ok = 0;
    if (!InitEffects()) ok = 0;
    if (!InitEnemyUnits()) ok = 0;
    if (!InitPickups()) ok = 0;
    if (!LoadFontsAndLayers()) ok = 0;
    if (!MakeLevelCurrent(1)) ok = 0;
    ResetLevelSequence();
    return ok;
}

int32_t LoadTable() {
    InitSurfaceMaterials();
    InitBalls();
    LaunchBall(0, 0);
    ReadTuningConstants();
    // The tuning's ball values go into the balls after every read.
    ApplyTuningToBalls();
    LoadMapsTable(TableMapsFile, MapsTable);
    BlinkLoading();
    if (!LoadTableMaps()) return 0;
    LoadGameData();
    SetRescaleOffset(0, 0);

    // The ball keeps its own palette for the shade tables.
    RescaleTransparentLimit = 3;
    PaletteCaptureTarget = BallPalette;
    // Remapping is forced on for this one build; the earlier setting is kept so it can be put
    // back.
    const int32_t remap = RemapSpritesToPalette;
    RemapSpritesToPalette = 1;
    SpriteAnimation* ball = &SpriteAnimations[0];
    const int32_t built = BuildLayeredAnimation(ball, BallAnimationFile, nullptr, nullptr, nullptr);
    // Both settings are restored before the result is tested. Otherwise a failed ball load would
    // leave BallPalette as the capture target for later loads.
    RemapSpritesToPalette = remap;
    PaletteCaptureTarget = nullptr;
    NoteLoadedAnimations();
    if (!built) return FailedLoad(BallAnimationFile);
    // The ball display picks one of 50 size frames.
    if (ball->FrameCount < BallFrameCount) {
        // Freed at once, so no short animation stays in slot 0 where the display could ask for a
        // frame it lacks.
        FreeAnimation(ball);
        return Refuse(BallAnimationFile, "fewer than 50 frames");
    }
    // Has to follow the ball build, which fills BallPalette.
    BuildShadeTables(BallPalette, 0);
    BlinkLoading();

    // At a scale of 1.0 the point is 63 - 1 = 62; at 0.5 it is 31 - 1 = 30, as 31.5 loses its
    // fraction.
    const int32_t point = TruncToInt(63.0 * Display.scale) - 1;
    MeasureFrameRadii(ball, point, point);
    // The three instances share the one ball animation and need the depth map loaded above; they
    // start at the parked position.
    for (int32_t k = 0; k < 3; ++k) {
        SpriteInstance* s = &SpriteInstances[k];
        SpriteSetAnimation(ball, s);
        SpriteSetFrame(s, 0);
        SpriteSetLayered(s, 1);
        SpriteSetDepthMap(s, TableDepthMap.pixels);
        SpriteSetPosition(s, kParkedSpriteX, kParkedSpriteY, kParkedSpriteDepth);
    }

    if (!LoadMenuImages()) {
        for (const MenuImage& m : MenuImages)
            if (TrueColorSprites[m.Slot].frameCount < 1) return FailedLoad(m.File);
        return FailedLoad("the menu images");
    }
    BlinkLoading();
    return 1;
}

void ResetTableLoading() {
    ResetTableObjectDefinitions();
    // Equal pointers show that the map is still the one a load put in. A map installed since then
    // has another address and stays with its owner.
    if (TableDepthMap.pixels && TableDepthMap.pixels == g_loadedDepthPixels) FreeDepthMap(&TableDepthMap);
    if (CollisionMap.pixels && CollisionMap.pixels == g_loadedSurfacePixels) FreeByteMap(&CollisionMap);
    // Forgotten after the frees, so a second reset does not match an old address.
    g_loadedDepthPixels = nullptr;
    g_loadedSurfacePixels = nullptr;
    for (int32_t i = 0; i < 5; ++i) {
        SpriteAnimation* a = LoadedAnimation(i);
        if (a->Frames && a->Frames == g_loadedFrames[i]) FreeAnimation(a);
        g_loadedFrames[i] = nullptr;
    }
    if (g_flipperLayersLoaded)
        for (FlipperRecord& f : Flippers) FreeDepthMapLayers(&f.DepthFrames);
    g_flipperLayersLoaded = false;
    std::memset(BallPalette, 0, sizeof BallPalette);
    std::memset(CollisionMapPalette, 0, sizeof CollisionMapPalette);
    BackgroundIndex = 0;
}
