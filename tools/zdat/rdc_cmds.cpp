// zdat rdc compress|expand IN OUT: whole files in the chunked RDC form.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commands.h"
#include "lib/rdc_chunked.h"

namespace {

bool ReadFileBytes(const char* path, std::vector<uint8_t>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteFileBytes(const char* path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

int RunRdc(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[1], "compress") && std::strcmp(argv[1], "expand"))) {
        std::fprintf(stderr, "usage: zdat rdc compress|expand IN OUT\n");
        return 2;
    }
    std::vector<uint8_t> in;
    if (!ReadFileBytes(argv[2], &in)) {
        std::fprintf(stderr, "zdat rdc: cannot read %s\n", argv[2]);
        return 1;
    }
    std::vector<uint8_t> out;
    if (!std::strcmp(argv[1], "compress")) {
        out = zdat::RdcCompressChunked(in.data(), in.size());
    } else if (!zdat::RdcExpandChunked(in.data(), in.size(), &out)) {
        std::fprintf(stderr, "zdat rdc: %s is not a valid RDC file\n", argv[2]);
        return 1;
    }
    if (!WriteFileBytes(argv[3], out)) {
        std::fprintf(stderr, "zdat rdc: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}

}  // namespace

ZDAT_COMMAND("rdc", "compress|expand IN OUT   whole file to/from chunked RDC blocks", RunRdc);
