#pragma once
// Layer III decoding (ISO/IEC 11172-3, and ISO/IEC 13818-3 at the lower sampling
// frequencies): side information, main-data reservoir, scale factors, Huffman
// decoding, requantisation, stereo processing, reordering, alias reduction and the
// hybrid filter bank, handing 32 sub-band samples per time slot to the synthesis.

#include <cstdint>

#include "audio/mpeg/layer3_reservoir.h"

class MpegBitstream;
class MpegFrameHeader;
class PolyphaseSynthesis;
class PcmFrameBuffer;

struct Layer3GranuleInfo {
    int32_t part23Length = 0;
    int32_t bigValues = 0;
    int32_t globalGain = 0;
    int32_t scalefacCompress = 0;
    int32_t windowSwitchingFlag = 0;
    int32_t blockType = 0;
    int32_t mixedBlockFlag = 0;
    int32_t tableSelect[3] = {};
    int32_t subblockGain[3] = {};
    int32_t region0Count = 0;
    int32_t region1Count = 0;
    int32_t preflag = 0;
    int32_t scalefacScale = 0;
    int32_t count1TableSelect = 0;
};

struct Layer3SideInfo {
    int32_t mainDataBegin = 0;
    int32_t privateBits = 0;
    int32_t scfsi[2][4] = {};
    Layer3GranuleInfo granule[2][2];  // [granule][channel]
};

// What one granule of one channel needs besides its side information.
struct Layer3Scalefactors {
    int32_t longBands[23] = {};
    int32_t shortBands[13][3] = {};
    // Intensity positions that mean "not intensity-coded" for each band (the largest
    // value of the band's length at the lower frequencies, 7 otherwise).
    int32_t illegalLong[23] = {};
    int32_t illegalShort[13] = {};
};

class Layer3Decoder {
  public:
    // filter1 may be null for single-channel streams. Null on allocation failure.
    static Layer3Decoder* Create(MpegBitstream* bitstream, MpegFrameHeader* header,
                                 PolyphaseSynthesis* filter0, PolyphaseSynthesis* filter1,
                                 PcmFrameBuffer* output, int32_t channelChoice);
    void Release();

    // Decodes the current frame (header and body already read) into the synthesis
    // filters; 1 when it delivered samples, 0 when its main data is not available.
    int DecodeLayer3Frame();

    // The steps, exposed for tests.
    void ReadLayer3SideInfo();
    void ReadScalefactorsMpeg1(int32_t granule, int32_t channel);
    void ReadScalefactorsLsf(int32_t channel);
    void DecodeHuffmanSpectrum(int32_t granule, int32_t channel);
    void DequantiseSpectrum(int32_t granule, int32_t channel);
    void ProcessStereo(int32_t granule);
    void ReorderShortBlocks(int32_t granule, int32_t channel);
    void HybridSynthesis(int32_t granule, int32_t channel);

    const Layer3SideInfo& SideInfo() const { return sideInfo_; }
    const float* Spectrum(int32_t channel) const { return xr_[channel]; }
    // The frame's hybrid output of a channel by time slot (18 per granule) and
    // sub-band, frequency-inverted.
    const float (*HybridOutput(int32_t channel = 0) const)[32] { return slots_[channel & 1]; }

  private:
    Layer3Decoder() = default;
    bool IsShortGranule(const Layer3GranuleInfo& g) const {
        return g.windowSwitchingFlag && g.blockType == 2;
    }
    void IntensityStereo(int32_t granule, int8_t* positions, float* leftFactor, float* rightFactor);

    // The spectrum of each channel; four places past the end take the last
    // quadruple's copy whole.
    float xr_[2][576 + 4] = {};
    float work_[576] = {};  // short blocks in sub-band order
    // Hybrid output by channel, time slot (two granules of 18) and sub-band, ready
    // for the synthesis; the overlap of the next granule by line and sub-band.
    alignas(32) float slots_[2][36][32] = {};
    alignas(32) float overlap_[2][18][32] = {};
    int32_t nonZero_[2] = {576, 576};

    MpegBitstream* bitstream_ = nullptr;
    MpegFrameHeader* header_ = nullptr;
    PolyphaseSynthesis* filters_[2] = {};
    PcmFrameBuffer* output_ = nullptr;
    int32_t channelChoice_ = 0;

    MainDataReservoir reservoir_;
    Layer3SideInfo sideInfo_;
    Layer3Scalefactors scalefactors_[2];

    int32_t granules_ = 2;
    uint64_t part2Start_ = 0;
    int32_t channels_ = 2;
    int32_t firstChannel_ = 0;
    int32_t lastChannel_ = 1;
    int32_t bandRow_ = 3;
    int32_t version_ = 1;
};
