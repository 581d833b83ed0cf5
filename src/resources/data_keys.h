#pragma once
// Keys shared by the game's readers and the data tool's writers. Changing any
// of them makes every existing data file unreadable.

#include <cstdint>

// XORed (with the byte index) over the archive directory.
constexpr uint8_t kArchiveDirectoryKey[4] = {0x4D, 0x9A, 0x2C, 0xE7};

// Every byte of a compressed sound file is stored XORed with this.
constexpr uint8_t SoundScrambleByte = 0xA7;

// Directory byte i is stored as plain ^ DirectoryScrambleByte(i).
inline uint8_t DirectoryScrambleByte(uint32_t i) {
    return static_cast<uint8_t>((i & 0xFF) ^ kArchiveDirectoryKey[i & 3]);
}

// Container payload mask: depends on i mod 4, the low byte of i and the key,
// with different key bytes for each of the four cases.
inline uint8_t CdataMaskByte(uint32_t i, uint32_t key) {
    const uint32_t lo = i & 0xFF;
    switch (i & 3) {
        case 0:
            return static_cast<uint8_t>((key & 0xFF) ^ lo);
        case 1:
            return static_cast<uint8_t>(((key >> 8) & 0xFF) ^ ((lo * 7) & 0xFF));
        case 2:
            return static_cast<uint8_t>((((key >> 16) & 0xFF) + lo) & 0xFF);
        default:
            return static_cast<uint8_t>(((key >> 24) & 0xFF) ^ (~lo & 0xFF));
    }
}
