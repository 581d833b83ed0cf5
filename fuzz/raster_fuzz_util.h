#pragma once
// Each input becomes the one member of an archive in memory (fuzz_archive.h).
// The first byte picks the display width, so the rescaling paths are fuzzed too.
#include <cstdint>
#include <vector>

#include "fuzz_archive.h"
#include "graphics/display_descriptor.h"

inline const char* PutFuzzInput(const uint8_t* data, size_t size) {
    static const int32_t widths[] = {1024, 800, 640};
    const int32_t width = widths[size ? data[0] % 3 : 0];
    Display.width = width;
    Display.scaled = width != 1024;
    Display.scale = width / 1024.0;
    Display.inverseScale = 1024.0 / width;
    std::vector<uint8_t> member;
    if (size > 1) member.assign(data + 1, data + size);
    MountFuzzMember("INPUT.BIN", std::move(member));
    return "INPUT.BIN";
}
