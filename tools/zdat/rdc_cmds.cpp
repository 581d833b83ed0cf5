// zdat rdc compress|expand IN OUT: whole files in the chunked RDC form.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "commands.h"
#include "lib/archive_writer.h"
#include "lib/rdc_chunked.h"

namespace {

// Turns one whole file into or out of chunked RDC blocks in memory. The input is read completely
// and converted into a second buffer, and OUT is written only once that has worked, so a refused
// input leaves OUT untouched.
int RunRdc(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[1], "compress") && std::strcmp(argv[1], "expand"))) {
        std::fprintf(stderr, "usage: zdat rdc compress|expand IN OUT\n");
        return 2;
    }
    std::vector<uint8_t> in;
    if (!zdat::ReadBytesFromFile(argv[2], &in)) {
        std::fprintf(stderr, "zdat rdc: cannot read %s\n", argv[2]);
        return 1;
    }
    std::vector<uint8_t> out;
    // The argument check let only two words through, so the else branch means expand, the one
    // direction that can refuse its input.
    if (!std::strcmp(argv[1], "compress")) {
        out = zdat::RdcCompressChunked(in.data(), in.size());
    } else if (!zdat::RdcExpandChunked(in.data(), in.size(), &out)) {
        std::fprintf(stderr, "zdat rdc: %s is not a valid RDC file\n", argv[2]);
        return 1;
    }
    if (!zdat::WriteBytesToFile(argv[3], out)) {
        std::fprintf(stderr, "zdat rdc: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}

}  // namespace

ZDAT_COMMAND("rdc", "compress|expand IN OUT   whole file to/from chunked RDC blocks", RunRdc);
