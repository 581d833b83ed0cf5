/*
 * Loads SPR24 files into numbered slots and draws their current frames. A load turns each 24-bit
 * frame into the display's own pixel layout after masking and scaling, so drawing is a plain keyed
 * blit, and a slot must be loaded again if the display format or scale changes.
 * DrawTrueColorSprite writes into the system buffers and notes how many refreshes the slot is
 * owed; RefreshTrueColorSprites then copies the area to the draw target, once per call, until that
 * count runs out. The drawing functions set the shared CurrentClip to the whole screen and leave
 * it so.
 */
#include "graphics/true_color_sprites.h"

#include <cstring>

#include "graphics/blitters.h"
#include "graphics/byte_maps.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/jpeg_images.h"
#include "graphics/palette.h"
#include "resources/byte_order.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"

TrueColorSprite TrueColorSprites[kTrueColorSpriteSlots];
// Refreshes still owed to each slot: set by DrawTrueColorSprite, counted down by
// RefreshTrueColorSprites.
int32_t TrueColorSpriteRedraws[kTrueColorSpriteSlots];

namespace {

bool ValidSlot(int32_t slot) { return slot >= 0 && slot < kTrueColorSpriteSlots; }

// 58 becomes 64, and 64 stays 64.
int32_t RoundUpTo8(int32_t v) { return (v + 7) & ~7; }

// True-colour positions and sizes round to the screen.
int32_t ScaleRounded(int32_t v, double scale) { return TruncToInt(v * scale + 0.5); }

// A freed slot is all zero, so its frameCount of 0 rejects every index and the result is null.
const void* CurrentFrameOf(int32_t slot) {
    if (!ValidSlot(slot)) return nullptr;
    const TrueColorSprite& s = TrueColorSprites[slot];
    if (s.currentFrame < 0 || s.currentFrame >= s.frameCount) return nullptr;
    return s.frames[s.currentFrame];
}

// Bytes are stored red, green, blue, from a colour held as 0xRRGGBB.
void StoreRgb(uint8_t* p, uint32_t colour) {
    p[0] = static_cast<uint8_t>(colour >> 16);
    p[1] = static_cast<uint8_t>(colour >> 8);
    p[2] = static_cast<uint8_t>(colour);
}

uint8_t MaskAt(const ByteMask* mask, int32_t x, int32_t y) {
    // Positions beyond the mask take its nearest edge pixel, so a mask 10 wide asked for x = 12
    // answers with column 9. The size must be at least 1 by 1, or the index would leave the mask.
    if (x > mask->width - 1) x = mask->width - 1;
    if (y > mask->height - 1) y = mask->height - 1;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    return mask->pixels[static_cast<size_t>(y) * mask->width + x];
}

bool UsableMask(const ByteMask* mask) { return mask && mask->pixels && mask->width > 0 && mask->height > 0; }

// The art frame (fw x fh at art position (hx, hy)) resampled to its screen
// size at (x0, y0). The outer ring stays key colour; so do pixels whose
// source falls on the art frame's own edge, and masked-out ones.
void ResampleRgb24(const uint8_t* src, int32_t fw, int32_t fh, int32_t hx, int32_t hy, uint8_t* dst,
                   int32_t x0, int32_t y0, int32_t w, int32_t h, const ByteMask* mask, uint32_t key,
                   double scale) {
    // Everything starts as key colour, so each `continue` below leaves its pixel transparent.
    for (size_t i = 0; i < static_cast<size_t>(w) * h; ++i) StoreRgb(dst + i * 3, key);
    // Source positions come from absolute screen positions, not from offsets within the frame. At
    // scale 0.625, screen column 101 reads art column 161.6: sx = 161 and dx = 0.6.
    const double inverse = 1.0 / scale;
    for (int32_t y = y0 + 1; y < y0 + h - 1; ++y) {
        const double fy = y * inverse;
        const int32_t sy = TruncToInt(fy);
        const double dy = fy - sy;
        // py stays within 1 to fh - 2, so the row below that the filter reads is still in the
        // frame.
        if (!(hy < sy && sy < hy + fh - 1)) continue;
        const int32_t py = sy - hy;
        for (int32_t x = x0 + 1; x < x0 + w - 1; ++x) {
            const double fx = x * inverse;
            const int32_t sx = TruncToInt(fx);
            const double dx = fx - sx;
            if (!(hx < sx && sx < hx + fw - 1)) continue;
            const int32_t px = sx - hx;
            // The mask is tested at the upper left source pixel alone; it cuts hard and is not
            // blended.
            if (mask && MaskAt(mask, px, py) == 0) continue;
            // The source pixel, its right neighbour, the one below and the one diagonally below.
            const uint8_t* a = src + (static_cast<size_t>(py) * fw + px) * 3;
            const uint8_t* b = a + 3;
            const uint8_t* c = a + static_cast<size_t>(fw) * 3;
            const uint8_t* d = c + 3;
            uint8_t* out = dst + (static_cast<size_t>(y - y0) * w + (x - x0)) * 3;
            for (int32_t k = 0; k < 3; ++k) {
                // The four weights add up to 1. The small addend keeps a result such as
                // 199.9999999 from being cut to 199 when it stands for 200.
                const double v = (1.0 - dx) * (1.0 - dy) * a[k] + dx * (1.0 - dy) * b[k] +
                                 (1.0 - dx) * dy * c[k] + dx * dy * d[k] + 0.000001;
                out[k] = static_cast<uint8_t>(TruncToInt(v));
            }
        }
    }
}

// Everything a load holds until it ends, released in one place.
struct LoadWork {
    ResourceFile file;
    ByteMask separateMask{};
    ByteMask fileMask{};
    ByteMask* frameMasks = nullptr;  // masks 2: one per frame
    // Set only once the array exists. The array is allocated zeroed, so after a failed read the
    // destructor can walk the entries that were not reached.
    int32_t frameMaskCount = 0;
    uint8_t* strip = nullptr;
    uint8_t* rgb = nullptr;
    uint8_t* first = nullptr;  // frame 0's pixels, for the 8-bit coherence step
    uint8_t* scaled = nullptr;

