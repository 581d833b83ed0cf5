/*
 * Loads, allocates, scales and frees rasters of one byte per pixel, in the form of masks and
 * screen pictures. The loaders empty the destination, check the sizes against the raster limit and
 * the file's length, read into a fresh buffer and fill the structure last, so a failure past the
 * null check leaves it empty. Each structure owns its pixels, which come from `AllocZeroed` and go
 * back through `FreeMemory`. Since the loaders free the old pixels first, a structure must be
 * initialised before it is passed in.
 */
#include "graphics/byte_maps.h"

#include <cstring>

#include "graphics/display_descriptor.h"
#include "resources/byte_order.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"
#include "resources/rdc.h"

int32_t ByteMapOutsideValue = 0;

namespace {

// Multiplies in 64 bits. Later code forms the same product in int32 and relies on this check, so
// `kMaxRasterPixels` must stay within int32 range.
bool RasterSizeOk(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width * height <= kMaxRasterPixels;
}

void ClearMask(ByteMask* mask) { *mask = ByteMask{}; }

}  // namespace

// Resetting the structure after the release leaves no stale pointer or size behind, so it can be
// loaded again.
void FreeByteMask(ByteMask* mask) {
    if (!mask) return;
    FreeMemory(mask->pixels);
    ClearMask(mask);
}

int32_t LoadByteMask(ByteMask* mask, const char* name) {
    if (!mask) return 0;
    FreeByteMask(mask);
    ResourceFile file;
    uint8_t header[kByteMaskHeaderSize];
    int64_t fileSize;
    if (!OpenResourceWithHeader(name, header, sizeof header, &file, &fileSize)) return 0;
    const int32_t version = LoadLeI32(header + 8);
    const int32_t width = LoadLeI32(header + 12);
    const int32_t height = LoadLeI32(header + 16);
    const int32_t dataSize = LoadLeI32(header + 20);
    const int32_t compression = LoadLeI32(header + 24);
    // A raw mask must hold exactly one byte per pixel: its readers index it by
    // width and height. The data must really be in the file before we allocate.
    if (!MagicMatches(header, "IMMASK") || version != 1 || (compression != 0 && compression != 1) ||
        !RasterSizeOk(width, height) || dataSize <= 0 || dataSize > fileSize - kByteMaskHeaderSize ||
        (compression == 0 && static_cast<int64_t>(dataSize) != static_cast<int64_t>(width) * height)) {
        CloseResource(&file);
        return 0;
    }

    // Holds the file's data as stored. For an uncompressed mask this buffer becomes the mask's
    // pixels without a copy; for a compressed one it is temporary.
    auto* data = static_cast<uint8_t*>(AllocZeroed(static_cast<size_t>(dataSize)));
    if (!data ||
        ReadResource(data, 1, static_cast<size_t>(dataSize), &file) != static_cast<size_t>(dataSize)) {
        FreeMemory(data);
        CloseResource(&file);
        return 0;
    }
    CloseResource(&file);

    if (compression == 0) {
        *mask = ByteMask{width, height, data};
        return 1;
    }
    const int32_t pixelCount = width * height;
    auto* pixels = static_cast<uint8_t*>(AllocZeroed(static_cast<size_t>(pixelCount)));
    // A failed allocation is folded in as -1, which cannot equal `pixelCount`, as that is at least
    // 1. Data that expands to fewer pixels than the header promises is refused too.
    const int32_t expanded = pixels ? DecompressRdcBlock(data, dataSize, pixels, pixelCount) : -1;
    FreeMemory(data);
    if (expanded != pixelCount) {
        FreeMemory(pixels);
        return 0;
    }
    *mask = ByteMask{width, height, pixels};
    return 1;
}

// Reads raw pixels from the file's current position, with the size supplied by the caller. The
// file stays open on success and failure alike, and closing it is left to the caller.
int32_t ReadByteMaskData(int32_t width, int32_t height, ByteMask* mask, ResourceFile* file) {
    if (!mask) return 0;
    FreeByteMask(mask);
    if (!RasterSizeOk(width, height)) return 0;
    const int64_t count = static_cast<int64_t>(width) * height;
    const int64_t left = static_cast<int64_t>(GetResourceSize(file)) - TellResource(file);
    if (TellResource(file) < 0 || count > left) return 0;
    // A mask without pixels would be read through a null pointer by its users,
    // so running out of memory fails like a short read.
    auto* pixels = static_cast<uint8_t*>(AllocZeroed(static_cast<size_t>(count)));
    if (!pixels) return 0;
    if (ReadResource(pixels, 1, static_cast<size_t>(count), file) != static_cast<size_t>(count)) {
        FreeMemory(pixels);
        return 0;
    }
    *mask = ByteMask{width, height, pixels};
    return 1;
}

