/*
 * Builds the shading lookup used to light the ball texture and wraps such a table in its file
 * form. MakeShadingMapsTable works out the 65536 entries from a palette, and WriteMapsFile puts a
 * header before them. Either one gives zeros in place of the table when passed null.
 */
#include "lib/maps_writer.h"

#include <algorithm>
#include <cstring>

#include "graphics/ball_texture_overlay.h"
#include "resources/helpers.h"

namespace zdat {

Bytes WriteMapsFile(const uint8_t* table) {
    Bytes out(static_cast<size_t>(kMapsHeaderSize) + kMapsTableSize, 0);
    std::memcpy(out.data(), "MAPS", 5);
    if (table) std::memcpy(out.data() + kMapsHeaderSize, table, kMapsTableSize);
    return out;
}

Bytes MakeShadingMapsTable(const uint8_t* palette) {
    constexpr int kFirst = 10, kLast = 245;
    Bytes table(kMapsTableSize, 0);
    if (!palette) return table;
    // Nearest game colour by squared distance; a 5-5-5 cache keeps it quick.
    std::vector<int16_t> cache(32768, -1);
    // Colours are compared by the centre of their 8-wide cell, so r = 200 is taken as 204. Every
    // colour of a cell thus gets the same answer, whichever one fills the cache first. On equal
    // distance the lower index wins.
    auto nearest = [&](int r, int g, int b) {
        const int key = (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
        if (cache[key] >= 0) return static_cast<uint8_t>(cache[key]);
        int best = kFirst, bestDistance = 1 << 30;
        const int cr = (r & ~7) + 4, cg = (g & ~7) + 4, cb = (b & ~7) + 4;
        for (int i = kFirst; i <= kLast; ++i) {
            const int dr = palette[3 * i] - cr, dg = palette[3 * i + 1] - cg, db = palette[3 * i + 2] - cb;
            const int distance = dr * dr + dg * dg + db * db;
            if (distance < bestDistance) {
                bestDistance = distance;
                best = i;
            }
        }
        cache[key] = static_cast<int16_t>(best);
        return static_cast<uint8_t>(best);
    };
    for (int f = 0; f < 256; ++f) {
        const double luma = 0.299 * palette[3 * f] + 0.587 * palette[3 * f + 1] + 0.114 * palette[3 * f + 2];
        // Luma 102 gives a light of 0.5; from 204 up the factor stays at 1, so a texel is never
        // brightened beyond its own colour.
        const double light = std::min(1.25 * luma / 255.0, 1.0);
        for (int t = 0; t < 256; ++t) {
            const int r = TruncToInt(palette[3 * t] * light);
            const int g = TruncToInt(palette[3 * t + 1] * light);
            const int b = TruncToInt(palette[3 * t + 2] * light);
            table[static_cast<size_t>(f) * 256 + t] = nearest(r, g, b);
        }
    }
    return table;
}

}  // namespace zdat
