// The program's icons, our own pictures compiled into the program.
#pragma once

#include <cstdint>
#include <vector>

namespace plat {

// One size of an icon: size x size pixels, 0xAARRGGBB, rows from the top.
struct IconPicture {
    int32_t size = 0;
    std::vector<uint32_t> pixels;
};

// The sizes of a named icon ("MAINICON": 32 and 64 pixels), smallest first;
// empty for a name the program has no icon for.
const std::vector<IconPicture>& IconNamed(const char* name);

// Gives the main window the named icon (the largest size; the window
// system scales it where it needs others). False without a window or icon.
bool SetMainWindowIcon(const char* name);

}  // namespace plat
