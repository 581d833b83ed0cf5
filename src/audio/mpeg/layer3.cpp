/*
 * Turns one Layer III frame into 32 sub-band samples per time slot and passes them to the
 * polyphase filters. DecodeLayer3Frame drives the rest: it sets the version, channel and band-row
 * fields, reads the side information, appends the body's main data to a byte reservoir and places
 * the read position for this frame. Each granule then has scale factors, Huffman values and
 * requantisation done for both channels before stereo processing, after which each output channel
 * is reordered and run through the hybrid filter bank. The steps work in place on xr_ and tell
 * each other through nonZero_ how many lines may hold a value, so they depend on that order.
 * Reservoir, scale factors and overlap outlive a granule, which makes the result depend on earlier
 * granules and frames.
 */
#include "audio/mpeg/layer3.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "audio/mpeg/layer3_dsp.h"
#include "audio/mpeg/layer3_huffman.h"
#include "audio/mpeg/layer3_tables.h"
#include "audio/mpeg/mpeg_bitstream.h"
#include "audio/mpeg/mpeg_header.h"
#include "audio/mpeg/mpeg_synthesis.h"

namespace {
// Mid/side scale: m = s = 1 gives left 1.414 and right 0.
constexpr float kInvSqrt2 = 0.70710677f;
}

Layer3Decoder* Layer3Decoder::Create(MpegBitstream* bitstream, MpegFrameHeader* header,
                                     PolyphaseSynthesis* filter0, PolyphaseSynthesis* filter1,
                                     PcmFrameBuffer* output, int32_t channelChoice) {
    // filter1 is left out of the test: with a null one DecodeLayer3Frame synthesises channel 0
    // only, even for a two-channel stream.
    if (bitstream == nullptr || header == nullptr || filter0 == nullptr || output == nullptr) return nullptr;
    Layer3Decoder* d = new (std::nothrow) Layer3Decoder();
    if (d == nullptr) return nullptr;
    // The pointers are borrowed. Release deletes only the decoder, so the objects behind them must
    // outlive it.
    d->bitstream_ = bitstream;
    d->header_ = header;
    d->filters_[0] = filter0;
    d->filters_[1] = filter1;
    d->output_ = output;
    d->channelChoice_ = channelChoice;
    return d;
}

// Pairs with the new in Create; the pointer is dead after this call.
void Layer3Decoder::Release() { delete this; }

// Reads the fields in stream order, so no read may be moved. The layout depends on version_,
// channels_ and granules_, which must be set first. For MPEG-1 stereo the bits add up to 9 + 3 + 8
// + 4 * 59 = 256, the 32 bytes that DecodeLayer3Frame skips to reach the main data.
void Layer3Decoder::ReadLayer3SideInfo() {
    MpegBitstream& bs = *bitstream_;
    Layer3SideInfo& si = sideInfo_;
    const auto bits = [&bs](int32_t n) { return static_cast<int32_t>(bs.GetBits(n)); };
    if (version_ == 1) {
        si.mainDataBegin = bits(9);
        si.privateBits = bits(channels_ == 1 ? 5 : 3);
        for (int32_t ch = 0; ch < channels_; ++ch)
            for (int32_t g = 0; g < 4; ++g) si.scfsi[ch][g] = bits(1);
    } else {
        si.mainDataBegin = bits(8);
        si.privateBits = bits(channels_ == 1 ? 1 : 2);
    }
    for (int32_t gr = 0; gr < granules_; ++gr) {
        for (int32_t ch = 0; ch < channels_; ++ch) {
            Layer3GranuleInfo& g = si.granule[gr][ch];
            g.part23Length = bits(12);
            g.bigValues = bits(9);
            g.globalGain = bits(8);
            g.scalefacCompress = bits(version_ == 1 ? 4 : 9);
            g.windowSwitchingFlag = bits(1);
            if (g.windowSwitchingFlag) {
                const int32_t blockType = bits(2);
                // Forbidden by the standards: the rest keeps its previous values.
                if (blockType == 0) {
                    g.blockType = 0;
                    // Leaving early does not misplace the main data: its offset comes from the
                    // fixed size of the side information, not from where this reader stopped.
                    return;
                }
                g.blockType = blockType;
                g.mixedBlockFlag = bits(1);
                g.tableSelect[0] = bits(5);
                g.tableSelect[1] = bits(5);
                // Only two tables are sent here. The third is never needed because the counts
                // below leave region 2 empty.
                g.tableSelect[2] = 0;
                for (int32_t w = 0; w < 3; ++w) g.subblockGain[w] = bits(3);
                // Counts are stored one less than the number of bands. With 7 and 13 the second
                // boundary is band edge 7 + 13 + 2 = 22, the end of the spectrum.
                g.region0Count = (g.blockType == 2 && !g.mixedBlockFlag) ? 8 : 7;
                g.region1Count = 20 - g.region0Count;
            } else {
                for (int32_t r = 0; r < 3; ++r) g.tableSelect[r] = bits(5);
                g.region0Count = bits(4);
                g.region1Count = bits(3);
                g.blockType = 0;
                g.mixedBlockFlag = 0;
                for (int32_t w = 0; w < 3; ++w) g.subblockGain[w] = 0;
            }
            // The lower sampling frequencies send no preflag bit; ReadScalefactorsLsf derives it
            // from scalefac_compress later.
            g.preflag = version_ == 1 ? bits(1) : 0;
            g.scalefacScale = bits(1);
            g.count1TableSelect = bits(1);
        }
    }
}

