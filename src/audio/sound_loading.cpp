#include "audio/sound_loading.h"

float DecodedFrameFloats[kDecodedFrameSize];
int16_t DitheredFrameSamples[kDecodedFrameSize];

uint32_t CompressedSoundCapacity(int32_t, double, int32_t) { return 0; }
int32_t DecodeCompressedSound(const char*, PcmSoundDesc* desc) {
    *desc = PcmSoundDesc{};
    return 0;
}
