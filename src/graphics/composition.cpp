/*
 * Composes each frame in the locked back buffer: the background comes back first, sprite instances
 * follow from lowest to highest depth, then the menus, and the flip ends it. Sprite drawing logs
 * its rectangles under the current flip buffer, and a later frame copies just those from the
 * background; while FullRedrawsPending is above zero, whole copies take their place. A shaking
 * frame is drawn in the work buffer and copied out displaced. InitRenderBuffers has to succeed
 * first, as it allocates the buffers and shade tables the rest works on.
 */
#include "graphics/composition.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "graphics/animation.h"
#include "graphics/display_descriptor.h"
#include "graphics/transformed_sprites.h"
#include "graphics/true_color_sprites.h"
#include "resources/helpers.h"
#include "resources/program_state.h"

uint8_t* MapsTable = nullptr;
DirtyLog FlipDirtyLogs[kMaxFlipBuffers];
ShakeVector ShakeOffset = {0, 0};
const ShakeVector ShakeLimit = {32, 32};
SpriteDrawEntry SpriteDrawOrder[SpriteInstanceCount];
void (*DrawMenusFunction)() = nullptr;

namespace {

constexpr size_t kIndexedShadeBytes = 65536;
constexpr size_t kMapsTableBytes = 65536;
constexpr double kShadeGreenFactor = 0.3;
constexpr double kShadeGreenScale = 1.0;
constexpr double kShadeGreenBase = 254.0;
constexpr double kShadeLevelFactor565 = 1.0;
constexpr double kShadeLevelFactor555 = 1.0;

// What InitRenderBuffers allocated, so a second call (tests) frees it first
// even when the display record was reset in between.
uint8_t* ownedBackground = nullptr;
uint8_t* ownedWork = nullptr;
ShadeTableSet ownedShadeTables = {nullptr, nullptr, nullptr, nullptr};

// The work buffer may hold pixels no log remembers (a dropped log, or a shadow
// drawn while nothing was logged): the next restore copies it whole.
bool workBufferStale = false;
// Something was drawn into the work buffer (a shaking frame, a shadow) since
// the logs were last restored there; until then those restores copy nothing
// that is not already in it, and are skipped.
bool workBufferTouched = false;

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The comparisons come before the frees and before the owned pointers are nulled; afterwards
// nothing would tell a pointer allocated here from another owner's, and Display could keep one to
// freed memory.
void FreeRenderBuffers() {
    if (Display.backgroundBuffer == ownedBackground) Display.backgroundBuffer = nullptr;
    if (Display.workBuffer == ownedWork) Display.workBuffer = nullptr;
    FreeMemory(ownedBackground);
    FreeMemory(ownedWork);
    ownedBackground = ownedWork = nullptr;
    // Tables someone else set (the blitter tests) are left to their owner.
    if (ShadeTables.Indexed == ownedShadeTables.Indexed) ShadeTables.Indexed = nullptr;
    if (ShadeTables.Channel == ownedShadeTables.Channel) ShadeTables.Channel = nullptr;
    if (ShadeTables.Rgb565 == ownedShadeTables.Rgb565) ShadeTables.Rgb565 = nullptr;
    if (ShadeTables.Rgb555 == ownedShadeTables.Rgb555) ShadeTables.Rgb555 = nullptr;
    FreeMemory(ownedShadeTables.Indexed);
    FreeMemory(ownedShadeTables.Channel);
    FreeMemory(ownedShadeTables.Rgb565);
    FreeMemory(ownedShadeTables.Rgb555);
    ownedShadeTables = {nullptr, nullptr, nullptr, nullptr};
    FreeMemory(MapsTable);
    MapsTable = nullptr;
}

// At least 1, because ComposeFrame and RestoreDirtyAreasOf take a remainder by it, and at most the
// number of logs in FlipDirtyLogs.
int32_t FlipBuffers() { return Clamp(FlipBufferCount, 1, kMaxFlipBuffers); }

// The frame an instance shows, or null when it cannot be drawn.
const AnimationFrame* DrawableFrame(const SpriteInstance* instance) {
    const SpriteAnimation* a = instance->Animation;
    if (!a || a->FrameCount < 1 || !a->Frames) return nullptr;
    if (instance->Frame < 0 || instance->Frame >= a->FrameCount) return nullptr;
    return &a->Frames[instance->Frame];
}

// The hot spot lands on (X, Y): with X = 100, HotSpotX = 10 and Width = 40, Left is 90 and Right
// 130. Nothing is clipped here, so edges may be negative or lie past the screen.
ClipRect FrameRect(const SpriteInstance* instance, const AnimationFrame* f) {
    const int32_t left = instance->X - f->HotSpotX;
    const int32_t top = instance->Y - f->HotSpotY;
    return {left, top, left + f->Width, top + f->Height};
}

void BlitFrame(const SpriteInstance* instance, const ClipRect& r, const AnimationFrame* f,
               const uint8_t* pixels) {
    if (!pixels) return;
    if (instance->DepthTest)
        BlitDepthTested(r.Left, r.Top, f->Width, f->Height, pixels, Display.drawTarget, Display.pitch,
                        instance->DepthMap, f->TransparentIndex, instance->Depth);
    else
        BlitKeyed(r.Left, r.Top, f->Width, f->Height, pixels, Display.drawTarget, Display.pitch,
                  f->TransparentIndex);
}

// Rebuilt on every call, so depth changes since the last frame count. Slot numbers are unique, so
// no two entries compare equal and std::sort, which is not stable, still gives one fixed order.
void SortDrawOrder() {
    for (int32_t i = 0; i < SpriteInstanceCount; ++i) SpriteDrawOrder[i] = {i, SpriteInstances[i].Depth};
    std::sort(
        SpriteDrawOrder, SpriteDrawOrder + SpriteInstanceCount,
        [](const SpriteDrawEntry& a, const SpriteDrawEntry& b) { return CompareSpriteDepth(&a, &b) < 0; });
}

// Runs before the first instance is drawn: in a shaking frame the work buffer is also the draw
// target, and a restore between two draws would wipe out sprites already there.
void RestoreLayeredBackgrounds() {
    for (const SpriteDrawEntry& e : SpriteDrawOrder)
        if (e.Depth > 0 && SpriteInstances[e.Index].Layered)
            RestoreSpriteBackground(&SpriteInstances[e.Index]);
}

void DrawInstancesAndMenus() {
    for (const SpriteDrawEntry& e : SpriteDrawOrder)
        if (e.Depth > 0) DrawSpriteInstance(&SpriteInstances[e.Index]);
    if (!SplashShown && DrawMenusFunction) DrawMenusFunction();
}

}  // namespace

