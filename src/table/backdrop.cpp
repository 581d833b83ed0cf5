/*
 * Adds a backdrop picture into the playfield picture and the sprite set frames, in place, wherever
 * the table depth map is empty. LoadBackground fills BackdropImage, sets are reloaded through
 * ReloadTrueColorSpriteKeepingOld, and ComposeBackdrop then blends every set and the playfield.
 * Because blending adds colour to the stored pixels, a second pass over the same pixels would
 * brighten them again; sets that kept their old frames are therefore marked and skipped until the
 * composition ends. Blending a set also pastes depth layers into the shared TableDepthMap, so the
 * order of the passes matters.
 */
#include "table/backdrop.h"

#include <cstring>

#include "graphics/blitters.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/palette.h"
#include "shell/shell_calls.h"
#include "table/flippers.h"
#include "table/table_objects.h"

const char BackgroundNames[BackgroundCount][64] = {
    "RES\\TGA\\BG_0001.JPG",
    "RES\\TGA\\BG_0002.JPG",
    "RES\\TGA\\BG_0004.JPG",
    "RES\\TGA\\BG_0005.JPG",
    "RES\\TGA\\BG_0006.JPG",
    "RES\\TGA\\BG_0007.JPG",
    "",
    "",
};
int32_t BackgroundIndex = 0;
TrueColorImage BackdropImage;
const int32_t OverlayRightFrames[OverlayColumns] = {0, 0, 0, 1, 2, 3, 4, 5, 6, 6, 6, 7};

