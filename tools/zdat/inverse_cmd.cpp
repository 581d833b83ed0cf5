// zdat inverse PALFILE OUT: the 32768-byte colour-to-index table of a palette
// file, as the engine builds it, for checks outside the program.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "commands.h"
#include "graphics/palette.h"

namespace {

// Reads a palette file whole, has BuildInverseColourTable fill a table of kInverseColourMapSize
// bytes from it and writes the table raw, with no header.
int RunInverse(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: zdat inverse PALFILE OUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "zdat inverse: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::vector<uint8_t> palette{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The size must match exactly, because BuildInverseColourTable gets a bare pointer and no
    // length to stop at.
    if (in.bad() || palette.size() != static_cast<size_t>(kPaletteFileSize)) {
        std::fprintf(stderr, "zdat inverse: %s is %zu bytes, a palette file is 768\n", argv[1],
                     palette.size());
        return 1;
    }
    std::vector<uint8_t> table(kInverseColourMapSize);
    BuildInverseColourTable(palette.data(), table.data());
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(table.data()), static_cast<std::streamsize>(table.size()));
    // Closing flushes the buffer, so a write that fails late still shows in the test below. A
    // failed open leaves the stream in the same failed state, which lets one test cover open,
    // write and close.
    out.close();
    if (!out) {
        std::fprintf(stderr, "zdat inverse: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

}  // namespace

ZDAT_COMMAND("inverse", "PALFILE OUT: the 32768-byte colour-to-index table of a palette", RunInverse);
