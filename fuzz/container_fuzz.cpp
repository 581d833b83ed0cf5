// Container open: the bytes as a whole container in memory, and the same bytes
// as an archive member read through the file layer; both must agree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/archive_writer.h"
#include "resources/container.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int32_t memSize = -1;
    uint8_t* fromMemory = DecodeCdataBytes(data, size, &memSize);

    zdat::ArchiveWriter writer;
    std::vector<uint8_t> member(data, data + size);
    writer.Add("RES\\FUZZ.CDA", member);
    std::vector<uint8_t> archive = writer.Build();
    uint8_t* fromFile = nullptr;
    int32_t fileSize = -1;
    if (!archive.empty()) {
        FILE* stream = fmemopen(archive.data(), archive.size(), "rb");
        if (stream && MountArchiveStream(stream, "FUZZ.DAT"))
            fromFile = ReadCdataFile("RES\\FUZZ.CDA", &fileSize);
        UnmountAllArchives();
    }

    if ((fromMemory == nullptr) != (fromFile == nullptr)) std::abort();
    if (fromMemory) {
        if (memSize != fileSize || memSize != static_cast<int32_t>(size) - 20) std::abort();
        if (std::memcmp(fromMemory, fromFile, static_cast<size_t>(memSize)) != 0) std::abort();
    }
    FreeMemory(fromMemory);
    FreeMemory(fromFile);
    return 0;
}
