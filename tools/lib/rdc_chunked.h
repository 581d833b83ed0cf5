#pragma once
// Whole files in RDC form: a sequence of int32 n followed by n bytes, where
// n > 0 is an RDC block of a piece of at most kRdcChunkSize input bytes,
// n < 0 means -n raw bytes follow, and n = 0 ends the file. Used by the data
// tool so that any file, however large, round-trips through the codec.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zdat {

constexpr int32_t kRdcChunkSize = 16384;

std::vector<uint8_t> RdcCompressChunked(const uint8_t* data, size_t size);

// False on any malformed input: a bad length word, a corrupt block, a missing
// end word or bytes after it.
bool RdcExpandChunked(const uint8_t* data, size_t size, std::vector<uint8_t>* out);

}  // namespace zdat