namespace {

// Sets whose reload failed since the last composition: they still hold the
// backdrop blended into them before.
bool g_keptSets[kTrueColorSpriteSlots];

// ---- One pixel of each format, picture and set alike.

bool PaletteBlack(uint32_t index) {
    // Black is judged by colour, not by index: any palette entry with three zero bytes counts.
    const uint8_t* c = GamePalette + 3 * (index & 0xFF);
    return c[0] == 0 && c[1] == 0 && c[2] == 0;
}

// Looks both indexes up in the palette, adds the colours and finds the result through a 15-bit
// index of 5 bits a channel. Sums of 200, 100 and 40 become 25, 12 and 5, which is entry 25989.
// InverseColourMap must not be null; both public blend functions check that before they get here.
uint8_t Mix8(uint32_t p, uint32_t b) {
    const uint8_t* pc = GamePalette + 3 * (p & 0xFF);
    const uint8_t* bc = GamePalette + 3 * (b & 0xFF);
    const int32_t r = MixChannel(pc[0], bc[0]);
    const int32_t g = MixChannel(pc[1], bc[1]);
    const int32_t bl = MixChannel(pc[2], bc[2]);
    return InverseColourMap[((r >> 3) << 10) | ((g >> 3) << 5) | (bl >> 3)];
}

// Brings a channel to the 8-bit scale with its low bits zero: mask 0xF800, shift 11 and loss 3
// turn 0xF800 into 31 and then 248.
uint32_t WidenChannel(uint32_t word, uint32_t mask, int32_t shift, int32_t loss) {
    return ((word & mask) >> shift) << loss;
}

// The reverse of WidenChannel; a capped 255 with loss 3 packs to 31, so a full channel cannot
// spill into its neighbour.
uint32_t PackChannel(int32_t c, uint32_t mask, int32_t shift, int32_t loss) {
    return ((static_cast<uint32_t>(c) >> loss) << shift) & mask;
}

// Adding on the 8-bit scale lets one cap of 255 serve channels of 5 and 6 bits alike. The masks
// come from Display, so both pixels must already be in the screen's format.
uint32_t Mix16(uint32_t p, uint32_t b) {
    const DisplayDescriptor& d = Display;
    const int32_t r = MixChannel(static_cast<int32_t>(WidenChannel(p, d.redMask, d.redShift, d.redLoss)),
                                 static_cast<int32_t>(WidenChannel(b, d.redMask, d.redShift, d.redLoss)));
    const int32_t g =
        MixChannel(static_cast<int32_t>(WidenChannel(p, d.greenMask, d.greenShift, d.greenLoss)),
                   static_cast<int32_t>(WidenChannel(b, d.greenMask, d.greenShift, d.greenLoss)));
    const int32_t bl = MixChannel(static_cast<int32_t>(WidenChannel(p, d.blueMask, d.blueShift, d.blueLoss)),
                                  static_cast<int32_t>(WidenChannel(b, d.blueMask, d.blueShift, d.blueLoss)));
    return PackChannel(r, d.redMask, d.redShift, d.redLoss) |
           PackChannel(g, d.greenMask, d.greenShift, d.greenLoss) |
           PackChannel(bl, d.blueMask, d.blueShift, d.blueLoss);
}

// The three low bytes mixed; the top byte becomes 0.
uint32_t Mix32(uint32_t p, uint32_t b) {
    // Each byte is added by itself, so 0xF0 plus 0x20 stops at 0xFF instead of carrying into the
    // next channel.
    uint32_t out = 0;
    for (int32_t k = 0; k < 24; k += 8)
        out |= static_cast<uint32_t>(
                   MixChannel(static_cast<int32_t>((p >> k) & 0xFF), static_cast<int32_t>((b >> k) & 0xFF)))
               << k;
    return out;
}

// A picture or set pixel p over backdrop pixel b, in the display's format.
uint32_t BlendPixel(DisplayFormat format, uint32_t p, uint32_t b) {
    switch (format) {
        case kDisplayFormat8Bit:
            // A black pixel takes the backdrop's index unchanged; a trip through the 5-bit inverse
            // map could return a different one.
            return PaletteBlack(p) ? b : Mix8(p, b);
        case kDisplayFormat555:
        case kDisplayFormat565:
            return p == 0 ? b : Mix16(p, b);
        default:
            return p == 0 ? b : Mix32(p, b);
    }
}

// Builds the value low byte first from single bytes, so rows need no alignment and a 3-byte pixel
// never reads into its neighbour.
uint32_t LoadPixel(const uint8_t* row, int32_t x, int32_t bytesPerPixel) {
    const uint8_t* q = row + static_cast<size_t>(x) * static_cast<size_t>(bytesPerPixel);
    switch (bytesPerPixel) {
        case 1:
            return q[0];
        case 2:
            return uint32_t{q[0]} | (uint32_t{q[1]} << 8);
        case 3:
            return uint32_t{q[0]} | (uint32_t{q[1]} << 8) | (uint32_t{q[2]} << 16);
        default:
            return uint32_t{q[0]} | (uint32_t{q[1]} << 8) | (uint32_t{q[2]} << 16) | (uint32_t{q[3]} << 24);
    }
}

void StorePixel(uint8_t* row, int32_t x, int32_t bytesPerPixel, uint32_t v) {
    uint8_t* q = row + static_cast<size_t>(x) * static_cast<size_t>(bytesPerPixel);
    // Low byte first, matching LoadPixel: 0x123456 in three bytes is written as 56, 34, 12.
    for (int32_t k = 0; k < bytesPerPixel; ++k) q[k] = static_cast<uint8_t>(v >> (8 * k));
}

// The transparent value of the display format's sets, which no blend may write.
uint32_t SetKey(DisplayFormat format) {
    switch (format) {
        case kDisplayFormat8Bit:
            return 0;
        case kDisplayFormat555:
            return kTrueColorKey555;
        case kDisplayFormat565:
            return kTrueColorKey565;
        default:
            return kTrueColorKey32;
    }
}

// Bytes a set frame holds a pixel in: 24-bit displays keep 32-bit words.
int32_t SetBytesPerPixel(DisplayFormat format) {
    return format == kDisplayFormat24Bit ? 4 : BytesPerPixel(format);
}

bool HasPixels(const TrueColorImage* image) {
    return image && image->pixels && image->width > 0 && image->height > 0;
}

// One frame's screen rectangle, clipped to the depth map and the backdrop.
void BlendFrame(const TrueColorSprite* set, uint8_t* frame, const TrueColorImage* backdrop) {
    const DisplayFormat format = Display.format;
    const int32_t frameBytes = SetBytesPerPixel(format);
    const int32_t backdropBytes = BytesPerPixel(backdrop->format);
    const uint32_t key = SetKey(format);
    // The same x and y index the depth map and the backdrop, so the smaller of the two sets the
    // limit.
    const int32_t right = TableDepthMap.width < backdrop->width ? TableDepthMap.width : backdrop->width;
    const int32_t bottom = TableDepthMap.height < backdrop->height ? TableDepthMap.height : backdrop->height;
    const int64_t x0 = set->x < 0 ? 0 : set->x;
    const int64_t y0 = set->y < 0 ? 0 : set->y;
    // The sums are 64-bit so that a large position cannot overflow. A set at x -10 with width 40
    // covers screen columns 0 to 29, starting at its own column 10; a set wholly off the screen
    // gives an empty loop.
    const int64_t x1 = int64_t{set->x} + set->frameWidth < right ? int64_t{set->x} + set->frameWidth : right;
    const int64_t y1 =
        int64_t{set->y} + set->frameHeight < bottom ? int64_t{set->y} + set->frameHeight : bottom;
    for (int64_t y = y0; y < y1; ++y) {
        const int16_t* depth = TableDepthMap.pixels + y * TableDepthMap.width;
        const uint8_t* b = backdrop->pixels + y * backdrop->width * backdropBytes;
        // Frame rows count from the set's own top edge, while depth and backdrop rows count from
        // the screen's.
        uint8_t* s = frame + (y - set->y) * set->frameWidth * frameBytes;
        for (int64_t x = x0; x < x1; ++x) {
            if (depth[x] != kEmptyDepth) continue;
            const int32_t col = static_cast<int32_t>(x - set->x);
            const uint32_t p = LoadPixel(s, col, frameBytes);
            if (p == key) continue;
            uint32_t v = BlendPixel(format, p, LoadPixel(b, static_cast<int32_t>(x), backdropBytes));
            // A written key would punch a hole in the set.
            if (v == key && format != kDisplayFormat8Bit) --v;
            StorePixel(s, col, frameBytes, v);
        }
    }
}

bool IsKept(int32_t slot) { return slot >= 0 && slot < kTrueColorSpriteSlots && g_keptSets[slot]; }

void BlendSet(int32_t slot, DepthLayerSet* depthFrames, int32_t overlayMode) {
    // The range test comes first because slot numbers from the flipper and object records index
    // TrueColorSprites directly.
    if (slot < 0 || slot >= kTrueColorSpriteSlots || IsKept(slot)) return;
    BlendBackdropIntoAnimation(&TrueColorSprites[slot], depthFrames, &BackdropImage, overlayMode);
}

}  // namespace

