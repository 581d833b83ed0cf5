/*
 * Packs a buffer of any length as a run of separately coded pieces, and unpacks it again. Each
 * piece is preceded by a signed length whose sign tells compressed from raw, so a piece can be
 * expanded without its neighbours.
 */
#include "lib/rdc_chunked.h"

#include <algorithm>
#include <cstring>

#include "resources/byte_order.h"
#include "resources/rdc.h"

namespace zdat {

namespace {

void PutInt32(std::vector<uint8_t>* out, int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(u >> (8 * i)));
}

int32_t GetInt32(const uint8_t* p) { return LoadLeI32(p); }

}  // namespace

std::vector<uint8_t> RdcCompressChunked(const uint8_t* data, size_t size) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> block(kRdcChunkSize);
    for (size_t pos = 0; pos < size; pos += kRdcChunkSize) {
        const int32_t piece = static_cast<int32_t>(std::min<size_t>(kRdcChunkSize, size - pos));
        // A negative result means the block holds -n raw bytes; the sign goes into the file
        // unchanged as the marker.
        const int32_t n = CompressRdcBlock(data + pos, piece, block.data());
        PutInt32(&out, n);
        const int32_t stored = n < 0 ? -n : n;
        out.insert(out.end(), block.begin(), block.begin() + stored);
    }
    // Written for empty input too, which becomes just these four zero bytes.
    PutInt32(&out, 0);
    return out;
}

bool RdcExpandChunked(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
    out->clear();
    size_t pos = 0;
    uint8_t piece[kRdcChunkSize];
    for (;;) {
        // `pos` never passes `size`, so the subtraction cannot wrap. On failure `out` may still
        // hold the pieces expanded so far.
        if (size - pos < 4) return false;
        const int32_t n = GetInt32(data + pos);
        pos += 4;
        if (n == 0) return pos == size;
        // Checked before the negation below, which would overflow for the lowest int32 value.
        if (n < -kRdcChunkSize || n > kRdcChunkSize) return false;
        const size_t stored = static_cast<size_t>(n < 0 ? -n : n);
        if (size - pos < stored) return false;
        if (n < 0) {
            out->insert(out->end(), data + pos, data + pos + stored);
        } else {
            const int32_t got = DecompressRdcBlock(data + pos, n, piece, kRdcChunkSize);
            if (got <= 0) return false;
            out->insert(out->end(), piece, piece + got);
        }
        pos += stored;
    }
}

}  // namespace zdat
