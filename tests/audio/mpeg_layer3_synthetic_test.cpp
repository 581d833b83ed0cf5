// Layer III streams written by the test itself, for what no Debian encoder writes:
// every Huffman table and both quadruple tables, mixed blocks, intensity stereo at
// both versions, scale-factor sharing and the lower-frequency scale-factor forms.
// libmpg123 decodes the same bytes as the reference.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <random>
#include <vector>

#include "audio/mpeg/layer3_huffman.h"
#include "audio/mpeg/layer3_tables.h"
#include "support/mpeg_reference.h"
#include "support/oracle.h"

namespace {

class BitWriter {
  public:
    void Put(uint32_t value, int32_t n) {
        for (int32_t i = n - 1; i >= 0; --i) {
            if ((bits_ & 7) == 0) bytes_.push_back(0);
            if ((value >> i) & 1) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bits_ & 7));
            ++bits_;
        }
    }
    void Append(const BitWriter& other) {
        for (size_t i = 0; i < other.bits_; ++i) Put((other.bytes_[i >> 3] >> (7 - (i & 7))) & 1, 1);
    }
    size_t Bits() const { return bits_; }
    const std::vector<uint8_t>& Bytes() const { return bytes_; }

  private:
    std::vector<uint8_t> bytes_;
    size_t bits_ = 0;
};

struct GranuleSpec {
    int32_t blockType = 0;  // 0 long; 1, 2, 3 with window switching
    bool mixed = false;
    int32_t tableSelect[3] = {1, 1, 1};
    int32_t region0 = 4;  // long blocks only
    int32_t region1 = 5;
    int32_t bigValues = 0;  // pairs
    int32_t globalGain = 180;
    int32_t scalefacCompress = 0;
    int32_t subblockGain[3] = {};
    int32_t preflag = 0;
    int32_t scalefacScale = 0;
    int32_t count1Table = 0;
    int32_t longSf[22] = {};
    int32_t shortSf[13][3] = {};
    int32_t spectrum[576] = {};
};

struct FrameSpec {
    int32_t scfsi[2][4] = {};
    GranuleSpec granule[2][2];
};

struct StreamSpec {
    int32_t version = 1;
    int32_t frequencyIndex = 0;
    int32_t bitrateIndex = 14;
    int32_t mode = 0;
    int32_t modeExtension = 0;
    int32_t Channels() const { return mode == 3 ? 1 : 2; }
    int32_t Granules() const { return version == 1 ? 2 : 1; }
    int32_t BandRow() const { return frequencyIndex + (version == 1 ? 3 : 0); }
};

int32_t TableCapacity(int32_t table) {
    const HuffmanTreeTable& t = HuffmanTables[table];
    if (t.treeTable == 0) return 0;
    return t.linbits ? 15 + t.linbitsMax : t.xLength - 1;
}

bool IsShort(const GranuleSpec& g) { return g.blockType == 2; }

// The four lengths and partition table of a lower-frequency scalefac_compress.
void LsfLengths(int32_t c, bool intensityChannel, int32_t slen[4], int32_t* table) {
    slen[0] = slen[1] = slen[2] = slen[3] = 0;
    if (!intensityChannel) {
        if (c < 400) {
            slen[0] = (c >> 4) / 5, slen[1] = (c >> 4) % 5, slen[2] = (c % 16) >> 2, slen[3] = c % 4,
            *table = 0;
        } else if (c < 500) {
            c -= 400;
            slen[0] = (c >> 2) / 5, slen[1] = (c >> 2) % 5, slen[2] = c % 4, *table = 1;
        } else {
            c -= 500;
            slen[0] = c / 3, slen[1] = c % 3, *table = 2;
        }
    } else {
        c >>= 1;
        if (c < 180) {
            slen[0] = c / 36, slen[1] = (c % 36) / 6, slen[2] = (c % 36) % 6, *table = 3;
        } else if (c < 244) {
            c -= 180;
            slen[0] = (c % 64) >> 4, slen[1] = (c % 16) >> 2, slen[2] = c % 4, *table = 4;
        } else {
            c -= 244;
            slen[0] = c / 3, slen[1] = c % 3, *table = 5;
        }
    }
}

void PutScalefactor(BitWriter& w, int32_t value, int32_t len) {
    ASSERT_LT(value, 1 << len) << "scale factor does not fit its length";
    w.Put(static_cast<uint32_t>(value), len);
}

void WritePart2(const StreamSpec& s, const FrameSpec& f, int32_t gr, int32_t ch, BitWriter& w) {
    const GranuleSpec& g = f.granule[gr][ch];
    if (s.version == 1) {
        const int32_t slen1 = Layer3Slen[0][g.scalefacCompress];
        const int32_t slen2 = Layer3Slen[1][g.scalefacCompress];
        if (IsShort(g)) {
            int32_t first = 0;
            if (g.mixed) {
                for (int32_t b = 0; b < 8; ++b) PutScalefactor(w, g.longSf[b], slen1);
                first = 3;
            }
            for (int32_t b = first; b < 12; ++b)
                for (int32_t win = 0; win < 3; ++win)
                    PutScalefactor(w, g.shortSf[b][win], b < 6 ? slen1 : slen2);
            return;
        }
        static const int32_t kGroups[5] = {0, 6, 11, 16, 21};
        for (int32_t group = 0; group < 4; ++group) {
            if (gr == 1 && f.scfsi[ch][group]) continue;
            for (int32_t b = kGroups[group]; b < kGroups[group + 1]; ++b)
                PutScalefactor(w, g.longSf[b], group < 2 ? slen1 : slen2);
        }
        return;
    }
    const bool intensityChannel = ch == 1 && s.mode == 1 && (s.modeExtension & 1);
    int32_t slen[4], table = 0;
    LsfLengths(g.scalefacCompress, intensityChannel, slen, &table);
    const int32_t kind = IsShort(g) ? (g.mixed ? 2 : 1) : 0;
    std::vector<int32_t> values;
    if (kind == 0) {
        for (int32_t b = 0; b < 21; ++b) values.push_back(g.longSf[b]);
    } else {
        if (kind == 2)
            for (int32_t b = 0; b < 6; ++b) values.push_back(g.longSf[b]);
        for (int32_t b = kind == 2 ? 3 : 0; b < 12; ++b)
            for (int32_t win = 0; win < 3; ++win) values.push_back(g.shortSf[b][win]);
    }
    size_t n = 0;
    for (int32_t p = 0; p < 4; ++p)
        for (int32_t i = 0; i < Layer3LsfPartitionBands[table][kind][p]; ++i)
            PutScalefactor(w, values[n++], slen[p]);
    ASSERT_EQ(n, values.size());
}

