#pragma once
// Little-endian fields of the data files, read and written byte by byte so
// that no record is ever cast onto a buffer, and the files' magic texts.

#include <cstdint>
#include <cstring>

inline uint16_t LoadLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

inline uint32_t LoadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline int32_t LoadLeI32(const uint8_t* p) { return static_cast<int32_t>(LoadLe32(p)); }

inline float LoadLeFloat(const uint8_t* p) {
    const uint32_t bits = LoadLe32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

inline void StoreLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void StoreLeFloat(uint8_t* p, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    StoreLe32(p, bits);
}

// A magic is a NUL-terminated text at the start of its field, compared up to
// and including the NUL ("Z-BUFFER" must not match "Z-BUFFERS").
inline bool MagicMatches(const uint8_t* field, const char* magic) {
    return std::memcmp(field, magic, std::strlen(magic) + 1) == 0;
}
