/*
 * Lays out four raster and depth formats in memory, each a fixed header followed by its data.
 * Every writer allocates the whole zero-filled file first, and the Put helpers then store
 * little-endian values at fixed offsets. Header bytes that no call touches therefore stay 0, and
 * the helpers rely on the caller having made the buffer large enough.
 */
#include "raster_writers.h"

#include <cstring>

#include "resources/byte_order.h"
#include "resources/rdc.h"

namespace zdat {
namespace {

void PutI32(Bytes& b, size_t at, int32_t v) { StoreLe32(b.data() + at, static_cast<uint32_t>(v)); }
void PutF32(Bytes& b, size_t at, float f) { StoreLeFloat(b.data() + at, f); }
// Copies no terminator; the zeros already in the buffer end the text.
void PutMagic(Bytes& b, size_t at, const char* magic) {
    std::memcpy(b.data() + at, magic, std::strlen(magic));
}

// The camera block takes 84 bytes. At offset 24 it ends at 108, where the single map's depths
// begin; at 28 it ends at 112, and the layered file leaves 16 zero bytes before its depths at 128.
void PutCamera(Bytes& b, size_t at, const DepthCamera& c) {
    PutF32(b, at, c.fx);
    PutF32(b, at + 4, c.fy);
    PutF32(b, at + 8, c.cx);
    PutF32(b, at + 12, c.cy);
    for (int i = 0; i < 12; ++i) PutF32(b, at + 16 + 4 * i, c.m[i]);
    PutI32(b, at + 64, c.reserved);
    PutF32(b, at + 68, c.zHigh);
    PutF32(b, at + 72, c.zLow);
    PutI32(b, at + 76, c.offsetX);
    PutI32(b, at + 80, c.offsetY);
}

void PutDepths(Bytes& b, size_t at, const int16_t* d, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        // The cast keeps the bit pattern, so -2 becomes 0xFFFE and is stored as FE FF.
        const auto v = static_cast<uint16_t>(d[i]);
        b[at + 2 * i] = static_cast<uint8_t>(v);
        b[at + 2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
}

}  // namespace

Bytes WriteByteMaskFile(int32_t width, int32_t height, const uint8_t* pixels, bool compress) {
    const size_t count = static_cast<size_t>(width) * height;
    Bytes data(pixels, pixels + count);
    int32_t compression = 0;
    if (compress && count > 0) {
        Bytes packed(count);
        const int32_t n = CompressRdcBlock(pixels, static_cast<int32_t>(count), packed.data());
        // Only a positive result is a compressed block. Otherwise `data` still holds the raw
        // pixels and the compression field stays 0, so the two always agree.
        if (n > 0) {
            packed.resize(static_cast<size_t>(n));
            data.swap(packed);
            compression = 1;
        }
    }
    Bytes b(44 + data.size());
    PutMagic(b, 0, "IMMASK");
    PutI32(b, 8, 1);
    PutI32(b, 12, width);
    PutI32(b, 16, height);
    // This is the stored size, which equals width * height only when the data is raw.
    PutI32(b, 20, static_cast<int32_t>(data.size()));
    PutI32(b, 24, compression);
    std::memcpy(b.data() + 44, data.data(), data.size());
    return b;
}

Bytes WriteScreenFile(int32_t width, int32_t height, const uint8_t* pixels, const uint8_t* palette) {
    const size_t count = static_cast<size_t>(width) * height;
    Bytes b(68 + 768 + count);
    // The magic begins at byte 1; byte 0 stays 0.
    PutMagic(b, 1, "SCREEN");
    b[16] = static_cast<uint8_t>(width);
    b[17] = static_cast<uint8_t>(width >> 8);
    b[18] = static_cast<uint8_t>(height);
    b[19] = static_cast<uint8_t>(height >> 8);
    // Offsets of the palette and of the pixels, then the pixel count: the pixels start at 836,
    // right after the 768 palette bytes.
    PutI32(b, 20, 68);
    PutI32(b, 28, 68 + 768);
    PutI32(b, 32, static_cast<int32_t>(count));
    // Dividing by 3 gives the three components of an entry the same value: bytes 15, 16 and 17 all
    // become 5.
    for (int i = 0; i < 768; ++i) b[68 + i] = palette ? palette[i] : static_cast<uint8_t>(i / 3);
    if (count) std::memcpy(b.data() + 68 + 768, pixels, count);
    return b;
}

Bytes WriteDepthMapFile(int32_t width, int32_t height, const int16_t* pixels, const DepthCamera& camera) {
    const size_t count = static_cast<size_t>(width) * height;
    Bytes b(108 + 2 * count);
    PutMagic(b, 0, "Z-BUFFER");
    PutI32(b, 16, width);
    PutI32(b, 20, height);
    PutCamera(b, 24, camera);
    PutDepths(b, 108, pixels, count);
    return b;
}

Bytes WriteDepthLayersFile(int32_t width, int32_t height, int32_t layerCount, const int16_t* layers,
                           const DepthCamera& camera) {
    const size_t count = static_cast<size_t>(width) * height * layerCount;
    Bytes b(128 + 2 * count);
    PutMagic(b, 0, "Z-BUFFERS");
    PutI32(b, 16, width);
    PutI32(b, 20, height);
    PutI32(b, 24, layerCount);
    PutCamera(b, 28, camera);
    PutDepths(b, 128, layers, count);
    return b;
}

}  // namespace zdat
