/*
 * Reads 16-bit depth rasters and their camera from files, as one map or a set of equally sized
 * layers, and fits them to the display's scale. A load checks the header against the file size,
 * reads, converts the byte order, rescales and only then hands the result over, so a failed load
 * leaves the caller's record empty. PasteDepthLayer copies a layer into a map, and ProjectPoint
 * turns a 3D point into a pixel position and depth with a map's camera.
 */
#include "graphics/depth_maps.h"

#include <bit>
#include <cstring>

#include "graphics/byte_maps.h"
#include "graphics/display_descriptor.h"
#include "resources/byte_order.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"

DepthMap TableDepthMap;

namespace {

// The camera block: fx, fy, cx, cy, m[12], reserved, zHigh, zLow, offsets.
DepthCamera ReadCamera(const uint8_t* p) {
    // The block takes 84 bytes, 21 values of 4 bytes each, and the caller's header must hold all
    // of them.
    DepthCamera c{};
    c.fx = LoadLeFloat(p);
    c.fy = LoadLeFloat(p + 4);
    c.cx = LoadLeFloat(p + 8);
    c.cy = LoadLeFloat(p + 12);
    for (int i = 0; i < 12; ++i) c.m[i] = LoadLeFloat(p + 16 + 4 * i);
    c.reserved = LoadLeI32(p + 64);
    c.zHigh = LoadLeFloat(p + 68);
    c.zLow = LoadLeFloat(p + 72);
    c.offsetX = LoadLeI32(p + 76);
    c.offsetY = LoadLeI32(p + 80);
    return c;
}

// Depths are stored little-endian; only a big-endian host converts them.
void FixByteOrder(int16_t* pixels, int64_t count) {
    if constexpr (std::endian::native == std::endian::little) return;
    auto* bytes = reinterpret_cast<uint8_t*>(pixels);
    for (int64_t i = 0; i < count; ++i) {
        const uint16_t v = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        std::memcpy(pixels + i, &v, 2);
    }
}

// Rescales `count` source pixels of width w, height h at (ox, oy) to the
// display. Returns the new pixels (null without memory) and the new geometry.
int16_t* RescalePixels(const int16_t* src, int32_t w, int32_t h, int32_t ox, int32_t oy, int32_t* newW,
                       int32_t* newH, int32_t* newOx, int32_t* newOy) {
    // Each new pixel takes the lowest of up to four source depths: the pixel it falls on, its
    // right and lower neighbours and the diagonal one. At scale 0.5 with inverse 2 that is a block
    // of 2 x 2, so a low depth one pixel wide is not lost.
    const double s = Display.scale;
    const double r = Display.inverseScale;
    const int32_t nw = TruncToInt(w * s);
    const int32_t nh = TruncToInt(h * s);
    const int32_t nox = TruncToInt(ox * s);
    const int32_t noy = TruncToInt(oy * s);
    const size_t count = nw > 0 && nh > 0 ? static_cast<size_t>(nw) * nh : 0;
    auto* dst = static_cast<int16_t*>(AllocZeroed(count * 2));
    if (!dst) return nullptr;
    const int64_t lastRow = static_cast<int64_t>(oy) + h - 1;
    const int64_t lastCol = static_cast<int64_t>(ox) + w - 1;
    for (int32_t y = 0; y < nh; ++y) {
        // Positions are worked out with the origin included and can miss the raster by a rounding
        // step. With scale 1.25 and inverse 0.8 an origin of 10 becomes 12, and 12 * 0.8 cuts to
        // 9, one row too early; the clamp brings it back to 10.
        int64_t sr = TruncToInt((static_cast<int64_t>(noy) + y) * r);
        if (sr < oy) sr = oy;
        if (sr > lastRow) sr = lastRow;
        const int64_t row = sr - oy;
        const bool below = row + 1 < h;
        const int16_t* line = src + row * w;
        for (int32_t x = 0; x < nw; ++x) {
            int64_t sc = TruncToInt((static_cast<int64_t>(nox) + x) * r);
            if (sc < ox) sc = ox;
            if (sc > lastCol) sc = lastCol;
            const int64_t col = sc - ox;
            const bool right = col + 1 < w;
            int16_t v = line[col];
            if (right && line[col + 1] < v) v = line[col + 1];
            if (below && line[col + w] < v) v = line[col + w];
            if (below && right && line[col + w + 1] < v) v = line[col + w + 1];
            dst[static_cast<size_t>(y) * nw + x] = v;
        }
    }
    *newW = nw > 0 && nh > 0 ? nw : 0;
    *newH = nw > 0 && nh > 0 ? nh : 0;
    *newOx = nox;
    *newOy = noy;
    return dst;
}

// The 64-bit parameters keep the products from overflowing. The pixel limit also holds width *
// height * 2 to at most 134217728, which lets the loaders keep one raster's byte size in 32 bits.
bool PixelsFit(int64_t width, int64_t height, int64_t layers, int64_t headerSize, int64_t fileSize) {
    return width > 0 && height > 0 && width * height <= kMaxRasterPixels &&
           headerSize + layers * width * height * 2 <= fileSize;
}

}  // namespace

