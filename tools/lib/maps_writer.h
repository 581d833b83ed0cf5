#pragma once
// Writer of "MAPS" shading tables (".MAM"): the ball texture's lookup from a
// frame pixel and a texture pixel to the palette index shown.

#include <cstdint>
#include <vector>

namespace zdat {

using Bytes = std::vector<uint8_t>;

// The 828-byte header ("MAPS" and zeros) and the 65536-byte table, row by
// frame index, column by texel index.
Bytes WriteMapsFile(const uint8_t* table);

// A shading table that lights each texel's colour by the frame pixel's
// brightness: entry [f * 256 + t] is the palette's index nearest to
// colour(t) * min(1.25 * luma(f) / 255, 1), searched among the game's indices
// 10..245 so that no opaque pairing becomes 0. `palette` has 768 bytes.
Bytes MakeShadingMapsTable(const uint8_t* palette);

}  // namespace zdat
