#pragma once
// Loaded 8-bit sprite animations, their frames and the frames' storage.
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

constexpr int32_t SpriteAnimationCount = 512;
// The program's animations, by slot.
extern SpriteAnimation SpriteAnimations[SpriteAnimationCount];
// Zeroes all 512 animations.
void ClearSpriteAnimations();

// The key that marks "same as the previous frame" in a mode-2 difference.
constexpr uint8_t kFrameDifferenceKey = 254;

// Frames expanded on demand, each mode-1 expansion and mode-2 replay step
// counted (tests and benchmarks read it).
extern int64_t FrameExpansionCount;

// n zeroed frame records as the animation's frame array; 0 for n <= 0 or
// without memory.
int32_t AllocAnimationFrames(SpriteAnimation* animation, int32_t n);
// Releases everything the animation owns and zeroes the record. Instances that
// show it then see no frames; FreeAnimation (sprite_loading.h) also detaches them.
void ReleaseAnimation(SpriteAnimation* animation);
// Every difference byte that is not `key` replaces the frame's byte.
void ApplyFrameDifference(const uint8_t* difference, uint8_t* frame, int32_t count, uint8_t key);
// Every frame to plain pixels; the storage mode becomes 0. A frame block that
// cannot be allocated or a block that does not expand to its frame releases
// the whole animation.
int32_t ExpandAnimation(SpriteAnimation* animation);
// Stores the animation in mode 1 (each frame RDC) or 2 (RDC differences).
// An allocation failure while blocks are replaced releases the animation.
int32_t PackAnimation(SpriteAnimation* animation, int32_t mode);
// Makes an instance's current frame drawable: the instance passes its
// animation and frame, so storage needs no instances. Afterwards the decode
// buffer holds the frame unless it is plain or stored raw.
int32_t ExpandCurrentFrame(SpriteAnimation* animation, int32_t frame);
// The palette index at (x, y) of a frame (an instance's animation and current
// frame), or -1.
int32_t GetSpritePixel(SpriteAnimation* animation, int32_t frame, int32_t x, int32_t y);
// The bytes to draw of a frame: its own pixels when the animation is plain or
// the frame stored raw, else the decode buffer (valid after ExpandCurrentFrame).
const uint8_t* FramePixelsToDraw(const SpriteAnimation* animation, int32_t frame);
