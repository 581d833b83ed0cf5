#pragma once
// 8-bit rasters: byte masks ("IMMASK" files, transparency masks of true-colour
// sprite sets and the table's side masks) and byte maps ("SCREEN" files: the
// table's surface map and the ball texture maps).

#include <cstdint>

struct DisplayDescriptor;
struct ResourceFile;

// One byte per pixel, row by row, top row first. Empty: all zeros.
struct ByteMask {
    int32_t width;
    int32_t height;
    uint8_t* pixels;
};

// An 8-bit picture; size = width * height. Empty: all zeros.
struct ByteMap {
    int32_t width;
    int32_t height;
    int32_t size;
    uint8_t* pixels;
};

constexpr int32_t kByteMaskHeaderSize = 44;
constexpr int32_t kScreenHeaderSize = 68;
constexpr int32_t kScreenPaletteSize = 768;
// Largest raster a file may describe (64 Mi pixels): far above any table map,
// and a hostile header cannot make us allocate gigabytes.
constexpr int64_t kMaxRasterPixels = 64ll * 1024 * 1024;

// What a texel lookup returns outside its picture (the surface tables set it).
extern int32_t ByteMapOutsideValue;

// Reads an "IMMASK" file (raw or one RDC block) into `mask`; 0 leaves it empty.
int32_t LoadByteMask(ByteMask* mask, const char* name);
// Reads width * height raw mask bytes from the current position of `file`.
// On any failure (short read, no memory) the mask is empty and the result 0.
int32_t ReadByteMaskData(int32_t width, int32_t height, ByteMask* mask, ResourceFile* file);
// Nearest-neighbour rescale from the 1024-wide art to the display. 1 (mask
// untouched) when the display is not scaled; 0 for an empty mask or no memory.
int32_t ScaleByteMask(ByteMask* mask, const DisplayDescriptor* display);
void FreeByteMask(ByteMask* mask);

// Reads a "SCREEN" file into `map`; with a non-null `palette` also its 768
// palette bytes. Earlier pixels of `map` are released first.
int32_t LoadScreenImage(const char* name, uint8_t* palette, ByteMap* map);
// Zero-filled map of the given size; on failure the map is cleared.
int32_t AllocByteMap(ByteMap* map, int32_t width, int32_t height);
void FreeByteMap(ByteMap* map);
