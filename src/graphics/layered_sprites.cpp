/*
 * Merges a base sprite and its optional layer sprites into one animation whose pixel, layer and
 * coverage planes all share one box per frame, so a single offset addresses the same spot in each
 * plane. BuildLayeredAnimation loads the base first, then the layers, lets BuildFrame copy them
 * frame by frame into the target, and drops the loaded sources again. The loader works through
 * global settings and a global palette that the next load overwrites, so the order of loads,
 * copies and resets matters here. Apart from this, TouchSpriteAnimations walks the loaded
 * animations to bring their bytes into memory.
 */
#include "graphics/layered_sprites.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/sprite_loading.h"
#include "resources/helpers.h"

uint32_t PageInSum = 0;

namespace {

constexpr int32_t kLayerCount = 3;  // shadow, lens, highlight
constexpr int32_t kShadowLayer = 0, kLensLayer = 1;
constexpr int32_t kShadeLevelMin = 1, kShadeLevelMax = 7;

bool Given(const char* path) { return path && *path; }

bool DisplayIs16Bit() { return Display.format == kDisplayFormat555 || Display.format == kDisplayFormat565; }

// A layer file loads with the layer's fill index and nearest-pixel rescale,
// and unremapped on displays that are not 8-bit; the settings come back after.
bool LoadLayer(SpriteAnimation* layer, const char* path, bool shadow) {
    const uint8_t fill = RescaleFillIndex;
    const int32_t nearest = RescaleNearestPixel;
    const int32_t remap = RemapSpritesToPalette;
    // Only the shadow layer changes the settings. Nearest-pixel rescale copies the file's own
    // indices instead of blended colours, and those indices are later looked up in the shadow
    // palette.
    if (shadow) {
        RescaleFillIndex = LayerRescaleFillIndex;
        RescaleNearestPixel = 1;
        if (Display.format != kDisplayFormat8Bit) RemapSpritesToPalette = 0;
    }
    // The loader packs a packed file again when it is done, so the layer is expanded here to give
    // PlaceFrame plain pixels. The settings are put back after a failed load too.
    const bool ok = LoadSpriteAnimation(layer, path) && ExpandAnimation(layer);
    RescaleFillIndex = fill;
    RescaleNearestPixel = nearest;
    RemapSpritesToPalette = remap;
    return ok;
}

// Copies a frame into the box at its place; coverage under every value not 0.
void PlaceFrame(const AnimationFrame& from, int32_t hx, int32_t hy, AnimationFrame* box, uint8_t* plane) {
    // Lines the hot spots up: with the box's at 12 and the frame's at 5, column 0 of the frame
    // lands in column 7 of the box.
    const int64_t left = int64_t{hx} - from.HotSpotX, top = int64_t{hy} - from.HotSpotY;
    for (int32_t r = 0; r < from.Height; ++r) {
        const uint8_t* source = from.Pixels + int64_t{r} * from.Width;
        const int64_t at = (top + r) * box->Width + left;
        std::memcpy(plane + at, source, static_cast<size_t>(from.Width));
        // Coverage is shared by the base and the layers, so it stays 0 only where each of them
        // holds 0. Testing against 0 works because the loader has made 0 the transparent index.
        for (int32_t c = 0; c < from.Width; ++c)
            if (source[c] != 0) box->CoveragePlane[at + c] = 1;
    }
}

// The union box of frame i over the base and the given layers, in the
// animations' hot-spot convention, and its planes.
bool BuildFrame(const SpriteAnimation& base, const SpriteAnimation* layers[kLayerCount], int32_t i,
                AnimationFrame* box) {
    const AnimationFrame& b = base.Frames[i];
    // The largest hot spot wins, as that frame reaches furthest left or up. No placement in
    // PlaceFrame can then start at a negative offset.
    int64_t hx = b.HotSpotX, hy = b.HotSpotY;
    for (int32_t l = 0; l < kLayerCount; ++l) {
        if (!layers[l]) continue;
        hx = std::max<int64_t>(hx, layers[l]->Frames[i].HotSpotX);
        hy = std::max<int64_t>(hy, layers[l]->Frames[i].HotSpotY);
    }
    int64_t w = 0, h = 0;
    // A base 40 wide with hot spot 5 beside a layer 30 wide with hot spot 12 gives hx = 12. The
    // base then ends at 40 + 12 - 5 = 47 and the layer at 30, so the box is 47 wide.
    auto extend = [&](const AnimationFrame& f) {
        w = std::max(w, f.Width + hx - f.HotSpotX);
        h = std::max(h, f.Height + hy - f.HotSpotY);
    };
    extend(b);
    for (int32_t l = 0; l < kLayerCount; ++l)
        if (layers[l]) extend(layers[l]->Frames[i]);
    // Hot spots within +-65536 and sides within 4096 keep this far from
    // overflow; still, refuse a box no blitter could index.
    if (w < 1 || h < 1 || w * h > int64_t{INT32_MAX}) return false;
    const size_t count = static_cast<size_t>(w * h);
    box->Width = static_cast<int32_t>(w);
    box->Height = static_cast<int32_t>(h);
    box->HotSpotX = static_cast<int32_t>(hx);
    box->HotSpotY = static_cast<int32_t>(hy);
    box->PixelCount = box->StoredSize = static_cast<int32_t>(w * h);
    box->TransparentIndex = b.TransparentIndex;
    // Same order as the layer indices, so planes[l] belongs to layers[l].
    uint8_t** planes[kLayerCount] = {&box->ShadowPlane, &box->LensPlane, &box->HighlightPlane};
    box->Pixels = static_cast<uint8_t*>(AllocZeroed(count));
    // Planes allocated before a failure stay in the box; the caller's failure path releases them
    // with the target.
    if (!box->Pixels) return false;
    std::memset(box->Pixels, b.TransparentIndex, count);
    for (int32_t l = 0; l < kLayerCount; ++l) {
        if (!layers[l]) continue;
        *planes[l] = static_cast<uint8_t*>(AllocZeroed(count));
        if (!*planes[l]) return false;
        std::memset(*planes[l], b.TransparentIndex, count);
    }
    box->CoveragePlane = static_cast<uint8_t*>(AllocZeroed(count));
    if (!box->CoveragePlane) return false;
    PlaceFrame(b, box->HotSpotX, box->HotSpotY, box, box->Pixels);
    for (int32_t l = 0; l < kLayerCount; ++l)
        if (layers[l]) PlaceFrame(layers[l]->Frames[i], box->HotSpotX, box->HotSpotY, box, *planes[l]);
    return true;
}

}  // namespace