    // Runs on every return from the load. The converted frames are not held here: they belong to
    // the slot, and a late failure must release them with FreeTrueColorSprite.
    ~LoadWork() {
        CloseResource(&file);
        FreeByteMask(&separateMask);
        FreeByteMask(&fileMask);
        for (int32_t i = 0; i < frameMaskCount; ++i) FreeByteMask(&frameMasks[i]);
        FreeMemory(frameMasks);
        FreeMemory(strip);
        FreeMemory(rgb);
        FreeMemory(first);
        FreeMemory(scaled);
    }
};

}  // namespace

void FillMaskedRgb24(uint8_t* rgb, int32_t width, int32_t height, const ByteMask* mask, uint32_t key) {
    // Works in place, and without a usable mask leaves the pixels as they are.
    if (!rgb || !UsableMask(mask)) return;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (MaskAt(mask, x, y) == 0) StoreRgb(rgb + (static_cast<size_t>(y) * width + x) * 3, key);
}

void ConvertRgb24ToScreen(const uint8_t* rgb, void* frame, uint32_t key, uint32_t* transparent, int32_t x0,
                          int32_t y0, int32_t width, int32_t height) {
    // x0 and y0 are the frame's screen position and matter only to the 16-bit formats, for the
    // dither.
    const DisplayDescriptor& d = Display;
    switch (d.format) {
        case kDisplayFormat8Bit: {
            *transparent = 0;
            auto* out = static_cast<uint8_t*>(frame);
            for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
                const uint8_t* p = rgb + i * 3;
                const uint32_t v = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
                // The map is indexed by five bits per channel: (200, 100, 50) gives 25 * 1024 + 12
                // * 32 + 6 = 25990. The key becomes index 0, which the 8-bit blit skips.
                out[i] = v == key || !InverseColourMap
                             ? 0
                             : InverseColourMap[(p[0] / 8) * 1024 + (p[1] / 8) * 32 + p[2] / 8];
            }
            break;
        }
        case kDisplayFormat555:
        case kDisplayFormat565: {
            const uint16_t keyWord = d.format == kDisplayFormat555 ? kTrueColorKey555 : kTrueColorKey565;
            *transparent = keyWord;
            auto* out = static_cast<uint16_t*>(frame);
            for (int32_t row = 0; row < height; ++row) {
                for (int32_t col = 0; col < width; ++col) {
                    const size_t i = static_cast<size_t>(row) * width + col;
                    const uint8_t* p = rgb + i * 3;
                    const uint32_t v = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
                    if (v == key) {
                        out[i] = keyWord;
                        continue;
                    }
                    // Noise is taken at the screen position, so a pixel that keeps its colour from
                    // frame to frame also keeps its dithered value and does not shimmer. The
                    // different offsets give each channel its own noise.
                    const int32_t x = x0 + col, y = y0 + row;
                    const uint32_t red = DitherChannel(p[0], d.redBits, DitherNoise(x + 5, y));
                    const uint32_t green = DitherChannel(p[1], d.greenBits, DitherNoise(x + 85, y));
                    const uint32_t blue = DitherChannel(p[2], d.blueBits, DitherNoise(x, y));
                    uint16_t word = static_cast<uint16_t>((d.redMask & (red << d.redShift)) |
                                                          (d.greenMask & (green << d.greenShift)) |
                                                          (d.blueMask & (blue << d.blueShift)));
                    // An opaque colour must never read as the key.
                    if (word == keyWord) ++word;
                    out[i] = word;
                }
            }
            break;
        }
        // The 24-bit and 32-bit displays share this layout of four bytes per pixel.
        default: {
            *transparent = key;
            auto* out = static_cast<uint32_t*>(frame);
            for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
                const uint8_t* p = rgb + i * 3;
                const uint32_t v = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
                out[i] = v == key ? kTrueColorKey32
                                  : (uint32_t{p[0]} << d.redShift) | (uint32_t{p[1]} << d.greenShift) |
                                        (uint32_t{p[2]} << d.blueShift);
            }
            break;
        }
    }
}

