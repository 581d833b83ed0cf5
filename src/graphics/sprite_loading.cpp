/*
 * Turns the bytes of a SPRITE file into an animation fitted to the current display.
 * LoadSpriteAnimation runs the whole path: parse, expand, normalise the transparent index, move
 * pixels to game colours, rescale, and pack again. The steps after the parse depend on
 * SpriteFilePalette and the live colour table as the parse left them, so they must finish before
 * another file is parsed. The circle and edge measurements leave their results in global arrays
 * indexed by frame, which the next measurement clears.
 */
#include "graphics/sprite_loading.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/palette.h"
#include "graphics/sprite_instance.h"
#include "resources/byte_order.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"
#include "resources/rdc.h"

// Has two uses: the remap target while RemapSpritesToPalette is on, and, whether or not that is
// on, the colours assumed for a file without a palette. Only the pointer is held, so the 768 bytes
// must stay valid.
const uint8_t* SpriteTargetPalette = nullptr;
int32_t RemapSpritesToPalette = 0;
// When set, receives 768 bytes for each palette found in a file, already brought to the 8-bit
// range. A file without a palette leaves it untouched.
uint8_t* PaletteCaptureTarget = nullptr;
uint8_t SpriteFilePalette[768] = {};
// Number of transparent pixels among the four blended ones from which the result is transparent; 1
// means a single one is enough.
int32_t RescaleTransparentLimit = 1;
int32_t MeasureCircleOnLoad = 0;
int32_t RescaleNearestPixel = 0;
int32_t CropLayeredSprites = 0;
// Radii in unscaled art pixels; ApplyCircleMask leaves frames with 0 or less alone.
int32_t CircleMaskRadii[kMeasuredFrames] = {};
int32_t FrameEdgeDistances[kMeasuredFrames] = {};