int32_t BuildLensMap(SpriteAnimation* animation) {
    if (!animation) return 0;
    FreeMemory(animation->LensMap);
    animation->LensMap = static_cast<uint8_t*>(AllocZeroed(size_t{kLensMapSide} * kLensMapSide));
    if (!animation->LensMap) return 0;
    const double s = Display.scaled ? Display.scale : 1.0;
    const int32_t radius = TruncToInt(kLensRadius * s);
    const int32_t cx = TruncToInt(kCircleMeasureX * s), cy = TruncToInt(kCircleMeasureY * s);
    // A very small scale can truncate the radius to 0. The map then stays all zero, which counts
    // as success and avoids a division by zero.
    if (radius <= 0) return 1;
    for (int32_t y = 0; y < kLensMapSide; ++y) {
        for (int32_t x = 0; x < kLensMapSide; ++x) {
            const double dx = x - cx, dy = y - cy;
            // The square root of q is the height of a unit sphere. With radius 21, a pixel 13 to
            // the right of the centre has q = 1 - 169/441, about 0.617, and stores 200.
            const double q = 1.0 - (dx * dx + dy * dy) / (double(radius) * radius);
            if (q > 0)
                animation->LensMap[y * kLensMapSide + x] =
                    static_cast<uint8_t>(TruncToInt(255.0 * std::sqrt(q)));
        }
    }
    return 1;
}

