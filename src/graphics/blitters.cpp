/*
 * Draws clipped sprites, shadows and screen rectangles into raw pixel buffers for five display
 * formats. A sprite call first has `ClipFrame` cut the frame to `CurrentClip`, then picks a pixel
 * size and a small per-pixel lambda by `Display.format`, and hands both to one of the `EachPixel`
 * walkers, which do all pointer stepping. The clip, the colour lookup and the shade tables are
 * shared globals that must be set before a call; a missing lookup or table makes the formats that
 * need it draw nothing. Rectangle copies take a separate path through `WidenRect` and `CopyRows`,
 * bounded by the screen and not by the clip.
 */
#include "graphics/blitters.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "graphics/ball_texture_overlay.h"
#include "graphics/display_descriptor.h"

// Both rectangles are inclusive, so these zero start values admit the single pixel (0, 0) rather
// than nothing until real bounds are set.
ClipRect ScreenClip = {0, 0, 0, 0};
ClipRect CurrentClip = {0, 0, 0, 0};
const void* CurrentPixelLookup = nullptr;
ShadeTableSet ShadeTables = {nullptr, nullptr, nullptr, nullptr};

namespace {

// Pixel access through memcpy: a surface pitch need not keep 16- and 32-bit
// pixels aligned. Each compiles to one plain load or store.
inline uint16_t Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline void Store16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
// Writes exactly three bytes, lowest first, so 0x00112233 lands as 33 22 11. A four-byte store
// would overwrite the first byte of the next pixel, or run past the buffer at its very last one.
inline void Store24(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
}

// A depth beyond the 16-bit range is held at its end rather than wrapped, so a
// very near sprite is not sent behind everything.
inline int16_t SaturateDepth(int32_t depth) { return int16_t(std::clamp<int32_t>(depth, -32768, 32767)); }

// The part of a frame that the clip leaves visible: at least one pixel and one row.
struct Visible {
    int32_t left, top;  // screen position of its first pixel
    int32_t width, height;
    ptrdiff_t sourceStart;  // frame index of its first pixel
    ptrdiff_t sourceSkip;   // frame pixels passed over after each row
};

// Intersects the frame with `CurrentClip` and describes the result for the walkers; on false `*v`
// is not filled in. A 10 x 10 frame at (-3, 5) under the clip (0, 0, 639, 479) gives left 0, width
// 7, `sourceStart` 3 and `sourceSkip` 3. The walkers do no bounds checks of their own, so the clip
// has to lie within the target.
bool ClipFrame(int32_t x, int32_t y, int32_t w, int32_t h, Visible* v) {
    const ClipRect& clip = CurrentClip;
    if (x > clip.Right || y > clip.Bottom) return false;
    const int64_t left = std::max(x, clip.Left);
    const int64_t top = std::max(y, clip.Top);
    // Computed in 64 bits because `x + w - 1` could overflow an int32 for a frame placed far to
    // the right.
    const int64_t right = std::min<int64_t>(int64_t{x} + w - 1, clip.Right);
    const int64_t bottom = std::min<int64_t>(int64_t{y} + h - 1, clip.Bottom);
    // An empty frame (w or h of 0) ends here too.
    if (right < clip.Left || bottom < clip.Top || right < left || bottom < top) return false;
    // The depth and work-buffer walkers take the display width as their row length; a wider span
    // would give them a negative skip and make successive rows overlap.
    if (right - left + 1 > Display.width) return false;
    v->left = int32_t(left);
    v->top = int32_t(top);
    v->width = int32_t(right - left + 1);
    v->height = int32_t(bottom - top + 1);
    v->sourceStart = ptrdiff_t(top - y) * w + ptrdiff_t(left - x);
    v->sourceSkip = ptrdiff_t(w) - v->width;
    return true;
}

// The loops below step every pointer per pixel and add the row skips once per row.

template <int Bytes, typename Src, typename Pixel>
inline void EachPixel(const Visible& v, const Src* source, uint8_t* target, int32_t pitch, Pixel pixel) {
    // The source steps in `Src` elements, so one walker serves 8-bit indices and 16- or 32-bit
    // colour words, while the target steps in bytes. With a pitch of 1280, a width of 7 and two
    // bytes per pixel, `targetSkip` is 1280 - 14 = 1266.
    const Src* s = source + v.sourceStart;
    uint8_t* t = target + ptrdiff_t(v.top) * pitch + ptrdiff_t(v.left) * Bytes;
    const ptrdiff_t targetSkip = ptrdiff_t(pitch) - ptrdiff_t(v.width) * Bytes;
    for (int32_t row = v.height; row > 0; --row) {
        for (int32_t n = v.width; n > 0; --n) {
            pixel(*s, t);
            ++s;
            t += Bytes;
        }
        s += v.sourceSkip;
        t += targetSkip;
    }
}

// With the depth value at the same screen position; depth rows are the display width apart.
template <int Bytes, typename Pixel>
inline void EachPixelWithDepth(const Visible& v, const uint8_t* source, uint8_t* target, int32_t pitch,
                               const int16_t* depthValues, Pixel pixel) {
    const uint8_t* s = source + v.sourceStart;
    uint8_t* t = target + ptrdiff_t(v.top) * pitch + ptrdiff_t(v.left) * Bytes;
    // The depth map has no pitch of its own: its offset and skip count 16-bit entries, not bytes,
    // and stay the same whatever the target's pitch is.
    const int16_t* z = depthValues + ptrdiff_t(v.top) * Display.width + v.left;
    const ptrdiff_t targetSkip = ptrdiff_t(pitch) - ptrdiff_t(v.width) * Bytes;
    const ptrdiff_t depthSkip = ptrdiff_t(Display.width) - v.width;
    for (int32_t row = v.height; row > 0; --row) {
        for (int32_t n = v.width; n > 0; --n) {
            pixel(*s, t, *z);
            ++s;
            t += Bytes;
            ++z;
        }
        s += v.sourceSkip;
        t += targetSkip;
        z += depthSkip;
    }
}

// With the work-buffer pixel at the same screen position; its rows are packed.
template <int Bytes, typename Pixel>
inline void EachPixelWithWork(const Visible& v, const uint8_t* source, uint8_t* target, int32_t pitch,
                              uint8_t* workBuffer, Pixel pixel) {
    const uint8_t* s = source + v.sourceStart;
    uint8_t* t = target + ptrdiff_t(v.top) * pitch + ptrdiff_t(v.left) * Bytes;
    // The work buffer and the target may have different row lengths, so each keeps its own skip.
    // The lambda receives a pointer to the work pixel, not its value, because it writes the result
    // back.
    const ptrdiff_t workPitch = ptrdiff_t(Display.width) * Bytes;
    uint8_t* w = workBuffer + ptrdiff_t(v.top) * workPitch + ptrdiff_t(v.left) * Bytes;
    const ptrdiff_t targetSkip = ptrdiff_t(pitch) - ptrdiff_t(v.width) * Bytes;
    const ptrdiff_t workSkip = workPitch - ptrdiff_t(v.width) * Bytes;
    for (int32_t row = v.height; row > 0; --row) {
        for (int32_t n = v.width; n > 0; --n) {
            pixel(*s, t, w);
            ++s;
            t += Bytes;
            w += Bytes;
        }
        s += v.sourceSkip;
        t += targetSkip;
        w += workSkip;
    }
}

// The global carries no element type, so the caller must have set a table whose entries match the
// current display format; reading it at the wrong width would give wrong colours.
const uint16_t* Lookup16() { return static_cast<const uint16_t*>(CurrentPixelLookup); }
const uint32_t* Lookup32() { return static_cast<const uint32_t*>(CurrentPixelLookup); }

}  // namespace

