// The decoder's vector paths against its scalar code: every Layer I, II and III
// stream of the corpus (generated Layer I/II frames of every allocation, twolame
// and lame streams of every sampling family, with short blocks) decodes to the
// same floats bit for bit on each path the CPU has; so do the hybrid filter
// bank's lanes on granules with silent sub-bands.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "audio/mpeg/layer3_dsp.h"
#include "audio/mpeg/mpeg_synthesis.h"
#include "support/mpeg_reference.h"
#include "support/mpeg_writer.h"
#include "support/oracle.h"

namespace {

// Two tests run one input through the scalar path and then through each vector level up to the
// best one, and compare the results as raw bits. The path in use is state shared by the whole
// process: UseSynthesisSimd sets it before a decode or filter call, and the fixture puts the best
// one back after each test. Corpus builds the streams for the decoder test, while the hybrid test
// makes its own random granules. A third test checks how the path is chosen.
struct Stream {
    std::string name;
    std::vector<uint8_t> bytes;
};

// A sweep over noise with bursts, so that lame switches to short blocks.
bool Encode(const std::string& name, int32_t rate, int32_t channels, bool layer3,
            const std::vector<std::string>& args, std::vector<Stream>* out) {
    mpegref::Signal signal = mpegref::MakeSineSweep(rate, channels, 2.0, 60.0, 9000.0, -8.0);
    const mpegref::Signal noise = mpegref::MakeNoise(rate, channels, 2.0, 1.0, uint32_t(rate + channels));
    for (size_t i = 0; i < signal.samples.size(); ++i) {
        // The index counts samples of all channels, so dividing by the channel count gives the
        // sample frame. At 44100 Hz a loud burst of 300 frames starts at frames 0, 11025, 22050
        // and so on, in both channels at once.
        const bool burst = (i / size_t(channels)) % size_t(rate / 4) < 300;
        signal.samples[i] += (burst ? 0.7f : 0.05f) * noise.samples[i];
    }
    mpegref::TempDir dir;
    const std::string in = dir.File("in.wav"), encoded = dir.File("out.mpa");
    Stream s{name, {}};
    if (!mpegref::WriteWav(in, signal)) return false;
    if (!(layer3 ? mpegref::EncodeLame(in, encoded, args) : mpegref::EncodeTwolame(in, encoded, args)))
        return false;
    if (!mpegref::ReadFileBytes(encoded, &s.bytes) || s.bytes.empty()) return false;
    // The stream is added only after the encoder has run and given bytes, so a failed encoding
    // leaves the corpus as it was.
    out->push_back(std::move(s));
    return true;
}

std::vector<Stream> Corpus(bool* encodersRan) {
    std::vector<Stream> corpus;
    // Generated Layer I and II frames: every allocation of every sub-band, both versions.
    for (int32_t layer : {1, 2})
        for (int32_t version : {1, 0})
            for (int32_t mode : {0, 1, 3}) {
                mpegref::L12Header h;
                h.layer = layer;
                h.version = version;
                h.frequencyIndex = 1;
                h.bitrateIndex = version == 1 ? 12 : 10;
                h.mode = mode;
                h.modeExtension = mode == 1 ? 2 : 0;
                corpus.push_back(
                    {"L" + std::to_string(layer) + " v" + std::to_string(version) + " mode " +
                         std::to_string(mode),
                     mpegref::MakeL12Stream(h, true, 12, uint32_t(layer * 10 + version * 3 + mode))});
            }
    bool ok = true;
    // Because &= does not short-circuit, the later encodings still run after one has failed, and
    // ok stays false to the end.
    ok &= Encode("L2 44k stereo", 44100, 2, false, {"-b", "192", "-m", "s"}, &corpus);
    ok &= Encode("L2 48k joint", 48000, 2, false, {"-b", "128", "-m", "j"}, &corpus);
    ok &= Encode("L2 22k mono", 22050, 1, false, {"-b", "64", "-m", "m"}, &corpus);
    ok &= Encode("L3 44k joint", 44100, 2, true, {"-m", "j", "-b", "128"}, &corpus);
    ok &= Encode("L3 48k stereo vbr", 48000, 2, true, {"-m", "s", "-V", "2"}, &corpus);
    ok &= Encode("L3 32k stereo", 32000, 2, true, {"-m", "s", "-b", "96"}, &corpus);
    ok &= Encode("L3 22k mono", 22050, 1, true, {"-m", "m", "-b", "48"}, &corpus);
    ok &= Encode("L3 16k joint", 16000, 2, true, {"-m", "j", "-b", "32"}, &corpus);
    ok &= Encode("L3 11k mono", 11025, 1, true, {"-m", "m", "-b", "16"}, &corpus);
    *encodersRan = ok;
    return corpus;
}

class SynthesisPaths : public ::testing::Test {
  protected:
    // This also runs when an ASSERT or a skip leaves the test early. Otherwise a forced path would
    // carry over into the next test, and the last one expects to start on the best path.
    void TearDown() override { UseSynthesisSimd(BestSynthesisSimd()); }
};

TEST_F(SynthesisPaths, EveryPathDecodesTheCorpusBitForBitAsTheScalarCode) {
    bool encoders = false;
    const std::vector<Stream> corpus = Corpus(&encoders);
    ZEPH_NEED_ORACLE(encoders, "lame and twolame");
    // Levels are compared as integers: 0 counts as the scalar code and 1 to best as the vector
    // paths to try.
    const int32_t best = static_cast<int32_t>(BestSynthesisSimd());
    if (best == 0) GTEST_SKIP() << "no vector unit on this machine";
    for (const Stream& s : corpus) {
        SCOPED_TRACE(s.name);
        UseSynthesisSimd(SynthesisSimd::kScalar);
        // If the switch had not taken effect, a vector path would be compared with itself and the
        // test would prove nothing.
        ASSERT_EQ(CurrentSynthesisSimd(), SynthesisSimd::kScalar);
        mpegref::Decoded scalar;
        ASSERT_TRUE(mpegref::DecodeWithZeph(s.bytes, &scalar));
        ASSERT_GT(scalar.samples.size(), 1000u);
        for (int32_t level = 1; level <= best; ++level) {
            SCOPED_TRACE(testing::Message() << "path " << level);
            UseSynthesisSimd(static_cast<SynthesisSimd>(level));
            mpegref::Decoded vector;
            ASSERT_TRUE(mpegref::DecodeWithZeph(s.bytes, &vector));
            // The loop below indexes both decodes by the scalar length, so a difference in length
            // must end the test here.
            ASSERT_EQ(vector.samples.size(), scalar.samples.size());
            size_t differ = 0;
            // Comparing bytes tells -0.0 from 0.0, which == would call equal. Differences are
            // counted, so a broken path gives one failure per stream and not thousands.
            for (size_t i = 0; i < scalar.samples.size(); ++i)
                differ += std::memcmp(&scalar.samples[i], &vector.samples[i], sizeof(float)) != 0;
            EXPECT_EQ(differ, 0u);
        }
    }
}

// The hybrid filter bank's lanes against the sub-band-by-sub-band code on granules
// where silent sub-bands (some with -0 lines) sit among sounding ones and the
// overlap holds zeros of both signs: a silent lane hands on its overlap exactly,
// so even the signs of zeros agree.
TEST_F(SynthesisPaths, HybridLanesGiveTheScalarSubbandsBitForBit) {
    const int32_t best = static_cast<int32_t>(BestSynthesisSimd());
    if (best == 0) GTEST_SKIP() << "no vector unit on this machine";
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    struct Case {
        int32_t blockType;
        int32_t active;  // sub-bands computed; silent above
    };
    // The counts 27, 9 and 1 are not multiples of four or eight, so a path that works in whole
    // groups of lanes has to deal with a partly filled group.
    const Case cases[] = {{0, 32}, {1, 32}, {3, 32}, {2, 32}, {0, 27}, {0, 9}, {3, 1}};
    for (const Case& c : cases) {
        for (int32_t round = 0; round < 8; ++round) {
            SCOPED_TRACE(testing::Message() << "block type " << c.blockType << ", " << c.active
                                            << " sub-bands, round " << round);
            // The two arrays are laid out differently: lines holds 18 values per sub-band in a
            // row, so sub-band 2 starts at 36, while overlap has 18 rows with one column per
            // sub-band.
            float lines[576];
            alignas(32) float overlap[18][32];
            for (int32_t sb = 0; sb < 32; ++sb) {
                // About one in three of the active sub-bands is silent too, so silent and sounding
                // ones can share a group of lanes.
                const bool silent = sb >= c.active || rng() % 3 == 0;
                for (int32_t i = 0; i < 18; ++i)
                    lines[18 * sb + i] = silent ? (rng() % 2 ? -0.0f : 0.0f) : value(rng);
            }
            for (auto& row : overlap)
                for (float& v : row) v = rng() % 4 == 0 ? (rng() % 2 ? -0.0f : 0.0f) : value(rng);
            UseSynthesisSimd(SynthesisSimd::kScalar);
            alignas(32) float scalarOverlap[18][32], scalarSlots[18][32];
            // Each path starts from its own copy, since the overlap is both an input and a result
            // that is compared at the end.
            std::memcpy(scalarOverlap, overlap, sizeof overlap);
            HybridSubbands(lines, c.blockType, 0, c.active, scalarOverlap, scalarSlots);
            // The slots start uninitialised. The filter fills the columns below c.active and this
            // call the rest, so the whole array can be compared.
            HandOnOverlap(scalarOverlap, scalarSlots, c.active);
            for (int32_t level = 1; level <= best; ++level) {
                SCOPED_TRACE(testing::Message() << "path " << level);
                UseSynthesisSimd(static_cast<SynthesisSimd>(level));
                alignas(32) float vectorOverlap[18][32], vectorSlots[18][32];
                std::memcpy(vectorOverlap, overlap, sizeof overlap);
                // The vector code may go past c.active to finish a group and returns where it
                // stopped. With 9 active sub-bands and groups of eight, that would be 16.
                const int32_t done =
                    HybridSubbandsVector(lines, c.blockType, c.active, vectorOverlap, vectorSlots);
                EXPECT_GE(done, c.active);
                // Starting from done, not c.active, keeps columns the vector code has already
                // finished from being handed on a second time.
                HandOnOverlap(vectorOverlap, vectorSlots, done);
                EXPECT_EQ(std::memcmp(vectorSlots, scalarSlots, sizeof scalarSlots), 0);
                EXPECT_EQ(std::memcmp(vectorOverlap, scalarOverlap, sizeof scalarOverlap), 0);
            }
        }
    }
}

TEST_F(SynthesisPaths, TheCpuChoosesAndNoPathBeyondItIsTaken) {
    const SynthesisSimd best = BestSynthesisSimd();
    EXPECT_EQ(CurrentSynthesisSimd(), best);
    // The request is made whatever the CPU offers; where the best path is lower, the selection has
    // to stay at or below it.
    UseSynthesisSimd(SynthesisSimd::kAvx2);
    EXPECT_LE(static_cast<int32_t>(CurrentSynthesisSimd()), static_cast<int32_t>(best));
#if defined(__x86_64__)
    // A detection that wrongly reported no vector unit would only make the two tests above skip,
    // so it has to fail here.
    EXPECT_GE(static_cast<int32_t>(best), static_cast<int32_t>(SynthesisSimd::kSse2))
        << "SSE2 is x86-64's baseline";
#endif
}

}  // namespace
