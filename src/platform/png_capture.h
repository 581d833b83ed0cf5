#pragma once
// Frame captures as PNG (8-bit RGB) through libpng.

#include <cstdint>
#include <vector>

namespace plat {

// Writes width x height pixels of 0x??RRGGBB, rows stridePixels apart. When
// significantBits is given (three values 1..8), it is recorded as the PNG's
// sBIT chunk: the channel depth the picture really had.
bool WritePngRgb(const char* path, const uint32_t* pixels, int32_t width, int32_t height,
                 int32_t stridePixels, const int32_t* significantBits = nullptr);

// Reads any PNG as 0xFFRRGGBB pixels (palettes expanded, alpha dropped).
bool ReadPngRgb(const char* path, int32_t* width, int32_t* height, std::vector<uint32_t>* pixels);

}  // namespace plat