void BlitKeyed(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* pixels, uint8_t* target,
               int32_t pitch, uint8_t key) {
    Visible v;
    if (!pixels || !target || !ClipFrame(x, y, w, h, &v)) return;
    switch (Display.format) {
        case kDisplayFormat8Bit:
            // Indices go to the target unchanged here, so `CurrentPixelLookup` plays no part and
            // `key` decides what is skipped.
            EachPixel<1>(v, pixels, target, pitch, [key](uint8_t s, uint8_t* t) {
                if (s != key) *t = s;
            });
            break;
        case kDisplayFormat555:
        case kDisplayFormat565:
            // The lookup pointer is fetched once and captured by value, so the loop does not
            // reread the global for every pixel. Both 16-bit formats share this branch because the
            // table entries are already display words.
            if (const uint16_t* lookup = Lookup16())
                EachPixel<2>(v, pixels, target, pitch, [lookup](uint8_t s, uint8_t* t) {
                    if (s != 0) Store16(t, lookup[s]);
                });
            break;
        case kDisplayFormat24Bit:
            if (const uint32_t* lookup = Lookup32())
                EachPixel<3>(v, pixels, target, pitch, [lookup](uint8_t s, uint8_t* t) {
                    if (s != 0) Store24(t, lookup[s]);
                });
            break;
        case kDisplayFormat32Bit:
            if (const uint32_t* lookup = Lookup32())
                EachPixel<4>(v, pixels, target, pitch, [lookup](uint8_t s, uint8_t* t) {
                    if (s != 0) Store32(t, lookup[s]);
                });
            break;
        default:
            break;
    }
}