void FreeTrueColorSprite(int32_t slot) {
    if (!ValidSlot(slot)) return;
    TrueColorSprite& s = TrueColorSprites[slot];
    // The whole array is walked, not just frameCount entries, because a load that fails midway has
    // stored frames while the count is still 0.
    for (void*& frame : s.frames) {
        FreeMemory(frame);
        frame = nullptr;
    }
    // The redraw count lies outside the record and keeps running; a refresh then finds no frame
    // and copies nothing.
    std::memset(&s, 0, sizeof s);
}

void ResetTrueColorSprites() {
    for (int32_t i = 0; i < kTrueColorSpriteSlots; ++i) {
        FreeTrueColorSprite(i);
        TrueColorSpriteRedraws[i] = 0;
    }
}

// Returns 1 on success. On failure it returns 0 and the slot is empty, its former contents
// included. The slot's sizes and frame count are filled in last, so the drawing functions ignore a
// slot that is still loading.
int32_t LoadTrueColorSprite(int32_t slot, const char* path, const char* maskPath, int32_t offsetX,
                            int32_t offsetY) {
    if (!ValidSlot(slot)) return 0;
    // A used slot would leak its frames.
    FreeTrueColorSprite(slot);
    LoadWork work;
    // A null or empty mask path means no separate mask, but a path that cannot be loaded fails the
    // whole load.
    if (maskPath && maskPath[0] && !LoadByteMask(&work.separateMask, maskPath)) return 0;
    // The 8-bit conversion has no colours to choose from without this map.
    if (Display.format == kDisplayFormat8Bit && !InverseColourMap) return 0;

    uint8_t header[kSpr24HeaderSize];
    int64_t fileSize = 0;
    if (!OpenResourceWithHeader(path, header, sizeof header, &work.file, &fileSize)) return 0;
    const int32_t version = LoadLeI32(header + 8);
    const int32_t bits = LoadLeI32(header + 12);
    const int32_t fullWidth = LoadLeI32(header + 16);
    const int32_t fullHeight = LoadLeI32(header + 20);
    const int32_t fw = LoadLeI32(header + 24);
    const int32_t fh = LoadLeI32(header + 28);
    const int32_t hx = LoadLeI32(header + 32);
    const int32_t hy = LoadLeI32(header + 36);
    const int32_t count = LoadLeI32(header + 40);
    const int32_t compression = LoadLeI32(header + 44);
    // Cut to 24 bits because it is compared with values built from three bytes.
    const uint32_t key = LoadLe32(header + 48) & 0xFFFFFF;
    const int32_t border = LoadLeI32(header + 52);
    const int32_t masks = LoadLeI32(header + 56);
    // These limits come before any allocation, since the sizes below are products of header
    // values.
    if (!MagicMatches(header, "SPR24") || version != 1 || (compression != 0 && compression != 1) ||
        fullWidth <= 0 || fullHeight <= 0 || fw <= 0 || fh <= 0 || fw > kSpr24MaxFrameSide ||
        fh > kSpr24MaxFrameSide || bits != 24 || count < 1 || count > kMaxTrueColorFrames || border < 0 ||
        border > kSpr24MaxBorder)
        return 0;
    // Positions far outside any screen would overflow the rounding below.
    if (hx < -65536 || hx > 65536 || hy < -65536 || hy > 65536 || offsetX < -65536 || offsetX > 65536 ||
        offsetY < -65536 || offsetY > 65536)
        return 0;
    // Computed in 64 bits and checked against the file size before memory is taken. Four
    // uncompressed frames of 100 x 50 with a mask each need 20000 mask bytes and 60000 pixel bytes
    // beyond the header. A compressed strip's length is not known here and counts as 0.
    const int64_t framePixels = int64_t{fw} * fh;
    const int64_t maskBytes = masks == 1 ? framePixels : (masks == 2 ? framePixels * count : 0);
    const int64_t rawBytes = compression == 0 ? framePixels * 3 * count : 0;
    if (kSpr24HeaderSize + maskBytes + rawBytes > fileSize) return 0;

    // Masks lie between the header and the pixels, so they must be read first to leave the file at
    // the image data.
    if (masks == 1) {
        if (!ReadByteMaskData(fw, fh, &work.fileMask, &work.file)) return 0;
    } else if (masks == 2) {
        work.frameMasks = static_cast<ByteMask*>(AllocZeroed(sizeof(ByteMask) * static_cast<size_t>(count)));
        if (!work.frameMasks) return 0;
        work.frameMaskCount = count;
        for (int32_t i = 0; i < count; ++i)
            if (!ReadByteMaskData(fw, fh, &work.frameMasks[i], &work.file)) return 0;
    }
    // A mask in the file takes precedence over the separate one; per-frame masks override both in
    // the loop below.
    const ByteMask* commonMask =
        masks == 1 ? &work.fileMask : (work.separateMask.pixels ? &work.separateMask : nullptr);

    const bool scaled = Display.scaled != 0;
    const double scale = Display.scale;
    int32_t sw = fw, sh = fh, x0 = hx, y0 = hy;
    if (scaled) {
        sw = ScaleRounded(fw, scale);
        sh = ScaleRounded(fh, scale);
        // A very small frame may round to nothing; one pixel is kept so that the buffers are not
        // empty.
        if (sw < 1) sw = 1;
        if (sh < 1) sh = 1;
        x0 = ScaleRounded(hx, scale);
        y0 = ScaleRounded(hy, scale);
    }

    // Compressed frames sit side by side in one strip, each in a cell with the border on all
    // sides. A frame 50 wide with border 4 needs 58, so its cell is 64 wide, and five frames make
    // a strip of 320.
    const int32_t cellWidth = RoundUpTo8(fw + 2 * border);
    const int32_t cellHeight = RoundUpTo8(fh + 2 * border);
    const int64_t stripWidth = int64_t{cellWidth} * count;
    if (compression == 1) {
        // Probing reads from the file, so the position is kept and restored before the decoder
        // starts again from the same point.
        const int32_t start = TellResource(&work.file);
        JpegJob job;
        job.file = &work.file;
        ProbeJpeg(&job);
        // The buffer is sized from the header, so an image of another size must be refused before
        // it is decoded into it.
        if (job.error || job.width != stripWidth || job.height != cellHeight) return 0;
        work.strip = static_cast<uint8_t*>(AllocZeroed(static_cast<size_t>(stripWidth) * cellHeight * 3));
        if (!work.strip || SeekResource(&work.file, start, 0) != 0) return 0;
        job.pixels = work.strip;
        DecodeJpeg(&job);
        if (job.error) return 0;
    }

    // Frames for the 24-bit display are stored with four bytes per pixel, as ConvertRgb24ToScreen
    // writes them.
    const int32_t bytesPerPixel = Display.format == kDisplayFormat24Bit ? 4 : BytesPerPixel(Display.format);
    // An unknown display format has no pixel size, and the load stops here.
    if (bytesPerPixel == 0) return 0;
    const size_t artBytes = static_cast<size_t>(framePixels) * 3;
    work.rgb = static_cast<uint8_t*>(AllocZeroed(artBytes));
    if (!work.rgb) return 0;
    if (Display.format == kDisplayFormat8Bit) {
        // Being allocated is also what turns the coherence step on in the loop.
        work.first = static_cast<uint8_t*>(AllocZeroed(artBytes));
        if (!work.first) return 0;
    }
    if (scaled) {
        work.scaled = static_cast<uint8_t*>(AllocZeroed(static_cast<size_t>(sw) * sh * 3));
        if (!work.scaled) return 0;
    }

    TrueColorSprite& s = TrueColorSprites[slot];
    uint32_t transparent = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (compression == 0) {
            // Uncompressed frames follow one another without row padding. A short read drops the
            // frames already converted.
            if (ReadResource(work.rgb, 1, artBytes, &work.file) != artBytes) {
                FreeTrueColorSprite(slot);
                return 0;
            }
        } else {
            const size_t stripRow = static_cast<size_t>(stripWidth) * 3;
            // Skips the border rows, the earlier cells and the left border. With border 4 and
            // cells 64 wide, frame 2 starts at column 132.
            const uint8_t* cell = work.strip + static_cast<size_t>(border) * stripRow +
                                  (static_cast<size_t>(i) * cellWidth + border) * 3;
            for (int32_t row = 0; row < fh; ++row)
                std::memcpy(work.rgb + static_cast<size_t>(row) * fw * 3, cell + row * stripRow,
                            static_cast<size_t>(fw) * 3);
        }
        // Stored in the slot at once, so that FreeTrueColorSprite finds it if a later frame fails.
        s.frames[i] = AllocZeroed(static_cast<size_t>(sw) * sh * bytesPerPixel);
        if (!s.frames[i]) {
            FreeTrueColorSprite(slot);
            return 0;
        }
        if (work.first) {
            // Near-equal colours would map to neighbouring palette entries and flicker.
            if (i == 0) {
                // Copied before masking writes key colour into work.rgb, so later frames are
                // compared with frame 0's own art.
                std::memcpy(work.first, work.rgb, artBytes);
            } else {
                for (size_t p = 0; p < artBytes; p += 3) {
                    int32_t distance = 0;
                    for (int32_t k = 0; k < 3; ++k) {
                        const int32_t delta = int32_t{work.rgb[p + k]} - work.first[p + k];
                        distance += delta < 0 ? -delta : delta;
                    }
                    // The distance is the sum of the three channel differences. (102, 99, 101)
                    // against (100, 100, 100) is 4 and takes frame 0's colour; from 7 on it counts
                    // as a real change and stays.
                    if (distance > 0 && distance < 7) std::memcpy(work.rgb + p, work.first + p, 3);
                }
            }
        }
        const ByteMask* mask = masks == 2 ? &work.frameMasks[i] : commonMask;
        const uint8_t* pixels = work.rgb;
        // The resampler applies the mask itself while it picks source pixels; unscaled art is
        // masked in place instead.
        if (scaled) {
            ResampleRgb24(work.rgb, fw, fh, hx, hy, work.scaled, x0, y0, sw, sh, mask, key, scale);
            pixels = work.scaled;
        } else if (mask) {
            FillMaskedRgb24(work.rgb, fw, fh, mask, key);
        }
        ConvertRgb24ToScreen(pixels, s.frames[i], key, &transparent, x0, y0, sw, sh);
    }
    s.fullWidth = fullWidth;
    s.fullHeight = fullHeight;
    s.frameWidth = sw;
    s.frameHeight = sh;
    // The offset is added before scaling, so position and offset are rounded once, together. It
    // moves only where the frame is drawn: resampling and dithering used the position without it.
    s.x = scaled ? ScaleRounded(hx + offsetX, scale) : hx + offsetX;
    s.y = scaled ? ScaleRounded(hy + offsetY, scale) : hy + offsetY;
    s.frameCount = count;
    s.compression = compression;
    s.transparent = transparent;
    s.currentFrame = 0;
    return 1;
}