// Resizes by picking the nearest earlier source pixel. Three columns at scale 1.6 become 5 (4.8 +
// 0.5, truncated), and with the inverse 0.625 they read source columns 0, 0, 1, 1, 2. An unscaled
// display counts as success and changes nothing.
int32_t ScaleByteMask(ByteMask* mask, const DisplayDescriptor* display) {
    if (!mask || mask->width <= 0 || mask->height <= 0 || !mask->pixels) return 0;
    if (!display || !display->scaled) return 1;
    const double s = display->scale;
    const double r = display->inverseScale;
    const int32_t newWidth = TruncToInt(mask->width * s + 0.5);
    const int32_t newHeight = TruncToInt(mask->height * s + 0.5);
    if (!RasterSizeOk(newWidth, newHeight)) return 0;
    auto* pixels = static_cast<uint8_t*>(AllocZeroed(static_cast<size_t>(newWidth) * newHeight));
    if (!pixels) return 0;
    for (int32_t i = 0; i < newHeight; ++i) {
        int32_t sy = TruncToInt(i * r);
        // Keeps the read inside the mask if `inverseScale` is slightly larger than the true
        // reciprocal of `scale`.
        if (sy > mask->height - 1) sy = mask->height - 1;
        const uint8_t* src = mask->pixels + static_cast<size_t>(sy) * mask->width;
        uint8_t* dst = pixels + static_cast<size_t>(i) * newWidth;
        for (int32_t j = 0; j < newWidth; ++j) {
            int32_t sx = TruncToInt(j * r);
            if (sx > mask->width - 1) sx = mask->width - 1;
            dst[j] = src[sx];
        }
    }
    // The old pixels are released once the new ones are complete, so the failures above leave the
    // mask as it was.
    FreeMemory(mask->pixels);
    *mask = ByteMask{newWidth, newHeight, pixels};
    return 1;
}

void FreeByteMap(ByteMap* map) {
    if (!map) return;
    FreeMemory(map->pixels);
    *map = ByteMap{};
}

// The map is overwritten without freeing what it held, so pass an empty one or call `FreeByteMap`
// first.
int32_t AllocByteMap(ByteMap* map, int32_t width, int32_t height) {
    if (!map) return 0;
    *map = ByteMap{};
    if (!RasterSizeOk(width, height)) return 0;
    auto* pixels = static_cast<uint8_t*>(AllocZeroed(static_cast<size_t>(width) * height));
    if (!pixels) return 0;
    *map = ByteMap{width, height, width * height, pixels};
    return 1;
}

int32_t LoadScreenImage(const char* name, uint8_t* palette, ByteMap* map) {
    if (!map) return 0;
    FreeByteMap(map);
    ResourceFile file;
    uint8_t header[kScreenHeaderSize];
    int64_t fileSize;
    if (!OpenResourceWithHeader(name, header, sizeof header, &file, &fileSize)) return 0;
    // Sizes and offsets are kept in 64 bits so that neither the product nor the sums of offset and
    // length can wrap before they are compared with the file size.
    const int64_t width = LoadLe16(header + 16);
    const int64_t height = LoadLe16(header + 18);
    const int64_t paletteOffset = LoadLeI32(header + 20);
    const int64_t pixelOffset = LoadLeI32(header + 28);
    const int64_t dataSize = LoadLeI32(header + 32);
    // Both blocks must lie inside the file: offsets come from outside.
    const bool paletteOk = !palette || (paletteOffset >= 0 && paletteOffset + kScreenPaletteSize <= fileSize);
    if (!MagicMatches(header + 1, "SCREEN") || width * height != dataSize || !RasterSizeOk(width, height) ||
        !paletteOk || pixelOffset < 0 || pixelOffset + dataSize > fileSize) {
        CloseResource(&file);
        return 0;
    }
    auto* pixels = static_cast<uint8_t*>(AllocZeroed(static_cast<size_t>(dataSize)));
    bool ok = pixels != nullptr;
    uint8_t paletteBytes[kScreenPaletteSize];
    if (ok && palette) {
        // The palette goes to a local buffer first. Each block is reached by its own seek, so
        // their order in the file does not matter.
        ok = SeekResource(&file, static_cast<int32_t>(paletteOffset), 0) == 0 &&
             ReadResource(paletteBytes, 1, sizeof paletteBytes, &file) == sizeof paletteBytes;
    }
    if (ok) {
        ok = SeekResource(&file, static_cast<int32_t>(pixelOffset), 0) == 0 &&
             ReadResource(pixels, 1, static_cast<size_t>(dataSize), &file) == static_cast<size_t>(dataSize);
    }
    CloseResource(&file);
    if (!ok) {
        FreeMemory(pixels);
        return 0;
    }
    // The caller's palette changes only when the whole load worked.
    if (palette) std::memcpy(palette, paletteBytes, sizeof paletteBytes);
    *map = ByteMap{static_cast<int32_t>(width), static_cast<int32_t>(height), static_cast<int32_t>(dataSize),
                   pixels};
    return 1;
}
