#pragma once
// The Layer III main-data reservoir: a ring of the last 4096 main-data bytes and
// the read position in it.

#include <cstdint>
#include <cstring>

struct MainDataReservoir {
    static constexpr uint32_t kSize = 4096;

    // Eight bytes past the ring mirror its first eight, so a 64-bit read never wraps.
    uint8_t ring[kSize + 8] = {};
    uint32_t putIndex = 0;
    // Read position in bits, and bytes stored, since the reservoir was made. They never
    // wrap in practice (64 bits); the ring index is taken modulo its size.
    uint64_t bitsTaken = 0;
    uint64_t bytesReceived = 0;

    void ReservoirPutByte(uint32_t value) {
        ring[putIndex] = static_cast<uint8_t>(value);
        if (putIndex < 8) ring[kSize + putIndex] = static_cast<uint8_t>(value);
        putIndex = (putIndex + 1) & (kSize - 1);
        ++bytesReceived;
    }
    // As count ReservoirPutByte calls, a piece of the ring at a time.
    void ReservoirPutBytes(const uint8_t* bytes, uint32_t count) {
        while (count > 0) {
            const uint32_t n = count < kSize - putIndex ? count : kSize - putIndex;
            std::memcpy(ring + putIndex, bytes, n);
            if (putIndex < 8)
                std::memcpy(ring + kSize + putIndex, bytes, n < 8 - putIndex ? n : 8 - putIndex);
            putIndex = (putIndex + n) & (kSize - 1);
            bytesReceived += n;
            bytes += n;
            count -= n;
        }
    }
    // The next 32 bits, most significant first, without taking them.
    uint32_t Peek32() const {
        const uint32_t i = static_cast<uint32_t>(bitsTaken >> 3) & (kSize - 1);
        uint64_t w;
        std::memcpy(&w, ring + i, 8);
        w = __builtin_bswap64(w) << static_cast<uint32_t>(bitsTaken & 7);
        return static_cast<uint32_t>(w >> 32);
    }
    uint32_t Peek24() const { return Peek32() >> 8; }
    void Skip(uint32_t n) { bitsTaken += n; }
    // n from 0 to 24 bits; larger n take 24.
    uint32_t ReservoirGetBits(int32_t n) {
        if (n <= 0) return 0;
        if (n > 24) n = 24;
        const uint32_t v = Peek24() >> (24 - n);
        bitsTaken += static_cast<uint32_t>(n);
        return v;
    }
    uint32_t ReservoirGet1Bit() { return ReservoirGetBits(1); }
    void ReservoirRewindBits(uint64_t n) { bitsTaken = n > bitsTaken ? 0 : bitsTaken - n; }
    void ReservoirRewindBytes(uint64_t n) { ReservoirRewindBits(n * 8); }
    uint64_t BitsTaken() const { return bitsTaken; }
};
