#pragma once
// Tables of Layer III decoding: the standards' scale-factor bands, lengths, pretab
// and partitions, and the tables computed once before the program starts
// (|x|^(4/3), gains, intensity factors, alias coefficients, windows, line orders).

#include <cstdint>

// Rows of the band tables: 0 22.05, 1 24, 2 16 kHz (ISO/IEC 13818-3), 3 44.1, 4 48,
// 5 32 kHz (ISO/IEC 11172-3), then 6 11.025, 7 12 and 8 8 kHz. The row of a stream is
// its frequency index, plus 3 for version 1.
constexpr int32_t kLayer3BandRows = 9;
extern const int16_t Layer3LongBands[kLayer3BandRows][23];
extern const int16_t Layer3ShortBands[kLayer3BandRows][14];

// slen1 and slen2 by scalefac_compress (ISO/IEC 11172-3).
extern const uint8_t Layer3Slen[2][16];
extern const uint8_t Layer3Pretab[22];
// Scale-factor bands per partition (ISO/IEC 13818-3) by table (0 to 5), block kind
// (0 long, 1 short, 2 mixed) and partition.
extern const uint8_t Layer3LsfPartitionBands[6][3][4];

constexpr int32_t kLayer3MaxQuantised = 8206;  // 15 plus the largest 13-bit linbits value
constexpr int32_t kLayer3GainSteps = 64;

struct Layer3ComputedTables {
    float pow43[kLayer3MaxQuantised + 1];  // |x|^(4/3)
    float globalGain[256];                 // 2^((g - 210) / 4)
    float gain[kLayer3GainSteps];          // 2^(-k/2); larger k give 0
    // ISO/IEC 11172-3 intensity positions 0 to 6 as the factors of the left and right
    // channel: ratio / (1 + ratio) and 1 / (1 + ratio), with ratio tan(p pi / 12).
    float intensityLeft[7];
    float intensityRight[7];
    // ISO/IEC 13818-3 intensity factors 2^(-n/4) (row 0) and 2^(-n/2) (row 1).
    float lsfIntensity[2][32];
    float aliasCs[8];
    float aliasCa[8];
    // 36-point windows of block types 0, 1, 3 (index 0, 1, 3) with the constants of
    // the fast transform folded in, by output sample.
    float longWindow[4][36];
    // The 12-point transform with its window folded in: output n, input k.
    float shortMatrix[12][6];
    // For short blocks: the source line of each line in window-interleaved order.
    uint16_t shortOrder[kLayer3BandRows][576];
};

extern const Layer3ComputedTables& Layer3Tables;