// Right and bottom are the last pixel inside, unlike in the dirty rectangles: a 1024 x 768 display
// gives {0, 0, 1023, 767}.
void ResetClipToScreen() {
    ScreenClip = {0, 0, Display.width - 1, Display.height - 1};
    ShakeOffset = {0, 0};
}

uint8_t* AllocScreenBuffer(uint8_t** buffer, int32_t width, int32_t height) {
    uint8_t* b = nullptr;
    if (width > 0 && height > 0 && Display.bytesPerPixel > 0)
        b = static_cast<uint8_t*>(
            AllocZeroed(size_t(width) * size_t(height) * size_t(Display.bytesPerPixel)));
    if (buffer) *buffer = b;
    return b;
}

// The display record must already hold its format, size and bytes per pixel. After a 0 the earlier
// allocations stay in the owned pointers, where the next call or ReleaseRenderBuffers frees them.
int32_t InitRenderBuffers() {
    FreeRenderBuffers();
    ResetClipToScreen();
    ShadeTables = {nullptr, nullptr, nullptr, nullptr};
    ShadeTables.Indexed = ownedShadeTables.Indexed = static_cast<uint8_t*>(AllocZeroed(kIndexedShadeBytes));
    if (!ShadeTables.Indexed) return 0;
    MapsTable = static_cast<uint8_t*>(AllocZeroed(kMapsTableBytes));
    if (!MapsTable) return 0;
    switch (Display.format) {
        case kDisplayFormat24Bit:
        case kDisplayFormat32Bit:
            ShadeTables.Channel = ownedShadeTables.Channel = static_cast<uint8_t*>(AllocZeroed(65536));
            if (!ShadeTables.Channel) return 0;
            break;
        case kDisplayFormat565:
            ShadeTables.Rgb565 = ownedShadeTables.Rgb565 =
                static_cast<uint16_t*>(AllocZeroed(65536 * sizeof(uint16_t)));
            if (!ShadeTables.Rgb565) return 0;
            break;
        case kDisplayFormat555:
            ShadeTables.Rgb555 = ownedShadeTables.Rgb555 =
                static_cast<uint16_t*>(AllocZeroed(32768 * sizeof(uint16_t)));
            if (!ShadeTables.Rgb555) return 0;
            break;
        default:
            break;
    }
    ownedBackground = AllocScreenBuffer(&Display.backgroundBuffer, Display.width, Display.height);
    if (!ownedBackground) return 0;
    CurrentClip = ScreenClip;
    ClearSpriteAnimations();
    ResetSpriteInstances();
    if (WorkBufferEnabled) {
        ownedWork = AllocScreenBuffer(&Display.workBuffer, Display.width, Display.height);
        if (!ownedWork) return 0;
    }
    workBufferStale = workBufferTouched = false;
    return 1;
}

