// Compressed sounds decoded whole: sample counts against libmpg123, the block's
// capacity, the dither's draws from the library generator, cut and odd streams.
#include "audio/sound_loading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "resources/helpers.h"
#include "support/mpeg_reference.h"
#include "support/oracle.h"
#include "support/sound_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The C runtime's generator, written out here so the test does not use the
// code under test to predict it.
struct Lcg {
    uint32_t state;
    int32_t Next() {
        state = state * 214013u + 2531011u;
        return static_cast<int32_t>((state >> 16) & 0x7fff);
    }
};

// Our own rounding of a reference sample with the triangular dither.
int16_t Dither(float sample, Lcg* g) {
    const double x = static_cast<double>(sample) * 32768.0;
    const float r1 = static_cast<float>(g->Next() / 32767.0);
    const float r2 = static_cast<float>(g->Next() / 32767.0);
    const double v = std::floor(x + (r2 + r1 - 1.0f) + 0.5);
    return static_cast<int16_t>(std::fmax(-32768.0, std::fmin(32767.0, v)));
}

// The block size the loader must choose: frames in the file by the first
// frame's unpadded length, times the frame duration of the layer and rate.
uint32_t ExpectedCapacity(const Bytes& stream, const mpegref::Decoded& ref, int layer) {
    int32_t unpadded = ref.frameBytes.empty() ? 1 : ref.frameBytes[0];
    for (int32_t b : ref.frameBytes) unpadded = std::min(unpadded, b);
    const int32_t rate = ref.rate;
    const int32_t index = (rate == 44100 || rate == 22050) ? 0 : (rate == 48000 || rate == 24000) ? 1 : 2;
    const double layer1[3] = {8.707483, 8.0, 12.0};
    const double layer23[3] = {26.12245, 24.0, 36.0};
    const double frameMs = layer == 1 ? layer1[index] : layer23[index];
    const int32_t frames = static_cast<int32_t>(stream.size()) / unpadded;
    const double duration = static_cast<double>(static_cast<float>(frames)) * frameMs;
    return static_cast<uint32_t>(std::trunc(rate * duration * ref.channels * 0.001)) * 2 + 128;
}

class SoundLoadingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ZEPH_NEED_ORACLE(mpegref::HaveMpg123(), "libmpg123");
        in_ = std::make_unique<soundfix::InDirectory>(dir_.Path());
        ASSERT_TRUE(in_->ok());
    }
    void TearDown() override { in_.reset(); }

    // Writes the stream scrambled and decodes it with a known generator state.
    int32_t Decode(const Bytes& plain, PcmSoundDesc* desc, uint32_t* stateBefore) {
        EXPECT_TRUE(soundfix::WriteBytes(dir_.File("s.wac"), soundfix::Scrambled(plain)));
        SetLibraryRandomSeed(12345);
        *stateBefore = LibraryRandomState;
        return DecodeCompressedSound("s.wac", desc);
    }

    mpegref::TempDir dir_;
    std::unique_ptr<soundfix::InDirectory> in_;
};

struct Encoding {
    const char* name;
    int layer;
    int32_t rate, channels;
    std::vector<std::string> args;
};

}  // namespace

TEST_F(SoundLoadingTest, DecodesAsManySamplesAsMpg123) {
    const Encoding encodings[] = {
        {"II 44.1k mono", 2, 44100, 1, {"-b", "64", "-m", "m"}},
        {"II 48k stereo", 2, 48000, 2, {"-b", "192", "-m", "s"}},
        {"II 32k joint", 2, 32000, 2, {"-b", "128", "-m", "j"}},
        {"II 44.1k dual with checksums", 2, 44100, 2, {"-b", "192", "-m", "d", "-p"}},
        {"III 44.1k mono", 3, 44100, 1, {"-b", "64", "-m", "m"}},
        {"III 48k stereo", 3, 48000, 2, {"-b", "160", "-m", "s"}},
        {"III 44.1k joint", 3, 44100, 2, {"-b", "128", "-m", "j"}},
        {"III 22.05k mono", 3, 22050, 1, {"-b", "32", "-m", "m"}},
        {"III 16k stereo", 3, 16000, 2, {"-b", "48", "-m", "s"}},
    };
    for (const Encoding& e : encodings) {
        SCOPED_TRACE(e.name);
        ZEPH_NEED_ORACLE(mpegref::HaveTool(e.layer == 2 ? "twolame" : "lame"),
                         e.layer == 2 ? "twolame" : "lame");
        const Bytes stream = soundfix::EncodeTestSound(e.layer, e.rate, e.channels, 0.7, e.args);
        ASSERT_FALSE(stream.empty());
        mpegref::Decoded ref;
        ASSERT_TRUE(mpegref::DecodeWithMpg123(stream, &ref));

        PcmSoundDesc d{};
        uint32_t before = 0;
        ASSERT_EQ(Decode(stream, &d, &before), 1);
        ASSERT_NE(d.pcm, nullptr);
        EXPECT_EQ(d.sampleRate, e.rate);
        EXPECT_EQ(d.channels, e.channels);
        EXPECT_EQ(d.layer, e.layer);
        EXPECT_EQ(d.version, e.rate >= 32000 ? 1 : 0);
        EXPECT_EQ(d.pcmLength, ExpectedCapacity(stream, ref, e.layer));

        // Two draws per decoded sample: the generator stands where ours does
        // after twice mpg123's sample count.
        const size_t n = ref.samples.size();
        ASSERT_LE(n, d.pcmLength / 2);
        Lcg g{before};
        std::vector<int16_t> expect(n);
        for (size_t i = 0; i < n; ++i) expect[i] = Dither(ref.samples[i], &g);
        EXPECT_EQ(LibraryRandomState, g.state) << "generator not advanced by 2 x " << n;

        // The same dither over mpg123's samples gives our samples, within one
        // step where the two decoders' last bits move a rounding; then zeros.
        size_t exact = 0, far = 0;
        for (size_t i = 0; i < n; ++i) {
            const int diff = std::abs(d.pcm[i] - expect[i]);
            exact += diff == 0;
            far += diff > 1;
        }
        EXPECT_EQ(far, 0u);
        EXPECT_GE(exact, n * 99 / 100);
        size_t tail = 0;
        for (size_t i = n; i < d.pcmLength / 2; ++i) tail += d.pcm[i] != 0;
        EXPECT_EQ(tail, 0u);
        FreeMemory(d.pcm);
    }
}

