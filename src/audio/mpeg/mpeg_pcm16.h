#pragma once
// The game's 16-bit output of decoded float samples: scaled by 32768, a triangular
// dither of plus or minus one step from the library generator (two draws per
// sample), rounded and saturated.

#include <cstdint>

// One sample already scaled by 32768. NaN gives 0; the value is held within one
// step beyond the 16-bit range before rounding, so no conversion leaves its range.
int16_t DitherScaledSample(float scaled);
// count floats at full scale 1.0 into count 16-bit samples, in order.
void DitherFloatsToPcm16(const float* samples, int32_t count, int16_t* out);
