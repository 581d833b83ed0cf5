// Whole MPEG audio streams through the decoder object: open, describe, decode up
// to 2000 frames with the 16-bit conversion, close.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "audio/mpeg/mpeg_decoder.h"
#include "audio/mpeg/mpeg_pcm16.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1u << 20) return 0;
    if (!MpegOpenMemory(data, static_cast<uint32_t>(size))) return 0;
    MpegStreamInfo info;
    if (!MpegGetInfo(&info)) std::abort();
    // The estimate that sizes a decoded sound stays bounded.
    if (!(info.durationMs >= 0.0 && info.durationMs <= 300000.0)) std::abort();
    static float frame[kMpegMaxFrameFloats];
    static int16_t pcm[kMpegMaxFrameFloats];
    for (int i = 0; i < 2000; ++i) {
        const int32_t layer = MpegDecoder.header->layer;
        const int32_t channels = MpegDecoder.output->ChannelCount();
        const int n = MpegDecodeFrame(frame);
        if (n <= 0) break;
        if (n % 4 != 0 || n > kMpegMaxFrameFloats * 4) std::abort();
        const int count = n / 4;
        // Every frame is a whole frame of finite samples (Layer III: 576 per granule).
        const int perChannel = layer == 1                    ? 384
                               : layer == 2                  ? 1152
                               : MpegDecoder.header->version ? 1152
                                                             : 576;
        if (count != perChannel * channels) std::abort();
        for (int k = 0; k < count; ++k)
            if (!std::isfinite(frame[k])) std::abort();
        DitherFloatsToPcm16(frame, count, pcm);
    }
    MpegClose();
    return 0;
}
