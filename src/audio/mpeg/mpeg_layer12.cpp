#include "audio/mpeg/mpeg_layer12.h"

int DecodeLayer12Frame(MpegBitstream*, MpegFrameHeader*, MpegCrc16*, int32_t, PolyphaseSynthesis*,
                       PolyphaseSynthesis*, PcmFrameBuffer*) {
    return 0;
}