void PutCode(BitWriter& w, int32_t table, int32_t symbol) {
    const HuffmanCodeTable* codes = Layer3CodeTable(HuffmanTables[table].treeTable);
    const uint32_t c = codes->codes[symbol];
    w.Put(c & 0xFFFFFF, static_cast<int32_t>(c >> 24));
}

void WritePart3(const StreamSpec& s, const GranuleSpec& g, BitWriter& w) {
    int32_t region1, region2;
    if (IsShort(g)) {
        region1 = 36;
        region2 = 576;
    } else {
        const int16_t* bands = Layer3LongBands[s.BandRow()];
        region1 = bands[g.region0 + 1];
        region2 = bands[std::min(g.region0 + g.region1 + 2, 22)];
    }
    for (int32_t i = 0; i < 2 * g.bigValues; i += 2) {
        const int32_t table = g.tableSelect[i < region1 ? 0 : (i < region2 ? 1 : 2)];
        const HuffmanTreeTable& t = HuffmanTables[table];
        const int32_t x = g.spectrum[i], y = g.spectrum[i + 1];
        ASSERT_LE(std::abs(x), TableCapacity(table)) << "table " << table << " line " << i;
        ASSERT_LE(std::abs(y), TableCapacity(table)) << "table " << table << " line " << i;
        if (t.treeTable == 0) continue;
        const int32_t ax = std::min(std::abs(x), 15), ay = std::min(std::abs(y), 15);
        PutCode(w, table, ax * t.yLength + ay);
        if (t.linbits && ax == 15) w.Put(static_cast<uint32_t>(std::abs(x) - 15), t.linbits);
        if (x != 0) w.Put(x < 0, 1);
        if (t.linbits && ay == 15) w.Put(static_cast<uint32_t>(std::abs(y) - 15), t.linbits);
        if (y != 0) w.Put(y < 0, 1);
    }
    int32_t last = 575;
    while (last >= 2 * g.bigValues && g.spectrum[last] == 0) --last;
    for (int32_t i = 2 * g.bigValues; i <= last; i += 4) {
        ASSERT_LE(i + 4, 576);
        int32_t symbol = 0;
        for (int32_t k = 0; k < 4; ++k) {
            ASSERT_LE(std::abs(g.spectrum[i + k]), 1) << "line " << i + k;
            symbol = symbol * 2 + (g.spectrum[i + k] != 0);
        }
        PutCode(w, 32 + g.count1Table, symbol);
        for (int32_t k = 0; k < 4; ++k)
            if (g.spectrum[i + k] != 0) w.Put(g.spectrum[i + k] < 0, 1);
    }
}