// Reads part 2 of the granule from the reservoir. slen1 is the bit length for the lower bands and
// slen2 for the upper ones; a length of 0 reads nothing and gives 0.
void Layer3Decoder::ReadScalefactorsMpeg1(int32_t granule, int32_t channel) {
    const Layer3GranuleInfo& g = sideInfo_.granule[granule][channel];
    Layer3Scalefactors& sf = scalefactors_[channel];
    MainDataReservoir& r = reservoir_;
    const int32_t slen1 = Layer3Slen[0][g.scalefacCompress & 15];
    const int32_t slen2 = Layer3Slen[1][g.scalefacCompress & 15];
    for (int32_t b = 0; b < 23; ++b) sf.illegalLong[b] = 7;
    for (int32_t b = 0; b < 13; ++b) sf.illegalShort[b] = 7;
    if (IsShortGranule(g)) {
        int32_t first = 0;
        if (g.mixedBlockFlag) {
            for (int32_t b = 0; b < 8; ++b) sf.longBands[b] = static_cast<int32_t>(r.ReservoirGetBits(slen1));
            // Eight long bands cover the first 36 lines, which is where short band 3 starts (3
            // windows * 12 lines).
            first = 3;
        }
        for (int32_t b = first; b < 12; ++b) {
            const int32_t len = b < 6 ? slen1 : slen2;
            for (int32_t w = 0; w < 3; ++w)
                sf.shortBands[b][w] = static_cast<int32_t>(r.ReservoirGetBits(len));
        }
        // Band 12 has no transmitted factor. Zero leaves it with the global and subblock gains
        // only, and clears what an earlier granule left.
        for (int32_t w = 0; w < 3; ++w) sf.shortBands[12][w] = 0;
        return;
    }
    static const int32_t kGroupStart[5] = {0, 6, 11, 16, 21};
    for (int32_t group = 0; group < 4; ++group) {
        // In granule 1 a set flag means the band group is shared: no bits are read and the values
        // granule 0 left in scalefactors_ stay in force. Granules must therefore be decoded in
        // order.
        if (granule != 0 && sideInfo_.scfsi[channel][group]) continue;
        const int32_t len = group < 2 ? slen1 : slen2;
        for (int32_t b = kGroupStart[group]; b < kGroupStart[group + 1]; ++b)
            sf.longBands[b] = static_cast<int32_t>(r.ReservoirGetBits(len));
    }
    sf.longBands[21] = 0;
    sf.longBands[22] = 0;
}

