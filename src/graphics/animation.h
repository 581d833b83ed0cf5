#pragma once
#include <cstdint>

// One frame of an 8-bit indexed animation.
struct AnimationFrame {
    int32_t Width;
    int32_t Height;
    int32_t HotSpotX;  // the top-left pixel lands at the instance position minus this
    int32_t HotSpotY;
    int32_t PixelCount;  // Width * Height
    int32_t StoredSize;  // bytes of Pixels; the pixel count when plain
    uint8_t* Pixels;     // row by row from the top
    int32_t Reserved;
    uint8_t* ShadowPlane;
    uint8_t* LensPlane;
    uint8_t* HighlightPlane;
    uint8_t* CoveragePlane;
    uint8_t TransparentIndex;
    uint8_t DifferenceKey;
    uint8_t StoredRaw;  // Pixels hold plain pixels although the mode compresses
};

// An 8-bit indexed animation from a "SPRITE" file with its frames.
struct SpriteAnimation {
    char Magic[8];
    int32_t Version;
    int32_t FrameCount;
    int16_t BitsPerPixel;
    uint16_t PaletteRange;
    int32_t PaletteCount;
    int32_t StorageMode;  // 0 plain, 1 RDC per frame, 2 RDC differences
    int32_t CachedFrame;  // frame held in DecodeBuffer, -1 none
    uint8_t* DecodeBuffer;
    uint8_t* DifferenceBuffer;
    AnimationFrame* Frames;
    uint8_t* LensMap;
    int32_t PackedTableSize;
    void* PixelLookup;
    uint8_t* PlaneScratch;
};