std::vector<uint8_t> WriteStream(const StreamSpec& s, const std::vector<FrameSpec>& frames) {
    static const int32_t kRates[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};
    static const int32_t kBitrates[2][15] = {
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
    const int32_t channels = s.Channels();
    const int32_t frameLength = (s.version ? 144 : 72) * kBitrates[s.version][s.bitrateIndex] * 1000 /
                                kRates[s.version][s.frequencyIndex];
    const int32_t sideBytes = s.version ? (channels == 1 ? 17 : 32) : (channels == 1 ? 9 : 17);
    const size_t mainBits = static_cast<size_t>(frameLength - 4 - sideBytes) * 8;
    std::vector<uint8_t> out;
    for (const FrameSpec& f : frames) {
        BitWriter main;
        int32_t part23[2][2] = {};
        for (int32_t gr = 0; gr < s.Granules(); ++gr) {
            for (int32_t ch = 0; ch < channels; ++ch) {
                BitWriter w;
                WritePart2(s, f, gr, ch, w);
                WritePart3(s, f.granule[gr][ch], w);
                part23[gr][ch] = static_cast<int32_t>(w.Bits());
                main.Append(w);
            }
        }
        EXPECT_LE(main.Bits(), mainBits) << "frame too small for its main data";
        BitWriter frame;
        frame.Put(s.version ? 0xFFFB : 0xFFF3, 16);  // sync, version, Layer III, no checksum
        frame.Put(static_cast<uint32_t>(s.bitrateIndex), 4);
        frame.Put(static_cast<uint32_t>(s.frequencyIndex), 2);
        frame.Put(0, 2);  // padding, private
        frame.Put(static_cast<uint32_t>(s.mode), 2);
        frame.Put(static_cast<uint32_t>(s.modeExtension), 2);
        frame.Put(0, 4);
        frame.Put(0, s.version ? 9 : 8);  // main_data_begin
        frame.Put(0, s.version ? (channels == 1 ? 5 : 3) : (channels == 1 ? 1 : 2));
        if (s.version)
            for (int32_t ch = 0; ch < channels; ++ch)
                for (int32_t g = 0; g < 4; ++g) frame.Put(static_cast<uint32_t>(f.scfsi[ch][g]), 1);
        for (int32_t gr = 0; gr < s.Granules(); ++gr) {
            for (int32_t ch = 0; ch < channels; ++ch) {
                const GranuleSpec& g = f.granule[gr][ch];
                frame.Put(static_cast<uint32_t>(part23[gr][ch]), 12);
                frame.Put(static_cast<uint32_t>(g.bigValues), 9);
                frame.Put(static_cast<uint32_t>(g.globalGain), 8);
                frame.Put(static_cast<uint32_t>(g.scalefacCompress), s.version ? 4 : 9);
                frame.Put(g.blockType != 0, 1);
                if (g.blockType != 0) {
                    frame.Put(static_cast<uint32_t>(g.blockType), 2);
                    frame.Put(g.mixed, 1);
                    frame.Put(static_cast<uint32_t>(g.tableSelect[0]), 5);
                    frame.Put(static_cast<uint32_t>(g.tableSelect[1]), 5);
                    for (int32_t w = 0; w < 3; ++w) frame.Put(static_cast<uint32_t>(g.subblockGain[w]), 3);
                } else {
                    for (int32_t r = 0; r < 3; ++r) frame.Put(static_cast<uint32_t>(g.tableSelect[r]), 5);
                    frame.Put(static_cast<uint32_t>(g.region0), 4);
                    frame.Put(static_cast<uint32_t>(g.region1), 3);
                }
                if (s.version) frame.Put(static_cast<uint32_t>(g.preflag), 1);
                frame.Put(static_cast<uint32_t>(g.scalefacScale), 1);
                frame.Put(static_cast<uint32_t>(g.count1Table), 1);
            }
        }
        EXPECT_EQ(frame.Bits(), static_cast<size_t>(4 + sideBytes) * 8);
        frame.Append(main);
        while (frame.Bits() < static_cast<size_t>(frameLength) * 8) frame.Put(0, 1);
        out.insert(out.end(), frame.Bytes().begin(), frame.Bytes().end());
    }
    return out;
}

// Decodes with both decoders and requires full accuracy and equal lengths.
void ExpectMatchesMpg123(const std::vector<uint8_t>& stream, size_t expectedFrames) {
    mpegref::Decoded ours, ref;
    ASSERT_TRUE(mpegref::DecodeWithMpg123(stream, &ref));
    ASSERT_TRUE(mpegref::DecodeWithZeph(stream, &ours));
    EXPECT_EQ(ref.frameSamples.size(), expectedFrames);
    EXPECT_EQ(ours.channels, ref.channels);
    const mpegref::Comparison cmp = mpegref::Compare(ours.samples, ref.samples);
    EXPECT_TRUE(cmp.FullAccuracy()) << cmp.Describe();
    double peak = 0.0;
    for (float v : ref.samples) peak = std::max(peak, static_cast<double>(std::fabs(v)));
    EXPECT_GT(peak, 0.01) << "the stream is too quiet to show faults";
}

// Global gain that brings a quantised magnitude to about 0.3 of full scale.
int32_t GainFor(int32_t magnitude) {
    const double level = std::pow(std::max(magnitude, 1), 4.0 / 3.0);
    return std::clamp(static_cast<int32_t>(std::lround(210.0 + 4.0 * std::log2(0.3 / level))), 0, 255);
}

void FillRandom(std::mt19937& rng, int32_t* lines, int32_t from, int32_t to, int32_t cap) {
    std::uniform_int_distribution<int32_t> d(-cap, cap);
    for (int32_t i = from; i < to; ++i) lines[i] = d(rng);
}

bool HaveOracle() { return mpegref::HaveMpg123(); }

// Every code of every pair table and of both quadruple tables, once each in a
// shuffled order with random signs, one table per granule of a 32 kHz mono stream.
TEST(Layer3SyntheticTest, EveryCodeOfEveryTable) {
    ZEPH_NEED_ORACLE(HaveOracle(), "libmpg123");
    StreamSpec s;
    s.frequencyIndex = 2;
    s.mode = 3;
    std::mt19937 rng(99);
    std::vector<GranuleSpec> granules;
    for (int32_t table = 1; table < 32; ++table) {
        const HuffmanTreeTable& t = HuffmanTables[table];
        if (t.treeTable == 0) continue;
        GranuleSpec g;
        g.tableSelect[0] = g.tableSelect[1] = g.tableSelect[2] = table;
        g.region0 = 7;
        g.region1 = 4;
        std::vector<int32_t> symbols(static_cast<size_t>(t.xLength * t.yLength));
        for (size_t i = 0; i < symbols.size(); ++i) symbols[i] = static_cast<int32_t>(i);
        std::shuffle(symbols.begin(), symbols.end(), rng);
        g.bigValues = static_cast<int32_t>(symbols.size());
        // Small linbits values keep every code's effect visible beside the largest.
        std::uniform_int_distribution<int32_t> linbits(0, std::min(t.linbitsMax, 15));
        std::bernoulli_distribution negative(0.5);
        int32_t cap = 0;
        for (size_t i = 0; i < symbols.size(); ++i) {
            int32_t v[2] = {symbols[i] / t.yLength, symbols[i] % t.yLength};
            for (int32_t& x : v) {
                if (t.linbits && x == 15) x += linbits(rng);
                cap = std::max(cap, x);
                if (negative(rng)) x = -x;
            }
            g.spectrum[2 * i] = v[0];
            g.spectrum[2 * i + 1] = v[1];
        }
        // The 16 quadruples after the pairs, where they fit.
        const int32_t quadStart = 2 * g.bigValues;
        if (quadStart + 64 <= 576) {
            std::vector<int32_t> quads(16);
            for (int32_t i = 0; i < 16; ++i) quads[i] = i;
            std::shuffle(quads.begin(), quads.end(), rng);
            for (int32_t i = 0; i < 16; ++i)
                for (int32_t k = 0; k < 4; ++k)
                    g.spectrum[quadStart + 4 * i + k] =
                        ((quads[i] >> (3 - k)) & 1) ? (negative(rng) ? -1 : 1) : 0;
        }
        g.count1Table = static_cast<int32_t>(granules.size() & 1);
        g.globalGain = GainFor(cap * 4);
        granules.push_back(g);
    }
    // The largest value of the 13-bit linbits tables, through the last |x|^(4/3) entry.
    for (int32_t table : {23, 31}) {
        GranuleSpec g;
        g.tableSelect[0] = g.tableSelect[1] = g.tableSelect[2] = table;
        g.bigValues = 4;
        g.spectrum[1] = 8206;
        g.spectrum[4] = -8206;
        g.spectrum[6] = 8000;
        g.globalGain = GainFor(8206);
        granules.push_back(g);
    }
    if (granules.size() & 1) granules.push_back(GranuleSpec{});
    std::vector<FrameSpec> frames(granules.size() / 2);
    for (size_t i = 0; i < granules.size(); ++i) frames[i / 2].granule[i & 1][0] = granules[i];
    ExpectMatchesMpg123(WriteStream(s, frames), frames.size());
}

// Region boundaries: three different tables of similar range per granule.
TEST(Layer3SyntheticTest, RegionsSwitchTables) {
    ZEPH_NEED_ORACLE(HaveOracle(), "libmpg123");
    // Three tables per granule (regions 0, 1, 2) of similar range, so that a fault in
    // any region stays visible next to the others.
    static const int32_t kTriples[][3] = {
        {1, 1, 1},    {2, 3, 2},    {5, 6, 5},    {7, 8, 9},    {10, 11, 12}, {13, 15, 13},
        {16, 24, 16}, {17, 18, 19}, {20, 26, 20}, {21, 28, 21}, {22, 29, 22}, {23, 31, 23},
        {25, 19, 25}, {27, 26, 27}, {30, 22, 30}, {5, 0, 6},
    };
    StreamSpec s;  // 44.1 kHz stereo, 320 kbit/s
    std::mt19937 rng(1234);
    std::vector<FrameSpec> frames(4);
    int32_t slot = 0;
    for (FrameSpec& f : frames) {
        for (int32_t gr = 0; gr < 2; ++gr) {
            for (int32_t ch = 0; ch < 2; ++ch, ++slot) {
                GranuleSpec& g = f.granule[gr][ch];
                const int32_t* tables = kTriples[slot];
                // Regions [0, 20), [20, 62), [62, 2 x bigValues) at 44.1 kHz.
                g.region0 = 4;
                g.region1 = 5;
                int32_t cap = 0;
                for (int32_t r = 0; r < 3; ++r) {
                    g.tableSelect[r] = tables[r];
                    cap = std::max(cap, TableCapacity(tables[r]));
                }
                g.bigValues = HuffmanTables[tables[0]].linbits > 8 ? 36 : 48;
                const int32_t bounds[4] = {0, 20, 62, 2 * g.bigValues};
                for (int32_t r = 0; r < 3; ++r)
                    FillRandom(rng, g.spectrum, bounds[r], bounds[r + 1], TableCapacity(tables[r]));
                if (tables[0] == 23) g.spectrum[3] = 8206;  // the last |x|^(4/3) entry
                // Quadruples after the pairs; visible only beside small values.
                g.count1Table = slot & 1;
                if (cap <= 15) FillRandom(rng, g.spectrum, bounds[3], bounds[3] + 64, 1);
                g.globalGain = GainFor(cap);
            }
        }
    }
    ExpectMatchesMpg123(WriteStream(s, frames), frames.size());
}

// ---- Granules with random content that fits their side information ----

// The scale factors of a granule in the order the bitstream carries them, with
// their lengths.
struct SlotList {
    std::vector<int32_t*> slots;
    std::vector<int32_t> lengths;
};

SlotList ScalefactorSlots(const StreamSpec& s, GranuleSpec& g, int32_t channel) {
    SlotList list;
    auto add = [&](int32_t* slot, int32_t len) {
        list.slots.push_back(slot);
        list.lengths.push_back(len);
    };
    if (s.version == 1) {
        const int32_t slen1 = Layer3Slen[0][g.scalefacCompress], slen2 = Layer3Slen[1][g.scalefacCompress];
        if (IsShort(g)) {
            if (g.mixed)
                for (int32_t b = 0; b < 8; ++b) add(&g.longSf[b], slen1);
            for (int32_t b = g.mixed ? 3 : 0; b < 12; ++b)
                for (int32_t w = 0; w < 3; ++w) add(&g.shortSf[b][w], b < 6 ? slen1 : slen2);
        } else {
            for (int32_t b = 0; b < 21; ++b) add(&g.longSf[b], b < 11 ? slen1 : slen2);
        }
        return list;
    }
    const bool intensityChannel = channel == 1 && s.mode == 1 && (s.modeExtension & 1);
    int32_t slen[4], table = 0;
    LsfLengths(g.scalefacCompress, intensityChannel, slen, &table);
    const int32_t kind = IsShort(g) ? (g.mixed ? 2 : 1) : 0;
    std::vector<int32_t*> order;
    if (kind == 0) {
        for (int32_t b = 0; b < 21; ++b) order.push_back(&g.longSf[b]);
    } else {
        if (kind == 2)
            for (int32_t b = 0; b < 6; ++b) order.push_back(&g.longSf[b]);
        for (int32_t b = kind == 2 ? 3 : 0; b < 12; ++b)
            for (int32_t w = 0; w < 3; ++w) order.push_back(&g.shortSf[b][w]);
    }
    size_t n = 0;
    for (int32_t p = 0; p < 4; ++p)
        for (int32_t i = 0; i < Layer3LsfPartitionBands[table][kind][p]; ++i) add(order[n++], slen[p]);
    return list;
}

// Random scale factors; with `illegalShare` of them at the largest value of their
// length (the "not intensity-coded" position of the intensity channel).
void RandomScalefactors(std::mt19937& rng, const StreamSpec& s, GranuleSpec& g, int32_t channel,
                        int32_t limit, double illegalShare, bool matchMpg123 = true) {
    SlotList list = ScalefactorSlots(s, g, channel);
    std::bernoulli_distribution illegal(illegalShare);
    const bool lsfIntensity =
        matchMpg123 && s.version == 0 && channel == 1 && s.mode == 1 && (s.modeExtension & 1);
    for (size_t i = 0; i < list.slots.size(); ++i) {
        const int32_t top = (1 << list.lengths[i]) - 1;
        std::uniform_int_distribution<int32_t> d(0, std::min(top, limit));
        int32_t v = illegal(rng) ? top : d(rng);
        // libmpg123 takes 7 as the illegal position at the lower frequencies, where the
        // standard takes the band's largest value: positions that tell them apart are
        // checked on their own (IllegalIntensityPositionLowerFrequencies).
        if (lsfIntensity) {
            while (v == 7 || (v == top && top > 0)) v = d(rng) % std::max(top, 1);
            // libmpg123 reads the positions of mixed blocks from a shifted place; only
            // position 0 everywhere in them reads the same.
            if (IsShort(g) && g.mixed) v = 0;
        }
        *list.slots[i] = v;
    }
}

// Random values up to cap, non-zero with the given density: long blocks in lines
// [0, lines), short blocks in every band below windowBands[w] of window w (lines in
// the coded band-window order). The last line of a long range and the first line of
// the last band of a window are never zero, so they decide where intensity starts.
void RandomSpectrum(std::mt19937& rng, const StreamSpec& s, GranuleSpec& g, int32_t lines,
                    const int32_t windowBands[3], int32_t cap, double density = 0.4) {
    std::fill(std::begin(g.spectrum), std::end(g.spectrum), 0);
    const int16_t* shortBands = Layer3ShortBands[s.BandRow()];
    std::uniform_int_distribution<int32_t> d(1, cap);
    std::bernoulli_distribution nonZero(density), negative(0.5);
    auto value = [&](bool force) {
        if (!force && !nonZero(rng)) return 0;
        const int32_t v = d(rng);
        return negative(rng) ? -v : v;
    };
    auto longLines = [&](int32_t n) {
        for (int32_t i = 0; i < n; ++i) g.spectrum[i] = value(i == n - 1);
    };
    if (!IsShort(g)) {
        longLines(lines);
    } else {
        // Mixed: the first 36 lines are long; `lines` limits them.
        const int32_t firstBand = g.mixed ? 3 : 0;
        if (g.mixed) longLines(std::min(lines, 36));
        for (int32_t b = firstBand; b < 13; ++b) {
            const int32_t width = shortBands[b + 1] - shortBands[b];
            for (int32_t w = 0; w < 3; ++w)
                if (b < windowBands[w])
                    for (int32_t k = 0; k < width; ++k)
                        g.spectrum[3 * shortBands[b] + w * width + k] =
                            value(b == windowBands[w] - 1 && k == 0);
        }
    }
    int32_t last = 575;
    while (last >= 0 && g.spectrum[last] == 0) --last;
    g.bigValues = (last + 2) / 2;
    g.tableSelect[0] = g.tableSelect[1] = g.tableSelect[2] = cap <= 3 ? 5 : cap <= 7 ? 10 : 13;
    g.region0 = 7;
    g.region1 = 7;
}

struct BlockChoice {
    int32_t blockType;
    bool mixed;
};

// Frames of random granules for a stream; `rightLines` and `rightBands` limit the
// second channel (the intensity region lies above them).
struct IntensityCase {
    BlockChoice block;
    int32_t rightLines;     // long blocks, and the long part of mixed blocks
    int32_t rightBands[3];  // short windows
};

// The first channel fills long bands below leftLongBands and short bands below
// leftShortBands.
std::vector<FrameSpec> IntensityFrames(std::mt19937& rng, const StreamSpec& s,
                                       const std::vector<IntensityCase>& cases, int32_t rightCompress,
                                       int32_t leftLongBands = 22, int32_t leftShortBands = 13) {
    std::vector<FrameSpec> frames;
    size_t next = 0;
    while (next < cases.size()) {
        FrameSpec f;
        for (int32_t gr = 0; gr < s.Granules(); ++gr) {
            const IntensityCase& c = cases[std::min(next++, cases.size() - 1)];
            for (int32_t ch = 0; ch < 2; ++ch) {
                GranuleSpec& g = f.granule[gr][ch];
                g.blockType = c.block.blockType;
                g.mixed = c.block.mixed;
                if (IsShort(g))
                    for (int32_t w = 0; w < 3; ++w) g.subblockGain[w] = static_cast<int32_t>(rng() % 3);
                const int32_t leftBands[3] = {leftShortBands, leftShortBands, leftShortBands};
                if (ch == 0) {
                    g.scalefacCompress = s.version == 1 ? 5 : 100;  // small lengths: 1, 1 / 1, 1, 1, 0
                    const int32_t lines = std::min<int32_t>(560, Layer3LongBands[s.BandRow()][leftLongBands]);
                    RandomSpectrum(rng, s, g, lines, leftBands, 3, 0.3);
                    RandomScalefactors(rng, s, g, ch, 1, 0.0);
                } else {
                    g.scalefacCompress = rightCompress;
                    RandomSpectrum(rng, s, g, c.rightLines, c.rightBands, 3, 0.3);
                    RandomScalefactors(rng, s, g, ch, 31, 0.2);
                }
                g.globalGain = GainFor(3 * 8);
            }
        }
        frames.push_back(f);
    }
    return frames;
}

const std::vector<IntensityCase>& IntensityCases() {
    static const std::vector<IntensityCase> kCases = {
        {{0, false}, 0, {}},    // silent second channel: intensity from band 0
        {{0, false}, 100, {}},  // long blocks from the band above line 99
        {{0, false}, 3, {}},
        {{1, false}, 200, {}},  // start and stop windows are long blocks
        {{3, false}, 40, {}},
        {{2, false}, 0, {0, 0, 0}},  // short blocks, all silent
        {{2, false}, 0, {4, 7, 2}},  // a different last band in each window
        {{2, false}, 0, {12, 0, 9}},
        {{2, true}, 20, {0, 0, 0}},  // mixed: silent short part, the long part decides
        {{2, true}, 36, {5, 3, 0}},  // mixed with short bands from 3 on
        {{2, true}, 0, {0, 8, 0}},
        {{0, false}, 418, {}},  // up to band 21 (44.1 kHz)
    };
    return kCases;
}

// ISO/IEC 11172-3 intensity stereo, alone and with mid/side, at the three frequencies.
TEST(Layer3SyntheticTest, IntensityStereoMpeg1) {
    ZEPH_NEED_ORACLE(HaveOracle(), "libmpg123");
    std::mt19937 rng(5);
    for (int32_t frequency = 0; frequency < 3; ++frequency) {
        for (int32_t extension : {1, 3}) {
            StreamSpec s;
            s.frequencyIndex = frequency;
            s.mode = 1;
            s.modeExtension = extension;
            // scalefac_compress 13: 3-bit positions everywhere (0 to 6 and the illegal 7).
            const std::vector<FrameSpec> frames = IntensityFrames(rng, s, IntensityCases(), 13);
            SCOPED_TRACE(testing::Message() << "frequency " << frequency << " extension " << extension);
            ExpectMatchesMpg123(WriteStream(s, frames), frames.size());
        }
    }
}

// ISO/IEC 13818-3 intensity stereo: both intensity scales and the three length
// tables of the intensity channel. Bands whose positions have no bits (length 0)
// are not intensity-coded by the standard but are position 0 to libmpg123; the first
// channel is silent there, so both readings give the same output.
TEST(Layer3SyntheticTest, IntensityStereoLowerFrequencies) {
    ZEPH_NEED_ORACLE(HaveOracle(), "libmpg123");
    std::mt19937 rng(6);
    struct Choice {
        int32_t compress;   // bit 0: intensity scale; half: lengths and table
        int32_t longBands;  // bands with position bits, long and short
        int32_t shortBands;
    };
    const Choice kChoices[] = {
        {2 * 124, 22, 13},             // table 3, lengths 3, 2, 4
        {2 * 124 + 1, 22, 13},         //
        {2 * 65 + 1, 22, 13},          // table 3, lengths 1, 4, 5
        {2 * (180 + 39) + 1, 18, 10},  // table 4, lengths 2, 1, 3, 0
        {2 * (244 + 7), 16, 9},        // table 5, lengths 2, 1, 0
    };
    for (int32_t frequency = 0; frequency < 3; ++frequency) {
        for (const Choice& c : kChoices) {
            for (int32_t extension : {1, 3}) {
                StreamSpec s;
                s.version = 0;
                s.frequencyIndex = frequency;
                s.bitrateIndex = 14;  // 160 kbit/s
                s.mode = 1;
                s.modeExtension = extension;
                // libmpg123 differs from the standard on mixed blocks with mid/side whose
                // short part is silent; that case is left out with mid/side.
                std::vector<IntensityCase> cases = IntensityCases();
                if (extension == 3) cases.erase(cases.begin() + 8);
                const std::vector<FrameSpec> frames =
                    IntensityFrames(rng, s, cases, c.compress, c.longBands, c.shortBands);
                SCOPED_TRACE(testing::Message() << "frequency " << frequency << " compress " << c.compress
                                                << " extension " << extension);
                ExpectMatchesMpg123(WriteStream(s, frames), frames.size());
            }
        }
    }
}

// Mixed, short, start and stop blocks without intensity, scale-factor sharing
// (scfsi), preflag, scalefac_scale and subblock gains, at both versions. The mixed
// flag on a start or stop block gives sub-bands 0 and 1 the normal long window.
TEST(Layer3SyntheticTest, BlockTypesAndScalefactorForms) {
    ZEPH_NEED_ORACLE(HaveOracle(), "libmpg123");
    std::mt19937 rng(8);
    const BlockChoice kBlocks[] = {{2, true},  {2, false}, {1, false}, {3, false},
                                   {0, false}, {2, true},  {1, true},  {3, true}};
    const int32_t kBlockCount = static_cast<int32_t>(std::size(kBlocks));
    struct Form {
        int32_t version, frequency, mode, extension;
    };
    const Form kForms[] = {{1, 0, 0, 0}, {1, 1, 1, 2}, {1, 2, 3, 0},
                           {0, 0, 0, 0}, {0, 1, 1, 2}, {0, 2, 3, 0}};
    for (const Form& form : kForms) {
        StreamSpec s;
        s.version = form.version;
        s.frequencyIndex = form.frequency;
        s.mode = form.mode;
        s.modeExtension = form.extension;
        s.bitrateIndex = 14;
        std::vector<FrameSpec> frames(kBlockCount);
        int32_t n = 0;
        for (FrameSpec& f : frames) {
            for (int32_t gr = 0; gr < s.Granules(); ++gr) {
                for (int32_t ch = 0; ch < s.Channels(); ++ch, ++n) {
                    GranuleSpec& g = f.granule[gr][ch];
                    // Both channels of a granule share the block type (mid/side needs it).
                    const BlockChoice b = kBlocks[(n / s.Channels()) % kBlockCount];
                    g.blockType = b.blockType;
                    g.mixed = b.mixed;
                    g.scalefacScale = n & 1;
                    g.preflag = s.version == 1 && !IsShort(g) && (n & 2);
                    for (int32_t w = 0; w < 3; ++w) g.subblockGain[w] = static_cast<int32_t>((n + w) % 8);
                    // Lengths of every size; at the lower frequencies all three ranges
                    // of scalefac_compress (the last sets preflag).
                    g.scalefacCompress = s.version == 1 ? n % 16
                                                        : (n % 3 == 0   ? 3 * n
                                                           : n % 3 == 1 ? 400 + 7 * n % 100
                                                                        : 500 + n % 12);
                    static const int32_t kBands[3] = {13, 11, 12};
                    RandomSpectrum(rng, s, g, 500, kBands, 15, 0.3);
                    RandomScalefactors(rng, s, g, ch, 15, 0.0);
                    g.globalGain = GainFor(15 * 4);
                }
            }
            // Granule 1 shares the scale factors of granule 0 group by group.
            if (s.version == 1)
                for (int32_t ch = 0; ch < s.Channels(); ++ch)
                    for (int32_t group = 0; group < 4; ++group) {
                        f.scfsi[ch][group] = (n + group + ch) & 1;
                        if (f.scfsi[ch][group] && !IsShort(f.granule[0][ch]) && !IsShort(f.granule[1][ch])) {
                            static const int32_t kGroups[5] = {0, 6, 11, 16, 21};
                            for (int32_t b = kGroups[group]; b < kGroups[group + 1]; ++b)
                                f.granule[1][ch].longSf[b] = f.granule[0][ch].longSf[b];
                        } else {
                            f.scfsi[ch][group] = 0;
                        }
                    }
        }
        SCOPED_TRACE(testing::Message() << "version " << form.version << " frequency " << form.frequency);
        ExpectMatchesMpg123(WriteStream(s, frames), frames.size());
    }
}

// At the lower frequencies a band whose position is the largest value of its length
// (and every band whose position has no bits) is not intensity-coded: with a silent
// second channel and only such positions, joint stereo decodes like plain stereo.
TEST(Layer3SyntheticTest, IllegalIntensityPositionLowerFrequencies) {
    ZEPH_NEED_ORACLE(HaveOracle(), "libmpg123");
    std::mt19937 rng(12);
    const BlockChoice kBlocks[] = {{0, false}, {2, false}, {2, true}, {0, false}};
    for (int32_t compress : {2 * 124, 2 * (180 + 39) + 1, 2 * (244 + 7)}) {
        StreamSpec joint;
        joint.version = 0;
        joint.mode = 1;
        joint.modeExtension = 1;
        StreamSpec plain = joint;
        plain.mode = 0;
        plain.modeExtension = 0;
        std::vector<FrameSpec> jointFrames, plainFrames;
        for (const BlockChoice& b : kBlocks) {
            FrameSpec f;
            for (int32_t ch = 0; ch < 2; ++ch) {
                GranuleSpec& g = f.granule[0][ch];
                g.blockType = b.blockType;
                g.mixed = b.mixed;
                g.globalGain = GainFor(3 * 8);
                if (ch == 0) {
                    static const int32_t kBands[3] = {13, 13, 13};
                    g.scalefacCompress = 100;
                    RandomSpectrum(rng, joint, g, 560, kBands, 3, 0.3);
                    RandomScalefactors(rng, joint, g, 0, 1, 0.0);
                }
            }
            plainFrames.push_back(f);
            GranuleSpec& right = f.granule[0][1];
            right.scalefacCompress = compress;
            RandomScalefactors(rng, joint, right, 1, 31, 1.0, false);  // every position illegal
            jointFrames.push_back(f);
        }
        mpegref::Decoded ours, ref;
        ASSERT_TRUE(mpegref::DecodeWithZeph(WriteStream(joint, jointFrames), &ours));
        ASSERT_TRUE(mpegref::DecodeWithMpg123(WriteStream(plain, plainFrames), &ref));
        const mpegref::Comparison cmp = mpegref::Compare(ours.samples, ref.samples);
        EXPECT_TRUE(cmp.FullAccuracy()) << "compress " << compress << ": " << cmp.Describe();
    }
}

// ---- Hostile streams ----

void SetBits(std::vector<uint8_t>& bytes, size_t bit, uint32_t value, int32_t n) {
    for (int32_t k = n - 1; k >= 0; --k, ++bit) {
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (bit & 7));
        if ((value >> k) & 1)
            bytes[bit >> 3] |= mask;
        else
            bytes[bit >> 3] &= static_cast<uint8_t>(~mask);
    }
}