int32_t LoadBackground(int32_t n) {
    // The pictures are rebuilt without a backdrop when none loads, never with
    // the previous world's.
    FreeTrueColorImage(&BackdropImage);
    // BackdropImage is already empty at this point, so after an index with an empty name, such as
    // 6, the blend functions refuse to run and the pictures stay plain.
    if (n < 0 || n >= BackgroundCount || !BackgroundNames[n][0]) return 0;
    if (!LoadJpegImage(&BackdropImage, BackgroundNames[n]) ||
        !ConvertImageToScreen(&BackdropImage, &Display)) {
        // A picture that loaded but did not convert would still have pixels in the wrong format,
        // so it is dropped as well.
        FreeTrueColorImage(&BackdropImage);
        return 0;
    }
    return 1;
}

int32_t BlendBackdropIntoPicture(TrueColorImage* picture, TrueColorImage* backdrop) {
    if (!HasPixels(picture) || !HasPixels(backdrop) || !TableDepthMap.pixels) return 0;
    // One x and y address all three buffers in the loop, so every size must match exactly.
    if (picture->width != backdrop->width || picture->height != backdrop->height ||
        picture->format != backdrop->format || TableDepthMap.width != picture->width ||
        TableDepthMap.height != picture->height)
        return 0;
    const DisplayFormat format = picture->format;
    const int32_t bytes = BytesPerPixel(format);
    if (bytes == 0 || (format == kDisplayFormat8Bit && !InverseColourMap)) return 0;
    // Rows are packed without padding; the backdrop shares this stride because its width and
    // format are equal.
    const size_t rowBytes = static_cast<size_t>(picture->width) * static_cast<size_t>(bytes);
    for (int32_t y = 0; y < picture->height; ++y) {
        const int16_t* depth = TableDepthMap.pixels + static_cast<size_t>(y) * TableDepthMap.width;
        uint8_t* p = picture->pixels + y * rowBytes;
        const uint8_t* b = backdrop->pixels + y * rowBytes;
        for (int32_t x = 0; x < picture->width; ++x) {
            if (depth[x] != kEmptyDepth) continue;
            StorePixel(p, x, bytes, BlendPixel(format, LoadPixel(p, x, bytes), LoadPixel(b, x, bytes)));
        }
    }
    return 1;
}