// Unpacks four bit lengths from the 9-bit scalefac_compress, then reads the values partition by
// partition. It also writes g.preflag, so it has to run before DequantiseSpectrum.
void Layer3Decoder::ReadScalefactorsLsf(int32_t channel) {
    Layer3GranuleInfo& g = sideInfo_.granule[0][channel];
    Layer3Scalefactors& sf = scalefactors_[channel];
    MainDataReservoir& r = reservoir_;
    const int32_t c = g.scalefacCompress;
    int32_t slen[4] = {};
    int32_t table;
    const bool intensityChannel = channel == 1 && header_->mode == 1 && (header_->modeExtension & 1);
    if (!intensityChannel) {
        g.preflag = 0;
        if (c < 400) {
            // Mixed-radix digits, 5 * 5 * 4 * 4 = 400 combinations. For c = 123, c >> 4 is 7 and c
            // & 15 is 11, giving lengths 1, 2, 2, 3.
            slen[0] = (c >> 4) / 5;
            slen[1] = (c >> 4) % 5;
            slen[2] = (c & 15) >> 2;
            slen[3] = c & 3;
            table = 0;
        } else if (c < 500) {
            // Here the digits are 5 * 5 * 4 = 100 combinations: c = 437 gives v = 37 and lengths
            // 1, 4, 1, 0.
            const int32_t v = c - 400;
            slen[0] = (v >> 2) / 5;
            slen[1] = (v >> 2) % 5;
            slen[2] = v & 3;
            table = 1;
        } else {
            const int32_t v = c - 500;
            slen[0] = v / 3;
            slen[1] = v % 3;
            // Only this range of scalefac_compress turns the pre-emphasis table on. c = 505 gives
            // v = 5 and lengths 1, 2, 0, 0.
            g.preflag = 1;
            table = 2;
        }
    } else {
        // The intensity channel's lengths come from half its scalefac_compress.
        const int32_t ic = c >> 1;
        g.preflag = 0;
        if (ic < 180) {
            // Digits of 5 * 6 * 6 = 180 combinations: ic = 100 gives lengths 2, 4, 4, 0.
            slen[0] = ic / 36;
            slen[1] = (ic % 36) / 6;
            slen[2] = ic % 6;
            table = 3;
        } else if (ic < 244) {
            const int32_t v = ic - 180;
            slen[0] = (v & 63) >> 4;
            slen[1] = (v & 15) >> 2;
            slen[2] = v & 3;
            table = 4;
        } else {
            const int32_t v = ic - 244;
            slen[0] = v / 3;
            slen[1] = v % 3;
            table = 5;
        }
    }
    // Column of the partition table: 0 for long, 1 for short, 2 for mixed blocks.
    const int32_t kind = IsShortGranule(g) ? (g.mixedBlockFlag ? 2 : 1) : 0;
    // Partitions count values, not bands, so the values are first gathered in one flat list and
    // dealt out to bands and windows afterwards.
    int32_t values[45] = {};
    int32_t illegal[45] = {};
    int32_t n = 0;
    for (int32_t p = 0; p < 4; ++p) {
        for (int32_t i = 0; i < Layer3LsfPartitionBands[table][kind][p]; ++i) {
            values[n] = static_cast<int32_t>(r.ReservoirGetBits(slen[p]));
            // The largest value of the length marks "not intensity-coded": 7 for 3 bits. A length
            // of 0 gives value 0 and mark 0, so such a band is not intensity-coded either.
            illegal[n] = (1 << slen[p]) - 1;
            ++n;
        }
    }
    n = 0;
    if (kind == 0) {
        for (int32_t b = 0; b < 21; ++b, ++n) {
            sf.longBands[b] = values[n];
            sf.illegalLong[b] = illegal[n];
        }
        sf.longBands[21] = sf.longBands[22] = 0;
        sf.illegalLong[21] = sf.illegalLong[22] = 0;
        return;
    }
    int32_t first = 0;
    if (kind == 2) {
        for (int32_t b = 0; b < 6; ++b, ++n) {
            sf.longBands[b] = values[n];
            sf.illegalLong[b] = illegal[n];
        }
        first = 3;
    }
    for (int32_t b = first; b < 12; ++b) {
        for (int32_t w = 0; w < 3; ++w, ++n) sf.shortBands[b][w] = values[n];
        // One mark serves the three windows, taken from the last value read for the band.
        sf.illegalShort[b] = illegal[n - 1];
    }
    for (int32_t w = 0; w < 3; ++w) sf.shortBands[12][w] = 0;
    sf.illegalShort[12] = 0;
}

namespace {

// A reader over the reservoir ring that keeps the next bits in a 64-bit cache, so
// a Huffman code costs one shift of a register instead of a load from the ring.
class RingCursor {
  public:
    // position counts bits. Loading starts at its whole byte and the bits before it are shifted
    // out, so the first cache holds 25 to 32 valid bits. That still covers a 19-bit code with two
    // signs.
    RingCursor(const uint8_t* ring, uint64_t position)
        : ring_(ring), position_(position), next_(position >> 3) {
        Refill();
        const uint32_t skew = static_cast<uint32_t>(position & 7);
        cache_ <<= skew;
        available_ -= static_cast<int32_t>(skew);
    }
    uint32_t Peek32() const { return static_cast<uint32_t>(cache_ >> 32); }
    // n from 0 to 32.
    void Skip(uint32_t n) {
        cache_ <<= n;
        available_ -= static_cast<int32_t>(n);
        position_ += n;
        // Keeps at least 32 valid bits between calls, so Peek32 and a Skip of up to 32 never
        // outrun the cache. Refill needs available_ to be at most 32, or its shift count would
        // turn negative.
        if (available_ < 32) Refill();
    }
    uint32_t Get(uint32_t n) {
        // A 32-bit value may not be shifted by 32, so n = 0 needs its own case.
        const uint32_t v = n == 0 ? 0 : Peek32() >> (32 - n);
        Skip(n);
        return v;
    }
    uint64_t Position() const { return position_; }

  private:
    void Refill() {
        uint32_t w;
        // The mask wraps the byte index and works only for a power-of-two kSize. A load that
        // begins in the last 3 bytes extends past kSize, so the ring's storage has to go on there
        // with a copy of its first bytes.
        std::memcpy(&w, ring_ + (next_ & (MainDataReservoir::kSize - 1)), 4);
        // The stream is most significant bit first, hence the byte swap. The new word lands
        // directly below the bits still valid.
        cache_ |= static_cast<uint64_t>(__builtin_bswap32(w)) << (32 - available_);
        available_ += 32;
        next_ += 4;
    }