// Decodes without a fault; every frame gives a whole frame of finite samples, or none.
void ExpectSafeDecode(const std::vector<uint8_t>& stream, int32_t frameSamples) {
    mpegref::Decoded ours;
    ASSERT_TRUE(mpegref::DecodeWithZeph(stream, &ours));
    for (int32_t n : ours.frameSamples) EXPECT_TRUE(n == frameSamples || n == 0) << n;
    for (float v : ours.samples) ASSERT_TRUE(std::isfinite(v));
}

// A valid 44.1 kHz joint stereo stream of long blocks to corrupt.
std::vector<uint8_t> HostileBase(std::mt19937& rng, StreamSpec* spec) {
    spec->mode = 1;
    spec->modeExtension = 3;
    std::vector<FrameSpec> frames(3);
    for (FrameSpec& f : frames)
        for (int32_t gr = 0; gr < 2; ++gr)
            for (int32_t ch = 0; ch < 2; ++ch) {
                GranuleSpec& g = f.granule[gr][ch];
                static const int32_t kBands[3] = {13, 13, 13};
                g.scalefacCompress = 15;  // 4-bit positions: 8 to 15 are not intensity-coded
                RandomSpectrum(rng, *spec, g, ch == 0 ? 500 : 100, kBands, 7, 0.3);
                RandomScalefactors(rng, *spec, g, ch, 15, 0.0);
                g.globalGain = 255;
            }
    return WriteStream(*spec, frames);
}

