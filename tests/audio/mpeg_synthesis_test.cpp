// Polyphase synthesis against the standard's direct form, and the output buffer.
#include "audio/mpeg/mpeg_synthesis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

// The standard's synthesis: shift V by 64, V[i] = sum cos((16 + i)(2k + 1) pi / 64) S[k],
// build U from V, window with D, sum 16 products per output sample. Double precision.
class DirectSynthesis {
  public:
    void Run(const float* s, double* out) {
        for (int i = 1023; i >= 64; --i) v_[i] = v_[i - 64];
        for (int i = 0; i < 64; ++i) {
            double sum = 0.0;
            for (int k = 0; k < 32; ++k) sum += std::cos((16 + i) * (2 * k + 1) * M_PI / 64.0) * s[k];
            v_[i] = sum;
        }
        double u[512];
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 32; ++j) {
                u[i * 64 + j] = v_[i * 128 + j];
                u[i * 64 + 32 + j] = v_[i * 128 + 96 + j];
            }
        for (int j = 0; j < 32; ++j) {
            double sum = 0.0;
            for (int i = 0; i < 16; ++i) sum += u[j + 32 * i] * SynthesisWindowD(j + 32 * i);
            out[j] = sum;
        }
    }

  private:
    double v_[1024] = {};
};

MpegFrameHeader HeaderFor(int32_t mode, int32_t layer, int32_t version) {
    MpegFrameHeader h;
    h.mode = mode;
    h.layer = layer;
    h.version = version;
    return h;
}

TEST(MpegSynthesis, WindowAndTransformConstantsAreTheStandardOnes) {
    EXPECT_FLOAT_EQ(SynthesisWindowD(256), 1.144989014f);
    EXPECT_NEAR(SynthesisWindowD(1), -0.000015259, 5e-10);
    EXPECT_NEAR(SynthesisWindowD(511), 0.000015259, 5e-10);
    EXPECT_FLOAT_EQ(SynthesisWindowD(64), 0.003250122f);
    EXPECT_FLOAT_EQ(SynthesisWindowD(448), 0.003250122f);
    EXPECT_EQ(SynthesisWindowD(0), 0.0f);
    float largest = 0.0f;
    for (int i = 0; i < 512; ++i) largest = std::fmax(largest, std::fabs(SynthesisWindowD(i)));
    EXPECT_FLOAT_EQ(largest, 1.144989014f);
    for (int k = 1; k <= 31; ++k)
        EXPECT_FLOAT_EQ(DctConstants[k - 1], static_cast<float>(1.0 / (2.0 * std::cos(k * M_PI / 64.0))))
            << k;
}

// Random inputs over many calls (several full turns of the phase), one and two
// channels: every sample matches the direct form, and the stereo buffer
// interleaves what the two filters append one after the other.
TEST(MpegSynthesis, MatchesTheDirectFormAndInterleavesChannels) {
    for (int32_t channels : {1, 2}) {
        MpegFrameHeader h = HeaderFor(channels == 1 ? 3 : 0, 2, 1);
        MpegDecoderParams params;
        params.header = &h;
        PcmFrameBuffer* out = PcmFrameBuffer::CreatePcmFrameBuffer(&params);
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(out->ChannelCount(), channels);
        PolyphaseSynthesis* filters[2] = {PolyphaseSynthesis::Create(0, 32768.0f),
                                          PolyphaseSynthesis::Create(1, 32768.0f)};
        DirectSynthesis reference[2];
        std::mt19937 gen(7 + channels);
        // Inputs at a level that keeps the output near full scale.
        std::uniform_real_distribution<float> dist(-0.0625f, 0.0625f);
        double worst = 0.0;
        for (int call = 0; call < 100; ++call) {
            double expected[2][32];
            for (int32_t c = 0; c < channels; ++c) {
                float s[32];
                // Some calls leave sub-bands empty, as unallocated sub-bands do.
                for (int k = 0; k < 32; ++k) s[k] = (call % 5 == 4 && k > 8) ? 0.0f : dist(gen);
                for (int k = 0; k < 32; ++k) filters[c]->SetSubbandSample(s[k], k);
                reference[c].Run(s, expected[c]);
                filters[c]->SynthesiseSamples(out);
            }
            int32_t bytes = 0;
            const float* got = out->TakeFrameSamples(&bytes);
            ASSERT_EQ(bytes, 32 * channels * 4);
            for (int32_t c = 0; c < channels; ++c)
                for (int j = 0; j < 32; ++j)
                    worst = std::fmax(worst, std::fabs(got[j * channels + c] - expected[c][j]));
        }
        EXPECT_LT(worst, 1e-6) << channels << " channel(s)";
        filters[0]->Release();
        filters[1]->Release();
        out->Release();
    }
}