    const uint8_t* ring_;
    uint64_t position_;
    uint64_t next_;  // next byte of the ring to load
    uint64_t cache_ = 0;
    int32_t available_ = 0;  // valid bits at the top of the cache
};

// Set bits of a 4-bit quadruple symbol: a table, since the builtin is a library
// call on the baseline x86-64 and sits in the innermost loop.
constexpr uint8_t kQuadBitCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// The four values of a quadruple by its symbol and the sign bits that follow its
// code (as many as it has non-zero values, first value in the highest bit).
struct QuadValues {
    float values[16][16][4];
    QuadValues() {
        for (int32_t symbol = 0; symbol < 16; ++symbol) {
            const int32_t count = kQuadBitCount[symbol];
            for (int32_t signs = 0; signs < 16; ++signs) {
                // Index of the sign bit for the next non-zero value. Symbol 5 (0101) with signs 2
                // (10) gives 0, -1, 0, 1. Symbol 0 starts at -1 but never shifts by it.
                int32_t next = count - 1;
                for (int32_t k = 0; k < 4; ++k) {
                    float v = 0.0f;
                    if ((symbol >> (3 - k)) & 1) {
                        v = ((signs >> next) & 1) ? -1.0f : 1.0f;
                        --next;
                    }
                    values[symbol][signs][k] = v;
                }
            }
        }
    }
};
const QuadValues kQuadValues;

// A quadruple's code and its sign bits in one look at the next 10 bits (the
// longest code has 6): entry (bits taken << 8) | (symbol << 4) | signs.
struct QuadLooks {
    uint16_t entries[2][1024];
    QuadLooks() {
        for (int32_t t = 0; t < 2; ++t) {
            const HuffmanCodeTable& codes = *Layer3CodeTable(32 + t);
            for (int32_t symbol = 0; symbol < 16; ++symbol) {
                // A code entry holds its length in the top 8 bits and the code itself in the lower
                // 24.
                const uint32_t len = codes.codes[symbol] >> 24, code = codes.codes[symbol] & 0xFFFFFF;
                const uint32_t count = kQuadBitCount[symbol];
                for (uint32_t signs = 0; signs < (1u << count); ++signs) {
                    const uint32_t taken = len + count;
                    // Left-aligns code and signs in 10 bits and fills every entry that shares this
                    // prefix. A 4-bit code with one sign takes 5 bits, so each sign choice fills
                    // 2^5 = 32 entries.
                    const uint32_t first = ((code << count) | signs) << (10 - taken);
                    for (uint32_t j = 0; j < (1u << (10 - taken)); ++j)
                        entries[t][first + j] = static_cast<uint16_t>((taken << 8) | (symbol << 4) | signs);
                }
            }
        }
    }
};

const QuadLooks& QuadTables() {
    // Built by the first call, so the Huffman code tables must be ready by then.
    static const QuadLooks looks;
    return looks;
}

// sign x magnitude without a branch.
inline float WithSign(float magnitude, uint32_t negative) {
    uint32_t bits;
    std::memcpy(&bits, &magnitude, 4);
    // Flips the sign bit of the float. negative must be 0 or 1.
    bits ^= negative << 31;
    float out;
    std::memcpy(&out, &bits, 4);
    return out;
}

}  // namespace

