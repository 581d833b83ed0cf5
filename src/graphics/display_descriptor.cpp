/*
 * Fills the record that tells the drawing code the screen's size, pixel layout and art scale.
 * SetupDisplayDescriptor derives it from the stored width, height and format with preset masks,
 * while AnalysePixelFormat checks the masks of a real surface and overwrites the format fields.
 * Both store channels through SetChannels, which keeps masks, shifts, bit counts and losses in
 * agreement.
 */
#include "graphics/display_descriptor.h"

#include <bit>

DisplayDescriptor Display;

namespace {

struct FormatPreset {
    uint32_t masks[3];
    int32_t shifts[3];
    int32_t bits[3];
};

// Indexed by DisplayFormat.
constexpr FormatPreset kPresets[5] = {
    {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    {{0x7C00, 0x03E0, 0x001F}, {10, 5, 0}, {5, 5, 5}},
    {{0xF800, 0x07E0, 0x001F}, {11, 5, 0}, {5, 6, 5}},
    {{0xFF0000, 0x00FF00, 0x0000FF}, {16, 8, 0}, {8, 8, 8}},
    {{0xFF0000, 0x00FF00, 0x0000FF}, {16, 8, 0}, {8, 8, 8}},
};

void SetChannels(DisplayDescriptor* d, const uint32_t masks[3], const int32_t shifts[3],
                 const int32_t bits[3]) {
    d->redMask = masks[0];
    d->greenMask = masks[1];
    d->blueMask = masks[2];
    d->redShift = shifts[0];
    d->greenShift = shifts[1];
    d->blueShift = shifts[2];
    d->redBits = bits[0];
    d->greenBits = bits[1];
    d->blueBits = bits[2];
    // The loss is the right shift that fits an 8-bit value into the channel: 5 bits lose 3, and
    // 255 >> 3 = 31.
    d->redLoss = 8 - bits[0];
    d->greenLoss = 8 - bits[1];
    d->blueLoss = 8 - bits[2];
}

// countr_zero of 0 is 32, which is no valid shift for a 32-bit value, so an empty mask gives 0.
int32_t LowestBit(uint32_t mask) { return mask == 0 ? 0 : std::countr_zero(mask); }

// One run of 1..8 set bits: the shifts by loss in the pixel lookups need 0..7.
bool IsUsableChannel(uint32_t mask) {
    if (mask == 0) return false;
    // Moved down to bit 0, an unbroken run is one less than a power of two: 0x07E0 becomes 0x3F,
    // and 0x3F & 0x40 = 0. A gap fails, as with 5 & 6 = 4.
    const uint32_t run = mask >> std::countr_zero(mask);
    return (run & (run + 1)) == 0 && std::popcount(mask) <= 8;
}

}  // namespace

int32_t BytesPerPixel(DisplayFormat format) {
    switch (format) {
        case kDisplayFormat8Bit:
            return 1;
        case kDisplayFormat555:
        case kDisplayFormat565:
            return 2;
        case kDisplayFormat24Bit:
            return 3;
        case kDisplayFormat32Bit:
            return 4;
        default:
            return 0;
    }
}

void SetupDisplayDescriptor(DisplayDescriptor* d) {
    // The width must be above 0, or the inverse is not finite. 640 gives a scale of 0.625 and an
    // inverse of 1.6.
    d->scale = d->width / 1024.0;
    d->inverseScale = 1.0 / d->scale;
    d->scaled = d->width != 1024 ? 1 : 0;
    d->bytesPerPixel = BytesPerPixel(d->format);
    d->pitch = d->bytesPerPixel * d->width;
    d->frameSize = d->pitch * d->height;
    d->drawTarget = nullptr;
    d->surface = nullptr;
    d->backgroundBuffer = nullptr;
    d->workBuffer = nullptr;
    // An unknown format keeps the old masks, while its bytes per pixel, pitch and frame size have
    // become 0.
    if (d->format >= 0 && d->format <= 4) {
        const FormatPreset& p = kPresets[d->format];
        SetChannels(d, p.masks, p.shifts, p.bits);
    }
}

int32_t AnalysePixelFormat(DisplayDescriptor* d, int32_t requestedBits, int32_t surfaceBits, uint32_t redMask,
                           uint32_t greenMask, uint32_t blueMask) {
    if (requestedBits <= 8) {
        const uint32_t masks[3] = {0, 0, 0};
        const int32_t zeros[3] = {0, 0, 0};
        d->format = kDisplayFormat8Bit;
        d->bytesPerPixel = 1;
        SetChannels(d, masks, zeros, zeros);
        // SetChannels has just made the losses 8 - 0 = 8; palette indices have no channels to
        // shorten, so they go back to 0.
        d->redLoss = d->greenLoss = d->blueLoss = 0;
        return 1;
    }
    const int32_t bytes = surfaceBits <= 8 ? 1 : surfaceBits <= 16 ? 2 : surfaceBits <= 24 ? 3 : 4;
    const uint32_t masks[3] = {redMask, greenMask, blueMask};
    if (bytes < 2) return 0;
    // Needs 64 bits, since 4 bytes give 1 << 32. For 2 bytes the limit is 65536, so a mask of
    // 0x10000 is refused.
    const uint64_t pixelBits = uint64_t{1} << (bytes * 8);
    for (int c = 0; c < 3; ++c) {
        if (!IsUsableChannel(masks[c]) || masks[c] >= pixelBits) return 0;
    }
    if ((redMask & greenMask) || (redMask & blueMask) || (greenMask & blueMask)) return 0;
    // The true-colour converters write blue, green, red bytes in this order.
    if (bytes >= 3 && (redMask != 0xFF0000 || greenMask != 0x00FF00 || blueMask != 0x0000FF)) return 0;

    // Nothing has been written to the record so far, which is what keeps it unchanged on refusal.
    // A new check belongs above this point.
    int32_t shifts[3], bits[3];
    bool anySix = false;
    for (int c = 0; c < 3; ++c) {
        shifts[c] = LowestBit(masks[c]);
        bits[c] = std::popcount(masks[c]);
        anySix = anySix || bits[c] == 6;
    }
    d->bytesPerPixel = bytes;
    d->format = bytes == 4   ? kDisplayFormat32Bit
                : bytes == 3 ? kDisplayFormat24Bit
                : anySix     ? kDisplayFormat565
                             : kDisplayFormat555;
    SetChannels(d, masks, shifts, bits);
    return 1;
}