// A record has to be zeroed or loaded before it first comes here, also by way of LoadDepthMap,
// since whatever `pixels` holds is freed.
void FreeDepthMap(DepthMap* map) {
    if (!map) return;
    FreeMemory(map->pixels);
    *map = DepthMap{};
}

// Walks every slot and not just layerCount, so slots without a layer must be null.
void FreeDepthMapLayers(DepthLayerSet* set) {
    if (!set) return;
    for (auto* layer : set->layers) FreeMemory(layer);
    *set = DepthLayerSet{};
}

// A second call would scale the map again. Without memory the map stays as it was. Of the camera
// only the offsets follow the scale; its other values remain as read.
int32_t RescaleDepthMap(DepthMap* map) {
    if (!map) return 0;
    if (!Display.scaled || !map->pixels || map->width <= 0 || map->height <= 0) return 1;
    int32_t w, h, ox, oy;
    int16_t* pixels = RescalePixels(map->pixels, map->width, map->height, map->camera.offsetX,
                                    map->camera.offsetY, &w, &h, &ox, &oy);
    if (!pixels) return 0;
    FreeMemory(map->pixels);
    map->pixels = pixels;
    map->width = w;
    map->height = h;
    map->byteSize = w * h * 2;
    map->camera.offsetX = ox;
    map->camera.offsetY = oy;
    return 1;
}

int32_t LoadDepthMap(const char* name, DepthMap* map) {
    if (!map) return 0;
    FreeDepthMap(map);
    ResourceFile file;
    uint8_t header[kDepthMapHeaderSize];
    int64_t fileSize;
    if (!OpenResourceWithHeader(name, header, sizeof header, &file, &fileSize)) return 0;
    const int32_t width = LoadLeI32(header + 16);
    const int32_t height = LoadLeI32(header + 20);
    if (!MagicMatches(header, "Z-BUFFER") || !PixelsFit(width, height, 1, kDepthMapHeaderSize, fileSize)) {
        CloseResource(&file);
        return 0;
    }
    DepthMap loaded{};
    loaded.width = width;
    loaded.height = height;
    loaded.byteSize = width * height * 2;
    loaded.camera = ReadCamera(header + 24);
    loaded.pixels = static_cast<int16_t*>(AllocZeroed(static_cast<size_t>(loaded.byteSize)));
    const bool ok = loaded.pixels && ReadResource(loaded.pixels, 1, static_cast<size_t>(loaded.byteSize),
                                                  &file) == static_cast<size_t>(loaded.byteSize);
    CloseResource(&file);
    if (!ok) {
        FreeMemory(loaded.pixels);
        return 0;
    }
    // Has to come before the rescale, which compares depths by value.
    FixByteOrder(loaded.pixels, static_cast<int64_t>(width) * height);
    if (!RescaleDepthMap(&loaded)) {
        FreeMemory(loaded.pixels);
        return 0;
    }
    *map = loaded;
    return 1;
}

int32_t LoadDepthMapLayers(const char* name, DepthLayerSet* set) {
    if (!set) return 0;
    FreeDepthMapLayers(set);
    ResourceFile file;
    uint8_t header[kDepthLayersHeaderSize];
    int64_t fileSize;
    if (!OpenResourceWithHeader(name, header, sizeof header, &file, &fileSize)) return 0;
    const int32_t width = LoadLeI32(header + 16);
    const int32_t height = LoadLeI32(header + 20);
    const int32_t count = LoadLeI32(header + 24);
    if (!MagicMatches(header, "Z-BUFFERS") || count < 1 || count > kMaxDepthLayers ||
        !PixelsFit(width, height, count, kDepthLayersHeaderSize, fileSize)) {
        CloseResource(&file);
        return 0;
    }
    DepthLayerSet loaded{};
    loaded.width = width;
    loaded.height = height;
    loaded.layerCount = count;
    loaded.layerByteSize = width * height * 2;
    loaded.camera = ReadCamera(header + 28);
    // Each layer is rescaled from the same source geometry, so every round yields the same result
    // here. It is stored after the loop, since the size and offsets in `loaded` are still needed
    // to read and rescale the next layer.
    int32_t newW = width, newH = height, newOx = loaded.camera.offsetX, newOy = loaded.camera.offsetY;
    bool ok = true;
    for (int32_t i = 0; i < count && ok; ++i) {
        auto* layer = static_cast<int16_t*>(AllocZeroed(static_cast<size_t>(loaded.layerByteSize)));
        ok = layer && ReadResource(layer, 1, static_cast<size_t>(loaded.layerByteSize), &file) ==
                          static_cast<size_t>(loaded.layerByteSize);
        if (ok) {
            FixByteOrder(layer, static_cast<int64_t>(width) * height);
            if (Display.scaled) {
                int16_t* scaled = RescalePixels(layer, width, height, loaded.camera.offsetX,
                                                loaded.camera.offsetY, &newW, &newH, &newOx, &newOy);
                FreeMemory(layer);
                layer = scaled;
                ok = layer != nullptr;
            }
        }
        if (!ok) {
            // The layer that failed is not in the set yet and is freed here; FreeDepthMapLayers
            // below takes those stored before it.
            FreeMemory(layer);
            break;
        }
        loaded.layers[i] = layer;
    }
    CloseResource(&file);
    if (!ok) {
        FreeDepthMapLayers(&loaded);
        return 0;
    }
    if (Display.scaled) {
        loaded.width = newW;
        loaded.height = newH;
        loaded.layerByteSize = newW * newH * 2;
        loaded.camera.offsetX = newOx;
        loaded.camera.offsetY = newOy;
    }
    *set = loaded;
    return 1;
}

