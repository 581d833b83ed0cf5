#pragma once
// Layer III Huffman decoding: the 32 pair tables and the two quadruple tables, each
// held as a two-level lookup table built from the standard's code tables.

#include <cstdint>

struct MainDataReservoir;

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

// One pair of a big-value table (0 to 31), with linbits and signs; an empty table
// gives 0, 0 and reads nothing.
void HuffmanDecodePair(int32_t table, MainDataReservoir* reservoir, int32_t* x, int32_t* y);
// One quadruple of table 32 or 33 (any other number reads as 33), with signs.
void HuffmanDecodeQuad(int32_t table, MainDataReservoir* reservoir, int32_t* v, int32_t* w, int32_t* x,
                       int32_t* y);

// The generic form named by the decoder's interface: pair tables fill x and y, the
// quadruple tables all four.
void HuffmanDecodeValues(int32_t table, MainDataReservoir* reservoir, int32_t* x, int32_t* y, int32_t* v,
                         int32_t* w);
