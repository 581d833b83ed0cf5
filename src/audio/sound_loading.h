#pragma once
// Compressed sounds: a scrambled MPEG audio stream decoded whole, once, into a
// block of dithered 16-bit PCM that a sound slot copies into its buffer.

#include <cstdint>

// A decoded sound. The PCM block is allocated with AllocZeroed and belongs to
// the descriptor; its length is the capacity estimate, so a sound shorter than
// the estimate is followed by silence.
struct PcmSoundDesc {
    int32_t sampleRate;  // Hz
    int32_t channels;    // 1 or 2
    int32_t mode;        // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int32_t layer;       // 1 to 3
    int32_t version;     // 1 for the full rates, 0 for the lower ones
    int32_t bitrateIndex;
    int32_t frameSize;   // bytes after the 4-byte header
    double durationMs;   // estimate from the first header and the file size
    uint32_t pcmLength;  // bytes
    int16_t* pcm;        // interleaved left, right for two channels
};

// Scratch of one decoded frame: floats, then the frame after dithering.
constexpr int32_t kDecodedFrameSize = 16384;
extern float DecodedFrameFloats[kDecodedFrameSize];
extern int16_t DitheredFrameSamples[kDecodedFrameSize];

// Largest PCM block a sound may ask for (about six minutes of 48 kHz stereo);
// a larger estimate comes only from a damaged or hostile file.
constexpr double kMaxPcmBlockBytes = 64.0 * 1024 * 1024;

// The capacity of a sound's PCM block in bytes for its first header's rate,
// duration estimate and channels; 0 when it would exceed kMaxPcmBlockBytes.
uint32_t CompressedSoundCapacity(int32_t rate, double durationMs, int32_t channels);

// Decodes a whole compressed sound file into a new PCM block described by desc.
// 1 when the stream was decoded to its end; 0 when it could not be opened, the
// block could not be allocated (desc zeroed), or the block filled up (desc
// still describes the filled block).
int32_t DecodeCompressedSound(const char* path, PcmSoundDesc* desc);
