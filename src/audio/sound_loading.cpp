/*
 * Turns one compressed sound file into a zeroed 16-bit PCM block, sized in advance from the
 * stream's first header. Decoding runs frame by frame through two shared scratch arrays, so two
 * decodes must not overlap. Once the stream is open, each return path closes it first.
 */
#include "audio/sound_loading.h"

#include <cmath>

#include "audio/mpeg/mpeg_decoder.h"
#include "audio/mpeg/mpeg_pcm16.h"
#include "resources/helpers.h"

float DecodedFrameFloats[kDecodedFrameSize];
int16_t DitheredFrameSamples[kDecodedFrameSize];

uint32_t CompressedSoundCapacity(int32_t rate, double durationMs, int32_t channels) {
    const double product = static_cast<double>(rate) * durationMs * channels * 0.001;
    // A damaged first header or file size must not ask for gigabytes.
    if (!(product >= 0.0) || product * 2.0 + 128.0 > kMaxPcmBlockBytes) return 0;
    // Two bytes a sample plus 128 spare: 44100 Hz, 1000 ms and 2 channels give 88200 samples and
    // 176528 bytes.
    return static_cast<uint32_t>(std::trunc(product)) * 2u + 128u;
}

int32_t DecodeCompressedSound(const char* path, PcmSoundDesc* desc) {
    if (!desc) return 0;
    *desc = PcmSoundDesc{};
    if (!path || !MpegOpen(path)) return 0;

    MpegStreamInfo info;
    MpegGetInfo(&info);
    desc->sampleRate = info.sampleRate;
    desc->channels = info.channels;
    desc->mode = info.mode;
    desc->layer = info.layer;
    desc->version = info.version;
    desc->bitrateIndex = info.bitrateIndex;
    desc->frameSize = info.frameSize;
    desc->durationMs = info.durationMs;

    const uint32_t bytes = CompressedSoundCapacity(info.sampleRate, info.durationMs, info.channels);
    int16_t* pcm = bytes ? static_cast<int16_t*>(AllocZeroed(bytes)) : nullptr;
    if (!pcm) {
        *desc = PcmSoundDesc{};
        MpegClose();
        return 0;
    }
    desc->pcm = pcm;
    desc->pcmLength = bytes;

    const uint32_t capacity = bytes / 2;
    uint32_t count = 0;
    for (;;) {
        const int n = MpegDecodeFrame(DecodedFrameFloats);
        if (n <= 0) {
            MpegClose();
            return 1;
        }
        // The decoder's result counts bytes of 4-byte floats, so 4608 bytes are 1152 samples.
        int32_t samples = n / 4;
        if (samples > kDecodedFrameSize) samples = kDecodedFrameSize;
        // The whole frame is dithered first: two generator draws per decoded sample.
        for (int32_t i = 0; i < samples; ++i) {
            DitheredFrameSamples[i] = DitherScaledSample(DecodedFrameFloats[i] * 32768.0f);
        }
        for (int32_t i = 0; i < samples; ++i) {
            pcm[count++] = DitheredFrameSamples[i];
            // Reaching the capacity ends the decode with 0, even if the stream had nothing more to
            // give; desc keeps the block and its owner must still free it.
            if (count >= capacity) {
                MpegClose();
                return 0;
            }
        }
    }
}
