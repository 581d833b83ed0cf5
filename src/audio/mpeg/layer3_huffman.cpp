/*
 * Turns Layer III code tables into two-level lookups while static objects are constructed, so that
 * decoding a symbol takes one or two array reads instead of a tree walk. The kLookups constructor
 * builds a lookup from each code list and publishes its address in HuffmanLookups, which the
 * inline decoders in the header read. A pair table number first goes through HuffmanTables, whose
 * last column picks the lookup.
 */
#include "audio/mpeg/layer3_huffman.h"

#include <algorithm>
#include <vector>

#include "audio/mpeg/layer3_reservoir.h"

// Tables 16 to 23 share the codes of 16, and 24 to 31 those of 24; only linbits differs. Table 20
// has 6 linbits, so an escaped 15 grows to at most 15 + 63 = 78.
const HuffmanTreeTable HuffmanTables[34] = {
    {0, 0, 0, 0, 0},      {2, 2, 0, 0, 1},      {3, 3, 0, 0, 2},        {3, 3, 0, 0, 3},
    {0, 0, 0, 0, 0},      {4, 4, 0, 0, 5},      {4, 4, 0, 0, 6},        {6, 6, 0, 0, 7},
    {6, 6, 0, 0, 8},      {6, 6, 0, 0, 9},      {8, 8, 0, 0, 10},       {8, 8, 0, 0, 11},
    {8, 8, 0, 0, 12},     {16, 16, 0, 0, 13},   {0, 0, 0, 0, 0},        {16, 16, 0, 0, 15},
    {16, 16, 1, 1, 16},   {16, 16, 2, 3, 16},   {16, 16, 3, 7, 16},     {16, 16, 4, 15, 16},
    {16, 16, 6, 63, 16},  {16, 16, 8, 255, 16}, {16, 16, 10, 1023, 16}, {16, 16, 13, 8191, 16},
    {16, 16, 4, 15, 24},  {16, 16, 5, 31, 24},  {16, 16, 6, 63, 24},    {16, 16, 7, 127, 24},
    {16, 16, 8, 255, 24}, {16, 16, 9, 511, 24}, {16, 16, 11, 2047, 24}, {16, 16, 13, 8191, 24},
    {1, 16, 0, 0, 32},    {1, 16, 0, 0, 33},
};

// Entries point into vectors owned by kLookups and stay null for numbers without codes of their
// own.
HuffmanLookup HuffmanLookups[34];

namespace {

// Entries: a leaf holds (code length << 8) | symbol; a link (top bit set) holds the
// number of further bits << 16 | the offset of its second-level table.
constexpr uint32_t kLink = 0x80000000u;
constexpr int32_t kPrimaryBits = 8;

struct Lookup {
    int32_t primaryBits = 0;
    std::vector<uint32_t> entries;
};

// Works in three passes: place the short codes and measure the long ones, append a second-level
// table for each prefix that needs one, then place the long codes.
Lookup BuildLookup(const HuffmanCodeTable& t, bool pairs) {
    Lookup lut;
    const int32_t count = t.rows * t.columns;
    // Pair symbols are stored as (x << 4) | y, quadruples as v w x y.
    auto symbol = [&](int32_t i) {
        return static_cast<uint32_t>(pairs ? ((i / t.columns) << 4) | (i % t.columns) : i);
    };
    int32_t maxLength = 0;
    for (int32_t i = 0; i < count; ++i) maxLength = std::max<int32_t>(maxLength, t.codes[i] >> 24);
    const int32_t p = std::min(maxLength, kPrimaryBits);
    lut.primaryBits = p;
    // Unfilled slots (none in a complete code) take p bits and give symbol 0.
    lut.entries.assign(size_t{1} << p, static_cast<uint32_t>(p) << 8);
    std::vector<int32_t> extra(size_t{1} << p, 0);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t len = static_cast<int32_t>(t.codes[i] >> 24);
        const uint32_t code = t.codes[i] & 0xFFFFFF;
        // A short code fills each slot that starts with it: with p = 8, the 3-bit code 101 takes
        // slots 160 to 191.
        if (len <= p) {
            const uint32_t first = code << (p - len);
            for (uint32_t j = 0; j < (1u << (p - len)); ++j)
                lut.entries[first + j] = (static_cast<uint32_t>(len) << 8) | symbol(i);
        } else {
            const uint32_t prefix = code >> (len - p);
            // Codes sharing a prefix share one second-level table, sized for the longest of them.
            extra[prefix] = std::max(extra[prefix], len - p);
        }
    }
    for (uint32_t prefix = 0; prefix < (1u << p); ++prefix) {
        if (extra[prefix] == 0) continue;
        // A link keeps only 16 bits of offset, so second-level tables must start below entry
        // 65536.
        const uint32_t offset = static_cast<uint32_t>(lut.entries.size());
        lut.entries[prefix] = kLink | (static_cast<uint32_t>(extra[prefix]) << 16) | offset;
        lut.entries.resize(offset + (size_t{1} << extra[prefix]), static_cast<uint32_t>(p + extra[prefix])
                                                                      << 8);
    }
    for (int32_t i = 0; i < count; ++i) {
        const int32_t len = static_cast<int32_t>(t.codes[i] >> 24);
        if (len <= p) continue;
        const uint32_t code = t.codes[i] & 0xFFFFFF;
        const uint32_t link = lut.entries[code >> (len - p)];
        const int32_t e = static_cast<int32_t>((link >> 16) & 0x1F);
        const uint32_t offset = link & 0xFFFF;
        const uint32_t rest = code & ((1u << (len - p)) - 1);
        // For an 11-bit code with p = 8 and e = 5, the low 3 bits select a run of 4 slots.
        const uint32_t first = offset + (rest << (e - (len - p)));
        for (uint32_t j = 0; j < (1u << (e - (len - p))); ++j)
            lut.entries[first + j] = (static_cast<uint32_t>(len) << 8) | symbol(i);
    }
    return lut;
}

struct Lookups {
    Lookup table[34];
    Lookups() {
        for (int32_t t = 1; t < 34; ++t) {
            const HuffmanCodeTable* codes = Layer3CodeTable(t);
            if (codes->codes == nullptr) continue;
            table[t] = BuildLookup(*codes, t < 32);
            HuffmanLookups[t].primaryBits = table[t].primaryBits;
            // The pointer stays valid because table[t] is not changed after this.
            HuffmanLookups[t].entries = table[t].entries.data();
        }
    }
};

// Built once before the program starts.
const Lookups kLookups;

}  // namespace

// The quadruple decoder takes v and w before x and y, unlike this function.
void HuffmanDecodeValues(int32_t table, MainDataReservoir* r, int32_t* x, int32_t* y, int32_t* v,
                         int32_t* w) {
    if (table >= 32) {
        HuffmanDecodeQuad(table, r, v, w, x, y);
    } else {
        HuffmanDecodePair(table, r, x, y);
        *v = 0;
        *w = 0;
    }
}