namespace {

constexpr int32_t kRgb565TableSize = 65536;

bool HasFrames(const SpriteAnimation* a) { return a && a->FrameCount > 0 && a->Frames; }

// The plain pixels of a frame, or null while the frame is held packed.
uint8_t* PlainPixels(SpriteAnimation* a, int32_t i) {
    AnimationFrame& f = a->Frames[i];
    // A packed animation can still contain single frames stored raw, and these are readable as
    // they are.
    return a->StorageMode == 0 || f.StoredRaw ? f.Pixels : nullptr;
}

// The load steps work on plain frames: a packed animation is expanded first
// and stored again in its mode afterwards.
bool BeginFrameWork(SpriteAnimation* a, int32_t* mode) {
    // A frame without pixels refuses the whole animation before anything has been changed.
    if (!HasFrames(a)) return false;
    for (int32_t i = 0; i < a->FrameCount; ++i)
        if (!a->Frames[i].Pixels) return false;
    *mode = a->StorageMode;
    return *mode == 0 || ExpandAnimation(a);
}

int32_t EndFrameWork(SpriteAnimation* a, int32_t mode, bool ok) {
    // After a failed step the frames are not packed again; the caller only gets the 0.
    if (!ok) return 0;
    return mode == 0 ? 1 : PackAnimation(a, mode);
}

// Both the switch and the pointer must be set; otherwise the file's own colours count.
const uint8_t* TargetPaletteInForce() {
    return RemapSpritesToPalette && SpriteTargetPalette ? SpriteTargetPalette : nullptr;
}

uint8_t LookUpPaletteColour(const uint8_t* palette, int32_t index) {
    return InverseColourLookup(palette[3 * index], palette[3 * index + 1], palette[3 * index + 2]);
}

// The live colour table, allocated when there is none.
uint8_t* LiveColourMap() {
    if (!InverseColourMap) InverseColourMap = static_cast<uint8_t*>(AllocZeroed(kInverseColourMapSize));
    return InverseColourMap;
}

// Returns null on success and otherwise the reason as text. A failure can leave the record half
// filled, and ParseSpriteAnimation then releases it. Sizes are compared with the bytes remaining
// before each variable-length part is read.
const char* ParseInto(SpriteAnimation* a, const uint8_t* bytes, int64_t size) {
    if (!bytes || size <= kSpriteHeaderSize) return "shorter than its 104-byte header";
    if (!MagicMatches(bytes, "SPRITE")) return "no SPRITE magic";
    const int32_t version = LoadLeI32(bytes + 8);
    const int32_t frameCount = LoadLeI32(bytes + 12);
    const int16_t bitsPerPixel = static_cast<int16_t>(LoadLe16(bytes + 16));
    const uint16_t paletteRange = LoadLe16(bytes + 18);
    const int32_t paletteCount = LoadLeI32(bytes + 20);
    const int32_t mode = LoadLeI32(bytes + 24);
    const int32_t packedSize = LoadLeI32(bytes + 48);
    if (bitsPerPixel != 8) return "not 8 bits per pixel";
    if (version != 1) return "version is not 1";
    if (frameCount < 1 || frameCount > kSpriteMaxFrames) return "frame count outside 1..4096";
    if (mode < 0 || mode > 2) return "storage mode is not 0, 1 or 2";
    int64_t pos = kSpriteHeaderSize;
    // Calculated in 64 bits so that a large frame count cannot overflow. Equality is refused too,
    // because palettes, tables or pixels must still follow the records.
    if (size - pos <= static_cast<int64_t>(frameCount) * kSpriteFrameRecordSize)
        return "too short for its frame records";

    std::memcpy(a->Magic, bytes, sizeof a->Magic);
    a->Version = version;
    a->BitsPerPixel = bitsPerPixel;
    a->PaletteRange = paletteRange;
    a->PaletteCount = paletteCount;
    a->StorageMode = mode;
    a->PackedTableSize = packedSize;
    if (!AllocAnimationFrames(a, frameCount)) return "out of memory";
    for (int32_t i = 0; i < frameCount; ++i, pos += kSpriteFrameRecordSize) {
        const uint8_t* r = bytes + pos;
        AnimationFrame& f = a->Frames[i];
        f.Width = LoadLeI32(r);
        f.Height = LoadLeI32(r + 4);
        f.HotSpotX = LoadLeI32(r + 8);
        f.HotSpotY = LoadLeI32(r + 12);
        f.PixelCount = LoadLeI32(r + 16);
        f.StoredSize = LoadLeI32(r + 20);
        f.TransparentIndex = r[48];
        f.DifferenceKey = r[49];
        f.StoredRaw = r[50] ? 1 : 0;
        if (f.Width < 1 || f.Width > kSpriteMaxFrameSide || f.Height < 1 || f.Height > kSpriteMaxFrameSide)
            return "frame size outside 1..4096";
        // The sides are checked first, so the product is at most 4096 x 4096 = 16777216 and the
        // stored count is known to fit the frame.
        if (static_cast<int64_t>(f.PixelCount) != static_cast<int64_t>(f.Width) * f.Height)
            return "pixel count is not width x height";
        if (std::llabs(f.HotSpotX) > kSpriteMaxHotSpot || std::llabs(f.HotSpotY) > kSpriteMaxHotSpot)
            return "hot spot beyond 65536";
        // Later steps read PixelCount bytes of a plain frame, so its buffer must be exactly that
        // long. A compressed frame may be shorter, but not empty.
        if (mode == 0 || f.StoredRaw) {
            if (f.StoredSize != f.PixelCount) return "plain frame's stored size is not its pixel count";
        } else if (f.StoredSize <= 0 || f.StoredSize > f.PixelCount) {
            return "compressed frame's stored size outside 1..pixel count";
        }
        // Comparing each frame with the one before is enough to make them all the same size.
        if (mode == 2 && i > 0 && (f.Width != a->Frames[i - 1].Width || f.Height != a->Frames[i - 1].Height))
            return "mode-2 frames differ in size";
    }

    const uint8_t* palette = nullptr;
    // Each palette overwrites the one before, so the last stays in force. A count of zero or less
    // reads none and leads to the fallback below.
    for (int32_t p = 0; p < paletteCount; ++p, pos += kSpritePaletteSize) {
        if (size - pos < kSpritePaletteSize) return "palette cut off";
        std::memcpy(SpriteFilePalette, bytes + pos, kSpritePaletteSize);
        // Range 0 means channels of 0..63, and multiplying by 4 brings them near the 8-bit range:
        // 63 becomes 252.
        if (paletteRange == 0)
            for (uint8_t& c : SpriteFilePalette) c = static_cast<uint8_t>(c * 4);
        if (PaletteCaptureTarget) std::memcpy(PaletteCaptureTarget, SpriteFilePalette, kSpritePaletteSize);
        palette = SpriteFilePalette;
    }
    if (!palette) {
        // A file without a palette is taken to be drawn in the game's colours.
        const uint8_t* game = SpriteTargetPalette ? SpriteTargetPalette : GamePalette;
        // memmove, because SpriteTargetPalette may point at SpriteFilePalette itself. The copy
        // also keeps later steps from reading the colours of the file loaded before.
        std::memmove(SpriteFilePalette, game, kSpritePaletteSize);
        palette = SpriteFilePalette;
    }
    // Replaces the palette only for the pixel lookup and the colour table. SpriteFilePalette keeps
    // the file's colours, which RemapToTargetPalette needs as its source.
    if (const uint8_t* target = TargetPaletteInForce()) palette = target;
    if (!BuildPixelLookup(&a->PixelLookup, palette)) return "out of memory";

    // The sign of the size tells the table's form: positive for 32768 entries, negative for 65536,
    // and zero for no table. Widening before the absolute value keeps the most negative 32-bit
    // size from overflowing.
    const int64_t tableBytes = std::llabs(static_cast<int64_t>(packedSize));
    if (tableBytes > size - pos) return "packed colour table cut off";
    if (UseFileColourMaps) {
        const uint8_t* table = bytes + pos;
        if (packedSize > 0) {
            // This overwrites the table that lookups share. LoadSpriteAnimation puts the game's
            // copy back at its end; a direct caller of ParseSpriteAnimation has to do that itself.
            uint8_t* live = LiveColourMap();
            if (!live) return "out of memory";
            if (DecompressRdcBlock(table, packedSize, live, kInverseColourMapSize) != kInverseColourMapSize)
                return "packed colour table does not expand to 32768 bytes";
        } else if (packedSize < 0) {
            auto* wide = static_cast<uint8_t*>(AllocZeroed(kRgb565TableSize));
            uint8_t* live = wide ? LiveColourMap() : nullptr;
            const bool whole = live && DecompressRdcBlock(table, static_cast<int32_t>(tableBytes), wide,
                                                          kRgb565TableSize) == kRgb565TableSize;
            if (whole) {
                // Reduces the 5-6-5 table to 5-5-5 by reading the entries whose lowest green bit
                // is 0. Levels 1, 2, 3 are entry 1091 in the small table and come from 2048 + 128
                // + 3 = 2179 in the wide one.
                for (int32_t k = 0; k < kInverseColourMapSize; ++k) {
                    const int32_t r = (k >> 10) & 31, g = (k >> 5) & 31, b = k & 31;
                    live[k] = wide[(r << 11) | (g << 6) | b];
                }
            }
            // Freed before the failure returns, so neither of them loses the buffer.
            FreeMemory(wide);
            if (!live) return "out of memory";
            if (!whole) return "packed colour table does not expand to 65536 bytes";
        } else {
            BuildInverseColourTable(palette, InverseColourMap);
        }
    }
    // The table's bytes are stepped over even when it is not used, because the frame data starts
    // behind them.
    pos += tableBytes;

    for (int32_t i = 0; i < frameCount; ++i) {
        AnimationFrame& f = a->Frames[i];
        if (f.StoredSize > size - pos) return "frame data cut off";
        f.Pixels = static_cast<uint8_t*>(AllocZeroed(static_cast<size_t>(f.StoredSize)));
        if (!f.Pixels) return "out of memory";
        std::memcpy(f.Pixels, bytes + pos, static_cast<size_t>(f.StoredSize));
        pos += f.StoredSize;
    }
    a->CachedFrame = -1;
    return nullptr;
}

}  // namespace