TEST(Layer3HostileTest, CorruptSideInformationIsSafe) {
    std::mt19937 rng(21);
    StreamSpec spec;
    const std::vector<uint8_t> base = HostileBase(rng, &spec);
    const size_t frameBytes = base.size() / 3;
    // Bit offset of a granule's fields: header, main_data_begin, private bits, scfsi,
    // then 59 bits per granule and channel.
    auto field = [](int32_t gr, int32_t ch, int32_t offset) {
        return static_cast<size_t>(32 + 9 + 3 + 8 + 59 * (gr * 2 + ch) + offset);
    };
    struct Patch {
        const char* what;
        int32_t offset, bits;
        uint32_t value;
    };
    const Patch kPatches[] = {
        {"big_values 511", 12, 9, 511},
        {"part2_3_length 4095", 0, 12, 4095},
        {"part2_3_length 0", 0, 12, 0},
        {"region counts past the table", 49, 7, 0x7F},
        {"window switching with block type 0", 33, 3, 0x4},
        {"mixed short blocks", 33, 4, 0xD},
        {"every table 31 then 0", 34, 15, 0x7C00},
    };
    for (const Patch& p : kPatches) {
        std::vector<uint8_t> s = base;
        for (size_t f = 0; f < 3; ++f)
            for (int32_t gr = 0; gr < 2; ++gr)
                for (int32_t ch = 0; ch < 2; ++ch)
                    SetBits(s, f * frameBytes * 8 + field(gr, ch, p.offset), p.value, p.bits);
        SCOPED_TRACE(p.what);
        ExpectSafeDecode(s, 1152);
    }
    // A first frame whose main data begins before any data received gives no samples.
    std::vector<uint8_t> s = base;
    SetBits(s, 32, 511, 9);
    mpegref::Decoded ours;
    ASSERT_TRUE(mpegref::DecodeWithZeph(s, &ours));
    EXPECT_TRUE(ours.frameSamples.empty());
}