int32_t BlendBackdropIntoAnimation(TrueColorSprite* set, DepthLayerSet* depthFrames, TrueColorImage* backdrop,
                                   int32_t overlayMode) {
    if (!set || !HasPixels(backdrop)) return 0;
    // Set frames are in the display's format; so must the backdrop be.
    if (backdrop->format != Display.format || BytesPerPixel(Display.format) == 0) return 0;
    if (Display.format == kDisplayFormat8Bit && !InverseColourMap) return 0;
    // The count is checked against the size of the frames array before it is used as a loop bound.
    if (set->frameCount < 0 || set->frameCount > kMaxTrueColorFrames) return 0;
    for (int32_t i = 0; i < set->frameCount; ++i) {
        // A missing frame ends the pass with 0, but the frames before it have already been
        // blended.
        if (!set->frames[i]) return 0;
        // The layer must be pasted before BlendFrame reads the depth map, so that the parts drawn
        // in this frame count as covered. The last frame's layer is still in the map when the
        // function returns.
        if (overlayMode) {
            // Frame 29 pastes the left flipper's layer 2 (29 / 12) and, from column 5, the right
            // flipper's layer 3.
            PasteDepthLayer(&TableDepthMap, &Flippers[0].DepthFrames, i / OverlayColumns);
            PasteDepthLayer(&TableDepthMap, &Flippers[1].DepthFrames, OverlayRightFrames[i % OverlayColumns]);
        } else if (depthFrames) {
            PasteDepthLayer(&TableDepthMap, depthFrames, i);
        }
        // Without a depth map the frames stay as they are and the result is still 1.
        if (TableDepthMap.pixels) BlendFrame(set, static_cast<uint8_t*>(set->frames[i]), backdrop);
    }
    return 1;
}

void ComposeBackdrop() {
    for (FlipperRecord& f : Flippers) {
        if (!f.ImageFile[0]) continue;
        // A flipper without depth layers passes null, and its frames are then blended against the
        // depth map as it stands.
        BlendSet(f.ImageSlot, f.DepthFrames.layerCount > 0 ? &f.DepthFrames : nullptr, 0);
    }
    for (const TableObject& o : TableObjectDefinitions) {
        // The first object of type 0 ends the list.
        if (o.ObjectType == 0) break;
        if (o.ImageFile[0]) BlendSet(o.ImageSlot, nullptr, 0);
    }
    BlendSet(FlipperOverlaySlot, nullptr, 1);
    // The playfield comes last and is tested against the depth map as the set passes left it.
    BlendBackdropIntoPicture(&PlayfieldPicture, &BackdropImage);
    // The marks count for one composition only; the next one blends every set again unless its
    // reload fails in between.
    std::memset(g_keptSets, 0, sizeof g_keptSets);
}

int32_t ReloadTrueColorSpriteKeepingOld(int32_t slot, const char* path, const char* maskPath) {
    if (slot < 0 || slot >= kTrueColorSpriteSlots) return 0;
    TrueColorSprite& s = TrueColorSprites[slot];
    // This copy takes over the old frame pointers. The record is then zeroed rather than freed, so
    // the old frames survive the load.
    const TrueColorSprite old = s;
    // The load frees a used slot first: let it find the slot empty.
    std::memset(&s, 0, sizeof s);
    if (!LoadTrueColorSprite(slot, path, maskPath, 0, 0)) {
        // Releases whatever the failed load left in the slot before the old record goes back; in
        // the other order the old frames would be freed.
        FreeTrueColorSprite(slot);
        s = old;
        g_keptSets[slot] = true;
        return 0;
    }
    const TrueColorSprite fresh = s;
    // FreeTrueColorSprite works on a slot, so the old record returns for a moment to have its
    // frames released, and then the new one takes its place.
    s = old;
    FreeTrueColorSprite(slot);
    s = fresh;
    // Clears a mark left by an earlier failed reload; the new frames hold no backdrop yet and must
    // be blended.
    g_keptSets[slot] = false;
    return 1;
}

// BackgroundIndex keeps its value.
void ResetBackdropState() {
    FreeTrueColorImage(&BackdropImage);
    std::memset(g_keptSets, 0, sizeof g_keptSets);
}