void FreeAnimation(SpriteAnimation* animation) {
    if (!animation) return;
    // Detaching the instances keeps them from pointing at released frames; their frame and
    // position calls are then ignored. Records that no instance can show need only
    // ReleaseAnimation.
    ReleaseAnimation(animation);
    for (SpriteInstance& instance : SpriteInstances)
        if (instance.Animation == animation) instance.Animation = nullptr;
}

int32_t ParseSpriteAnimation(SpriteAnimation* animation, const uint8_t* bytes, int64_t size,
                             const char** whyNot) {
    if (!animation) return 0;
    FreeAnimation(animation);
    // Built aside, so a refused file leaves the caller's animation empty and not half filled. The
    // final assignment hands the buffers over, which is why the local record is not released on
    // success.
    SpriteAnimation built{};
    const char* why = ParseInto(&built, bytes, size);
    if (whyNot) *whyNot = why;
    if (why) {
        ReleaseAnimation(&built);
        return 0;
    }
    *animation = built;
    return 1;
}

// The order of the steps matters, as each one relies on what those before it did to the pixels and
// the palette. If a step fails after the parse, the animation keeps its buffers and the caller has
// to release it, as BuildLayeredAnimation does.
int32_t LoadSpriteAnimation(SpriteAnimation* animation, const char* path) {
    if (!animation) return 0;
    FreeAnimation(animation);
    int32_t size = 0;
    uint8_t* bytes = ReadWholeFile(path, &size);
    int32_t ok = 0;
    if (bytes) {
        ok = ParseSpriteAnimation(animation, bytes, size);
        const int32_t mode = animation->StorageMode;
        if (ok && mode != 0) ok = ExpandAnimation(animation);
        // Comes before the system colours are remapped: opaque pixels that used index 0 get
        // another index first, and the background is then recognisable by its 0.
        if (ok) ok = SetTransparentIndex(animation, 0);
        // Measured before the rescale, because the measuring point and the radii are in art
        // pixels.
        if (ok && MeasureCircleOnLoad) MeasureCircleRadii(animation);
        if (ok) ok = RemapSystemColours(animation);
        if (ok && RemapSpritesToPalette) ok = RemapToTargetPalette(animation);
        if (ok) {
            // Remapped pixels are game colours: blend them through the game's
            // table, not through the one the file brought.
            if (TargetPaletteInForce() && UseFileColourMaps && animation->PackedTableSize != 0)
                RestoreInverseColourTable();
            // Runs after the remap, since it blends with the target palette when one is in force
            // and the pixels must already be indices into it.
            ok = RescaleAnimation(animation);
        }
        if (ok && mode != 0) ok = PackAnimation(animation, mode);
    }
    // Runs after failures as well, because a parse that fails late may already have replaced the
    // live table.
    if (UseFileColourMaps) RestoreInverseColourTable();
    FreeMemory(bytes);
    return ok;
}

