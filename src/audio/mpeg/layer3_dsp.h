#pragma once
// The signal stages of Layer III after the requantisation, over plain arrays: alias
// reduction, the inverse MDCT with its windows and overlap, frequency inversion.

#include <cstdint>

// 2 cos(pi (2k + 1) / 72) times the 18-point DCT-IV of in: out[k] = that factor x
// sum over n of in[n] cos(pi (2n + 1)(2k + 1) / 72).
void Layer3ScaledDctIv18(const float* in, float* out);

// One sub-band of the hybrid filter bank: the 18 values of in (block types 0, 1 and 3
// as one 36-point transform, type 2 as three 12-point transforms over values
// 3j + window), windowed; out gets the first 18 plus overlap, overlap the last 18.
void InverseMdct(const float* in, int32_t blockType, float* overlap, float* out);

// Eight (AVX2) or four (SSE2) neighbouring sub-bands of one long block type (0, 1
// or 3) at once, as that many InverseMdct calls with out = in: the same
// operations in the same order for each, so the same values bit for bit. Lines and
// overlap are 8 or 4 x 18 values. Layer3VectorImdctLanes: how many the CPU's
// path takes at once, 0 for none.
int32_t Layer3VectorImdctLanes();
void InverseMdctLong8(float* lines, int32_t blockType, float* overlap);
void InverseMdctLong4(float* lines, int32_t blockType, float* overlap);

// The 32 x 18 hybrid output (sub-band x 18 + slot) in time-slot order, the odd
// slots of odd sub-bands inverted: slots[t][sb]. The AVX2 form when the CPU's path
// is AVX2; the same values either way.
void HybridToSlots(const float* samples, float (*slots)[32]);

// Alias-reduction butterflies across the boundaries between sub-bands 0 and 1, ...,
// (last - 1) and last.
void ReduceAliasing(float* lines, int32_t last);

// Odd time samples of odd sub-bands change sign; samples are sub-band x 18 + slot.
void InvertOddSubbands(float* samples, int32_t subbands);
