#pragma once
// The raster loaders read through the file layer, so each input becomes the one
// member of a resource archive in a private scratch folder, removed at exit. The
// working directory is left alone, so a fuzzer run by hand takes relative corpus
// paths. The first byte picks the display width, so the rescaling paths are fuzzed too.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "graphics/display_descriptor.h"
#include "lib/archive_writer.h"
#include "resources/file_layer.h"

inline std::string& FuzzScratchFolder() {
    static std::string folder;
    return folder;
}

inline void RemoveFuzzScratchFolder() {
    UnmountAllArchives();
    std::error_code ec;
    if (!FuzzScratchFolder().empty()) std::filesystem::remove_all(FuzzScratchFolder(), ec);
}

inline const char* PutFuzzInput(const uint8_t* data, size_t size) {
    static std::string archive;
    if (archive.empty()) {
        char pattern[] = "/tmp/zeph-fuzz-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        FuzzScratchFolder() = pattern;
        archive = FuzzScratchFolder() + "/INPUT.DAT";
        std::atexit(RemoveFuzzScratchFolder);
    }
    static const int32_t widths[] = {1024, 800, 640};
    const int32_t width = widths[size ? data[0] % 3 : 0];
    Display.width = width;
    Display.scaled = width != 1024;
    Display.scale = width / 1024.0;
    Display.inverseScale = 1024.0 / width;
    UnmountAllArchives();
    zdat::ArchiveWriter writer;
    std::vector<uint8_t> member;
    if (size > 1) member.assign(data + 1, data + size);
    if (!writer.Add("INPUT.BIN", std::move(member)) || !writer.WriteFile(archive) ||
        !MountArchive(archive.c_str()))
        std::abort();
    return "INPUT.BIN";
}