int32_t BuildPixelLookup(void** lookup, const uint8_t* palette) {
    if (!lookup || !palette) return 0;
    const int32_t bytes = Display.bytesPerPixel;
    // Other pixel sizes, 8-bit displays among them, need no lookup. That counts as success and
    // leaves the pointer as it was.
    if (bytes < 2 || bytes > 4) return 1;
    // An existing table is refilled in place, so it must have been made for the same pixel size.
    if (!*lookup) *lookup = AllocZeroed(bytes == 2 ? 256 * 2 : 256 * 4);
    if (!*lookup) return 0;
    const DisplayDescriptor& d = Display;
    if (bytes == 2) {
        auto* out = static_cast<uint16_t*>(*lookup);
        // Rounds to the nearest level instead of cutting off. With a loss of 3, 100 becomes 104 >>
        // 3 = 13, and 255 becomes 259, which is held at 255 and gives 31, not an overflowing 32.
        auto round = [](int32_t c, int32_t loss) {
            const int32_t v = c + ((1 << loss) >> 1);
            return (v > 255 ? 255 : v) >> loss;
        };
        for (int32_t i = 0; i < 256; ++i) {
            const uint32_t r =
                static_cast<uint32_t>(round(palette[3 * i], d.redLoss)) << d.redShift & d.redMask;
            const uint32_t g =
                static_cast<uint32_t>(round(palette[3 * i + 1], d.greenLoss)) << d.greenShift & d.greenMask;
            const uint32_t b =
                static_cast<uint32_t>(round(palette[3 * i + 2], d.blueLoss)) << d.blueShift & d.blueMask;
            out[i] = static_cast<uint16_t>(r + g + b);
        }
    } else {
        auto* out = static_cast<uint32_t*>(*lookup);
        for (int32_t i = 0; i < 256; ++i) {
            out[i] = (static_cast<uint32_t>(palette[3 * i]) << d.redShift & d.redMask) +
                     (static_cast<uint32_t>(palette[3 * i + 1]) << d.greenShift & d.greenMask) +
                     (static_cast<uint32_t>(palette[3 * i + 2]) << d.blueShift & d.blueMask);
        }
    }
    return 1;
}