TEST(Layer3HostileTest, RandomCorruptionIsSafe) {
    std::mt19937 rng(22);
    for (int32_t version = 0; version < 2; ++version) {
        StreamSpec spec;
        std::vector<uint8_t> base = HostileBase(rng, &spec);
        if (version == 0) {
            // The same bytes read as a lower-frequency stream.
            for (size_t i = 0; i + 1 < base.size(); ++i)
                if (base[i] == 0xFF && (base[i + 1] & 0xFE) == 0xFA) base[i + 1] &= 0xF7;
        }
        for (int32_t round = 0; round < 200; ++round) {
            std::vector<uint8_t> s = base;
            const int32_t flips = 1 + static_cast<int32_t>(rng() % 40);
            for (int32_t k = 0; k < flips; ++k) {
                // Mostly the side information, where a flipped bit does the most.
                const size_t frame = rng() % 3;
                const size_t span = (rng() & 1) ? 36 : base.size() / 3;
                const size_t byte = frame * (base.size() / 3) + 4 + rng() % (span - 4);
                s[byte] ^= static_cast<uint8_t>(1u << (rng() % 8));
            }
            mpegref::Decoded ours;
            ASSERT_TRUE(mpegref::DecodeWithZeph(s, &ours));
            for (float v : ours.samples) ASSERT_TRUE(std::isfinite(v)) << "round " << round;
        }
    }
}