void ReleaseRenderBuffers() {
    FreeRenderBuffers();
    std::memset(FlipDirtyLogs, 0, sizeof(FlipDirtyLogs));
    std::memset(SpriteDrawOrder, 0, sizeof(SpriteDrawOrder));
    FullRedrawsPending = 3;
    CurrentFlipBuffer = 0;
    ShakeOffset = {0, 0};
    ScreenClip = CurrentClip = {0, 0, 0, 0};
    CurrentPixelLookup = nullptr;
    DrawMenusFunction = nullptr;
    workBufferStale = workBufferTouched = false;
}

int32_t BuildShadeTables(const uint8_t* palette, int32_t off) {
    switch (Display.format) {
        case kDisplayFormat8Bit:
            return 1;
        case kDisplayFormat24Bit:
        case kDisplayFormat32Bit: {
            uint8_t* t = ShadeTables.Channel;
            if (!t || (!palette && off != 1)) return 0;
            for (int32_t v = 0; v < 256; ++v) {
                // The darkening grows as the palette's green falls. Green 0 gives 0.3 * 254 =
                // 76.2, cut to 76: channel value 200 is stored as 124 and 50 as 0. Green 255 gives
                // a negative amount, which the clamp turns into 0.
                int32_t level = 0;
                if (off != 1)
                    level = Clamp(TruncToInt(kShadeGreenFactor *
                                             (kShadeGreenBase - kShadeGreenScale * palette[v * 3 + 1])),
                                  0, 255);
                for (int32_t c = 0; c < 256; ++c)
                    t[c * 256 + v] = off == 1 ? 0 : uint8_t(Clamp(c - level, 0, 255));
            }
            return 1;
        }
        case kDisplayFormat565: {
            uint16_t* t = ShadeTables.Rgb565;
            if (!t) return 0;
            for (int32_t i = 0; i < 65536; ++i) {
                if (off == 1) {
                    t[i] = 0;
                    continue;
                }
                // The low three bits of the index are both part of its blue and the darkening
                // level. Index 0xFFFF has level 7: red and blue fall from 31 to 24, green from 63
                // to 49 because its six bits take twice the step, and the entry is 0xC638.
                const double a = (i & 7) * kShadeLevelFactor565;
                const int32_t r = Clamp(TruncToInt(((i >> 11) & 31) - a), 0, 31);
                const int32_t g = Clamp(TruncToInt(((i >> 5) & 63) - 2 * a), 0, 63);
                const int32_t b = Clamp(TruncToInt((i & 31) - a), 0, 31);
                t[i] = uint16_t((r << 11) | (g << 5) | b);
            }
            return 1;
        }
        case kDisplayFormat555: {
            uint16_t* t = ShadeTables.Rgb555;
            if (!t) return 0;
            for (int32_t i = 0; i < 32768; ++i) {
                if (off == 1) {
                    t[i] = 0;
                    continue;
                }
                // All three channels have five bits here, so green loses a single level too:
                // 0x7FFF becomes 24, 24, 24, stored as 0x6318.
                const double a = (i & 7) * kShadeLevelFactor555;
                const int32_t r = Clamp(TruncToInt(((i >> 10) & 31) - a), 0, 31);
                const int32_t g = Clamp(TruncToInt(((i >> 5) & 31) - a), 0, 31);
                const int32_t b = Clamp(TruncToInt((i & 31) - a), 0, 31);
                t[i] = uint16_t((r << 10) | (g << 5) | b);
            }
            return 1;
        }
        default:
            return 0;
    }
}

