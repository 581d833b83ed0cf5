#pragma once
// Test-only writer of MPEG audio Layer I and Layer II frames from sub-band
// parameters (allocations, scale-factor selections, scale factors, codes), with
// its own tables, so that streams no encoder writes can be checked against
// libmpg123.

#include <cstdint>
#include <random>
#include <vector>

namespace mpegref {

class BitWriter {
  public:
    void Put(uint32_t value, int32_t bits);
    size_t Bits() const { return bits_; }
    std::vector<uint8_t>& Bytes() { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
    size_t bits_ = 0;
};

// The frame checksum computed bit by bit (generator 0x8005, preset 0xFFFF).
uint16_t Crc16Bits(uint16_t reg, uint32_t value, int32_t bits);

struct L12Header {
    int32_t layer = 2;    // 1 or 2
    int32_t version = 1;  // 1 ISO/IEC 11172-3, 0 lower sampling frequencies
    int32_t frequencyIndex = 0;
    int32_t bitrateIndex = 0;
    int32_t mode = 0;
    int32_t modeExtension = 0;
    bool crc = false;
    bool padding = false;
};

// Frame length in bytes, header included.
int32_t L12FrameLength(const L12Header& h);
int32_t L12Channels(const L12Header& h);
// Sub-bands carried: 32 for Layer I, else the allocation table's limit.
int32_t L12SubbandLimit(const L12Header& h);
// Sub-bands below the bound carry one allocation per channel.
int32_t L12Bound(const L12Header& h);
// Layer II: allocation bits of a sub-band, and the quantisation steps of an allocation (0 for 0).
int32_t L2AllocationBits(const L12Header& h, int32_t subband);
int32_t L2Steps(const L12Header& h, int32_t subband, int32_t allocation);

struct L12Frame {
    L12Header header;
    // [channel][sub-band]; above the bound the first channel's allocation is shared.
    int32_t allocation[2][32] = {};
    int32_t scfsi[2][32] = {};
    int32_t scaleFactor[2][32][3] = {};
    // [channel][sub-band][group][0..2]: Layer I uses [g][0]; grouped Layer II classes [g][0] as the code.
    uint32_t code[2][32][12][3] = {};
};

// Bits the frame needs, header and checksum included.
int32_t L12FrameBits(const L12Frame& f);
// The frame's bytes, padded with zeros to its length; empty when it does not fit.
std::vector<uint8_t> WriteL12Frame(const L12Frame& f);

// Random scale factors and codes for the given allocations (every code valid).
void RandomiseL12Content(L12Frame* f, std::mt19937* gen);
// Random allocations, reduced until the frame fits.
void RandomiseL12Allocations(L12Frame* f, std::mt19937* gen);

// A stream of frames: with cover set, first frames that together use every
// allocation value of every sub-band on every channel at least once, then
// `randomFrames` frames with random allocations.
std::vector<uint8_t> MakeL12Stream(const L12Header& h, bool cover, int32_t randomFrames, uint32_t seed,
                                   int32_t* framesOut = nullptr);

}  // namespace mpegref
