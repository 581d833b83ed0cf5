/*
 * Wraps a payload in a container held in memory and, on request, writes it to disk. The text
 * overload and WriteCdataFile both go through the same builder, whose empty result stands for a
 * refused size.
 */
#include "lib/container_writer.h"

#include <cstdio>
#include <cstring>

#include "resources/container.h"
#include "resources/helpers.h"

namespace zdat {

namespace {

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<uint8_t> BuildCdataContainer(const uint8_t* payload, size_t size, uint32_t key) {
    if (size == 0 || size > static_cast<size_t>(kMaxCdataPayload)) return {};
    std::vector<uint8_t> file(kCdataHeaderSize + size, 0);
    std::memcpy(file.data(), "CDATA", 5);  // rest of the 8-byte field stays zero
    PutLe32(file.data() + 8, kCdataVersion);
    PutLe32(file.data() + 12, key);
    uint8_t* stored = file.data() + kCdataHeaderSize;
    std::memcpy(stored, payload, size);
    ScrambleCdataPayload(stored, size, key);
    // Taken over the scrambled bytes, so it must follow the scrambling; a reader checks the stored
    // payload as it is, before unscrambling.
    PutLe32(file.data() + 16, ComputeCrc32(stored, static_cast<int32_t>(size)));
    return file;
}

std::vector<uint8_t> BuildCdataContainer(const std::string& text, uint32_t key) {
    return BuildCdataContainer(reinterpret_cast<const uint8_t*>(text.data()), text.size(), key);
}

bool WriteCdataFile(const std::string& path, const uint8_t* payload, size_t size, uint32_t key) {
    const std::vector<uint8_t> file = BuildCdataContainer(payload, size, key);
    if (file.empty()) return false;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    const bool wrote = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    // fclose stands first so that the file is closed even after a short write, and a failed final
    // flush counts as an error.
    return std::fclose(out) == 0 && wrote;
}

}  // namespace zdat