// The Huffman values go straight into the channel's spectrum as sign x |x|^(4/3);
// the requantisation then only scales them band by band.
void Layer3Decoder::DecodeHuffmanSpectrum(int32_t granule, int32_t channel) {
    const Layer3GranuleInfo& g = sideInfo_.granule[granule][channel];
    MainDataReservoir& r = reservoir_;
    // The length covers scale factors and Huffman bits together, so it counts from part2Start_,
    // the position before the scale factors were read.
    const uint64_t end = part2Start_ + static_cast<uint64_t>(g.part23Length);
    const float* pow43 = Layer3Tables.pow43;
    float* xr = xr_[channel];
    // The field counts pairs and can hold up to 511; capping it at 288 keeps the writes within 576
    // lines.
    const int32_t bigValues = std::min(g.bigValues, 288) * 2;
    int32_t region1, region2;
    if (IsShortGranule(g)) {
        region1 = 36;
        region2 = 576;
    } else {
        const int16_t* bands = Layer3LongBands[bandRow_];
        // The counts can add up to 15 + 7 + 2 = 24, beyond the last band edge at index 22.
        region1 = bands[std::min(g.region0Count + 1, 22)];
        region2 = bands[std::min(g.region0Count + g.region1Count + 2, 22)];
    }
    int32_t i = 0;
    // A granule whose part 2 already ran past its end decodes no values.
    if (r.bitsTaken < end) {
        RingCursor c(r.ring, r.bitsTaken);
        // Clamped so that the bounds never decrease and none exceeds the pairs sent; a region that
        // lies beyond them is simply empty.
        const int32_t bounds[3] = {std::min(region1, bigValues),
                                   std::min(std::max(region1, region2), bigValues), bigValues};
        for (int32_t region = 0; region < 3; ++region) {
            const int32_t table = g.tableSelect[region] & 31;
            const HuffmanTreeTable& d = HuffmanTables[table];
            if (d.treeTable == 0) {
                // A table without a code tree stands for zeros and takes no bits from the stream.
                for (; i < bounds[region]; ++i) xr[i] = 0.0f;
                continue;
            }
            const HuffmanLookup& lut = HuffmanLookups[d.treeTable];
            const uint32_t linbits = static_cast<uint32_t>(d.linbits);
            for (; i < bounds[region]; i += 2) {
                uint32_t bits = c.Peek32();
                const uint32_t e = layer3_detail::LookupEntry(lut, bits);
                // Entry layout: code length from bit 8, x in bits 4 to 7, y in bits 0 to 3.
                const uint32_t len = (e >> 8) & 0x1F;
                uint32_t ax = (e >> 4) & 15;
                uint32_t ay = e & 15;
                float vx, vy;
                if (linbits == 0 || (ax < 15 && ay < 15)) {
                    // Code and both signs from one look (a code has at most 19 bits).
                    bits <<= len;
                    const uint32_t hasX = ax != 0, hasY = ay != 0;
                    // A zero value has no sign bit in the stream. Masking with hasX keeps the next
                    // value's bits from being taken for one.
                    const uint32_t signX = hasX & (bits >> 31);
                    bits <<= hasX;
                    const uint32_t signY = hasY & (bits >> 31);
                    vx = WithSign(pow43[ax], signX);
                    vy = WithSign(pow43[ay], signY);
                    c.Skip(len + hasX + hasY);
                } else {
                    c.Skip(len);
                    // 15 is an escape: linbits more bits are added to it. With linbits = 4 and
                    // bits 0110 the value is 21, looked up as 21^(4/3), about 57.9. Stream order
                    // is x extension, x sign, y extension, y sign, so the reads cannot be
                    // regrouped.
                    if (ax == 15) ax += c.Get(linbits);
                    vx = pow43[ax];
                    if (ax != 0 && c.Get(1)) vx = -vx;
                    if (ay == 15) ay += c.Get(linbits);
                    vy = pow43[ay];
                    if (ay != 0 && c.Get(1)) vy = -vy;
                }
                xr[i] = vx;
                xr[i + 1] = vy;
            }
        }
        const uint16_t* quads = QuadTables().entries[g.count1TableSelect & 1];
        // No count of quadruples is sent; they go on until the granule's bits or its 576 lines are
        // used up.
        while (i < 576 && c.Position() < end) {
            const uint32_t e = quads[c.Peek32() >> 22];
            const float* q = kQuadValues.values[(e >> 4) & 15][e & 15];
            c.Skip(e >> 8);
            // The last quadruple ran past the end: it is not part of the granule.
            if (c.Position() > end) break;
            // A quadruple starting at 574 has only two places left (the row has
            // room for the other two, cleared below).
            std::memcpy(xr + i, q, 4 * sizeof(float));
            i += 4;
        }
        i = std::min(i, 576);
    }
    for (int32_t k = i; k < 576; ++k) xr[k] = 0.0f;
    // An upper limit, not the exact last non-zero line: decoded values just below it may be zero.
    // Later steps skip the lines from here on.
    nonZero_[channel] = i;
    // Whatever was read, the next granule starts where this one's length says.
    r.bitsTaken = end;
}

// Multiplies each band by the global gain and by a gain looked up from its scale factor. It scales
// in place, so it must run exactly once per decoded granule.
void Layer3Decoder::DequantiseSpectrum(int32_t granule, int32_t channel) {
    const Layer3GranuleInfo& g = sideInfo_.granule[granule][channel];
    const Layer3Scalefactors& sf = scalefactors_[channel];
    const Layer3ComputedTables& t = Layer3Tables;
    float* xr = xr_[channel];
    const int32_t nonZero = nonZero_[channel];
    const float global = t.globalGain[g.globalGain & 255];
    const int32_t shift = g.scalefacScale;
    // Four lines a vector (the bands are a whole number of pairs).
    typedef float Lanes4 __attribute__((vector_size(16)));
    const auto scale = [xr, nonZero](int32_t from, int32_t to, float factor) {
        // Lines from nonZero on are already zero, so a band that crosses it is scaled only in
        // part.
        to = std::min(to, nonZero);
        int32_t i = from;
        for (; i + 4 <= to; i += 4) {
            Lanes4 v;
            // Copied through memcpy because a band may start at an address that is not a multiple
            // of 16.
            std::memcpy(&v, xr + i, sizeof v);
            v *= factor;
            std::memcpy(xr + i, &v, sizeof v);
        }
        for (; i < to; ++i) xr[i] *= factor;
    };
    // An index past the table counts as a gain of zero instead of reading beyond its end.
    const auto gainOf = [&t](int32_t k) { return k < kLayer3GainSteps ? t.gain[k] : 0.0f; };
    const int16_t* longBands = Layer3LongBands[bandRow_];
    const int16_t* shortBands = Layer3ShortBands[bandRow_];
    int32_t longEnd = 22;  // long bands scaled
    int32_t shortStart = 13;
    if (IsShortGranule(g)) {
        longEnd = g.mixedBlockFlag ? (version_ == 1 ? 8 : 6) : 0;
        shortStart = g.mixedBlockFlag ? 3 : 0;
    }
    for (int32_t band = 0; band < longEnd; ++band) {
        if (longBands[band] >= nonZero) break;
        const int32_t pretab = g.preflag ? Layer3Pretab[band] : 0;
        // A scale factor of 3 with a pretab of 2 and scalefacScale 1 gives k = (3 + 2) << 1 = 10.
        const int32_t k = (sf.longBands[band] + pretab) << shift;
        scale(longBands[band], longBands[band + 1], global * gainOf(k));
    }
    for (int32_t b = shortStart; b < 13 && shortBands[b] * 3 < nonZero; ++b) {
        const int32_t start = shortBands[b] * 3;
        const int32_t width = shortBands[b + 1] - shortBands[b];
        for (int32_t w = 0; w < 3; ++w) {
            // Subblock gain 2, scale factor 3 and scalefacScale 1 give k = 8 + 6 = 14. The shift
            // does not apply to the subblock gain.
            const int32_t k = 4 * g.subblockGain[w] + (sf.shortBands[b][w] << shift);
            scale(start + w * width, start + (w + 1) * width, global * gainOf(k));
        }
    }
}