int32_t SetTransparentIndex(SpriteAnimation* animation, uint8_t index) {
    int32_t mode = 0;
    if (!BeginFrameWork(animation, &mode)) return 0;
    // The game index nearest to the file's colour at `index`. Opaque pixels that already use
    // `index` move there, or they would turn transparent.
    const uint8_t stand = LookUpPaletteColour(SpriteFilePalette, index);
    for (int32_t i = 0; i < animation->FrameCount; ++i) {
        AnimationFrame& f = animation->Frames[i];
        const uint8_t old = f.TransparentIndex;
        if (old == index) continue;
        // Both changes happen in one pass, so no pixel is changed twice. Going from 255 to 0, a
        // pixel of 0 becomes the replacement colour and a pixel of 255 becomes 0. Each frame uses
        // its own old index.
        for (int32_t k = 0; k < f.PixelCount; ++k) {
            uint8_t& p = f.Pixels[k];
            if (p == index) {
                p = stand;
            } else if (p == old) {
                p = index;
            }
        }
        f.TransparentIndex = index;
    }
    return EndFrameWork(animation, mode, true);
}

int32_t RemapSystemColours(SpriteAnimation* animation) {
    int32_t mode = 0;
    if (!BeginFrameWork(animation, &mode)) return 0;
    uint8_t map[256];
    // Indices 0..9 and 246..255 go to the nearest game colour through the live table, which may be
    // the one the file brought; 10..245 stay as they are.
    for (int32_t i = 0; i < 256; ++i)
        map[i] = i < kGamePaletteFirst || i >= kGamePaletteFirst + kGamePaletteCount
                     ? LookUpPaletteColour(SpriteFilePalette, i)
                     : static_cast<uint8_t>(i);
    for (int32_t i = 0; i < animation->FrameCount; ++i) {
        AnimationFrame& f = animation->Frames[i];
        for (int32_t k = 0; k < f.PixelCount; ++k) {
            uint8_t& p = f.Pixels[k];
            // The transparent index is skipped because it usually lies in the system range here:
            // mapping 0 would turn the background into a visible colour.
            if (p != f.TransparentIndex) p = map[p];
        }
    }
    return EndFrameWork(animation, mode, true);
}