void SetTrueColorSpriteFrame(int32_t slot, int32_t i) {
    if (!ValidSlot(slot)) return;
    TrueColorSprite& s = TrueColorSprites[slot];
    // An index out of range keeps the current frame. Nothing is redrawn here; the new frame shows
    // after the next draw.
    if (i >= 0 && i < s.frameCount) s.currentFrame = i;
}

// The pixels are read in the current display format, which must be the one the slot was loaded
// for. Callers set CurrentClip beforehand.
void BlitTrueColorSpriteFrame(int32_t slot, uint8_t* target, int32_t pitch) {
    const void* frame = CurrentFrameOf(slot);
    if (!frame || !target) return;
    const TrueColorSprite& s = TrueColorSprites[slot];
    switch (Display.format) {
        case kDisplayFormat8Bit:
            // Key 0 is the index that ConvertRgb24ToScreen gives to transparent pixels.
            BlitKeyed(s.x, s.y, s.frameWidth, s.frameHeight, static_cast<const uint8_t*>(frame), target,
                      pitch, 0);
            break;
        case kDisplayFormat555:
        case kDisplayFormat565:
            BlitTrueColorSprite16(s.x, s.y, s.frameWidth, s.frameHeight, static_cast<const uint16_t*>(frame),
                                  target, pitch);
            break;
        case kDisplayFormat24Bit:
            BlitTrueColorSprite24(s.x, s.y, s.frameWidth, s.frameHeight, static_cast<const uint32_t*>(frame),
                                  target, pitch);
            break;
        case kDisplayFormat32Bit:
            BlitTrueColorSprite32(s.x, s.y, s.frameWidth, s.frameHeight, static_cast<const uint32_t*>(frame),
                                  target, pitch);
            break;
        default:
            break;
    }
}