// Compares instead of subtracting, so depths far apart cannot overflow. With slots 2 and 7 both at
// depth 5, slot 7 sorts first and slot 2 is drawn over it.
int32_t CompareSpriteDepth(const SpriteDrawEntry* a, const SpriteDrawEntry* b) {
    if (a->Depth == b->Depth) return a->Index < b->Index ? 1 : (a->Index > b->Index ? -1 : 0);
    return a->Depth < b->Depth ? -1 : 1;
}

// While more whole copies are owed than there are flip buffers, this buffer is due to be
// overwritten whole when it comes round, so the rectangle is dropped. The work buffer gets no such
// copy and is marked stale.
void LogDirtyRect(const ClipRect& rect) {
    if (FullRedrawsPending > FlipBufferCount) {
        workBufferStale = true;
        return;
    }
    DirtyLog& log = FlipDirtyLogs[Clamp(CurrentFlipBuffer, 0, kMaxFlipBuffers - 1)];
    // A full log would leave marks behind, so all logs are emptied and whole copies are ordered
    // instead. Later rectangles of the same frame are logged again, because the pending count now
    // equals FlipBufferCount and does not exceed it.
    if (log.Count >= kDirtyLogCapacity) {
        for (DirtyLog& l : FlipDirtyLogs) l.Count = 0;
        FullRedrawsPending = FlipBufferCount;
        workBufferStale = true;
        return;
    }
    log.Rects[log.Count++] = rect;
}

void RestoreDirtyAreas() { RestoreDirtyAreasOf(true); }

// Copies every logged rectangle from the background, then empties only the current log: the others
// belong to buffers that are still to come round and need them then.
void RestoreDirtyAreasOf(bool drawTarget) {
    uint8_t* background = Display.backgroundBuffer;
    uint8_t* work = Display.workBuffer;
    if (!background) return;
    if (!workBufferTouched) work = nullptr;
    workBufferTouched = false;
    if (work && workBufferStale) {
        std::memcpy(work, background,
                    size_t(Display.width) * size_t(Display.height) * size_t(Display.bytesPerPixel));
        work = nullptr;
        workBufferStale = false;
    }
    const int32_t n = FlipBuffers();
    const int32_t current = Clamp(CurrentFlipBuffer, 0, n - 1);
    // All logs are replayed because the whole flip chain shares one work buffer: what marks it may
    // be listed under any of them.
    for (int32_t k = 0; k < n; ++k) {
        const DirtyLog& log = FlipDirtyLogs[(current + k) % n];
        for (int32_t i = 0; i < log.Count; ++i) {
            const ClipRect& r = log.Rects[i];
            if (drawTarget)
                CopyRectToSurface(background, Display.drawTarget, Display.pitch, r.Left, r.Top, r.Right,
                                  r.Bottom);
            if (work) CopyBufferRect(background, work, r.Left, r.Top, r.Right, r.Bottom);
        }
    }
    FlipDirtyLogs[current].Count = 0;
}

