// Expansion of arbitrary blocks: the first two bytes give the output capacity,
// the rest is the block. The output buffer is exactly that large, so any write
// or read out of bounds is caught by the sanitizers. Every inner-loop level the
// CPU has must give the same result and bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "resources/rdc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int32_t capacity = data[0] | (data[1] << 8);
    std::vector<uint8_t> block(data + 2, data + size);
    std::vector<uint8_t> out(static_cast<size_t>(capacity));
    const int32_t n =
        DecompressRdcBlock(block.data(), static_cast<int32_t>(block.size()), out.data(), capacity);
    if (n < -1 || n > capacity) std::abort();
    if (BestRdcExpandLevel() != RdcExpandLevel::kBaseline) {
        std::vector<uint8_t> baseline(static_cast<size_t>(capacity));
        UseRdcExpandLevel(RdcExpandLevel::kBaseline);
        const int32_t m =
            DecompressRdcBlock(block.data(), static_cast<int32_t>(block.size()), baseline.data(), capacity);
        UseRdcExpandLevel(BestRdcExpandLevel());
        if (m != n) std::abort();
        if (n > 0 && std::memcmp(baseline.data(), out.data(), static_cast<size_t>(n)) != 0) std::abort();
    }
    if (n > 0) {
        // A block that expands cleanly expands the same way with just enough room.
        std::vector<uint8_t> exact(static_cast<size_t>(n));
        if (DecompressRdcBlock(block.data(), static_cast<int32_t>(block.size()), exact.data(), n) != n)
            std::abort();
        if (std::memcmp(exact.data(), out.data(), static_cast<size_t>(n)) != 0) std::abort();
    }
    return 0;
}
