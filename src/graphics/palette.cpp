/*
 * Reads palette files and answers nearest-colour questions from tables worked out in advance, one
 * entry per 15-bit colour. Lookups read the live table alone, which may be overwritten for a while
 * with another palette's colours; RestoreInverseColourTable then copies the game's table back over
 * it. Both tables must be allocated before that copy can work, and a newly allocated table answers
 * 0 for each colour until it is filled.
 */
#include "graphics/palette.h"

#include <cstring>
#include <string>

#include "platform/backend.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"

uint8_t GamePalette[768] = {};
uint8_t* InverseColourMap = nullptr;
uint8_t* GameInverseColourMap = nullptr;

namespace {

constexpr int kLevels = 32;  // 5-bit channel levels of the table

// The game goes on without its palette (an 8-bit display then shows black),
// so at least say why.
void TracePaletteProblem(const char* path, const char* what) {
    // A std::string must not be built from a null pointer, hence the substitute text.
    std::string text = path ? path : "(no name)";
    text += ": ";
    text += what;
    plat::Trace("palette", text.c_str());
}

}  // namespace

int32_t LoadPalette(const char* path, uint8_t* palette) {
    if (!palette) return 0;
    ResourceFile file;
    if (!path || !OpenResource(path, "rb", &file)) {
        TracePaletteProblem(path, "missing, the colours stay as they were");
        return 0;
    }
    // Straight into the caller's buffer: a short file keeps what it had.
    const size_t got = ReadResource(palette, 1, kPaletteFileSize, &file);
    // Closed before the length is judged, so the short-file return does not leave it open.
    CloseResource(&file);
    if (got != static_cast<size_t>(kPaletteFileSize)) {
        const std::string what = "short, " + std::to_string(got) + " of 768 bytes read";
        TracePaletteProblem(path, what.c_str());
        return 0;
    }
    return 1;
}

int32_t AllocInverseColourTables() {
    // A table that exists is kept with its contents, so calling again is harmless. If the second
    // allocation fails the first table stays, and a later call tries only for the missing one.
    if (!InverseColourMap) InverseColourMap = static_cast<uint8_t*>(AllocZeroed(kInverseColourMapSize));
    if (!InverseColourMap) return 0;
    if (!GameInverseColourMap)
        GameInverseColourMap = static_cast<uint8_t*>(AllocZeroed(kInverseColourMapSize));
    return GameInverseColourMap ? 1 : 0;
}

// For each of the 32768 colours this finds the game entry with the smallest sum of red, green and
// blue differences. The differences are tabulated per channel level first, which leaves only
// additions and comparisons for the inner loops.
void BuildInverseColourTable(const uint8_t* palette, uint8_t* table) {
    if (!palette || !table) return;
    // Channel distances on the 6-bit scale, level v standing for 2v. The
    // largest sum, 3 x 63, fits a byte, which keeps the search loops narrow.
    uint8_t distRed[kLevels][256], distGreen[kLevels][256], distBlue[kLevels][256];
    for (int v = 0; v < kLevels; ++v) {
        for (int i = 0; i < 256; ++i) {
            // Level 20 stands for 40. A palette byte of 200 becomes 50 on the same scale, so their
            // distance is 10.
            const int level = 2 * v;
            const int r = palette[3 * i] >> 2, g = palette[3 * i + 1] >> 2, b = palette[3 * i + 2] >> 2;
            distRed[v][i] = static_cast<uint8_t>(r > level ? r - level : level - r);
            distGreen[v][i] = static_cast<uint8_t>(g > level ? g - level : level - g);
            distBlue[v][i] = static_cast<uint8_t>(b > level ? b - level : level - b);
        }
    }
    uint8_t redGreen[kGamePaletteCount], sums[kGamePaletteCount];
    for (int r = 0; r < kLevels; ++r) {
        for (int g = 0; g < kLevels; ++g) {
            // The red and green part is the same for all 32 blue levels, so it is summed once
            // outside that loop.
            for (int k = 0; k < kGamePaletteCount; ++k)
                redGreen[k] = static_cast<uint8_t>(distRed[r][kGamePaletteFirst + k] +
                                                   distGreen[g][kGamePaletteFirst + k]);
            for (int b = 0; b < kLevels; ++b) {
                const uint8_t* blue = distBlue[b] + kGamePaletteFirst;
                // Above the largest possible sum of 189, so the first candidate replaces it. The
                // search below must therefore find a match and stop inside the array.
                uint8_t best = 255;
                for (int k = 0; k < kGamePaletteCount; ++k) {
                    sums[k] = static_cast<uint8_t>(redGreen[k] + blue[k]);
                    best = sums[k] < best ? sums[k] : best;
                }
                // The first index at the smallest sum: the lowest wins ties.
                int k = 0;
                while (sums[k] != best) ++k;
                // The entry layout must match InverseColourLookup: levels 1, 2, 3 go to 1024 + 64
                // + 3 = 1091. Adding kGamePaletteFirst turns the candidate number back into a
                // palette index.
                table[(r << 10) | (g << 5) | b] = static_cast<uint8_t>(kGamePaletteFirst + k);
            }
        }
    }
}

int32_t RestoreInverseColourTable() {
    if (!InverseColourMap || !GameInverseColourMap) return 0;
    std::memcpy(InverseColourMap, GameInverseColourMap, kInverseColourMapSize);
    return 1;
}

uint8_t InverseColourLookup(int32_t red, int32_t green, int32_t blue) {
    if (!InverseColourMap) return 0;
    // Drops the low three bits of each channel: (255, 128, 0) gives levels 31, 16, 0 and entry
    // 32256. The masks keep the entry inside the table for any input, but a channel above 255
    // wraps instead of saturating, so 256 reads as 0.
    return InverseColourMap[(((red >> 3) & 31) << 10) | (((green >> 3) & 31) << 5) | ((blue >> 3) & 31)];
}

void ResetPaletteState() {
    // The pointers must become null afterwards, because AllocInverseColourTables allocates only
    // where it finds null.
    FreeMemory(InverseColourMap);
    FreeMemory(GameInverseColourMap);
    InverseColourMap = nullptr;
    GameInverseColourMap = nullptr;
    std::memset(GamePalette, 0, sizeof GamePalette);
}
