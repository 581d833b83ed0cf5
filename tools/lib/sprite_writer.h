#pragma once
// Writer of "SPRITE" animation files: header, frame records, palettes, the
// packed colour table and the frame data, stored in mode 0, 1 or 2 through the
// game's own packing. Used by `zdat sprite`, the demo data and the fixtures.

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/animation.h"

namespace zdat {

using Bytes = std::vector<uint8_t>;

struct SpriteArtFrame {
    int32_t width = 0;
    int32_t height = 0;
    int32_t hotSpotX = 0;
    int32_t hotSpotY = 0;
    uint8_t transparentIndex = 0;
    Bytes pixels;  // width * height, row by row from the top
};

// Everything of a file besides its frames.
struct SpriteFileParts {
    uint16_t paletteRange = 1;    // 0: components 0..63
    Bytes palettes;               // palette count * 768 bytes; the reader uses the last
    int32_t packedTableSize = 0;  // header field n: > 0 a 5-5-5 table, < 0 a 5-6-5 one
    Bytes packedTable;            // |n| bytes of RDC block
};

// The art rules every generated animation keeps: frames keyed on 0 and opaque
// pixels only in 10..245, so the load's system-colour and keying steps never
// touch them (data masks keep their codes) and no changed pixel is ever the
// mode-2 key 254. False with the first broken rule in *why.
bool CheckSpriteArtRules(const std::vector<SpriteArtFrame>& frames, std::string* why);

// A collision mask's shape filled with one surface code: a rectangle (x, y,
// w wide, h high) or a disc (centre x, y, radius w).
struct MaskShape {
    uint8_t code = 0;
    bool disc = false;
    int32_t x = 0;
    int32_t y = 0;
    int32_t w = 0;
    int32_t h = 0;
};

// Mask mode: frames of width x height codes, hot spot (0, 0), code 0 free, each
// frame's shapes drawn in order (a later one covers an earlier one) and clipped
// to the frame.
std::vector<SpriteArtFrame> MaskFrames(int32_t width, int32_t height,
                                       const std::vector<std::vector<MaskShape>>& shapes);

// The whole file, stored in `mode` through PackAnimation. Empty (with a
// reason) when a frame is malformed or the mode cannot hold the frames (mode 2
// needs two or more frames of one size). The art rules are not enforced here:
// fixtures of the keying steps break them on purpose.
Bytes WriteSpriteFile(const std::vector<SpriteArtFrame>& frames, int32_t mode, const SpriteFileParts& parts,
                      std::string* why = nullptr);

// The file of an animation already in memory, in whatever mode it is held.
Bytes SerializeSpriteAnimation(const SpriteAnimation& animation, const SpriteFileParts& parts);

// A palette count and the 768-byte palettes after each other.
Bytes JoinPalettes(const std::vector<Bytes>& palettes);
// RDC blocks of a 32768-byte 5-5-5 table (n > 0) and a 65536-byte 5-6-5
// table (n < 0); false when the table does not compress.
bool PackColourTable555(const uint8_t* table, SpriteFileParts* parts);
bool PackColourTable565(const uint8_t* table, SpriteFileParts* parts);

// The parts of a file image the game's record does not keep (range,
// palettes, packed table), read back from the header; false for a file too
// short for the sections its header names.
bool ReadSpriteFileParts(const Bytes& file, SpriteFileParts* parts);

}  // namespace zdat