// With a DrawCallback nothing is logged here, so the callback has to log what it covers or its
// pixels stay behind in later frames.
void DrawSpriteInstance(SpriteInstance* instance) {
    if (instance->DrawCallback) {
        instance->DrawCallback(instance);
        return;
    }
    const AnimationFrame* f = DrawableFrame(instance);
    if (!f) return;
    SpriteAnimation* a = instance->Animation;
    if (Display.bytesPerPixel >= 2) CurrentPixelLookup = a->PixelLookup;
    CurrentClip = instance->Clip;
    if (instance->Transformed) {
        // The turned corners reach beyond the frame's rectangle.
        ClipRect box;
        if (TransformedSpriteBounds(instance, CurrentClip, &box)) LogDirtyRect(box);
        if (instance->Quad)
            DrawQuadSprite(instance);
        else
            DrawRotatedSprite(instance);
        return;
    }
    const ClipRect r = FrameRect(instance, f);
    // Logged before the checks below, even if nothing gets drawn: that costs a needless copy,
    // while a drawing without a log entry would leave a trail.
    LogDirtyRect(r);
    if (f->Width < 1 || f->Height < 1) return;
    if (!instance->Layered) {
        const uint8_t* pixels = f->Pixels;
        if (a->StorageMode != 0) {
            if (!ExpandCurrentFrame(a, instance->Frame)) return;
            pixels = f->StoredRaw ? f->Pixels : a->DecodeBuffer;
        }
        BlitFrame(instance, r, f, pixels);
        return;
    }
    // One scratch plane serves twice, for the shadow and then, overwritten, for the overlay, so
    // the shadow blit has to finish before the overlay is prepared.
    uint8_t* scratch = a->PlaneScratch;
    if (!scratch || a->StorageMode != 0 || !f->Pixels) return;
    if (instance->Shadow && f->ShadowPlane) {
        std::memcpy(scratch, f->ShadowPlane, size_t(f->Width) * size_t(f->Height));
        if (instance->DepthTest) {
            // A depth of 100 becomes 130; one within 30 of INT32_MAX is held at that limit, since
            // the sum would overflow.
            const int32_t depth =
                instance->Depth > INT32_MAX - ShadowDepthBias ? INT32_MAX : instance->Depth + ShadowDepthBias;
            MaskOccludedPixels(r.Left, r.Top, f->Width, f->Height, scratch, instance->DepthMap,
                               f->TransparentIndex, depth);
        }
        workBufferTouched = true;
        BlitShadow(r.Left, r.Top, f->Width, f->Height, scratch, Display.drawTarget, Display.pitch,
                   Display.workBuffer, f->TransparentIndex);
    }
    if (instance->Overlay.Radius >= 1) {
        PrepareOverlayFrame(f->Width, f->Height, f->Pixels, f->TransparentIndex, scratch, &instance->Overlay);
        BlitFrame(instance, r, f, scratch);
    } else {
        BlitFrame(instance, r, f, f->Pixels);
    }
}

void RestoreSpriteBackground(SpriteInstance* instance) {
    const AnimationFrame* f = DrawableFrame(instance);
    if (!f) return;
    CurrentClip = instance->Clip;
    const ClipRect r = FrameRect(instance, f);
    CopyBufferRect(Display.backgroundBuffer, Display.workBuffer, r.Left, r.Top, r.Right, r.Bottom);
}

void CopyFrameToSurface(uint8_t* target, const uint8_t* source, int32_t width, int32_t height,
                        int32_t pitch) {
    if (!target || !source || width < 1 || height < 1) return;
    const size_t row = size_t(width) * size_t(Display.bytesPerPixel);
    if (size_t(pitch) == row) {
        std::memcpy(target, source, row * size_t(height));
        return;
    }
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(target + size_t(y) * size_t(pitch), source + y * row, row);
}

