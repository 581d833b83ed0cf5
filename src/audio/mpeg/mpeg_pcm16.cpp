#include "audio/mpeg/mpeg_pcm16.h"

#include <cmath>

#include "resources/helpers.h"

int16_t DitherScaledSample(float scaled) {
    float x = scaled;
    if (std::isnan(x)) x = 0.0f;
    if (x > 32768.0f) x = 32768.0f;
    if (x < -32769.0f) x = -32769.0f;
    const float r1 = static_cast<float>(LibraryRandom() / 32767.0);
    const float r2 = static_cast<float>(LibraryRandom() / 32767.0);
    const float d = (r2 + r1 - 1.0f) * 1.0f;
    // The sum stays in double: at 500000.5 a float step is 1/32, which would move
    // the rounding of halves.
    int32_t v = TruncToInt(static_cast<double>(x) + d + 500000.0 + 0.5) - 500000;
    if (v < -32768) v = -32768;
    if (v > 32767) v = 32767;
    return static_cast<int16_t>(v);
}

void DitherFloatsToPcm16(const float* samples, int32_t count, int16_t* out) {
    for (int32_t i = 0; i < count; ++i) out[i] = DitherScaledSample(samples[i] * 32768.0f);
}