int32_t RemapToTargetPalette(SpriteAnimation* animation) {
    const uint8_t* target = TargetPaletteInForce();
    if (!target) return 1;
    int32_t mode = 0;
    if (!BeginFrameWork(animation, &mode)) return 0;
    uint8_t map[256];
    const uint8_t* from = SpriteFilePalette;
    // Compares full 8-bit channels instead of using the coarser colour table. Source (10, 20, 30)
    // against target (12, 20, 25) is 2 + 0 + 5 = 7 apart. The strict comparison lets the lowest
    // index win ties.
    for (int32_t p = 0; p < 256; ++p) {
        int32_t best = kGamePaletteFirst, bestDistance = 1 << 30;
        for (int32_t a = kGamePaletteFirst; a < kGamePaletteFirst + kGamePaletteCount; ++a) {
            const int32_t distance = std::abs(target[3 * a] - from[3 * p]) +
                                     std::abs(target[3 * a + 1] - from[3 * p + 1]) +
                                     std::abs(target[3 * a + 2] - from[3 * p + 2]);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = a;
            }
        }
        map[p] = static_cast<uint8_t>(best);
    }
    for (int32_t i = 0; i < animation->FrameCount; ++i) {
        AnimationFrame& f = animation->Frames[i];
        for (int32_t k = 0; k < f.PixelCount; ++k) {
            uint8_t& p = f.Pixels[k];
            if (p != f.TransparentIndex) p = map[p];
        }
    }
    bool ok = true;
    // The pixels are now indices into the target palette, so a lookup made from the file's colours
    // would show them wrongly.
    if (animation->PixelLookup) ok = BuildPixelLookup(&animation->PixelLookup, target) != 0;
    return EndFrameWork(animation, mode, ok);
}