void BlitDepthTested(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* pixels, uint8_t* target,
                     int32_t pitch, const int16_t* depthValues, uint8_t key, int32_t depth) {
    Visible v;
    if (!pixels || !target || !depthValues || !ClipFrame(x, y, w, h, &v)) return;
    // A depth of 40000 is held at 32767; a plain narrowing would turn it into -25536 and fail
    // against nearly every depth value.
    const int16_t d = SaturateDepth(depth);
    switch (Display.format) {
        case kDisplayFormat8Bit:
            EachPixelWithDepth<1>(v, pixels, target, pitch, depthValues,
                                  [key, d](uint8_t s, uint8_t* t, int16_t z) {
                                      // Equal depth draws. The map is read but not updated, so
                                      // where two sprites both pass the test, the one drawn later
                                      // covers the other.
                                      if (s != key && d >= z) *t = s;
                                  });
            break;
        case kDisplayFormat555:
        case kDisplayFormat565:
            if (const uint16_t* lookup = Lookup16())
                EachPixelWithDepth<2>(v, pixels, target, pitch, depthValues,
                                      [lookup, d](uint8_t s, uint8_t* t, int16_t z) {
                                          if (s != 0 && d >= z) Store16(t, lookup[s]);
                                      });
            break;
        case kDisplayFormat24Bit:
            if (const uint32_t* lookup = Lookup32())
                EachPixelWithDepth<3>(v, pixels, target, pitch, depthValues,
                                      [lookup, d](uint8_t s, uint8_t* t, int16_t z) {
                                          if (s != 0 && d >= z) Store24(t, lookup[s]);
                                      });
            break;
        case kDisplayFormat32Bit:
            if (const uint32_t* lookup = Lookup32())
                EachPixelWithDepth<4>(v, pixels, target, pitch, depthValues,
                                      [lookup, d](uint8_t s, uint8_t* t, int16_t z) {
                                          if (s != 0 && d >= z) Store32(t, lookup[s]);
                                      });
            break;
        default:
            break;
    }
}

// The colour to darken comes from `workBuffer`, which must therefore already hold the picture
// behind the shadow. Because the result is written back there, a second shadow over the same pixel
// darkens the already darkened value. The target's old content matters in the 32-bit case alone,
// for its fourth byte.
void BlitShadow(int32_t x, int32_t y, int32_t w, int32_t h, const uint8_t* shadowPlane, uint8_t* target,
                int32_t pitch, uint8_t* workBuffer, uint8_t key) {
    // Shadow value 0 means no shade whatever the plane's key; the masking
    // writes the key, which is 0 in every loaded frame.
    (void)key;
    Visible v;
    if (!shadowPlane || !target || !workBuffer || !ClipFrame(x, y, w, h, &v)) return;
    switch (Display.format) {
        case kDisplayFormat8Bit:
            if (const uint8_t* table = ShadeTables.Indexed)
                EachPixelWithWork<1>(v, shadowPlane, target, pitch, workBuffer,
                                     [table](uint8_t s, uint8_t* t, uint8_t* wp) {
                                         if (s == 0) return;
                                         // The old index selects a row of 256 and the shadow value
                                         // the column: index 10 with shade 3 reads entry 2563. The
                                         // largest pair, 255 and 255, reads 65535, the table's
                                         // last entry.
                                         const uint8_t n = table[*wp * 256 + s];
                                         *wp = n;
                                         *t = n;
                                     });
            break;
        // The shade level takes only the pixel's low three bits, so a raw
        // value above 7 cannot spill into the next channel.
        case kDisplayFormat565:
            if (const uint16_t* table = ShadeTables.Rgb565)
                EachPixelWithWork<2>(v, shadowPlane, target, pitch, workBuffer,
                                     [table](uint8_t s, uint8_t* t, uint8_t* wp) {
                                         if (s == 0) return;
                                         // The pixel's low three bits give way to the shade level,
                                         // so 0x1234 with shade 5 reads entry 0x1235. The table
                                         // answers with a whole pixel, and the dropped bits of
                                         // blue do not influence it.
                                         const uint16_t n = table[(Load16(wp) & 0xFFF8) | (s & 7)];
                                         Store16(wp, n);
                                         Store16(t, n);
                                     });
            break;
        case kDisplayFormat555:
            if (const uint16_t* table = ShadeTables.Rgb555)
                EachPixelWithWork<2>(v, shadowPlane, target, pitch, workBuffer,
                                     [table](uint8_t s, uint8_t* t, uint8_t* wp) {
                                         if (s == 0) return;
                                         // This mask also clears bit 15, which 555 pixels do not
                                         // use for colour. Without that, a pixel with the bit set
                                         // would index beyond the table's 32768 entries.
                                         const uint16_t n = table[(Load16(wp) & 0x7FF8) | (s & 7)];
                                         Store16(wp, n);
                                         Store16(t, n);
                                     });
            break;
        case kDisplayFormat24Bit:
            if (const uint8_t* table = ShadeTables.Channel)
                EachPixelWithWork<3>(v, shadowPlane, target, pitch, workBuffer,
                                     [table](uint8_t s, uint8_t* t, uint8_t* wp) {
                                         if (s == 0) return;
                                         // The same table serves all three channels, each looked
                                         // up by its own value. The assignment runs right to left,
                                         // so the work byte is replaced after it has served as
                                         // index and the target gets the same result.
                                         for (int i = 0; i < 3; ++i) t[i] = wp[i] = table[wp[i] * 256 + s];
                                     });
            break;
        case kDisplayFormat32Bit:
            // The fourth byte of each buffer stays as it was.
            if (const uint8_t* table = ShadeTables.Channel)
                EachPixelWithWork<4>(v, shadowPlane, target, pitch, workBuffer,
                                     [table](uint8_t s, uint8_t* t, uint8_t* wp) {
                                         if (s == 0) return;
                                         const uint32_t c = Load32(wp);
                                         // For a work pixel of 0x80FF4010 the three lookups use
                                         // rows 0x10, 0x40 and 0xFF, and each result returns to
                                         // its own byte; the leading 0x80 takes no part.
                                         const uint32_t n = uint32_t(table[(c & 0xFF) * 256 + s]) |
                                                            uint32_t(table[(c >> 8 & 0xFF) * 256 + s]) << 8 |
                                                            uint32_t(table[(c >> 16 & 0xFF) * 256 + s]) << 16;
                                         Store32(wp, (c & 0xFF000000) | n);
                                         Store32(t, (Load32(t) & 0xFF000000) | n);
                                     });
            break;
        default:
            break;
    }
}