// A granule whose part 3 ends inside its last quadruple: the quadruple is not part
// of it (its values are dropped) and the next granule starts at the stated end. The
// same stream without those quadruples, decoded by libmpg123, is the reference.
TEST(Layer3SyntheticTest, QuadrupleRunningPastTheEndIsDropped) {
    ZEPH_NEED_ORACLE(HaveOracle(), "libmpg123");
    std::mt19937 rng(31);
    StreamSpec s;
    s.mode = 3;
    std::vector<FrameSpec> frames(3);
    for (FrameSpec& f : frames) {
        for (int32_t gr = 0; gr < 2; ++gr) {
            GranuleSpec& g = f.granule[gr][0];
            static const int32_t kBands[3] = {13, 13, 13};
            RandomSpectrum(rng, s, g, 60, kBands, 2, 0.5);
            // Quadruples up to line 100, the last one with four non-zero values.
            FillRandom(rng, g.spectrum, 2 * g.bigValues, 96, 1);
            for (int32_t k = 96; k < 100; ++k) g.spectrum[k] = (rng() & 1) ? 1 : -1;
            g.count1Table = gr;
            g.globalGain = GainFor(2 * 4);
        }
    }
    std::vector<uint8_t> cut = WriteStream(s, frames);
    // The second granule's part2_3_length 3 bits short: the last quadruple's signs
    // fall outside (nothing follows it in its frame).
    const size_t frameBytes = cut.size() / frames.size();
    for (size_t f = 0; f < frames.size(); ++f) {
        for (int32_t gr = 1; gr < 2; ++gr) {
            const size_t bit = f * frameBytes * 8 + 32 + 9 + 5 + 4 + 59 * gr;
            uint32_t length = 0;
            for (int32_t k = 0; k < 12; ++k)
                length = (length << 1) | ((cut[(bit + k) >> 3] >> (7 - ((bit + k) & 7))) & 1);
            SetBits(cut, bit, length - 3, 12);
        }
    }
    for (FrameSpec& f : frames)
        for (int32_t k = 96; k < 100; ++k) f.granule[1][0].spectrum[k] = 0;
    mpegref::Decoded ours, ref;
    ASSERT_TRUE(mpegref::DecodeWithZeph(cut, &ours));
    ASSERT_TRUE(mpegref::DecodeWithMpg123(WriteStream(s, frames), &ref));
    const mpegref::Comparison cmp = mpegref::Compare(ours.samples, ref.samples);
    EXPECT_TRUE(cmp.FullAccuracy()) << cmp.Describe();
}