// Changes no spectrum: it records an intensity position for each line above the right channel's
// last non-zero band and fills the factors for both sides. The right channel's scale factors serve
// as the positions. It relies on the band order of the lines, so it must run before reordering.
void Layer3Decoder::IntensityStereo(int32_t granule, int8_t* positions, float* leftFactor,
                                    float* rightFactor) {
    const Layer3GranuleInfo& g = sideInfo_.granule[granule][1];
    const Layer3Scalefactors& sf = scalefactors_[1];
    const Layer3ComputedTables& t = Layer3Tables;
    const float* right = xr_[1];
    const int16_t* longBands = Layer3LongBands[bandRow_];
    const int16_t* shortBands = Layer3ShortBands[bandRow_];

    if (version_ == 1) {
        for (int32_t p = 0; p < 7; ++p) {
            leftFactor[p] = t.intensityLeft[p];
            rightFactor[p] = t.intensityRight[p];
        }
    } else {
        const int32_t row = g.scalefacCompress & 1;
        for (int32_t p = 0; p < 32; ++p) {
            // Odd positions attenuate the left side and even ones the right: 3 uses ratio 2 on the
            // left, 4 uses ratio 2 on the right, and 0 leaves both at 1.
            leftFactor[p] = (p & 1) ? t.lsfIntensity[row][(p + 1) >> 1] : 1.0f;
            rightFactor[p] = (p & 1) || p == 0 ? 1.0f : t.lsfIntensity[row][p >> 1];
        }
    }
    const auto legal = [this](int32_t position, int32_t illegal) {
        if (version_ == 1) return position >= 0 && position < 7;
        return position >= 0 && position < 32 && position != illegal;
    };
    const auto mark = [&](int32_t from, int32_t to, int32_t position, int32_t illegal) {
        // An illegal position leaves the lines at -1, so ProcessStereo treats them as mid/side or
        // leaves them alone.
        if (!legal(position, illegal)) return;
        for (int32_t i = from; i < to; ++i) positions[i] = static_cast<int8_t>(position);
    };
    // Long bands from the one after the band of the last non-zero line below `limit`.
    const auto longRegion = [&](int32_t bandCount, int32_t limit) {
        // nonZero_ may include trailing zeros, so the true last line is searched for. If the right
        // channel is all zero, every band qualifies.
        int32_t last = limit - 1;
        while (last >= 0 && right[last] == 0.0f) --last;
        int32_t first = 0;
        if (last >= 0) {
            while (first < bandCount && longBands[first + 1] <= last) ++first;
            ++first;
        }
        for (int32_t b = first; b < bandCount; ++b) {
            // Band 21 has no factor of its own and borrows the position of band 20.
            const int32_t src = b == 21 ? 20 : b;
            mark(longBands[b], longBands[b + 1], sf.longBands[src], sf.illegalLong[src]);
        }
    };

    if (!IsShortGranule(g)) {
        longRegion(22, nonZero_[1]);
        return;
    }
    const int32_t startBand = g.mixedBlockFlag ? 3 : 0;
    bool anyShort = false;
    for (int32_t w = 0; w < 3; ++w) {
        // Each window has its own limit, so one may be intensity-coded in a band where another
        // still carries right-channel data.
        int32_t lastBand = -1;
        for (int32_t b = 12; b >= startBand && lastBand < 0; --b) {
            const int32_t width = shortBands[b + 1] - shortBands[b];
            const float* lines = right + 3 * shortBands[b] + w * width;
            for (int32_t i = 0; i < width; ++i) {
                if (lines[i] != 0.0f) {
                    lastBand = b;
                    break;
                }
            }
        }
        if (lastBand >= 0) anyShort = true;
        for (int32_t b = lastBand < 0 ? startBand : lastBand + 1; b < 13; ++b) {
            // As with the long bands, the last short band takes the position of the one before it.
            const int32_t src = b == 12 ? 11 : b;
            const int32_t width = shortBands[b + 1] - shortBands[b];
            const int32_t from = 3 * shortBands[b] + w * width;
            mark(from, from + width, sf.shortBands[src][w], sf.illegalShort[src]);
        }
    }
    // The long part of a mixed block can be intensity-coded only when all three windows above it
    // are empty; 36 keeps the search inside that part.
    if (g.mixedBlockFlag && !anyShort) longRegion(version_ == 1 ? 8 : 6, 36);
}