void DrawTrueColorSprite(int32_t slot) {
    if (!ValidSlot(slot) || !Display.backgroundBuffer) return;
    // Each flip buffer needs its own copy of the area, hence one refresh for each.
    TrueColorSpriteRedraws[slot] = FlipBufferCount;
    if (!CurrentFrameOf(slot)) return;
    CurrentClip = ScreenClip;
    // The system buffers are packed rows of the screen.
    const int32_t pitch = Display.width * BytesPerPixel(Display.format);
    BlitTrueColorSpriteFrame(slot, Display.backgroundBuffer, pitch);
    // The work buffer is optional; when present it receives the same picture as the background.
    if (Display.workBuffer) BlitTrueColorSpriteFrame(slot, Display.workBuffer, pitch);
}

void RefreshTrueColorSprites() {
    CurrentClip = ScreenClip;
    for (int32_t slot = 0; slot < kTrueColorSpriteSlots; ++slot) {
        if (TrueColorSpriteRedraws[slot] <= 0) continue;
        // Counted down even when the slot has no frame, so an emptied slot does not stay pending.
        --TrueColorSpriteRedraws[slot];
        if (!CurrentFrameOf(slot)) continue;
        const TrueColorSprite& s = TrueColorSprites[slot];
        // The source is the background buffer and not the frame, so whatever was drawn over the
        // sprite there is copied with it.
        CopyRectToSurface(Display.backgroundBuffer, Display.drawTarget, Display.pitch, s.x, s.y,
                          s.x + s.frameWidth, s.y + s.frameHeight - 1);
    }
}