// Changes the plane in place, so pass a scratch copy rather than a frame that will be drawn again.
// The test is the exact opposite of the one in `BlitDepthTested`, which lets a blit without a
// depth test, such as `BlitShadow`, respect the depth map if it then uses the same position, size
// and clip.
void MaskOccludedPixels(int32_t x, int32_t y, int32_t w, int32_t h, uint8_t* plane,
                        const int16_t* depthValues, uint8_t key, int32_t depth) {
    Visible v;
    if (!plane || !depthValues || !ClipFrame(x, y, w, h, &v)) return;
    const int16_t d = SaturateDepth(depth);
    uint8_t* s = plane + v.sourceStart;
    const int16_t* z = depthValues + ptrdiff_t(v.top) * Display.width + v.left;
    const ptrdiff_t depthSkip = ptrdiff_t(Display.width) - v.width;
    for (int32_t row = v.height; row > 0; --row) {
        for (int32_t n = v.width; n > 0; --n) {
            // Plane pixels outside the clip keep their values; a later blit under the same clip
            // does not visit them either.
            if (*s != key && d < *z) *s = key;
            ++s;
            ++z;
        }
        s += v.sourceSkip;
        z += depthSkip;
    }
}

void BlitTrueColorSprite16(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* frame, uint8_t* target,
                           int32_t pitch) {
    // The two keys are the same colour, red 31, green 0 and blue 30, packed for each layout.
    // Comparing against the other format's key would draw the transparent area as visible pixels.
    uint16_t key;
    if (Display.format == kDisplayFormat565)
        key = kTrueColorKey565;
    else if (Display.format == kDisplayFormat555)
        key = kTrueColorKey555;
    else
        return;
    Visible v;
    if (!frame || !target || !ClipFrame(x, y, w, h, &v)) return;
    EachPixel<2>(v, frame, target, pitch, [key](uint16_t s, uint8_t* t) {
        if (s != key) Store16(t, s);
    });
}

void BlitTrueColorSprite32(int32_t x, int32_t y, int32_t w, int32_t h, const uint32_t* frame, uint8_t* target,
                           int32_t pitch) {
    Visible v;
    if (Display.format != kDisplayFormat32Bit || !frame || !target || !ClipFrame(x, y, w, h, &v)) return;
    EachPixel<4>(v, frame, target, pitch, [](uint32_t s, uint8_t* t) {
        // The whole word is compared, top byte included, so 0xFFFF00FE does not count as the key
        // and is drawn. The store copies the top byte to the target as well.
        if (s != kTrueColorKey32) Store32(t, s);
    });
}