// Points in front of the camera have a negative camera z. Any other point, and one whose z is not
// a number, as the test is a negation, comes back as -100, -110, -120. `camera` must not be null.
void ProjectPoint(float x, float y, float z, const DepthMap* camera, int32_t* screenX, int32_t* screenY,
                  int32_t* depth) {
    const DepthCamera& c = camera->camera;
    const double dx = x, dy = y, dz = z;
    const float cxv = static_cast<float>(dx * c.m[0] + dy * c.m[3] + dz * c.m[6] + c.m[9]);
    const float cyv = static_cast<float>(dx * c.m[1] + dy * c.m[4] + dz * c.m[7] + c.m[10]);
    const float czv = static_cast<float>(dx * c.m[2] + dy * c.m[5] + dz * c.m[8] + c.m[11]);
    // The camera values are floats, so the plane test uses the float -0.1:
    // a point at exactly -0.1f is on the plane, not in front of it.
    if (!(czv < static_cast<double>(-0.1f))) {
        *screenX = -100;
        *screenY = -110;
        *depth = -120;
        return;
    }
    // Cannot be zero after the test above. With cxv = 2, fx = 500, cx = 320 and Z = -10, screenX
    // is 2 * 500 / -10 + 320 = 220. Depth runs from 0 at zLow to 16384 at zHigh and is not clamped
    // outside that range.
    const double Z = czv;
    *screenX = TruncToInt(static_cast<double>(cxv) * c.fx / Z + c.cx);
    *screenY = TruncToInt(static_cast<double>(cyv) * c.fy / Z + c.cy);
    *depth = TruncToInt((Z - c.zLow) * 16384.0 / (static_cast<double>(c.zHigh) - c.zLow));
}

// The layer's offsets count from the map's top left pixel; the map's own offsets play no part. A
// layer that would stick out is left out whole, not clipped: offset 100 and width 300 need a map
// at least 400 wide.
void PasteDepthLayer(DepthMap* map, const DepthLayerSet* set, int32_t index) {
    if (!map || !set || index < 0 || index >= kMaxDepthLayers || index >= set->layerCount) return;
    const int16_t* layer = set->layers[index];
    if (!map->pixels || !layer) return;
    const int64_t ox = set->camera.offsetX, oy = set->camera.offsetY;
    if (ox < 0 || oy < 0 || ox + set->width > map->width || oy + set->height > map->height) return;
    for (int32_t row = 0; row < set->height; ++row) {
        std::memcpy(map->pixels + (oy + row) * map->width + ox,
                    layer + static_cast<int64_t>(row) * set->width, static_cast<size_t>(set->width) * 2);
    }
}

// The pixels are read and their sum is thrown away; the volatile store keeps the compiler from
// dropping the loop. The sum is unsigned, so it may wrap.
void TouchDepthMap(const DepthMap* map) {
    if (!map || !map->pixels) return;
    uint32_t sum = 0;
    const int64_t count = static_cast<int64_t>(map->width) * map->height;
    for (int64_t i = 0; i < count; ++i) sum += static_cast<uint16_t>(map->pixels[i]);
    volatile uint32_t sink = sum;
    (void)sink;
}

void TouchDepthMapLayers(const DepthLayerSet* set) {
    if (!set) return;
    uint32_t sum = 0;
    const int64_t count = static_cast<int64_t>(set->width) * set->height;
    for (int32_t i = 0; i < set->layerCount && i < kMaxDepthLayers; ++i) {
        if (!set->layers[i]) continue;
        for (int64_t k = 0; k < count; ++k) sum += static_cast<uint16_t>(set->layers[i][k]);
    }
    volatile uint32_t sink = sum;
    (void)sink;
}
