// zdat container wrap [--key K] IN OUT | unwrap IN OUT: data containers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "commands.h"
#include "lib/archive_writer.h"
#include "lib/container_writer.h"
#include "resources/container.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"

namespace {

// Replaces the file's contents with the given bytes. The stream is closed before its state is
// tested, because buffered bytes may reach the file only then, and a full disk would otherwise go
// unnoticed.
bool WriteFileBytes(const char* path, const uint8_t* bytes, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    out.close();
    return static_cast<bool>(out);
}

int Usage() {
    std::fprintf(stderr, "usage: zdat container wrap [--key K] IN OUT | unwrap IN OUT\n");
    return 2;
}

int Wrap(int argc, char** argv) {
    // Default key: the hash of the output's file name, as the demo archive
    // keys each member by its own name.
    bool haveKey = false;
    uint32_t key = 0;
    // Index of IN, with OUT right after it: 2 in the short form, 4 once --key and its value have
    // been passed over.
    int i = 2;
    // The option is recognised only directly after "wrap". The count of 6 is the command name,
    // wrap, --key, K, IN and OUT.
    if (argc == 6 && !std::strcmp(argv[2], "--key")) {
        char* end = nullptr;
        // Base 0 lets the prefix choose the base: 16 and 0x10 are the same key, while 010 is 8.
        // Parsing in 64 bits lets a value above 32 bits be refused instead of cut down to another
        // key.
        const unsigned long long v = std::strtoull(argv[3], &end, 0);
        if (end == argv[3] || *end != '\0' || v > 0xFFFFFFFFull) {
            std::fprintf(stderr, "zdat container: bad key '%s'\n", argv[3]);
            return 2;
        }
        key = static_cast<uint32_t>(v);
        haveKey = true;
        i = 4;
    } else if (argc != 4) {
        return Usage();
    }
    const char* inPath = argv[i];
    const char* outPath = argv[i + 1];
    if (!haveKey) {
        // Only the last part of the path is hashed, so the output folder has no effect on the key,
        // but another output file name gives another key.
        const std::string base = std::filesystem::path(outPath).filename().string();
        key = static_cast<uint32_t>(HashResourceName(base.c_str()));
    }
    std::vector<uint8_t> payload;
    if (!zdat::ReadBytesFromFile(inPath, &payload)) {
        std::fprintf(stderr, "zdat container: cannot read %s\n", inPath);
        return 1;
    }
    // The limits are checked before WriteCdataFile is called, so input that is empty or too large
    // leaves an existing output file untouched.
    if (payload.empty() || payload.size() > static_cast<size_t>(kMaxCdataPayload)) {
        std::fprintf(stderr, "zdat container: %s must hold 1 to %d bytes\n", inPath, kMaxCdataPayload);
        return 1;
    }
    if (!zdat::WriteCdataFile(outPath, payload.data(), payload.size(), key)) {
        std::fprintf(stderr, "zdat container: cannot write %s\n", outPath);
        return 1;
    }
    return 0;
}

int Unwrap(int argc, char** argv) {
    if (argc != 4) return Usage();
    std::vector<uint8_t> file;
    if (!zdat::ReadBytesFromFile(argv[2], &file)) {
        std::fprintf(stderr, "zdat container: cannot read %s\n", argv[2]);
        return 1;
    }
    CdataHeader header;
    // A file of exactly the header's size is refused too. It would carry no payload, and Wrap()
    // refuses empty payloads as well.
    if (file.size() <= static_cast<size_t>(kCdataHeaderSize) ||
        !ParseCdataHeader(file.data(), file.size(), &header)) {
        std::fprintf(stderr, "zdat container: %s is not a CDATA container\n", argv[2]);
        return 1;
    }
    int32_t size = 0;
    uint8_t* plain = DecodeCdataBytes(file.data(), file.size(), &size);
    if (plain == nullptr) {
        std::fprintf(stderr, "zdat container: %s fails its CRC or size check\n", argv[2]);
        return 1;
    }
    // The result is kept so that the decoded buffer, which belongs to this function, is freed
    // whether or not the write succeeded.
    const bool ok = WriteFileBytes(argv[3], plain, static_cast<size_t>(size));
    FreeMemory(plain);
    if (!ok) {
        std::fprintf(stderr, "zdat container: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}

int RunContainer(int argc, char** argv) {
    // argc is tested first because the command may be run with no arguments, and then argv[1] is
    // not a string to compare.
    if (argc >= 2 && !std::strcmp(argv[1], "wrap")) return Wrap(argc, argv);
    if (argc >= 2 && !std::strcmp(argv[1], "unwrap")) return Unwrap(argc, argv);
    return Usage();
}

}  // namespace

ZDAT_COMMAND("container", "wrap [--key K] IN OUT | unwrap IN OUT   CDATA containers", RunContainer);
