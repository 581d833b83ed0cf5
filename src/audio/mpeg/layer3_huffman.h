#pragma once
// Layer III Huffman decoding: the 32 pair tables and the two quadruple tables, each
// held as a two-level lookup table built from the standard's code tables.

#include <cstdint>

#include "audio/mpeg/layer3_reservoir.h"

// A code table of the standard: rows x columns symbols, each (length << 24) | code.
struct HuffmanCodeTable {
    int32_t rows;
    int32_t columns;
    const uint32_t* codes;
};

// The code table with this number (0 to 33); the tables that share another's codes
// (17 to 23, 25 to 31) and the empty ones (0, 4, 14) have no codes of their own.
const HuffmanCodeTable* Layer3CodeTable(int32_t base);

// The descriptor of one of the 34 tables "0" to "33".
struct HuffmanTreeTable {
    int32_t xLength;
    int32_t yLength;
    int32_t linbits;
    int32_t linbitsMax;  // largest value linbits can add
    int32_t treeTable;   // the table whose codes it uses (0 for none)
};

extern const HuffmanTreeTable HuffmanTables[34];

// The decoding lookup of a code table: primaryBits index the first level; an entry
// with the top bit set links to a second-level table (further bits << 16 | offset),
// any other entry is a leaf (code length << 8 | symbol, pairs as (x << 4) | y).
struct HuffmanLookup {
    int32_t primaryBits = 0;
    const uint32_t* entries = nullptr;
};
// Filled once before the program starts, indexed by code table (0 to 33).
extern HuffmanLookup HuffmanLookups[34];

namespace layer3_detail {
inline uint32_t LookupEntry(const HuffmanLookup& lut, uint32_t bits) {
    const int32_t p = lut.primaryBits;
    uint32_t e = lut.entries[bits >> (32 - p)];
    if (e & 0x80000000u) {
        const int32_t extra = static_cast<int32_t>((e >> 16) & 0x1F);
        e = lut.entries[(e & 0xFFFF) + ((bits << p) >> (32 - extra))];
    }
    return e;
}
}  // namespace layer3_detail

// One pair of a big-value table (0 to 31), with linbits and signs; an empty table
// gives 0, 0 and reads nothing.
inline void HuffmanDecodePair(int32_t table, MainDataReservoir* r, int32_t* x, int32_t* y) {
    *x = 0;
    *y = 0;
    if (table < 0 || table > 31) return;
    const HuffmanTreeTable& d = HuffmanTables[table];
    if (d.treeTable == 0) return;
    uint32_t bits = r->Peek32();
    const uint32_t e = layer3_detail::LookupEntry(HuffmanLookups[d.treeTable], bits);
    const uint32_t len = (e >> 8) & 0x1F;
    int32_t vx = static_cast<int32_t>((e >> 4) & 15);
    int32_t vy = static_cast<int32_t>(e & 15);
    if (d.linbits == 0 || (vx < 15 && vy < 15)) {
        // Code and signs come from the one 32-bit look (a code has at most 19 bits).
        uint32_t used = len;
        bits <<= len;
        if (vx != 0) {
            if (bits & 0x80000000u) vx = -vx;
            bits <<= 1;
            ++used;
        }
        if (vy != 0) {
            if (bits & 0x80000000u) vy = -vy;
            ++used;
        }
        r->Skip(used);
    } else {
        r->Skip(len);
        if (vx == 15) vx += static_cast<int32_t>(r->ReservoirGetBits(d.linbits));
        if (vx != 0 && r->ReservoirGet1Bit()) vx = -vx;
        if (vy == 15) vy += static_cast<int32_t>(r->ReservoirGetBits(d.linbits));
        if (vy != 0 && r->ReservoirGet1Bit()) vy = -vy;
    }
    *x = vx;
    *y = vy;
}

// One quadruple of table 32 or 33 (any other number reads as 33), with signs.
inline void HuffmanDecodeQuad(int32_t table, MainDataReservoir* r, int32_t* v, int32_t* w, int32_t* x,
                              int32_t* y) {
    uint32_t bits = r->Peek32();
    const uint32_t e = layer3_detail::LookupEntry(HuffmanLookups[table == 32 ? 32 : 33], bits);
    uint32_t used = (e >> 8) & 0x1F;
    bits <<= used;
    int32_t out[4];
    for (int32_t k = 0; k < 4; ++k) {
        int32_t value = static_cast<int32_t>((e >> (3 - k)) & 1);
        if (value != 0) {
            if (bits & 0x80000000u) value = -1;
            bits <<= 1;
            ++used;
        }
        out[k] = value;
    }
    r->Skip(used);
    *v = out[0];
    *w = out[1];
    *x = out[2];
    *y = out[3];
}

// The generic form named by the decoder's interface: pair tables fill x and y, the
// quadruple tables all four.
void HuffmanDecodeValues(int32_t table, MainDataReservoir* reservoir, int32_t* x, int32_t* y, int32_t* v,
                         int32_t* w);