// Walks the output pixels and maps each back to the source through the inverse scale, so the
// output has no gaps. Pixels are either copied or blended from four neighbours and turned into an
// index by the live table. An unscaled display leaves the animation untouched and reports success.
int32_t RescaleAnimation(SpriteAnimation* animation) {
    if (!Display.scaled) return 1;
    if (!HasFrames(animation) || !InverseColourMap) return 0;
    int32_t mode = 0;
    if (!BeginFrameWork(animation, &mode)) return 0;
    const uint8_t* target = TargetPaletteInForce();
    const uint8_t* colours = target ? target : SpriteFilePalette;
    const double s = Display.scale;
    const double inverse = Display.inverseScale;
    const int32_t limit = RescaleTransparentLimit;
    const uint8_t fill = RescaleFillIndex;
    bool ok = true;
    for (int32_t i = 0; ok && i < animation->FrameCount; ++i) {
        AnimationFrame& f = animation->Frames[i];
        const int64_t w = f.Width, h = f.Height;
        const uint8_t key = f.TransparentIndex;
        // Frames are placed by their hot spots on a common grid before scaling, so frames with
        // different hot spots are sampled at matching positions.
        const int64_t ox = static_cast<int64_t>(RescaleOffsetX) - f.HotSpotX;
        const int64_t oy = static_cast<int64_t>(RescaleOffsetY) - f.HotSpotY;
        // With ox = 96, a width of 40 and a scale of 0.5, x0 is 48 and x1 is 68. The new frame is
        // then 21 wide, and the loop below visits x = 49..66.
        const int64_t x0 = TruncToInt(static_cast<double>(ox) * s);
        const int64_t y0 = TruncToInt(static_cast<double>(oy) * s);
        const int64_t x1 = TruncToInt(static_cast<double>(ox + w) * s);
        const int64_t y1 = TruncToInt(static_cast<double>(oy + h) * s);
        const int64_t nw = x1 - x0 + 1, nh = y1 - y0 + 1;
        auto* out = static_cast<uint8_t*>(AllocZeroed(static_cast<size_t>(nw * nh)));
        if (!out) {
            ok = false;
            break;
        }
        // Starts out fully transparent, so an output pixel skipped below needs no write of its
        // own.
        std::memset(out, key, static_cast<size_t>(nw * nh));
        const uint8_t* src = f.Pixels;
        for (int64_t y = y0 + 1; y < y1 - 1; ++y) {
            const double fy = static_cast<double>(y) * inverse;
            const double sy = std::floor(fy);
            const double dy = fy - sy;
            const int64_t row = static_cast<int64_t>(sy);
            // Blending also reads the next row and the next column, so the last ones cannot be a
            // starting point. The first row and column are left out as well.
            if (!(oy < row && row < oy + h - 1)) continue;
            const uint8_t* above = src + (row - oy) * w;
            for (int64_t x = x0 + 1; x < x1 - 1; ++x) {
                const double fx = static_cast<double>(x) * inverse;
                const double sx = std::floor(fx);
                const double dx = fx - sx;
                const int64_t col = static_cast<int64_t>(sx);
                if (!(ox < col && col < ox + w - 1)) continue;
                const uint8_t* p = above + (col - ox);
                // Copies the index as it is, which matters where the index itself carries the
                // meaning and a blended colour would lose it.
                if (RescaleNearestPixel) {
                    out[(y - y0) * nw + (x - x0)] = p[0];
                    continue;
                }
                // Upper left, upper right, lower left, lower right, in the order of the weights
                // below.
                uint8_t q[4] = {p[0], p[1], p[w], p[w + 1]};
                int32_t transparent = 0;
                for (uint8_t& v : q) {
                    if (v == key) {
                        ++transparent;
                        v = fill;
                    }
                }
                // With a limit of 1 the pixel stays transparent as soon as one neighbour is. A
                // higher limit lets it through, and the fill index then lends its colour to the
                // transparent neighbours.
                if (transparent >= limit) continue;
                int32_t channel[3];
                for (int32_t c = 0; c < 3; ++c) {
                    // The four weights add up to 1: dx = 0.25 and dy = 0.5 give 0.375, 0.125,
                    // 0.375 and 0.125. The small addition keeps a sum that falls just short of a
                    // whole number, such as 199.9999999, from being cut to 199.
                    const double v =
                        colours[3 * q[0] + c] * (1 - dx) * (1 - dy) + colours[3 * q[1] + c] * dx * (1 - dy) +
                        colours[3 * q[2] + c] * (1 - dx) * dy + colours[3 * q[3] + c] * dx * dy + 0.000001;
                    channel[c] = TruncToInt(v);
                }
                out[(y - y0) * nw + (x - x0)] = InverseColourLookup(channel[0], channel[1], channel[2]);
            }
        }
        // The old pixels go only when the new image is complete. If an allocation fails, this
        // frame and the later ones stay unscaled while the earlier ones are already scaled.
        FreeMemory(f.Pixels);
        f.Pixels = out;
        f.HotSpotX = TruncToInt(f.HotSpotX * s);
        f.HotSpotY = TruncToInt(f.HotSpotY * s);
        f.Width = static_cast<int32_t>(nw);
        f.Height = static_cast<int32_t>(nh);
        f.PixelCount = static_cast<int32_t>(nw * nh);
        f.StoredSize = f.PixelCount;
    }
    return EndFrameWork(animation, mode, ok);
}

void MeasureCircleRadii(SpriteAnimation* animation) {
    // Cleared before the checks, so a frame that is skipped, or an animation without frames, does
    // not keep an older radius.
    std::memset(CircleMaskRadii, 0, sizeof CircleMaskRadii);
    if (!HasFrames(animation)) return;
    for (int32_t i = 0; i < animation->FrameCount && i < kMeasuredFrames; ++i) {
        const AnimationFrame& f = animation->Frames[i];
        const uint8_t* px = PlainPixels(animation, i);
        // The measuring row must exist: the frame is taller than its index.
        if (!px || f.HotSpotX != 0 || f.HotSpotY != 0 || f.Width < kCircleMeasureX ||
            f.Height <= kCircleMeasureY)
            continue;
        const uint8_t* row = px + static_cast<int64_t>(kCircleMeasureY) * f.Width;
        for (int32_t j = kCircleMeasureX; j < f.Width; ++j) {
            if (row[j] == f.TransparentIndex) {
                // Ends two pixels inside the edge: a first transparent pixel 20 to the right of
                // the measuring point gives 18. A row without one leaves the radius at 0.
                CircleMaskRadii[i] = j - kCircleMeasureX - 2;
                break;
            }
        }
    }
}

