#pragma once
// Depth maps rendered with the table camera: the table's own depth map (sprite
// occlusion and the camera of every projected table point) and the sets of
// equal-size depth layers of the moving table parts, stamped into it.

#include <cstdint>

// Depth values: 0..16384 on table surfaces, larger is nearer; this marks "nothing".
constexpr int16_t kEmptyDepth = -32768;
constexpr int32_t kMaxDepthLayers = 64;
constexpr int32_t kDepthMapHeaderSize = 108;
constexpr int32_t kDepthLayersHeaderSize = 128;

// The camera that rendered a depth image, in the 1024-wide art coordinates.
struct DepthCamera {
    float fx, fy;  // focal scales for screen x and y
    float cx, cy;  // screen position of the optical centre
    // World to camera: X = x*m0 + y*m3 + z*m6 + m9, Y = x*m1 + y*m4 + z*m7 + m10,
    // Z = x*m2 + y*m5 + z*m8 + m11.
    float m[12];
    int32_t reserved;
    float zHigh;               // camera Z of depth 16384
    float zLow;                // camera Z of depth 0
    int32_t offsetX, offsetY;  // top-left pixel in the table's pixel grid
};

struct DepthMap {
    int16_t* pixels;   // width * height, row by row
    int32_t byteSize;  // width * height * 2
    int32_t width;
    int32_t height;
    DepthCamera camera;
};

struct DepthLayerSet {
    int32_t layerByteSize;
    int32_t width;
    int32_t height;
    int32_t layerCount;  // 1..64
    DepthCamera camera;
    int16_t* layers[kMaxDepthLayers];
};

extern DepthMap TableDepthMap;

// Reads a "Z-BUFFER" file into `map`, rescaled to the display.
int32_t LoadDepthMap(const char* name, DepthMap* map);
// Reads a "Z-BUFFERS" file into `set`, every layer rescaled to the display.
int32_t LoadDepthMapLayers(const char* name, DepthLayerSet* set);
// Rescales a map to the display with a 2x2 minimum (occluders shrink rather
// than grow). 1 at once when the display is not scaled; 0 only without memory.
int32_t RescaleDepthMap(DepthMap* map);
void FreeDepthMap(DepthMap* map);
void FreeDepthMapLayers(DepthLayerSet* set);

// Projects a 3-D table point through the map's camera to art-space screen x, y
// and a sprite depth; points at or behind the camera plane give (-100, -110, -120).
void ProjectPoint(float x, float y, float z, const DepthMap* camera, int32_t* screenX, int32_t* screenY,
                  int32_t* depth);

// Copies layer `index` of `set` into `map` at the set's offset, when it fits.
void PasteDepthLayer(DepthMap* map, const DepthLayerSet* set, int32_t index);

// Read every depth once so the memory is paged in before play.
void TouchDepthMap(const DepthMap* map);
void TouchDepthMapLayers(const DepthLayerSet* set);
