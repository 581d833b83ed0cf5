#pragma once
// Writer of true-colour sprite sets ("SPR24"): raw RGB frames or one JPEG
// strip of padded cells, with no mask, one mask for all frames or one per
// frame. Also the header's reading for the tools.

#include <cstdint>
#include <string>
#include <vector>

namespace zdat {

struct Spr24Set {
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    int32_t x = 0;  // art position of the frames' top-left corner
    int32_t y = 0;
    int32_t frameCount = 0;
    int32_t compression = 0;   // 0 raw frames, 1 one JPEG strip
    uint32_t key = 0xFF00FF;   // 0x00RRGGBB; exact only in raw frames
    int32_t border = 0;        // 0..16: margin around each frame in a strip cell
    int32_t masks = 0;         // 0 none, 1 one for all frames, 2 one per frame
    std::vector<uint8_t> rgb;  // frameCount * frameWidth * frameHeight triples, frame after frame
    std::vector<uint8_t>
        maskBytes;         // masks 1: one frame's bytes; masks 2: one block per frame; 0 = transparent
    int32_t quality = 92;  // of the strip
};

// Rules: sizes 1..4096, 1..256 frames, border 0..16, the pixel bytes and mask
// bytes present in full, no pixel of red 255, green 0, blue 254 (the 24- and
// 32-bit displays' marker), strips at most 65500 pixels wide. A strip's cells
// are frame + 2 x border rounded up to 8 each way, the margin filled with the
// frame's edge pixels, encoded 4:4:4 so cells never bleed into each other;
// its transparency can only come from masks. False with a reason otherwise.
bool WriteSpr24File(const Spr24Set& set, std::vector<uint8_t>* out, std::string* error = nullptr);

// The header's fields as stored.
struct Spr24Header {
    std::string magic;
    int32_t version, bitsPerPixel, fullWidth, fullHeight, frameWidth, frameHeight, x, y, frameCount,
        compression;
    uint32_t key;
    int32_t border, masks;
};
// False with the first reason the game's loader would refuse the header for.
bool ReadSpr24Header(const std::vector<uint8_t>& file, Spr24Header* header, std::string* why);

}  // namespace zdat