// A frame's main data may begin only in what the frames before it left unread: one
// that points back into the data of the previous frame's granules delivers no
// samples, and the sound ends there.
TEST(Layer3HostileTest, MainDataOverlappingTheFrameBeforeEndsTheSound) {
    std::mt19937 rng(41);
    StreamSpec s;
    s.mode = 3;
    s.bitrateIndex = 9;  // 128 kbit/s: 417-byte frames, 396 bytes of main data
    std::vector<FrameSpec> frames(3);
    for (FrameSpec& f : frames) {
        for (int32_t gr = 0; gr < 2; ++gr) {
            GranuleSpec& g = f.granule[gr][0];
            static const int32_t kBands[3] = {13, 13, 13};
            RandomSpectrum(rng, s, g, 100, kBands, 3, 0.5);
            g.globalGain = GainFor(3);
        }
    }
    const std::vector<uint8_t> base = WriteStream(s, frames);
    const size_t frameBytes = base.size() / frames.size();
    ASSERT_EQ(frameBytes, 417u);
    const int32_t mainBytes = 417 - 4 - 17;
    // Bytes that frame 0's two granules take (part2_3_length of each, rounded up).
    auto getBits = [&](size_t bit, int32_t n) {
        uint32_t v = 0;
        for (int32_t k = 0; k < n; ++k) v = (v << 1) | ((base[(bit + k) >> 3] >> (7 - ((bit + k) & 7))) & 1);
        return v;
    };
    const uint32_t usedBits = getBits(32 + 9 + 5 + 4, 12) + getBits(32 + 9 + 5 + 4 + 59, 12);
    const int32_t unread = mainBytes - static_cast<int32_t>((usedBits + 7) / 8);
    ASSERT_GE(unread, 0);
    ASSERT_LT(unread, 511);
    struct Case {
        int32_t begin;
        size_t frames;
    };
    const Case cases[] = {{unread, 3}, {unread + 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.begin);
        std::vector<uint8_t> stream = base;
        SetBits(stream, frameBytes * 8 + 32, static_cast<uint32_t>(c.begin), 9);
        mpegref::Decoded ours;
        ASSERT_TRUE(mpegref::DecodeWithZeph(stream, &ours));
        EXPECT_EQ(ours.frameSamples.size(), c.frames);
        for (int32_t n : ours.frameSamples) EXPECT_EQ(n, 1152);
    }
}

}  // namespace