// With an offset of (5, 3) the top left pixel shows composed pixel (5, 3), and the last 5 columns
// and last 3 rows, which have no source, are zeroed. The clamped offset is written back to
// ShakeOffset even when a pointer is null.
void CopyFrameWithShake(uint8_t* target, const uint8_t* source) {
    ShakeOffset.X = Clamp(ShakeOffset.X, -ShakeLimit.X, ShakeLimit.X);
    ShakeOffset.Y = Clamp(ShakeOffset.Y, -ShakeLimit.Y, ShakeLimit.Y);
    if (!target || !source) return;
    const int32_t width = Display.width, height = Display.height;
    const size_t bpp = size_t(Display.bytesPerPixel);
    const size_t row = size_t(width) * bpp;
    // Keeps `row - shift` from going below zero on a display narrower than the shake limit; rows
    // outside the source are caught one by one in the loop.
    const int32_t dx = Clamp(ShakeOffset.X, -width, width);
    const int32_t dy = ShakeOffset.Y;
    const size_t shift = size_t(dx < 0 ? -dx : dx) * bpp;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* t = target + size_t(y) * size_t(Display.pitch);
        const int32_t sy = y + dy;
        if (sy < 0 || sy >= height) {
            std::memset(t, 0, row);
            continue;
        }
        const uint8_t* s = source + size_t(sy) * row;
        if (dx == 0) {
            std::memcpy(t, s, row);
        } else if (dx > 0) {
            std::memcpy(t, s + shift, row - shift);
            std::memset(t + row - shift, 0, shift);
        } else {
            std::memcpy(t + shift, s, row - shift);
            std::memset(t, 0, shift);
        }
    }
}

int32_t ComposeFrame() {
    if (IsLoading()) return 0;
    if (!LockBackBuffer()) return 0;
    // The buffer is locked from here on, so every path has to reach UnlockAndFlip, even when a
    // missing buffer means that nothing is drawn.
    uint8_t* background = Display.backgroundBuffer;
    uint8_t* work = Display.workBuffer;
    bool fullCopy = false;
    if (background && work) {
        if (ShakeOffset.X == 0 && ShakeOffset.Y == 0) {
            if (FullRedrawsPending < 1) {
                RestoreDirtyAreas();
                RefreshTrueColorSprites();
            } else {
                CopyFrameToSurface(Display.drawTarget, background, Display.width, Display.height,
                                   Display.pitch);
                // Lowered before the drawing because LogDirtyRect tests it: with two flip buffers
                // and 3 copies pending, this frame sees 2 and its rectangles are logged, not
                // dropped.
                FullRedrawsPending -= 1;
                fullCopy = true;
            }
            SortDrawOrder();
            RestoreLayeredBackgrounds();
            DrawInstancesAndMenus();
        } else {
            // Displaced pixels lie outside the logged rectangles, so after the shake each flip
            // buffer needs a whole copy. The value does not exceed FlipBufferCount, so
            // LogDirtyRect keeps logging and the next frame can restore the work buffer by
            // rectangles.
            FullRedrawsPending = FlipBufferCount;
            // The shaken copy below writes every pixel of the draw target:
            // only the work buffer needs its dirty areas back.
            RestoreDirtyAreasOf(false);
            RefreshTrueColorSprites();
            SortDrawOrder();
            RestoreLayeredBackgrounds();
            // Sprites are drawn through Display, so for that pass its target and pitch describe
            // the work buffer, whose rows have no padding. The saved values have to be back before
            // CopyFrameWithShake, which steps through the real target by Display.pitch.
            uint8_t* const drawTarget = Display.drawTarget;
            uint8_t* const surface = Display.surface;
            const int32_t pitch = Display.pitch;
            workBufferTouched = true;
            Display.drawTarget = Display.surface = work;
            Display.pitch = Display.width * Display.bytesPerPixel;
            DrawInstancesAndMenus();
            Display.drawTarget = drawTarget;
            Display.surface = surface;
            Display.pitch = pitch;
            CopyFrameWithShake(Display.drawTarget, work);
        }
    }
    // A refused flip turned no buffer: the same one comes back and keeps its
    // log, and a full copy it took is still owed to the next buffer.
    if (!UnlockAndFlip()) {
        if (fullCopy) FullRedrawsPending += 1;
        return 0;
    }
    CurrentFlipBuffer = (CurrentFlipBuffer + 1) % FlipBuffers();
    return 1;
}
