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

// The hybrid filter bank of a granule with the overlap and the output by time slot
// and sub-band (overlap[n][sb], slots[t][sb]), the odd slots of odd sub-bands
// inverted on the way out; lines are by sub-band x 18 + line. A silent sub-band
// hands on its overlap and clears it.
//
// HybridSubbands: sub-bands from to to - 1 one by one through InverseMdct, the
// scalar reference. HandOnOverlap: sub-bands from to 31 silent.
void HybridSubbands(const float* lines, int32_t blockType, int32_t from, int32_t to, float (*overlap)[32],
                    float (*slots)[32]);
void HandOnOverlap(float (*overlap)[32], float (*slots)[32], int32_t from);

// How many sub-bands of one block type the CPU's path takes at once: eight
// (AVX2), four (SSE2) or 0 for none.
int32_t Layer3VectorImdctLanes();
// Sub-bands 0 to `to` - 1 of one block type (0 to 3), rounded up to whole groups
// of that many, as HybridSubbands gives them bit for bit (each lane does the
// scalar operations in their order); returns the sub-bands done, 0 without a path.
int32_t HybridSubbandsVector(const float* lines, int32_t blockType, int32_t to, float (*overlap)[32],
                             float (*slots)[32]);

// Alias-reduction butterflies across the boundaries between sub-bands 0 and 1, ...,
// (last - 1) and last.
void ReduceAliasing(float* lines, int32_t last);

// Odd time samples of odd sub-bands change sign; samples are sub-band x 18 + slot.
void InvertOddSubbands(float* samples, int32_t subbands);
