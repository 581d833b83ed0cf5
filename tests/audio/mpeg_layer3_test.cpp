// Layer III decoding against libmpg123: lame streams at all six sampling
// frequencies, and the decoder's own stages against direct formulas.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "audio/mpeg/layer3_dsp.h"
#include "audio/mpeg/layer3_huffman.h"
#include "audio/mpeg/layer3_reservoir.h"
#include "audio/mpeg/layer3_tables.h"
#include "support/mpeg_reference.h"
#include "support/oracle.h"

namespace {

using mpegref::Decoded;
using mpegref::Signal;

// A quiet tone broken by loud noise bursts: the attacks make the encoder switch to
// short blocks, the tone keeps long blocks in between.
Signal MakeTransients(int32_t rate, int32_t channels, double seconds, uint32_t seed) {
    // The upper sweep limit of 0.4 times the rate stays below half the sampling rate, so the tone
    // itself does not alias at any of the tested frequencies.
    Signal s = mpegref::MakeSineSweep(rate, channels, seconds, 200.0, rate * 0.4, -18.0);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> noise(-0.8f, 0.8f);
    const size_t frames = s.Frames();
    // At 44100 Hz this gives bursts of 882 frames every 13230 frames, the first at frame 6615. The
    // long gaps leave the encoder time to return to long blocks before the next attack.
    const size_t period = static_cast<size_t>(rate * 0.3);
    const size_t burst = static_cast<size_t>(rate * 0.02);
    // A burst is added only if it fits completely, so the interleaved index stays inside the
    // sample buffer. Every channel draws its own noise, which makes the channels of a stereo
    // signal differ during a burst.
    for (size_t start = period / 2; start + burst < frames; start += period)
        for (size_t i = start; i < start + burst; ++i)
            for (int32_t c = 0; c < channels; ++c) s.samples[i * channels + c] += noise(gen);
    return s;
}

// Block types of every granule in a Layer III stream, read from the side information.
struct BlockCounts {
    int32_t longBlocks = 0;
    int32_t shortBlocks = 0;
    int32_t startStop = 0;
};

// Walks from header to header and stops at the first position without a sync pattern or at a
// cut-off frame, returning what was counted so far. The counters go up once per granule and
// channel, so a stereo MPEG-1 frame adds four.
BlockCounts CountBlocks(const std::vector<uint8_t>& s) {
    BlockCounts counts;
    size_t pos = 0;
    while (pos + 4 <= s.size()) {
        const uint32_t h = (s[pos] << 24) | (s[pos + 1] << 16) | (s[pos + 2] << 8) | s[pos + 3];
        if ((h >> 21) != 0x7FF) break;
        // 1 means MPEG-1 and 0 the low sampling frequency format. The bit selects the table rows
        // below and also the width of most side information fields.
        const int32_t version = (h >> 19) & 1;
        const int32_t bitrateIndex = (h >> 12) & 15;
        const int32_t freq = (h >> 10) & 3;
        static const int32_t kRates[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};
        static const int32_t kBitrates[2][15] = {
            {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
            {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
        // The factor is the samples per frame divided by 8: 1152 for MPEG-1, 576 for MPEG-2. The
        // division must truncate before the padding bit is added: 128 kbit/s at 44100 Hz gives 417
        // bytes, or 418 with padding.
        const int32_t length =
            (version ? 144 : 72) * kBitrates[version][bitrateIndex] * 1000 / kRates[version][freq] +
            ((h >> 9) & 1);
        const int32_t channels = ((h >> 6) & 3) == 3 ? 1 : 2;
        // Side information follows the 4 header bytes, or the 2-byte checksum if the protection
        // bit is 0.
        size_t bit = (pos + 4 + (((h >> 16) & 1) ? 0 : 2)) * 8;
        // Reads n bits, most significant first, and moves the shared position. Calls whose result
        // is dropped below just skip fields, so their widths must add up exactly.
        auto get = [&](int32_t n) {
            uint32_t v = 0;
            for (int32_t i = 0; i < n; ++i, ++bit) v = (v << 1) | ((s[bit >> 3] >> (7 - (bit & 7))) & 1);
            return v;
        };
        // Checked before the first read, so a truncated last frame is left out of the counts.
        if (pos + length > s.size()) break;
        get(version ? 9 : 8);
        get(version ? (channels == 1 ? 5 : 3) : (channels == 1 ? 1 : 2));
        // Only MPEG-1 has these four flags per channel, which let the second granule reuse scale
        // factors of the first.
        if (version) get(4 * channels);
        for (int32_t gr = 0; gr < (version ? 2 : 1); ++gr) {
            for (int32_t ch = 0; ch < channels; ++ch) {
                get(12 + 9 + 8 + (version ? 4 : 9));
                // Both branches consume 22 bits after this flag, so the fields behind them line up
                // either way. One channel of a granule takes 59 bits in MPEG-1 and 63 in MPEG-2;
                // for MPEG-1 stereo that makes 9 + 3 + 8 + 4 * 59 = 256 bits, the expected 32
                // bytes.
                if (get(1)) {
                    // Type 2 is short, also when the mixed flag, skipped below, is set. Types 1
                    // and 3 are the transitions into and out of short blocks.
                    const uint32_t type = get(2);
                    (type == 2 ? counts.shortBlocks : counts.startStop)++;
                    get(1 + 10 + 9);
                } else {
                    counts.longBlocks++;
                    get(15 + 7);
                }
                get(version ? 3 : 2);
            }
        }
        // Main data may begin in an earlier frame, but side information sits in its own frame, so
        // stepping by frame length is enough here.
        pos += length;
    }
    return counts;
}

struct LameCase {
    // Becomes the suffix of the test name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    int32_t rate;
    int32_t channels;
    std::vector<std::string> args;
};

class Layer3LameTest : public ::testing::TestWithParam<LameCase> {};

TEST_P(Layer3LameTest, MatchesMpg123AtFullAccuracy) {
    const LameCase& c = GetParam();
    ZEPH_NEED_ORACLE(mpegref::HaveMpg123() && mpegref::HaveTool("lame"), "lame or libmpg123");
    mpegref::TempDir dir;
    const Signal signal = MakeTransients(c.rate, c.channels, 2.0, 7);
    ASSERT_TRUE(mpegref::WriteWav(dir.File("in.wav"), signal));
    ASSERT_TRUE(mpegref::EncodeLame(dir.File("in.wav"), dir.File("out.mp3"), c.args));
    std::vector<uint8_t> stream;
    ASSERT_TRUE(mpegref::ReadFileBytes(dir.File("out.mp3"), &stream));

    // Counted from the raw bits, independently of the decoder under test. Without this check a
    // stream of one block type would pass while leaving the other transform path untried.
    const BlockCounts blocks = CountBlocks(stream);
    EXPECT_GT(blocks.shortBlocks, 0);
    EXPECT_GT(blocks.longBlocks, 0);

    Decoded ours, ref;
    ASSERT_TRUE(mpegref::DecodeWithMpg123(stream, &ref));
    ASSERT_TRUE(mpegref::DecodeWithZeph(stream, &ours));
    // An encoder may resample at low bitrates. The case would then no longer cover the frequency
    // it names, so that ends the test.
    ASSERT_EQ(ref.rate, c.rate);
    EXPECT_EQ(ours.rate, ref.rate);
    EXPECT_EQ(ours.channels, ref.channels);
    const mpegref::Comparison cmp = mpegref::Compare(ours.samples, ref.samples);
    EXPECT_TRUE(cmp.FullAccuracy()) << cmp.Describe();
}

// Every sampling frequency appears with constant and with variable bitrate. The rates from 32000
// up use MPEG-1 frames with two granules, the lower ones MPEG-2 frames with one.
INSTANTIATE_TEST_SUITE_P(Streams, Layer3LameTest,
                         ::testing::Values(LameCase{"s44_stereo_cbr", 44100, 2, {"-m", "s", "-b", "128"}},
                                           LameCase{"s44_joint_vbr", 44100, 2, {"-m", "j", "-V", "2"}},
                                           LameCase{"s44_mono_cbr", 44100, 1, {"-m", "m", "-b", "96"}},
                                           LameCase{"s48_joint_cbr", 48000, 2, {"-m", "j", "-b", "160"}},
                                           LameCase{"s48_mono_vbr", 48000, 1, {"-m", "m", "-V", "4"}},
                                           LameCase{"s32_mono_cbr", 32000, 1, {"-m", "m", "-b", "64"}},
                                           LameCase{"s32_stereo_vbr", 32000, 2, {"-m", "s", "-V", "3"}},
                                           LameCase{"s32_joint_cbr", 32000, 2, {"-m", "j", "-b", "96"}},
                                           LameCase{"s22_joint_cbr", 22050, 2, {"-m", "j", "-b", "64"}},
                                           LameCase{"s22_mono_vbr", 22050, 1, {"-m", "m", "-V", "5"}},
                                           LameCase{"s24_stereo_cbr", 24000, 2, {"-m", "s", "-b", "96"}},
                                           LameCase{"s24_joint_vbr", 24000, 2, {"-m", "j", "-V", "3"}},
                                           LameCase{"s16_mono_cbr", 16000, 1, {"-m", "m", "-b", "32"}},
                                           LameCase{"s16_joint_vbr", 16000, 2, {"-m", "j", "-V", "4"}},
                                           LameCase{"s16_stereo_cbr", 16000, 2, {"-m", "s", "-b", "48"}}),
                         [](const ::testing::TestParamInfo<LameCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- The stages on their own ----

// The standard's inverse MDCT, windowed, straight from its formula.
void DirectImdct(const float* in, int32_t blockType, double* out36) {
    const double pi = 3.14159265358979323846;
    // Needed for short blocks, whose three windows are added into the output and do not reach its
    // first and last six samples.
    for (int32_t i = 0; i < 36; ++i) out36[i] = 0.0;
    if (blockType == 2) {
        // The coefficients of the three windows are interleaved, so window w reads in[w], in[3 +
        // w] and so on. Its 12 outputs start at 6 + 6w: the windows cover 6 to 17, 12 to 23 and 18
        // to 29, and neighbours overlap by six samples.
        for (int32_t w = 0; w < 3; ++w) {
            for (int32_t i = 0; i < 12; ++i) {
                double sum = 0.0;
                for (int32_t k = 0; k < 6; ++k)
                    sum += in[3 * k + w] * std::cos(pi / 24.0 * (2 * i + 1 + 6) * (2 * k + 1));
                out36[6 + 6 * w + i] += sum * std::sin(pi / 12.0 * (i + 0.5));
            }
        }
        // The long path assigns instead of adding and would overwrite the result.
        return;
    }
    for (int32_t i = 0; i < 36; ++i) {
        double sum = 0.0;
        for (int32_t k = 0; k < 18; ++k) sum += in[k] * std::cos(pi / 72.0 * (2 * i + 1 + 18) * (2 * k + 1));
        double w = std::sin(pi / 36.0 * (i + 0.5));
        if (blockType == 1) {
            // Start window: long rise up to 17, flat up to 23, then the falling half of the short
            // sine, from about 0.99 at 24 to 0.13 at 29, then zero. This fits the short windows of
            // the next block.
            w = i < 18 ? w : i < 24 ? 1.0 : i < 30 ? std::sin(pi / 12.0 * (i - 18 + 0.5)) : 0.0;
        } else if (blockType == 3) {
            // Stop window, the mirror image of the start window: zero up to 5, short rise from 6
            // to 11, flat up to 17, then the long fall.
            w = i < 6 ? 0.0 : i < 12 ? std::sin(pi / 12.0 * (i - 6 + 0.5)) : i < 18 ? 1.0 : w;
        }
        out36[i] = sum * w;
    }
}

TEST(Layer3StagesTest, FastInverseMdctMatchesTheDirectTransform) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (int32_t type = 0; type < 4; ++type) {
        for (int32_t round = 0; round < 20; ++round) {
            float in[18], overlap[18], out[18];
            for (float& v : in) v = d(rng);
            for (float& v : overlap) v = d(rng);
            // InverseMdct overwrites overlap with the second half of the new block, so the old
            // content is kept for the expected sum. Random overlap shows that the carried state is
            // really added.
            const std::vector<float> previous(overlap, overlap + 18);
            double expected[36];
            DirectImdct(in, type, expected);
            InverseMdct(in, type, overlap, out);
            for (int32_t i = 0; i < 18; ++i) {
                EXPECT_NEAR(out[i], previous[i] + expected[i], 2e-5) << "type " << type << " sample " << i;
                EXPECT_NEAR(overlap[i], expected[18 + i], 2e-5) << "type " << type << " sample " << 18 + i;
            }
        }
    }
}

TEST(Layer3StagesTest, AliasReductionLeavesPureShortAndMixedBoundariesAlone) {
    // Butterflies only across the boundaries asked for: with last = 1 only lines
    // 10 to 25 change.
    float lines[576];
    // Small whole numbers from -3 to 3 are exact in float, so untouched lines can be compared for
    // equality.
    for (int32_t i = 0; i < 576; ++i) lines[i] = static_cast<float>(i % 7) - 3.0f;
    float before[576];
    std::copy(lines, lines + 576, before);
    ReduceAliasing(lines, 1);
    for (int32_t i = 0; i < 576; ++i) {
        if (i >= 10 && i < 26) continue;
        EXPECT_EQ(lines[i], before[i]) << i;
    }
    // Each butterfly keeps the energy of its pair (cs^2 + ca^2 = 1).
    for (int32_t k = 0; k < 8; ++k) {
        // Butterfly k joins the lines at equal distance from the boundary at 18: k = 0 pairs 17
        // with 18, k = 7 pairs 10 with 25.
        const double a = before[17 - k], b = before[18 + k];
        const double a2 = lines[17 - k], b2 = lines[18 + k];
        EXPECT_NEAR(a * a + b * b, a2 * a2 + b2 * b2, 1e-4);
    }
}

// The standard's code tables are prefix-free and complete; every symbol decodes
// back from its code through the lookup tables, with signs and linbits, also
// across the end of the reservoir's ring.
TEST(Layer3StagesTest, HuffmanTablesArePrefixFreeCompleteAndDecodeEverySymbol) {
    for (int32_t base = 1; base < 34; ++base) {
        const HuffmanCodeTable* t = Layer3CodeTable(base);
        // Some table numbers have no codes of their own.
        if (t->codes == nullptr) continue;
        const int32_t n = t->rows * t->columns;
        double kraft = 0.0;
        for (int32_t i = 0; i < n; ++i) {
            // An entry holds the code length in its top 8 bits and the code, right-aligned, in the
            // lower 24.
            const uint32_t li = t->codes[i] >> 24, ci = t->codes[i] & 0xFFFFFF;
            // Each code takes up 2^-length of all bit patterns. Without prefixes, a sum of exactly
            // 1 means that no pattern is left undecodable. The terms are powers of two, so the sum
            // has no rounding error.
            kraft += std::ldexp(1.0, -static_cast<int32_t>(li));
            for (int32_t j = 0; j < n; ++j) {
                if (i == j) continue;
                // The longer code is cut to the length of the shorter one. After code 1, for
                // example, 01 is allowed (01 >> 1 = 0) but 11 is not. At equal lengths this finds
                // duplicate codes.
                const uint32_t lj = t->codes[j] >> 24, cj = t->codes[j] & 0xFFFFFF;
                if (lj >= li)
                    EXPECT_NE(cj >> (lj - li), ci) << "table " << base << ": " << i << " prefixes " << j;
            }
        }
        EXPECT_DOUBLE_EQ(kraft, 1.0) << "table " << base;
    }

    std::mt19937 rng(11);
    for (int32_t table = 1; table < 34; ++table) {
        const HuffmanTreeTable& d = HuffmanTables[table];
        if (d.treeTable == 0) continue;
        // Codes are looked up through treeTable, so tables can share one code set and differ only
        // in linbits.
        const HuffmanCodeTable* t = Layer3CodeTable(d.treeTable);
        const int32_t n = t->rows * t->columns;
        for (int32_t symbol = 0; symbol < n; ++symbol) {
            // The bits: code, then linbits and sign of each value.
            std::vector<int32_t> values;
            std::vector<std::pair<uint32_t, int32_t>> fields = {
                {t->codes[symbol] & 0xFFFFFF, t->codes[symbol] >> 24}};
            if (table < 32) {
                // A symbol is x * yLength + y: with yLength 16, symbol 47 is x = 2, y = 15.
                for (int32_t v : {symbol / d.yLength, symbol % d.yLength}) {
                    int32_t value = v;
                    // With linbits, 15 is an escape and the extra bits are added to it: extra 9
                    // gives 24, and extra 0 is still written and gives 15. Without linbits, 15 is
                    // an ordinary value.
                    if (d.linbits && v == 15) {
                        const uint32_t extra = rng() % (static_cast<uint32_t>(d.linbitsMax) + 1);
                        fields.push_back({extra, d.linbits});
                        value += static_cast<int32_t>(extra);
                    }
                    // Zero has no sign bit; writing one would shift all fields after it. The sign
                    // follows the linbits of its own value, ahead of the fields of y.
                    if (value != 0) {
                        const bool negative = rng() & 1;
                        fields.push_back({negative, 1});
                        if (negative) value = -value;
                    }
                    values.push_back(value);
                }
            } else {
                // Tables 32 and 33 code four values of size 0 or 1, v in the highest symbol bit
                // and y in the lowest: symbol 10 gives 1, 0, 1, 0 before signs.
                for (int32_t k = 3; k >= 0; --k) {
                    int32_t value = (symbol >> k) & 1;
                    if (value) {
                        const bool negative = rng() & 1;
                        fields.push_back({negative, 1});
                        if (negative) value = -1;
                    }
                    values.push_back(value);
                }
            }
            // Placed so that the bits cross the end of the ring.
            MainDataReservoir r;
            for (uint32_t i = 0; i < MainDataReservoir::kSize - 3; ++i) r.ReservoirPutByte(0);
            std::vector<uint8_t> bytes(12, 0);
            // Starting inside a byte also tests unaligned reads. From here 21 bits remain before
            // the ring's end, and anything longer continues at its front.
            size_t bit = 3;
            for (const auto& [value, len] : fields)
                for (int32_t k = len - 1; k >= 0; --k, ++bit)
                    if ((value >> k) & 1) bytes[bit >> 3] |= static_cast<uint8_t>(0x80 >> (bit & 7));
            for (uint8_t b : bytes) r.ReservoirPutByte(b);
            // Marks the filler and the three leading bits as already consumed, so that decoding
            // starts at the code.
            r.bitsTaken = (MainDataReservoir::kSize - 3) * 8ull + 3;
            int32_t x, y, v, w;
            HuffmanDecodeValues(table, &r, &x, &y, &v, &w);
            const std::vector<int32_t> got =
                table < 32 ? std::vector<int32_t>{x, y} : std::vector<int32_t>{v, w, x, y};
            EXPECT_EQ(got, values) << "table " << table << " symbol " << symbol;
            // The decoder must consume exactly the bits written. Correct values with a wrong count
            // would still misplace every later symbol.
            EXPECT_EQ(r.bitsTaken - ((MainDataReservoir::kSize - 3) * 8ull + 3), bit - 3)
                << "table " << table << " symbol " << symbol;
        }
    }
}

TEST(Layer3StagesTest, BandTablesCoverTheGranule) {
    for (int32_t row = 0; row < kLayer3BandRows; ++row) {
        // Long band edges count lines of the whole granule, short band edges lines of one window,
        // hence 192 = 576 / 3. Strictly rising edges rule out empty bands.
        EXPECT_EQ(Layer3LongBands[row][0], 0);
        EXPECT_EQ(Layer3LongBands[row][22], 576);
        EXPECT_EQ(Layer3ShortBands[row][13], 192);
        for (int32_t b = 0; b < 22; ++b) EXPECT_LT(Layer3LongBands[row][b], Layer3LongBands[row][b + 1]);
        for (int32_t b = 0; b < 13; ++b) EXPECT_LT(Layer3ShortBands[row][b], Layer3ShortBands[row][b + 1]);
        // Short band 3 starts at line 36 everywhere but 8 kHz, so mixed blocks switch there.
        if (row != 8) EXPECT_EQ(Layer3ShortBands[row][3] * 3, 36);
    }
    // 24 kHz: the boundary that lame's streams use (the 24 kHz lame streams above
    // show it).
    EXPECT_EQ(Layer3LongBands[1][18], 332);
    // The line order of short blocks is a permutation.
    for (int32_t row = 0; row < kLayer3BandRows; ++row) {
        // 576 writes go into 576 slots, so a repeated index leaves another slot at 0 and the
        // number of ones drops below 576.
        std::vector<int32_t> seen(576, 0);
        for (int32_t i = 0; i < 576; ++i) seen[Layer3Tables.shortOrder[row][i]]++;
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 576) << "row " << row;
    }
}

}  // namespace