// Needs both channels of the granule dequantised. Only joint stereo (mode 1) is touched; bit 2 of
// the mode extension selects mid/side and bit 1 intensity.
void Layer3Decoder::ProcessStereo(int32_t granule) {
    if (channels_ == 1) return;
    const MpegFrameHeader& h = *header_;
    const bool midSide = h.mode == 1 && (h.modeExtension & 2);
    const bool intensity = h.mode == 1 && (h.modeExtension & 1);
    if (!midSide && !intensity) return;
    float* left = xr_[0];
    float* right = xr_[1];
    // Above this line both channels are zero, and every combination below would give zero again.
    const int32_t limit = std::max(nonZero_[0], nonZero_[1]);
    if (!intensity) {
        // Four lines a vector, the same operations on each.
        typedef float Lanes4 __attribute__((vector_size(16)));
        int32_t i = 0;
        for (; i + 4 <= limit; i += 4) {
            Lanes4 m, s;
            std::memcpy(&m, left + i, sizeof m);
            std::memcpy(&s, right + i, sizeof s);
            const Lanes4 l = (m + s) * kInvSqrt2, r = (m - s) * kInvSqrt2;
            std::memcpy(left + i, &l, sizeof l);
            std::memcpy(right + i, &r, sizeof r);
        }
        for (; i < limit; ++i) {
            const float m = left[i];
            const float s = right[i];
            left[i] = (m + s) * kInvSqrt2;
            right[i] = (m - s) * kInvSqrt2;
        }
    } else {
        int8_t positions[576];
        std::memset(positions, -1, sizeof positions);
        float leftFactor[32], rightFactor[32];
        IntensityStereo(granule, positions, leftFactor, rightFactor);
        for (int32_t i = 0; i < limit; ++i) {
            const int32_t p = positions[i];
            if (p >= 0) {
                // In an intensity band the left channel carries the shared signal, and the right
                // one is rebuilt from it.
                const float v = left[i];
                left[i] = v * leftFactor[p];
                right[i] = v * rightFactor[p];
            } else if (midSide) {
                const float m = left[i];
                const float s = right[i];
                left[i] = (m + s) * kInvSqrt2;
                right[i] = (m - s) * kInvSqrt2;
            }
        }
    }
    // Either channel may now have values up to the common limit. Keeping the old, smaller count
    // would make HybridSynthesis drop sub-bands.
    nonZero_[0] = nonZero_[1] = limit;
}

void Layer3Decoder::ReorderShortBlocks(int32_t granule, int32_t channel) {
    const Layer3GranuleInfo& g = sideInfo_.granule[granule][channel];
    // Long blocks stay in the spectrum, where the hybrid filter bank takes them.
    if (!IsShortGranule(g)) return;
    // work_ is shared by the channels, so HybridSynthesis must use it before the next channel is
    // reordered.
    const float* xr = xr_[channel];
    const uint16_t* order = Layer3Tables.shortOrder[bandRow_];
    // The first 36 lines of a mixed block are long-block lines, already in frequency order.
    const int32_t first = g.mixedBlockFlag ? 36 : 0;
    for (int32_t i = 0; i < first; ++i) work_[i] = xr[i];
    for (int32_t i = first; i < 576; ++i) work_[i] = xr[order[i]];
}

void Layer3Decoder::HybridSynthesis(int32_t granule, int32_t channel) {
    const Layer3GranuleInfo& g = sideInfo_.granule[granule][channel];
    float(*overlap)[32] = overlap_[channel];
    // Granule 0 fills slots 0 to 17 and granule 1 slots 18 to 35, while both add to and replace
    // the same overlap.
    float(*slots)[32] = slots_[channel] + 18 * granule;
    const bool shortGranule = IsShortGranule(g);
    float* lines = shortGranule ? work_ : xr_[channel];
    // Sub-bands above the last non-zero line only hand on their overlap.
    int32_t active = 32;
    if (!shortGranule) {
        // Rounds up to whole sub-bands: 100 lines make 117 / 18 = 6. Alias reduction mixes across
        // each boundary, so a seventh sub-band may gain values and is added below. 32 sub-bands
        // have only 31 boundaries.
        active = (nonZero_[channel] + 17) / 18;
        ReduceAliasing(lines, std::min(active, 31));
        active = std::min(active + 1, 32);
    } else if (g.mixedBlockFlag) {
        // Only the boundary between the two long sub-bands is smoothed; pure short blocks get no
        // alias reduction.
        ReduceAliasing(lines, 1);
    }
    int32_t done = 0;
    if (g.windowSwitchingFlag && g.mixedBlockFlag) {
        // The two lowest sub-bands of a mixed block are long blocks of the normal window.
        const int32_t low = std::min(2, active);
        HybridSubbands(lines, 0, 0, low, overlap, slots);
        HybridSubbands(lines, g.blockType, low, active, overlap, slots);
        done = active;
    } else {
        // Returns how many sub-bands it has done; the scalar version below takes any that remain.
        done = HybridSubbandsVector(lines, g.blockType, active, overlap, slots);
    }
    if (done < active) {
        HybridSubbands(lines, g.blockType, done, active, overlap, slots);
        done = active;
    }
    HandOnOverlap(overlap, slots, done);
}