int32_t BuildLayeredAnimation(SpriteAnimation* target, const char* basePath, const char* shadowPath,
                              const char* lensPath, const char* highlightPath) {
    if (!target) return 0;
    // Unlike the plain release in the failure path, this also detaches the sprite instances that
    // show the target.
    FreeAnimation(target);
    // Zeroed records let the failure path run before they have been loaded.
    SpriteAnimation base{}, layerRecords[kLayerCount] = {};
    const char* layerPaths[kLayerCount] = {shadowPath, lensPath, highlightPath};
    const SpriteAnimation* layers[kLayerCount] = {};
    uint8_t shadowPalette[768] = {};
    const bool crop = Display.scaled && CropLayeredSprites;
    auto fail = [&]() {
        ReleaseAnimation(&base);
        for (SpriteAnimation& l : layerRecords) ReleaseAnimation(&l);
        ReleaseAnimation(target);
        MeasureCircleOnLoad = 0;
        return 0;
    };

    // Measuring is on for the base alone, because each measurement clears the radii of the one
    // before.
    if (crop) MeasureCircleOnLoad = 1;
    if (!LoadSpriteAnimation(&base, basePath) || base.FrameCount > kLayeredMaxFrames ||
        !ExpandAnimation(&base))
        return fail();
    // Needs the expanded base, since the mask skips frames that are held packed.
    if (crop) ApplyCircleMask(&base);
    MeasureCircleOnLoad = 0;
    for (int32_t l = 0; l < kLayerCount; ++l) {
        if (!Given(layerPaths[l])) continue;
        if (!LoadLayer(&layerRecords[l], layerPaths[l], l == kShadowLayer)) return fail();
        // The shade levels come from the shadow file's own colours, not
        // those of a layer read after it.
        if (l == kShadowLayer) std::memcpy(shadowPalette, SpriteFilePalette, sizeof shadowPalette);
        // BuildFrame uses the base's frame index on each layer, so the counts must agree.
        if (layerRecords[l].FrameCount != base.FrameCount) return fail();
        layers[l] = &layerRecords[l];
    }

    const int32_t n = base.FrameCount;
    if (!AllocAnimationFrames(target, n)) return fail();
    target->FrameCount = n;
    // One scratch buffer serves the whole animation, so it has to hold the largest frame.
    int64_t largest = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (!BuildFrame(base, layers, i, &target->Frames[i])) return fail();
        largest = std::max<int64_t>(largest, target->Frames[i].PixelCount);
    }
    target->PlaneScratch = static_cast<uint8_t*>(AllocZeroed(static_cast<size_t>(largest)));
    if (!target->PlaneScratch) return fail();
    if (Display.bytesPerPixel >= 2 && Display.bytesPerPixel <= 4) {
        // Taken over, so releasing the base cannot free it as well.
        target->PixelLookup = base.PixelLookup;
        base.PixelLookup = nullptr;
    }
    ReleaseAnimation(&base);
    for (SpriteAnimation& l : layerRecords) ReleaseAnimation(&l);
    if (layers[kLensLayer] && !BuildLensMap(target)) return fail();
    // On 16-bit displays the shadow plane changes from palette indices to shade levels, darker
    // green giving a higher one: 200 gives 55 >> 4 = 3, 0 gives 15 and is held at 7, 255 gives 0
    // and is raised to 1. The minimum of 1 keeps shaded pixels apart from the empty value 0.
    if (layers[kShadowLayer] && DisplayIs16Bit()) {
        for (int32_t i = 0; i < n; ++i) {
            AnimationFrame& f = target->Frames[i];
            for (int32_t k = 0; k < f.PixelCount; ++k) {
                uint8_t& v = f.ShadowPlane[k];
                if (v != 0)
                    v = static_cast<uint8_t>(
                        std::clamp((255 - shadowPalette[3 * v + 1]) >> 4, kShadeLevelMin, kShadeLevelMax));
            }
        }
    }
    return 1;
}

void TouchSpriteAnimations() {
    uint32_t sum = 0;
    auto touch = [&sum](const uint8_t* bytes, int32_t count) {
        if (!bytes) return;
        for (int32_t k = 0; k < count; ++k) sum += bytes[k];
    };
    for (const SpriteAnimation& a : SpriteAnimations) {
        if (!a.Frames) continue;
        for (int32_t i = 0; i < a.FrameCount; ++i) {
            const AnimationFrame& f = a.Frames[i];
            // StoredSize, not PixelCount, is the length to read: a packed frame's buffer holds
            // only that many bytes.
            touch(f.Pixels, f.StoredSize);
            touch(f.ShadowPlane, f.StoredSize);
            touch(f.LensPlane, f.StoredSize);
            touch(f.HighlightPlane, f.StoredSize);
            touch(f.CoveragePlane, f.StoredSize);
        }
    }
    // Published, so the reads cannot be dropped.
    PageInSum = sum;
}
