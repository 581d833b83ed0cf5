#pragma once
// The program's one MPEG audio decoder object and its four operations: open a
// stream, describe it, decode one frame at a time to float samples, close.

#include <cstdint>

#include "audio/mpeg/mpeg_bitstream.h"
#include "audio/mpeg/mpeg_header.h"
#include "audio/mpeg/mpeg_synthesis.h"

class Layer3Decoder;

// Interleaved floats of the largest frame: 1152 samples of two channels.
constexpr int32_t kMpegMaxFrameFloats = 2 * 1152;

struct MpegStreamInfo {
    int32_t sampleRate = 0;  // Hz
    int32_t channels = 0;    // 1 for mode 3, else 2
    int32_t mode = 0;
    int32_t layer = 0;
    int32_t version = 0;
    int32_t bitrateIndex = 0;
    int32_t frameSize = 0;    // bytes after the header
    double durationMs = 0.0;  // estimate from the first header and the file size
    int32_t protection = 0;   // 1 when the frame carries a checksum
    int32_t flagBit3 = 0;
    int32_t flagBit2 = 0;
};

struct MpegDecoderState {
    int32_t open = 0;
    MpegCrc16* crc = nullptr;  // null when the current frame is not checked
    PolyphaseSynthesis* filter0 = nullptr;
    PolyphaseSynthesis* filter1 = nullptr;
    PcmFrameBuffer* output = nullptr;
    Layer3Decoder* layer3 = nullptr;
    int32_t mode = 0;
    int32_t layer = 0;
    MpegBitstream* bitstream = nullptr;
    MpegFrameHeader* header = nullptr;
    int32_t channelChoice = 0;  // 0 both channels, 1 the first only
    int32_t ended = 0;
    MpegDecoderParams params;
};

extern MpegDecoderState MpegDecoder;

// A compressed sound file through the file layer's scrambled read.
int MpegOpen(const char* path);
// A plain stream in memory; the bytes must stay alive until MpegClose.
int MpegOpenMemory(const uint8_t* data, uint32_t size);
int MpegGetInfo(MpegStreamInfo* info);
// Decodes the current frame into buffer (room for kMpegMaxFrameFloats floats) and
// reads the next header ahead; returns the bytes written, 0 at the end.
int MpegDecodeFrame(float* buffer);
void MpegClose();