void BlitTrueColorSprite24(int32_t x, int32_t y, int32_t w, int32_t h, const uint32_t* frame, uint8_t* target,
                           int32_t pitch) {
    Visible v;
    if (Display.format != kDisplayFormat24Bit || !frame || !target || !ClipFrame(x, y, w, h, &v)) return;
    // Source and target advance at different rates here: four bytes per pixel in the frame, three
    // in the target.
    EachPixel<3>(v, frame, target, pitch, [](uint32_t s, uint8_t* t) {
        if (s != kTrueColorKey32) Store24(t, s);
    });
}

void PrepareOverlayFrame(int32_t w, int32_t h, const uint8_t* pixels, uint8_t key, uint8_t* scratch,
                         const BallTextureOverlay* overlay) {
    if (!scratch || !pixels || w <= 0 || h <= 0) return;
    // `scratch` must hold at least w * h bytes. The copy has to come first, because the texture is
    // drawn over it while the untouched `pixels` still supply the original indices. With a radius
    // of 0 the plain copy is the result.
    std::memcpy(scratch, pixels, size_t(w) * size_t(h));
    if (overlay && overlay->Radius > 0) DrawBallTexture(pixels, scratch, w, h, key, overlay);
}

namespace {

// The bytes a rectangle copy moves in each of its rows.
struct CopySpan {
    ptrdiff_t firstByte;  // of the first copied column
    size_t rowBytes;
    int32_t top, rows;
};

// Clamps to the screen first and widens afterwards. On a 640-wide, two-byte display, left 5 and
// right 10 become columns 4 to 11: `firstByte` 8 and `rowBytes` 16. On false the span is not
// filled in.
bool WidenRect(int32_t left, int32_t top, int32_t right, int32_t bottom, CopySpan* span) {
    const int32_t bytes = Display.bytesPerPixel;
    if (bytes <= 0) return false;
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, Display.width - 1);
    bottom = std::min(bottom, Display.height - 1);
    if (right < left || bottom < top) return false;
    // Whole groups of four pixels, `right` one past the last one; at least one
    // word per row, and never past the row's end on a width that is not a
    // multiple of four.
    const int64_t first = left & ~3;
    // Rounds up to a multiple of four with `right` excluded: 8 stays 8, so column 8 is not copied,
    // while 9 becomes 12.
    const int64_t end = (int64_t{right} + 3) & ~int64_t{3};
    const int64_t rowEnd = int64_t{Display.width} * bytes;
    // The minimum covers left and right both 8, where the group would be empty. The row limit
    // covers odd widths: on a 642-wide, one-byte display a copy from column 640 to 641 would take
    // 4 bytes but is cut to 2.
    const int64_t rowBytes = std::min(std::max<int64_t>((end - first) * bytes, 4), rowEnd - first * bytes);
    span->firstByte = ptrdiff_t(first * bytes);
    span->rowBytes = size_t(rowBytes);
    span->top = top;
    span->rows = bottom - top + 1;
    return true;
}

// The source is read as a packed screen buffer whatever the target's pitch. Rows go through
// memcpy, so the two buffers must not overlap.
void CopyRows(const uint8_t* source, uint8_t* target, int32_t targetPitch, const CopySpan& span) {
    const ptrdiff_t sourcePitch = ptrdiff_t(Display.width) * Display.bytesPerPixel;
    const uint8_t* s = source + span.top * sourcePitch + span.firstByte;
    uint8_t* t = target + ptrdiff_t(span.top) * targetPitch + span.firstByte;
    for (int32_t row = span.rows; row > 0; --row) {
        std::memcpy(t, s, span.rowBytes);
        s += sourcePitch;
        t += targetPitch;
    }
}

}  // namespace

void CopyBufferRect(const uint8_t* source, uint8_t* target, int32_t left, int32_t top, int32_t right,
                    int32_t bottom) {
    CopySpan span;
    if (!source || !target || !WidenRect(left, top, right, bottom, &span)) return;
    CopyRows(source, target, Display.width * Display.bytesPerPixel, span);
}

void CopyRectToSurface(const uint8_t* source, uint8_t* target, int32_t pitch, int32_t left, int32_t top,
                       int32_t right, int32_t bottom) {
    CopySpan span;
    if (!source || !target || !WidenRect(left, top, right, bottom, &span)) return;
    CopyRows(source, target, pitch, span);
}
