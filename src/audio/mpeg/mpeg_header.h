#pragma once
// The MPEG audio frame header: its fields, the quantities every layer needs
// (frame length, sub-band limit, intensity bound, Layer III main-data length),
// the duration estimate that sizes a decoded sound, and the parameter block that
// carries the header to the output buffer.

#include <cstdint>

#include "audio/mpeg/mpeg_bitstream.h"

// Sampling frequencies in Hz by version (0 lower frequencies, 1 ISO/IEC 11172-3) and
// index; the reserved fourth index holds 1.
extern const int32_t MpegSampleRates[2][4];
// Bit rates in bit/s by version, layer - 1 and bitrate index (0 for 0 and 15).
extern const int32_t MpegBitrates[2][3][16];
// Frame durations in ms of ISO/IEC 11172-3 frames by layer - 1 and frequency index.
extern const float MpegFrameDurations[3][3];

class MpegFrameHeader {
  public:
    int Init();
    void Release();

    // Reads the next header (loose search the first time, strict afterwards) and
    // its frame body. *outCrc is the header's register for a protected frame, else null.
    int ReadFrameHeader(MpegBitstream* bitstream, MpegCrc16** outCrc);
    // Body length (bytes after the 4-byte header); also sets the main-data length.
    int32_t ComputeFrameSize();
    uint32_t CountFrames(MpegBitstream* bitstream) const;
    float FrameDurationMs() const;
    double TotalDurationMs(MpegBitstream* bitstream) const;
    int CheckFrameCrc();

    int32_t SampleRateHz() const { return MpegSampleRates[version][samplingFrequencyIndex]; }
    int32_t Channels() const { return mode == 3 ? 1 : 2; }
    int32_t Bitrate() const { return MpegBitrates[version][layer - 1][bitrateIndex]; }
    // Samples per channel in one frame: 384 (Layer I), 1152 (Layer II and
    // ISO/IEC 11172-3 Layer III), 576 (Layer III at the lower frequencies).
    int32_t SamplesPerFrame() const;
    // Full frame length in bytes, header included.
    int32_t FrameLength() const { return bodyLength + 4; }

    int32_t layer = 0;          // 1 to 3
    int32_t protectionBit = 1;  // 0: a checksum follows the header
    int32_t bitrateIndex = 0;
    int32_t paddingBit = 0;
    int32_t modeExtension = 0;
    int32_t version = 1;  // 1 ISO/IEC 11172-3, 0 the lower sampling frequencies
    int32_t mode = 0;     // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int32_t samplingFrequencyIndex = 0;
    int32_t subbandLimit = 0;
    int32_t intensityBound = 0;
    int32_t flagBit3 = 0;
    int32_t flagBit2 = 0;
    int32_t firstHeaderRead = 0;
    MpegCrc16* crc = nullptr;
    uint16_t checksum = 0;
    int32_t bodyLength = 0;
    int32_t mainDataLength = 0;  // Layer III only
    uint32_t headerWord = 0;
};

class MpegDecoderParamsBase {
  public:
    virtual ~MpegDecoderParamsBase() = default;
};

class MpegDecoderParams : public MpegDecoderParamsBase {
  public:
    MpegFrameHeader* header = nullptr;
    int32_t channelChoice = 0;  // 0 both channels, 1 the first only
};
