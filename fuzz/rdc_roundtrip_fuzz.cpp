// Compress then expand: the block is never longer than its input and expands
// back to exactly the input.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "resources/rdc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const int32_t length = static_cast<int32_t>(size);
    std::vector<uint8_t> input(data, data + size);
    std::vector<uint8_t> block(size);  // exactly the input's size
    const int32_t n = CompressRdcBlock(input.data(), length, block.data());
    if (n > length || n < -length) std::abort();
    if (n <= 0) {
        if (n != -length) std::abort();
        if (size > 0 && std::memcmp(block.data(), input.data(), size) != 0) std::abort();
        return 0;
    }
    std::vector<uint8_t> stored(block.begin(), block.begin() + n);
    std::vector<uint8_t> out(size);
    if (DecompressRdcBlock(stored.data(), n, out.data(), length) != length) std::abort();
    if (std::memcmp(out.data(), input.data(), size) != 0) std::abort();
    return 0;
}