void ApplyCircleMask(SpriteAnimation* animation) {
    if (!HasFrames(animation)) return;
    const double s = Display.scale;
    // The radii were taken from unscaled art, so centre and radius are scaled here; the frames
    // must already be rescaled. On a scaled display the centre is truncated as in BuildLensMap, so
    // both agree on it.
    const double cx = TruncToInt(kCircleMeasureX * s), cy = TruncToInt(kCircleMeasureY * s);
    for (int32_t i = 0; i < animation->FrameCount && i < kMeasuredFrames; ++i) {
        AnimationFrame& f = animation->Frames[i];
        uint8_t* px = PlainPixels(animation, i);
        if (!px || CircleMaskRadii[i] <= 0) continue;
        const double r = CircleMaskRadii[i] * s;
        for (int32_t y = 0; y < f.Height; ++y) {
            for (int32_t x = 0; x < f.Width; ++x) {
                const double dx = x - cx, dy = y - cy;
                // Squares avoid a root, and the rim itself is kept. With r = 9, the pixel at (9,
                // 0) stays, while (9, 1) gives 82 > 81 and is cleared.
                if (dx * dx + dy * dy > r * r) px[static_cast<int64_t>(y) * f.Width + x] = f.TransparentIndex;
            }
        }
    }
}

void MeasureFrameRadii(SpriteAnimation* animation, int32_t x, int32_t row) {
    std::memset(FrameEdgeDistances, 0, sizeof FrameEdgeDistances);
    if (!HasFrames(animation)) return;
    const AnimationFrame& first = animation->Frames[0];
    // The point is held inside the first frame only. A later frame too small to contain it is
    // skipped below and keeps the distance 0.
    if (x > first.Width - 1) x = first.Width - 1;
    if (x < 0) x = 0;
    if (row > first.Height - 1) row = first.Height - 1;
    if (row < 0) row = 0;
    for (int32_t i = 0; i < animation->FrameCount && i < kMeasuredFrames; ++i) {
        const AnimationFrame& f = animation->Frames[i];
        const uint8_t* px = PlainPixels(animation, i);
        if (!px || f.HotSpotX != 0 || f.HotSpotY != 0 || f.Width <= x || f.Height <= row) continue;
        const uint8_t* line = px + static_cast<int64_t>(row) * f.Width;
        int32_t distance = 0;
        for (int32_t j = x; j < f.Width; ++j) {
            if (line[j] == f.TransparentIndex) {
                distance = j - x + 2;
                break;
            }
        }
        // The larger of the two sides counts, with two pixels added: from x = 50, transparent
        // pixels at 70 and 25 give 22 and 27, so 27 is stored. When neither side has one, the
        // distance stays 0.
        for (int32_t j = x; j >= 0; --j) {
            if (line[j] == f.TransparentIndex) {
                if (x - j + 2 > distance) distance = x - j + 2;
                break;
            }
        }
        FrameEdgeDistances[i] = distance;
    }
}

void ResetSpriteLoadSettings() {
    // The palette pointers are only dropped, not freed, as their buffers belong to whoever set
    // them.
    SpriteTargetPalette = nullptr;
    RemapSpritesToPalette = 0;
    PaletteCaptureTarget = nullptr;
    std::memset(SpriteFilePalette, 0, sizeof SpriteFilePalette);
    RescaleTransparentLimit = 1;
    MeasureCircleOnLoad = 0;
    RescaleNearestPixel = 0;
    CropLayeredSprites = 0;
    std::memset(CircleMaskRadii, 0, sizeof CircleMaskRadii);
    std::memset(FrameEdgeDistances, 0, sizeof FrameEdgeDistances);
}
