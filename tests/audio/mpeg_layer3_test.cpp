// Layer III decoding against libmpg123: lame streams at all six sampling
// frequencies, and the decoder's own stages against direct formulas.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "audio/mpeg/layer3_dsp.h"
#include "audio/mpeg/layer3_huffman.h"
#include "audio/mpeg/layer3_reservoir.h"
#include "audio/mpeg/layer3_tables.h"
#include "support/mpeg_reference.h"

namespace {

using mpegref::Decoded;
using mpegref::Signal;

// A quiet tone broken by loud noise bursts: the attacks make the encoder switch to
// short blocks, the tone keeps long blocks in between.
Signal MakeTransients(int32_t rate, int32_t channels, double seconds, uint32_t seed) {
    Signal s = mpegref::MakeSineSweep(rate, channels, seconds, 200.0, rate * 0.4, -18.0);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> noise(-0.8f, 0.8f);
    const size_t frames = s.Frames();
    const size_t period = static_cast<size_t>(rate * 0.3);
    const size_t burst = static_cast<size_t>(rate * 0.02);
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

BlockCounts CountBlocks(const std::vector<uint8_t>& s) {
    BlockCounts counts;
    size_t pos = 0;
    while (pos + 4 <= s.size()) {
        const uint32_t h = (s[pos] << 24) | (s[pos + 1] << 16) | (s[pos + 2] << 8) | s[pos + 3];
        if ((h >> 21) != 0x7FF) break;
        const int32_t version = (h >> 19) & 1;
        const int32_t bitrateIndex = (h >> 12) & 15;
        const int32_t freq = (h >> 10) & 3;
        static const int32_t kRates[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};
        static const int32_t kBitrates[2][15] = {
            {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
            {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
        const int32_t length =
            (version ? 144 : 72) * kBitrates[version][bitrateIndex] * 1000 / kRates[version][freq] + ((h >> 9) & 1);
        const int32_t channels = ((h >> 6) & 3) == 3 ? 1 : 2;
        size_t bit = (pos + 4 + (((h >> 16) & 1) ? 0 : 2)) * 8;
        auto get = [&](int32_t n) {
            uint32_t v = 0;
            for (int32_t i = 0; i < n; ++i, ++bit) v = (v << 1) | ((s[bit >> 3] >> (7 - (bit & 7))) & 1);
            return v;
        };
        if (pos + length > s.size()) break;
        get(version ? 9 : 8);
        get(version ? (channels == 1 ? 5 : 3) : (channels == 1 ? 1 : 2));
        if (version) get(4 * channels);
        for (int32_t gr = 0; gr < (version ? 2 : 1); ++gr) {
            for (int32_t ch = 0; ch < channels; ++ch) {
                get(12 + 9 + 8 + (version ? 4 : 9));
                if (get(1)) {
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
        pos += length;
    }
    return counts;
}

struct LameCase {
    const char* name;
    int32_t rate;
    int32_t channels;
    std::vector<std::string> args;
};

class Layer3LameTest : public ::testing::TestWithParam<LameCase> {};

TEST_P(Layer3LameTest, MatchesMpg123AtFullAccuracy) {
    const LameCase& c = GetParam();
    if (!mpegref::HaveMpg123() || !mpegref::HaveTool("lame")) GTEST_SKIP() << "lame or libmpg123 missing";
    mpegref::TempDir dir;
    const Signal signal = MakeTransients(c.rate, c.channels, 2.0, 7);
    ASSERT_TRUE(mpegref::WriteWav(dir.File("in.wav"), signal));
    ASSERT_TRUE(mpegref::EncodeLame(dir.File("in.wav"), dir.File("out.mp3"), c.args));
    std::vector<uint8_t> stream;
    ASSERT_TRUE(mpegref::ReadFileBytes(dir.File("out.mp3"), &stream));

    const BlockCounts blocks = CountBlocks(stream);
    EXPECT_GT(blocks.shortBlocks, 0);
    EXPECT_GT(blocks.longBlocks, 0);

    Decoded ours, ref;
    ASSERT_TRUE(mpegref::DecodeWithMpg123(stream, &ref));
    ASSERT_TRUE(mpegref::DecodeWithZeph(stream, &ours));
    ASSERT_EQ(ref.rate, c.rate);
    EXPECT_EQ(ours.rate, ref.rate);
    EXPECT_EQ(ours.channels, ref.channels);
    const mpegref::Comparison cmp = mpegref::Compare(ours.samples, ref.samples);
    EXPECT_TRUE(cmp.FullAccuracy()) << cmp.Describe();
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Layer3LameTest,
    ::testing::Values(LameCase{"s44_stereo_cbr", 44100, 2, {"-m", "s", "-b", "128"}},
                      LameCase{"s44_joint_vbr", 44100, 2, {"-m", "j", "-V", "2"}},
                      LameCase{"s48_joint_cbr", 48000, 2, {"-m", "j", "-b", "160"}},
                      LameCase{"s48_mono_vbr", 48000, 1, {"-m", "m", "-V", "4"}},
                      LameCase{"s32_mono_cbr", 32000, 1, {"-m", "m", "-b", "64"}},
                      LameCase{"s32_stereo_vbr", 32000, 2, {"-m", "s", "-V", "3"}},
                      LameCase{"s22_joint_cbr", 22050, 2, {"-m", "j", "-b", "64"}},
                      LameCase{"s22_mono_vbr", 22050, 1, {"-m", "m", "-V", "5"}},
                      LameCase{"s24_stereo_cbr", 24000, 2, {"-m", "s", "-b", "96"}},
                      LameCase{"s24_joint_vbr", 24000, 2, {"-m", "j", "-V", "3"}},
                      LameCase{"s16_mono_cbr", 16000, 1, {"-m", "m", "-b", "32"}},
                      LameCase{"s16_joint_vbr", 16000, 2, {"-m", "j", "-V", "4"}}),
    [](const ::testing::TestParamInfo<LameCase>& info) { return std::string(info.param.name); });

}  // namespace
