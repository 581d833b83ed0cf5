#pragma once
// Data container ("CDATA"): a 20-byte header and a scrambled payload guarded
// by a CRC-32 of the payload as stored. The tuning constants and, when stored
// that way, the level script and level files are kept in one.
//
// Header, little-endian: magic "CDATA" NUL-terminated in an 8-byte field,
// uint32 version 1, uint32 key, uint32 CRC-32 of the stored payload; then the
// payload (at least 1 byte), byte i stored as plain XOR ComputeCdataMask(i, key).

#include <cstddef>
#include <cstdint>

constexpr int32_t kCdataHeaderSize = 20;
constexpr int32_t kCdataMagicSize = 8;
constexpr uint32_t kCdataVersion = 1;
// Largest payload a container may carry; a bigger file is refused unread.
constexpr int32_t kMaxCdataPayload = 64 * 1024 * 1024;

struct CdataHeader {
    char magic[kCdataMagicSize];
    uint32_t version;
    uint32_t key;
    uint32_t crc;
};

// The mask byte that scrambles payload byte i of a container with `key`.
uint8_t ComputeCdataMask(uint32_t i, uint32_t key);

// Parses a header from the first 20 bytes at `bytes`; 1 when the magic (up to
// and including its NUL) and the version are right, else 0.
int32_t ParseCdataHeader(const uint8_t* bytes, size_t size, CdataHeader* header);

// XORs `count` payload bytes in place with the container mask, starting at
// payload index `first` (the same call scrambles and unscrambles).
void ScrambleCdataPayload(uint8_t* payload, size_t count, uint32_t key, uint32_t first = 0);

// Checks and unscrambles a whole container held in memory: a new AllocZeroed
// buffer with the plain payload and its size in *size, or null when the bytes
// are not a valid container. The tools and the fuzzer use it; the game reads
// through ReadCdataFile.
uint8_t* DecodeCdataBytes(const uint8_t* bytes, size_t count, int32_t* size);

// Opens the named container through the file layer, checks it and returns the
// plain payload in a new AllocZeroed buffer owned by the caller (FreeMemory),
// with its size in *size; null on any failure (file closed, nothing held).
uint8_t* ReadCdataFile(const char* name, int32_t* size);
