/*
 * Turns a "CDATA" container, either held in memory or opened through the file layer, into a newly
 * allocated plain payload. Both routes apply the same sequence: size limits, header, CRC, then the
 * XOR mask. The CRC covers the scrambled bytes, so it has to be computed before the mask is
 * removed. A failed step returns null after releasing what was held.
 */
#include "resources/container.h"

#include <cstring>

#include "resources/byte_order.h"
#include "resources/data_keys.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"

namespace {

// The magic is compared byte by byte up to and including its NUL, so a field
// without a NUL never runs into the version word.
constexpr char kCdataMagic[6] = {'C', 'D', 'A', 'T', 'A', '\0'};

}  // namespace

uint8_t ComputeCdataMask(uint32_t i, uint32_t key) { return CdataMaskByte(i, key); }

// The result is built in a local and copied out at the end, so a refused header leaves *header
// untouched. A null header is accepted and just tests validity.
int32_t ParseCdataHeader(const uint8_t* bytes, size_t size, CdataHeader* header) {
    if (bytes == nullptr || size < static_cast<size_t>(kCdataHeaderSize)) return 0;
    if (std::memcmp(bytes, kCdataMagic, sizeof kCdataMagic) != 0) return 0;
    CdataHeader h;
    std::memcpy(h.magic, bytes, kCdataMagicSize);
    h.version = LoadLe32(bytes + 8);
    h.key = LoadLe32(bytes + 12);
    h.crc = LoadLe32(bytes + 16);
    if (h.version != kCdataVersion) return 0;
    if (header) *header = h;
    return 1;
}

void ScrambleCdataPayload(uint8_t* payload, size_t count, uint32_t key, uint32_t first) {
    // The mask repeats every 256 bytes: build one period and XOR with it.
    uint8_t pad[256];
    // Bytes 0 and 256 of a call share pad[0]: with first = 300 they are payload indexes 300 and
    // 556, whose low byte is 44 in both cases.
    for (uint32_t k = 0; k < 256; ++k) pad[k] = ComputeCdataMask(first + k, key);
    for (size_t i = 0; i < count; ++i) payload[i] ^= pad[i & 255];
}

uint8_t* DecodeCdataBytes(const uint8_t* bytes, size_t count, int32_t* size) {
    CdataHeader header;
    // Refuses an empty payload and keeps the subtraction below from wrapping: 20 bytes fail, 21
    // give a payload of one byte.
    if (count <= static_cast<size_t>(kCdataHeaderSize)) return nullptr;
    if (count - kCdataHeaderSize > static_cast<size_t>(kMaxCdataPayload)) return nullptr;
    if (!ParseCdataHeader(bytes, count, &header)) return nullptr;
    const int32_t n = static_cast<int32_t>(count - kCdataHeaderSize);
    const uint8_t* payload = bytes + kCdataHeaderSize;
    if (ComputeCrc32(payload, n) != header.crc) return nullptr;
    uint8_t* plain = static_cast<uint8_t*>(AllocZeroed(static_cast<size_t>(n)));
    if (plain == nullptr) return nullptr;
    // The input is const, so the mask is removed in the copy.
    std::memcpy(plain, payload, static_cast<size_t>(n));
    ScrambleCdataPayload(plain, static_cast<size_t>(n), header.key);
    if (size) *size = n;
    return plain;
}

uint8_t* ReadCdataFile(const char* name, int32_t* size) {
    ResourceFile file;
    if (!OpenResource(name, "rb", &file)) return nullptr;

    const int32_t fileSize = GetResourceSize(&file);
    // A failed size query gives 0 and is refused here too.
    if (fileSize <= kCdataHeaderSize || fileSize - kCdataHeaderSize > kMaxCdataPayload) {
        CloseResource(&file);
        return nullptr;
    }

    uint8_t headerBytes[kCdataHeaderSize];
    CdataHeader header;
    if (ReadResource(headerBytes, 1, sizeof headerBytes, &file) != sizeof headerBytes ||
        !ParseCdataHeader(headerBytes, sizeof headerBytes, &header)) {
        CloseResource(&file);
        return nullptr;
    }

    const int32_t n = fileSize - kCdataHeaderSize;
    uint8_t* payload = static_cast<uint8_t*>(AllocZeroed(static_cast<size_t>(n)));
    if (payload == nullptr) {
        CloseResource(&file);
        return nullptr;
    }
    // The header read left the position at byte 20, where the payload starts, so no seek is
    // needed.
    if (ReadResource(payload, 1, static_cast<size_t>(n), &file) != static_cast<size_t>(n)) {
        FreeMemory(payload);
        CloseResource(&file);
        return nullptr;
    }
    CloseResource(&file);

    if (ComputeCrc32(payload, n) != header.crc) {
        FreeMemory(payload);
        return nullptr;
    }
    ScrambleCdataPayload(payload, static_cast<size_t>(n), header.key);
    if (size) *size = n;
    return payload;
}
