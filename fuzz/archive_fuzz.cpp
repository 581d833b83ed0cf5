// Mounts arbitrary bytes as a resource archive, then opens, reads and seeks
// every member. The input holds the directory unscrambled (the target
// scrambles it before mounting), so mutations reach the entry fields; the seeds
// are stored that way too.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "resources/data_keys.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"

// Drives one mount, read and unmount cycle per input, entirely in memory. Up to 256 named entries
// are opened and read to the end, sought past their bounds, then loaded again whole by name. Traps
// check that neither way of reading yields more than the reported size. Unmounting at the end
// leaves no archive for the next input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    std::vector<uint8_t> copy(data, data + size);
    if (size >= 24) {
        const uint32_t count = static_cast<uint32_t>(copy[20]) | static_cast<uint32_t>(copy[21]) << 8 |
                               static_cast<uint32_t>(copy[22]) << 16 | static_cast<uint32_t>(copy[23]) << 24;
        // Directory entries start at byte 280 and take 96 bytes each, so a count of 2 ends at 472.
        // The cap and 64-bit sum keep huge counts from wrapping.
        const uint64_t end = 280 + 96ull * (count > 65536 ? 65536 : count);
        for (uint64_t i = 280; i < end && i < size; ++i)
            copy[i] ^= DirectoryScrambleByte(static_cast<uint32_t>(i - 280));
    }
    FILE* stream = fmemopen(copy.data(), copy.size(), "rb");
    if (!stream) return 0;
    if (!MountArchiveStream(stream, "FUZZ.DAT")) return 0;

    const MountedArchive& a = MountedArchives[0];
    uint8_t buffer[512];
    for (int32_t i = 0; i < a.entryCount && i < 256; ++i) {
        const ArchiveEntry& e = a.directory[i];
        if (!e.name[0]) continue;
        ResourceFile h;
        if (!OpenResource(e.name, "rb", &h)) continue;
        const int32_t total = GetResourceSize(&h);
        int64_t seen = 0;
        size_t got;
        // The item size runs from 1 to 7 with the entry index, at 64 items a call: at most 448
        // bytes, within the buffer.
        while ((got = ReadResource(buffer, 1 + static_cast<size_t>(i % 7), sizeof buffer / 8, &h)) > 0)
            seen += static_cast<int64_t>(got) * (1 + i % 7);
        if (seen > total) __builtin_trap();
        SeekResource(&h, -1, 2);
        ReadScrambledResource(buffer, 1, 1, &h);
        SeekResource(&h, total / 2, 0);
        SeekResource(&h, 0x7FFFFFFF, 1);
        SeekResourceFile(&h, 0, 0);
        // Whatever the wild seeks did, going back to the start must give position 0.
        if (TellResource(&h) != 0) __builtin_trap();
        CloseResource(&h);
        int32_t n = 0;
        uint8_t* whole = ReadWholeFile(e.name, &n);
        if (whole && n > total) __builtin_trap();
        FreeMemory(whole);
    }
    UnmountAllArchives();
    return 0;
}
