#pragma once
// "SPRITE" animation files: reading one into a SpriteAnimation and preparing
// it once for the current display (transparent index 0, system colours
// replaced, remapped to the game palette on a palettised display, rescaled
// from the 1024-wide art), and the load settings every load reads.

#include <cstdint>

#include "graphics/animation.h"

constexpr int32_t kSpriteHeaderSize = 104;
constexpr int32_t kSpriteFrameRecordSize = 68;
constexpr int32_t kSpritePaletteSize = 768;
// Limits of a frame record and of the frame count a file may give.
constexpr int32_t kSpriteMaxFrameSide = 4096;
constexpr int32_t kSpriteMaxFrames = 4096;
constexpr int32_t kSpriteMaxHotSpot = 65536;
// Measured tables hold the first this many frames.
constexpr int32_t kMeasuredFrames = 256;
// The circle measuring point in unscaled frame pixels.
constexpr int32_t kCircleMeasureX = 26;
constexpr int32_t kCircleMeasureY = 33;

// The palette that loaded pixels are remapped to, and whether they are.
extern const uint8_t* SpriteTargetPalette;
extern int32_t RemapSpritesToPalette;
// When set, receives every palette a load reads.
extern uint8_t* PaletteCaptureTarget;
// The palette of the file being loaded (the last one read).
extern uint8_t SpriteFilePalette[768];
// Transparent source neighbours from which a rescaled pixel is transparent.
extern int32_t RescaleTransparentLimit;
// Rescale by the nearest source pixel instead of the filter (the layered
// build's shadow layers).
extern int32_t RescaleNearestPixel;
// The layered build crops a scaled base to its measured circle. 0 at start;
// the menu images' load sets it to 0, then 1.
extern int32_t CropLayeredSprites;
// Measure circle radii during the load (the layered build sets it).
extern int32_t MeasureCircleOnLoad;
extern int32_t CircleMaskRadii[kMeasuredFrames];
extern int32_t FrameEdgeDistances[kMeasuredFrames];

// Releases everything the animation owns, zeroes the record and detaches it
// from every sprite instance that shows it.
void FreeAnimation(SpriteAnimation* animation);

// Reads a SPRITE file and runs the whole load pipeline. The record is emptied
// first; the live colour table is the game's again afterwards.
int32_t LoadSpriteAnimation(SpriteAnimation* animation, const char* path);
// The file image in memory into the record; on failure the record stays empty
// and *whyNot (when given) names the reason in one line.
int32_t ParseSpriteAnimation(SpriteAnimation* animation, const uint8_t* bytes, int64_t size,
                             const char** whyNot = nullptr);
// 256 display pixels, one per palette index, into a new block at *lookup (or
// the block already there); none on the 8-bit display.
int32_t BuildPixelLookup(void** lookup, const uint8_t* palette);
int32_t SetTransparentIndex(SpriteAnimation* animation, uint8_t index);
int32_t RemapSystemColours(SpriteAnimation* animation);
int32_t RemapToTargetPalette(SpriteAnimation* animation);
int32_t RescaleAnimation(SpriteAnimation* animation);
void MeasureCircleRadii(SpriteAnimation* animation);
void ApplyCircleMask(SpriteAnimation* animation);
void MeasureFrameRadii(SpriteAnimation* animation, int32_t x, int32_t row);

// Settings and measured tables back to their start values (tests and tools).
void ResetSpriteLoadSettings();
