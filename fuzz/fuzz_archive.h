#pragma once
// Loaders read through the file layer, so a fuzz input becomes the one member of
// a resource archive mounted from memory: a file written per input would make the
// disk the fuzzer's bottleneck, and the working directory is left alone, so a
// fuzzer run by hand takes relative corpus paths.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "lib/archive_writer.h"
#include "resources/file_layer.h"

inline void MountFuzzMember(const char* name, std::vector<uint8_t> bytes) {
    // The archive's bytes, read by the layer until the next input unmounts it.
    static std::vector<uint8_t> archive;
    UnmountAllArchives();
    zdat::ArchiveWriter writer;
    if (!writer.Add(name, std::move(bytes))) std::abort();
    archive = writer.Build();
    FILE* stream = archive.empty() ? nullptr : fmemopen(archive.data(), archive.size(), "rb");
    if (!stream || !MountArchiveStream(stream, "FUZZ.DAT")) std::abort();
}