// Right and bottom are one past the last pixel. An empty slot gives an all-zero rectangle, just as
// an invalid one does.
ClipRect GetTrueColorSpriteRect(int32_t slot) {
    if (!ValidSlot(slot)) return ClipRect{0, 0, 0, 0};
    const TrueColorSprite& s = TrueColorSprites[slot];
    return ClipRect{s.x, s.y, s.x + s.frameWidth, s.y + s.frameHeight};
}

// Reads every tenth pixel of every tenth row in each loaded frame, which brings that memory in
// before it is drawn. The volatile sink keeps the compiler from dropping the reads.
void TouchTrueColorSprites() {
    const int32_t bytesPerPixel = Display.format == kDisplayFormat24Bit ? 4 : BytesPerPixel(Display.format);
    volatile uint8_t sink = 0;
    for (const TrueColorSprite& s : TrueColorSprites) {
        for (int32_t i = 0; i < s.frameCount && s.frames[i]; ++i) {
            const auto* frame = static_cast<const uint8_t*>(s.frames[i]);
            for (int32_t y = 0; y < s.frameHeight; y += 10)
                for (int32_t x = 0; x < s.frameWidth; x += 10)
                    sink = sink + frame[(static_cast<size_t>(y) * s.frameWidth + x) * bytesPerPixel];
        }
    }
    (void)sink;
}
