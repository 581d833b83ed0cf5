#pragma once
// The texture rolled over the ball: its pictures with their colour cycling,
// the MAPS shading table's file, the texture's movement and its draw into a
// copy of the ball's frame.

#include <cstdint>

#include "graphics/byte_maps.h"

// The texture rolled over a ball's sprite; kept in each ball's record and copied
// into the ball's sprite instance.
struct BallTextureOverlay {
    uint32_t TextureMap;  // slot 0..3
    int32_t Radius;       // disc radius in frame pixels; 0 = no overlay; above 127 used as 127
    int32_t CentreX;
    int32_t CentreY;
    float OffsetX;  // texture position under the disc centre, texture pixels, from the texture's middle
    float OffsetY;
    float Angle;  // texture rotation, radians, 0..2pi
};

// One texture picture with its colour cycling.
struct BallTextureMap {
    ByteMap Picture;  // as shown: the cycling rewrites its pixels
    int32_t CyclingSetUp;
    float TimeAccumulator;  // seconds since the last cycling step
    int32_t CycleLength;    // entries of CycleList
    uint8_t Used[256];      // 1 for every index of the picture as loaded
    uint8_t CycleList[256];
    int32_t Direction;    // 1 forward, 0 backward
    int32_t Phase;        // 0 .. CycleLength - 1
    uint8_t* RemapTable;  // CycleLength rows of 256: index as loaded -> index at that phase
    ByteMap SourceCopy;   // the picture as loaded
};

constexpr int32_t kBallTextureMapCount = 4;
constexpr int32_t kMapsHeaderSize = 828;
constexpr int32_t kMapsTableSize = 65536;
constexpr int32_t kBallTextureMaxRadius = 127;

extern BallTextureMap BallTextureMaps[kBallTextureMapCount];
// The MAPS shading table, 65536 bytes: [frame index * 256 + texel index] is
// the index shown. The composition allocates it with its buffers (and
// declares it too); this topic reads it and its file.
extern uint8_t* MapsTable;
// Entry [i][j] = sqrt(i * i + j * j).
extern float DiscDistanceTable[128][128];
// Entry [i][j] = (i / j)^2 + 0.25 for columns 1..127; columns 128..255 are 0.
extern float BulgeTable[128][256];

// Reads a SCREEN picture into the slot (0..3) and fills the two tables.
int32_t LoadBallTexture(int32_t slot, const char* path);
// Reads a MAPS file's table into `table` (65536 bytes). The table changes
// only when the header and the whole table were read.
int32_t LoadMapsTable(const char* path, uint8_t* table);

void RollBallTextureForward(BallTextureOverlay* overlay, float distance);
void RollBallTextureSideways(BallTextureOverlay* overlay, float distance);
void SpinBallTexture(BallTextureOverlay* overlay, float amount);
// Keeps the angle in 0..2pi and the offsets within half the picture's size;
// non-finite values become 0.
void WrapBallTextureOffset(BallTextureOverlay* overlay, const BallTextureMap* map);
// Steps the colour cycling of texture map `slot` by `seconds`; 0 for a slot
// of 4 or more, without picture or when the cycling could not be set up.
int32_t CycleBallTextureColours(int32_t slot, float seconds);

// Draws the overlay's texture into `copy`, a copy of the frame `framePixels`
// (both width x height), leaving the frame's transparent pixels as they are.
void DrawBallTexture(const uint8_t* framePixels, uint8_t* copy, int32_t width, int32_t height,
                     uint8_t transparentIndex, const BallTextureOverlay* overlay);
// The picture's pixel at (x, y), or ByteMapOutsideValue outside it.
int32_t FetchTexel(const BallTextureMap* map, int32_t x, int32_t y);

// Frees every slot's pictures and tables and clears the slots (shut-down, tests).
void ReleaseBallTextures();