TEST_F(SoundLoadingTest, LeadingJunkOneFrameAndFullBlock) {
    ZEPH_NEED_ORACLE(mpegref::HaveTool("twolame"), "twolame");
    const Bytes stream = soundfix::EncodeTestSound(2, 48000, 2, 0.5, {"-b", "64", "-m", "s"});
    ASSERT_FALSE(stream.empty());
    mpegref::Decoded ref;
    ASSERT_TRUE(mpegref::DecodeWithMpg123(stream, &ref));
    const int32_t frameBytes = ref.frameBytes[0];

    // Bytes before the first frame are skipped.
    Bytes junk = stream;
    junk.insert(junk.begin(), 100, uint8_t{0x12});
    PcmSoundDesc d{};
    uint32_t before = 0;
    ASSERT_EQ(Decode(junk, &d, &before), 1);
    Lcg g{before};
    for (size_t i = 0; i < 2 * ref.samples.size(); ++i) g.Next();
    EXPECT_EQ(LibraryRandomState, g.state);
    FreeMemory(d.pcm);

    // One frame: its 1152 sample frames, result 1.
    const Bytes one(stream.begin(), stream.begin() + frameBytes);
    ASSERT_EQ(Decode(one, &d, &before), 1);
    g = Lcg{before};
    for (int i = 0; i < 2 * 1152 * 2; ++i) g.Next();
    EXPECT_EQ(LibraryRandomState, g.state);
    EXPECT_EQ(d.pcmLength, ExpectedCapacity(one, ref, 2));
    FreeMemory(d.pcm);

    // A first frame far larger than the rest makes the estimate too small: the
    // block fills up, the result is 0 and the descriptor keeps the full block.
    const Bytes big = soundfix::EncodeTestSound(2, 48000, 2, 0.05, {"-b", "384", "-m", "s"});
    ASSERT_FALSE(big.empty());
    Bytes mixed = stream;  // after one 384 kbit/s frame: 1152 bytes at 48 kHz
    mixed.insert(mixed.begin(), big.begin(), big.begin() + 1152);
    ASSERT_EQ(Decode(mixed, &d, &before), 0);
    ASSERT_NE(d.pcm, nullptr);
    EXPECT_EQ(d.channels, 2);
    mpegref::Decoded firstFrame;
    firstFrame.rate = 48000;
    firstFrame.channels = 2;
    firstFrame.frameBytes = {1152};
    EXPECT_EQ(d.pcmLength, ExpectedCapacity(mixed, firstFrame, 2));
    // The whole frame that crossed the end was dithered before the cut.
    const uint32_t samples = d.pcmLength / 2;
    const uint32_t framesDone = (samples + 2303) / 2304;
    g = Lcg{before};
    for (uint32_t i = 0; i < 2 * framesDone * 2304; ++i) g.Next();
    EXPECT_EQ(LibraryRandomState, g.state);
    EXPECT_NE(d.pcm[samples - 1] | d.pcm[samples - 2] | d.pcm[samples - 3], 0);
    FreeMemory(d.pcm);
}

TEST_F(SoundLoadingTest, FailuresLeaveAZeroDescriptor) {
    PcmSoundDesc d{};
    d.channels = 9;
    EXPECT_EQ(DecodeCompressedSound("missing.wac", &d), 0);
    EXPECT_EQ(d.pcm, nullptr);
    EXPECT_EQ(d.channels, 0);
    uint32_t before = 0;
    EXPECT_EQ(Decode(Bytes(4000, 0xff), &d, &before), 0);
    EXPECT_EQ(d.pcm, nullptr);
    EXPECT_EQ(d.pcmLength, 0u);
    EXPECT_EQ(Decode(Bytes(), &d, &before), 0);
    EXPECT_EQ(DecodeCompressedSound(nullptr, &d), 0);
    EXPECT_EQ(DecodeCompressedSound("s.wac", nullptr), 0);
}

TEST(SoundCapacity, RuleAndLimit) {
    // trunc(rate x ms x channels / 1000) x 2 + 128.
    EXPECT_EQ(CompressedSoundCapacity(44100, 1000.0, 1), 44100u * 2 + 128);
    EXPECT_EQ(CompressedSoundCapacity(22050, 26.12245, 2), 1152u * 2 + 128);
    EXPECT_EQ(CompressedSoundCapacity(48000, 24.0 * 3, 2), 3456u * 2 * 2 + 128);
    EXPECT_EQ(CompressedSoundCapacity(44100, 0.0, 2), 128u);
    // A damaged estimate asks for no gigabytes.
    EXPECT_EQ(CompressedSoundCapacity(48000, 1e9, 2), 0u);
    EXPECT_EQ(CompressedSoundCapacity(48000, std::nan(""), 2), 0u);
    EXPECT_EQ(CompressedSoundCapacity(48000, -5.0, 2), 0u);
    EXPECT_GT(CompressedSoundCapacity(48000, 5.0 * 60 * 1000, 2), 0u);
}