int Layer3Decoder::DecodeLayer3Frame() {
    const MpegFrameHeader& h = *header_;
    version_ = h.version == 0 ? 0 : 1;
    channels_ = h.mode == 3 ? 1 : 2;
    granules_ = version_ == 1 ? 2 : 1;
    // Rows 0 to 2 belong to the lower sampling frequencies and 3 to 5 to MPEG-1.
    bandRow_ = std::clamp<int32_t>(h.samplingFrequencyIndex, 0, 2) + (version_ == 1 ? 3 : 0);
    firstChannel_ = 0;
    // With a single output only channel 0 is synthesised, but both channels are still decoded,
    // since stereo processing and the reservoir position need them.
    lastChannel_ = (channels_ == 2 && channelChoice_ == 0 && filters_[1] != nullptr) ? 1 : 0;

    ReadLayer3SideInfo();

    // The main data follows the side information in the body.
    const int32_t sideInfoBytes = version_ == 1 ? (channels_ == 1 ? 17 : 32) : (channels_ == 1 ? 9 : 17);
    const int32_t offset = (h.protectionBit == 0 ? 2 : 0) + sideInfoBytes;
    const int32_t bodyLength = bitstream_->BodyLength();
    // Limits the header's length to what the body holds after the side information; a negative
    // length becomes 0.
    const int32_t length = std::clamp<int32_t>(h.mainDataLength, 0, std::max(0, bodyLength - offset));
    const uint32_t* words = bitstream_->BodyWords();
    // Taken before the new bytes go in, because main_data_begin counts back from the start of this
    // frame's own data.
    const uint64_t receivedBefore = reservoir_.bytesReceived;
    uint8_t bytes[kMpegBodyBytes];
    const int32_t wordCount = (offset + length + 3) >> 2;
    for (int32_t w = 0; w < wordCount; ++w) {
        // The words hold the stream's first byte in their high end; the swap restores byte order
        // in memory.
        const uint32_t be = __builtin_bswap32(words[w]);
        std::memcpy(bytes + 4 * w, &be, 4);
    }
    // Stored even if the frame is rejected below, since later frames may point back into these
    // bytes.
    reservoir_.ReservoirPutBytes(bytes + offset, static_cast<uint32_t>(length));

    // The frame's main data starts main_data_begin bytes before this frame's; a frame
    // that points before the bytes the earlier frames left unread (their last granule
    // rounded up to a whole byte) cannot be decoded.
    const uint64_t begin = static_cast<uint64_t>(sideInfo_.mainDataBegin);
    const uint64_t consumed = (reservoir_.bitsTaken + 7) / 8;
    // With 1000 bytes received and main_data_begin 200, bitsTaken up to 6400 passes (200 + 800),
    // while 6401 rounds up to 801 bytes and is refused. The read position therefore never moves
    // backwards.
    if (begin + consumed > receivedBefore) return 0;
    reservoir_.bitsTaken = (receivedBefore - begin) * 8;

    for (int32_t gr = 0; gr < granules_; ++gr) {
        for (int32_t ch = 0; ch < channels_; ++ch) {
            // Marks where part 2 begins; DecodeHuffmanSpectrum finds the granule's end from it.
            part2Start_ = reservoir_.bitsTaken;
            if (version_ == 1)
                ReadScalefactorsMpeg1(gr, ch);
            else
                ReadScalefactorsLsf(ch);
            DecodeHuffmanSpectrum(gr, ch);
            DequantiseSpectrum(gr, ch);
        }
        // Runs after the channel loop because it combines both finished spectra.
        ProcessStereo(gr);
        for (int32_t ch = firstChannel_; ch <= lastChannel_; ++ch) {
            ReorderShortBlocks(gr, ch);
            HybridSynthesis(gr, ch);
        }
    }
    // The frame's slots go through the synthesis together, so that more of its
    // transforms share vectors.
    const int32_t slotCount = 18 * granules_;
    if (lastChannel_ > firstChannel_)
        PolyphaseSynthesis::SynthesiseSlotPair(filters_[firstChannel_], slots_[firstChannel_],
                                               filters_[lastChannel_], slots_[lastChannel_], slotCount,
                                               output_);
    else
        filters_[firstChannel_]->SynthesiseSlots(slots_[firstChannel_], slotCount, output_);
    return 1;
}