TEST(MpegSynthesis, PhaseTurnsOverAfterSixteenCallsAndSilenceStaysSilent) {
    MpegFrameHeader h = HeaderFor(3, 1, 1);
    MpegDecoderParams params;
    params.header = &h;
    PcmFrameBuffer* out = PcmFrameBuffer::CreatePcmFrameBuffer(&params);
    PolyphaseSynthesis* f = PolyphaseSynthesis::Create(0, 32768.0f);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Phase(), 15);
    EXPECT_EQ(f->Scale(), 32768.0f);
    for (int i = 0; i < 16; ++i) {
        f->SynthesiseSamples(out);
        EXPECT_EQ(f->Phase(), i == 15 ? 15 : i);
    }
    int32_t bytes = 0;
    const float* s = out->TakeFrameSamples(&bytes);
    ASSERT_EQ(bytes, 16 * 32 * 4);
    for (int i = 0; i < 16 * 32; ++i) EXPECT_EQ(s[i], 0.0f);
    // A single impulse decays through the filter's 512-sample memory and no further.
    f->SetSubbandSample(1.0f, 3);
    for (int i = 0; i < 20; ++i) f->SynthesiseSamples(out);
    s = out->TakeFrameSamples(&bytes);
    ASSERT_EQ(bytes, 20 * 32 * 4);
    double early = 0.0, late = 0.0;
    for (int i = 0; i < 16 * 32; ++i) early += std::fabs(s[i]);
    for (int i = 16 * 32; i < 20 * 32; ++i) late += std::fabs(s[i]);
    EXPECT_GT(early, 0.5);
    EXPECT_EQ(late, 0.0);
    f->Release();
    out->Release();
}

TEST(MpegSynthesis, OutputBufferHoldsTheLargestFrameForEveryFirstHeader) {
    // The layer may change within a stream, so even a buffer sized from a Layer I
    // header at the lower frequencies takes 36 calls per channel.
    for (int32_t layer : {1, 2, 3})
        for (int32_t version : {0, 1})
            for (int32_t mode : {0, 3}) {
                MpegFrameHeader h = HeaderFor(mode, layer, version);
                MpegDecoderParams params;
                params.header = &h;
                PcmFrameBuffer* out = PcmFrameBuffer::CreatePcmFrameBuffer(&params);
                ASSERT_NE(out, nullptr);
                const int32_t channels = mode == 3 ? 1 : 2;
                for (int32_t c = 0; c < channels; ++c)
                    for (int i = 0; i < 36 * 32; ++i) out->AppendSample(c, 0.25f);
                int32_t bytes = 0;
                out->TakeFrameSamples(&bytes);
                EXPECT_EQ(bytes, 1152 * channels * 4) << layer << version << mode;
                out->Release();
            }
}

TEST(MpegSynthesis, FirstChannelOnlyGivesOneChannel) {
    MpegFrameHeader h = HeaderFor(0, 2, 1);
    MpegDecoderParams params;
    params.header = &h;
    params.channelChoice = 1;
    PcmFrameBuffer* out = PcmFrameBuffer::CreatePcmFrameBuffer(&params);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->ChannelCount(), 1);
    out->AppendSample(0, 1.0f);
    out->AppendSample(0, 2.0f);
    int32_t bytes = 0;
    const float* s = out->TakeFrameSamples(&bytes);
    ASSERT_EQ(bytes, 8);
    EXPECT_EQ(s[0], 1.0f);
    EXPECT_EQ(s[1], 2.0f);
    out->Release();
}

}  // namespace
