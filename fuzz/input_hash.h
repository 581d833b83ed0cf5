// A hash of a fuzz input (FNV-1a), for targets that pick one of several cases
// per input instead of running them all.
#pragma once

#include <cstddef>
#include <cstdint>

inline uint32_t FuzzInputHash(const uint8_t* data, size_t size) {
    uint32_t h = 2166136261u;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
    return h;
}
