// Layer I and II decoding against libmpg123: twolame streams at every sampling
// frequency and mode, and streams written in the sub-band domain that cover every
// allocation table, Layer I and the malformed cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "audio/mpeg/mpeg_decoder.h"
#include "support/mpeg_reference.h"
#include "support/mpeg_writer.h"
#include "support/oracle.h"

using namespace mpegref;

namespace {

// Our decode equals libmpg123's frame by frame and within full accuracy.
void ExpectMatchesReference(const std::vector<uint8_t>& stream, const std::string& what) {
    Decoded ref, ours;
    ASSERT_TRUE(DecodeWithMpg123(stream, &ref)) << what;
    ASSERT_TRUE(DecodeWithZeph(stream, &ours)) << what;
    ASSERT_GT(ref.frameBytes.size(), 0u) << what;
    EXPECT_EQ(ours.rate, ref.rate) << what;
    EXPECT_EQ(ours.channels, ref.channels) << what;
    EXPECT_EQ(ours.frameBytes, ref.frameBytes) << what;
    EXPECT_EQ(ours.frameSamples, ref.frameSamples) << what;
    const Comparison c = Compare(ours.samples, ref.samples);
    EXPECT_TRUE(c.FullAccuracy()) << what << ": " << c.Describe();
    // Far inside the bound in practice; a wrong table entry shows up here first.
    if (c.rms > 1e-6) std::printf("note: %s: %s\n", what.c_str(), c.Describe().c_str());
}

// The PCM block sized from the first header (rate x estimated duration x
// channels) holds the whole decoded sound, with at most a frame to spare.
void ExpectFitsCapacity(const std::vector<uint8_t>& stream, const std::string& what) {
    ASSERT_TRUE(MpegOpenMemory(stream.data(), static_cast<uint32_t>(stream.size()))) << what;
    MpegStreamInfo info;
    ASSERT_TRUE(MpegGetInfo(&info));
    MpegClose();
    Decoded ours;
    ASSERT_TRUE(DecodeWithZeph(stream, &ours));
    const double capacityBytes =
        std::trunc(info.sampleRate * info.durationMs * info.channels * 0.001) * 2 + 128;
    EXPECT_GE(capacityBytes, ours.samples.size() * 2.0) << what;
    EXPECT_LE(capacityBytes, ours.samples.size() * 2.0 + 1152 * 4 + 128) << what;
}

bool HaveEncoderAndReference() { return HaveTool("twolame") && HaveMpg123(); }

struct TwolameCase {
    int32_t rate;
    const char* mode;  // twolame -m
    int32_t kbps;
    bool crc;
    const char* signal;  // sweep, noise, speech, silence
};

Signal MakeSignal(const std::string& kind, int32_t rate, int32_t channels) {
    if (kind == "noise") {
        // Independent channels under a sweep: a mix the joint-stereo coder can work on.
        Signal s = MakeNoise(rate, channels, 1.5, 0.3, 99);
        Signal sweep = MakeSineSweep(rate, channels, 1.5, 100, rate / 2.5, -12);
        for (size_t i = 0; i < s.samples.size(); ++i) s.samples[i] = s.samples[i] * 0.5f + sweep.samples[i];
        return s;
    }
    if (kind == "speech") {
        // Empty when espeak-ng is missing or fails: the caller leaves the case out.
        Signal s;
        if (!MakeSpeech("Extra life. Mission complete.", rate, channels, &s)) s.samples.clear();
        return s;
    }
    if (kind == "silence") return MakeSilence(rate, channels, 1.0);
    return MakeSineSweep(rate, channels, 1.5, 20, rate < 32000 ? 7000 : 10000, -20);
}

TEST(MpegLayer2Twolame, EveryRateModeAndChecksumMatchesMpg123) {
    ZEPH_NEED_ORACLE(HaveEncoderAndReference(), "twolame or libmpg123");
    std::vector<TwolameCase> cases;
    const int32_t rates[] = {32000, 44100, 48000, 16000, 22050, 24000};
    const char* signals[] = {"sweep", "noise", "speech", "silence"};
    int n = 0;
    for (int32_t rate : rates) {
        const bool low = rate < 32000;
        for (const char* mode : {"s", "j", "d", "m"})
            for (bool crc : {false, true}) {
                const bool mono = mode[0] == 'm';
                const int32_t kbps = low ? (mono ? 64 : 128) : (mono ? 96 : (mode[0] == 'j' ? 128 : 192));
                cases.push_back({rate, mode, kbps, crc, signals[n++ % 4]});
            }
    }
    // Low rates for the small allocation tables, high ones for the full tables,
    // and low-rate joint stereo for wide intensity coding.
    cases.push_back({44100, "m", 32, false, "sweep"});   // 8 sub-bands
    cases.push_back({48000, "m", 48, true, "noise"});    // 8
    cases.push_back({32000, "m", 32, false, "speech"});  // 12
    cases.push_back({32000, "s", 96, true, "noise"});    // 12 (48 per channel)
    cases.push_back({44100, "m", 64, false, "noise"});   // 27
    cases.push_back({48000, "s", 384, false, "noise"});  // 27
    cases.push_back({44100, "s", 384, true, "noise"});   // 30
    cases.push_back({44100, "j", 96, false, "noise"});
    cases.push_back({48000, "j", 64, true, "speech"});
    cases.push_back({22050, "j", 32, false, "noise"});
    cases.push_back({16000, "m", 8, false, "speech"});
    cases.push_back({24000, "s", 160, true, "noise"});

    TempDir dir;
    int32_t leftOut = 0;
    for (const TwolameCase& c : cases) {
        const int32_t channels = c.mode[0] == 'm' ? 1 : 2;
        const std::string name = std::to_string(c.rate) + " Hz -m " + c.mode + " -b " +
                                 std::to_string(c.kbps) + (c.crc ? " -p " : " ") + c.signal;
        const std::string wav = dir.File("in.wav"), mp2 = dir.File("out.mp2");
        const Signal signal = MakeSignal(c.signal, c.rate, channels);
        if (signal.samples.empty()) {
            zeph_test::MissingOracleCase("espeak-ng", name);
            ++leftOut;
            continue;
        }
        ASSERT_TRUE(WriteWav(wav, signal));
        std::vector<std::string> args = {"-b", std::to_string(c.kbps), "-m", c.mode};
        if (c.crc) args.push_back("-p");
        ASSERT_TRUE(EncodeTwolame(wav, mp2, args)) << name;
        std::vector<uint8_t> stream;
        ASSERT_TRUE(ReadFileBytes(mp2, &stream));
        ExpectMatchesReference(stream, name);

        ExpectFitsCapacity(stream, name);
        ASSERT_TRUE(MpegOpenMemory(stream.data(), static_cast<uint32_t>(stream.size())));
        MpegStreamInfo info;
        ASSERT_TRUE(MpegGetInfo(&info));
        EXPECT_EQ(info.protection, c.crc ? 1 : 0) << name;
        MpegClose();
    }
    if (leftOut > 0 && !zeph_test::OraclesRequired()) GTEST_SKIP() << leftOut << " speech cases left out";
}

struct GeneratedCase {
    const char* name;
    int32_t layer, version, frequencyIndex, bitrateIndex, mode, modeExtension;
    bool crc;
};

// Streams written in the sub-band domain: the cover frames use every allocation of
// every sub-band (and channel) once, with random scale factors 0 to 62 and codes;
// random frames follow.
TEST(MpegLayer12Generated, EveryAllocationTableAndLayerIMatchMpg123) {
    ZEPH_NEED_ORACLE(HaveMpg123(), "libmpg123");
    const GeneratedCase cases[] = {
        {"II 27 sub-bands, 48 kHz mono 192", 2, 1, 1, 10, 3, 0, false},
        {"II 30 sub-bands, 44.1 kHz mono 256", 2, 1, 0, 12, 3, 0, true},
        {"II 8 sub-bands, 48 kHz mono 48", 2, 1, 1, 2, 3, 0, false},
        {"II 12 sub-bands, 32 kHz mono 48", 2, 1, 2, 2, 3, 0, true},
        {"II lower frequencies, 22.05 kHz mono 128", 2, 0, 0, 12, 3, 0, false},
        {"II lower frequencies, 16 kHz stereo 160", 2, 0, 2, 14, 0, 0, true},
        {"II lower frequencies, 24 kHz joint bound 8", 2, 0, 1, 14, 1, 1, false},
        {"II 30, 44.1 kHz joint bound 4", 2, 1, 0, 12, 1, 0, true},
        {"II 30, 32 kHz joint bound 16", 2, 1, 2, 13, 1, 3, false},
        {"II 27, 48 kHz dual channel", 2, 1, 1, 13, 2, 0, true},
        {"II 8, 44.1 kHz stereo 64", 2, 1, 0, 4, 0, 0, false},
        {"I 44.1 kHz mono 448", 1, 1, 0, 14, 3, 0, false},
        {"I 48 kHz stereo 448", 1, 1, 1, 14, 0, 0, true},
        {"I 32 kHz joint bound 12", 1, 1, 2, 14, 1, 2, false},
        {"I 44.1 kHz dual channel", 1, 1, 0, 13, 2, 0, true},
        {"I 22.05 kHz joint bound 4", 1, 0, 0, 14, 1, 0, true},
        {"I 24 kHz mono", 1, 0, 1, 10, 3, 0, false},
        {"I 16 kHz dual channel", 1, 0, 2, 14, 2, 0, false},
    };
    uint32_t seed = 1;
    for (const GeneratedCase& c : cases) {
        L12Header h;
        h.layer = c.layer;
        h.version = c.version;
        h.frequencyIndex = c.frequencyIndex;
        h.bitrateIndex = c.bitrateIndex;
        h.mode = c.mode;
        h.modeExtension = c.modeExtension;
        h.crc = c.crc;
        int32_t frames = 0;
        const std::vector<uint8_t> stream = MakeL12Stream(h, true, 8, seed++, &frames);
        ASSERT_GT(frames, 8) << c.name;
        ExpectMatchesReference(stream, c.name);
        ExpectFitsCapacity(stream, c.name);
    }
}

L12Header MonoLayer2() {
    L12Header h;
    h.layer = 2;
    h.frequencyIndex = 0;
    h.bitrateIndex = 10;  // 192 kbit/s mono: 30 sub-bands
    h.mode = 3;
    return h;
}

std::vector<float> DecodeAll(const std::vector<uint8_t>& stream, int32_t* frames = nullptr) {
    Decoded d;
    EXPECT_TRUE(DecodeWithZeph(stream, &d));
    if (frames) *frames = static_cast<int32_t>(d.frameBytes.size());
    return d.samples;
}

TEST(MpegLayer12Malformed, GroupedCodesBeyondTheLastCombinationAreSilent) {
    // Sub-band 5 uses the 3-, 5- and 9-step classes at allocations 1, 2 and 4.
    const struct {
        int32_t allocation;
        uint32_t badCode;
    } cases[] = {{1, 27}, {1, 31}, {2, 125}, {2, 127}, {4, 729}, {4, 1023}};
    for (const auto& c : cases) {
        L12Frame f;
        f.header = MonoLayer2();
        f.allocation[0][5] = c.allocation;
        for (int g = 0; g < 12; ++g) f.code[0][5][g][0] = c.badCode;
        std::vector<uint8_t> stream = WriteL12Frame(f);
        ASSERT_FALSE(stream.empty());
        const std::vector<float> out = DecodeAll(stream);
        ASSERT_EQ(out.size(), 1152u);
        for (float v : out) ASSERT_EQ(v, 0.0f) << c.badCode;
    }
}

TEST(MpegLayer12Malformed, ChecksumMismatchEndsTheSoundButNotOnTheFirstFrame) {
    L12Header h = MonoLayer2();
    h.crc = true;
    int32_t frames = 0;
    std::vector<uint8_t> stream = MakeL12Stream(h, false, 5, 3, &frames);
    ASSERT_EQ(frames, 5);
    const int32_t length = L12FrameLength(h);
    int32_t decoded = 0;
    DecodeAll(stream, &decoded);
    EXPECT_EQ(decoded, 5);

    std::vector<uint8_t> badFirst = stream;
    badFirst[4] ^= 0x01;  // checksum of frame 0: never tested
    DecodeAll(badFirst, &decoded);
    EXPECT_EQ(decoded, 5);

    std::vector<uint8_t> badThird = stream;
    badThird[2 * length + 5] ^= 0x80;  // checksum of frame 2
    DecodeAll(badThird, &decoded);
    EXPECT_EQ(decoded, 2);

    // An allocation bit flipped after the checksum was made fails that frame too.
    std::vector<uint8_t> badAllocation = stream;
    badAllocation[3 * length + 6] ^= 0x10;
    DecodeAll(badAllocation, &decoded);
    EXPECT_EQ(decoded, 3);
}

TEST(MpegLayer12Malformed, AllocationsBeyondTheFrameReadZerosNotPastTheBody) {
    // Layer I, 32 kbit/s at 44.1 kHz (32-byte frames), every allocation 14: the
    // frame would need thousands of bits.
    std::vector<uint8_t> stream;
    for (int frame = 0; frame < 4; ++frame) {
        std::vector<uint8_t> f = {0xFF, 0xFF, 0x10, 0x00};  // Layer I, stereo
        f.resize(32, 0xEE);
        stream.insert(stream.end(), f.begin(), f.end());
    }
    int32_t frames = 0;
    const std::vector<float> out = DecodeAll(stream, &frames);
    EXPECT_EQ(frames, 4);
    ASSERT_EQ(out.size(), 4u * 384 * 2);
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
    // Layer II at 8 sub-bands, every allocation 15 (16-bit codes) in a 144-byte frame.
    std::vector<uint8_t> l2 = {0xFF, 0xFD, 0x24, 0xC0};
    l2.resize(144, 0xFF);
    const std::vector<float> out2 = DecodeAll(l2, &frames);
    EXPECT_EQ(frames, 1);
    for (float v : out2) ASSERT_TRUE(std::isfinite(v));
    // Layer II stereo at 48 kHz, 192 kbit/s (27 sub-bands), every allocation the
    // largest: the twelve reads claim over 30 000 bits, more than the body's whole
    // array holds (the sanitizer builds see a read past it).
    std::vector<uint8_t> wide = {0xFF, 0xFD, 0xA4, 0x00};
    wide.resize(576, 0xFF);
    const std::vector<float> out3 = DecodeAll(wide, &frames);
    EXPECT_EQ(frames, 1);
    ASSERT_EQ(out3.size(), 1152u * 2);
    for (float v : out3) ASSERT_TRUE(std::isfinite(v));
}

TEST(MpegLayer12Streams, JunkLayerChangesAndOneFrameStreams) {
    ZEPH_NEED_ORACLE(HaveMpg123(), "libmpg123");
    // Junk before the first frame and a layer change within the stream.
    L12Header one;
    one.layer = 1;
    one.bitrateIndex = 14;
    one.mode = 0;
    L12Header two = one;
    two.layer = 2;
    two.bitrateIndex = 13;
    std::vector<uint8_t> stream = {0x00, 0x11, 0xFF, 0x00, 0x47};
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t> a = MakeL12Stream(one, false, 3, 10 + i);
        const std::vector<uint8_t> b = MakeL12Stream(two, false, 2, 20 + i);
        stream.insert(stream.end(), a.begin(), a.end());
        stream.insert(stream.end(), b.begin(), b.end());
    }
    Decoded ref, ours;
    ASSERT_TRUE(DecodeWithMpg123(stream, &ref));
    ASSERT_TRUE(DecodeWithZeph(stream, &ours));
    ASSERT_EQ(ours.frameBytes, ref.frameBytes);
    ASSERT_EQ(ours.frameSamples, ref.frameSamples);
    ASSERT_EQ(ours.samples.size(), ref.samples.size());
    // Our filters keep their state across a change of layer; libmpg123 starts its
    // filters afresh there, so the two agree again once the 512-sample filter
    // memory has passed.
    size_t pos = 0, sinceChange = 1 << 20;
    int32_t compared = 0;
    for (size_t f = 0; f < ref.frameBytes.size(); ++f) {
        const size_t n = static_cast<size_t>(ref.frameSamples[f]) * 2;
        if (f > 0 && ref.frameSamples[f] != ref.frameSamples[f - 1]) sinceChange = 0;
        if (sinceChange >= 512) {
            const std::vector<float> a(ours.samples.begin() + pos, ours.samples.begin() + pos + n);
            const std::vector<float> b(ref.samples.begin() + pos, ref.samples.begin() + pos + n);
            const Comparison c = Compare(a, b);
            EXPECT_TRUE(c.FullAccuracy()) << "frame " << f << ": " << c.Describe();
            ++compared;
        }
        sinceChange += ref.frameSamples[f];
        pos += n;
    }
    EXPECT_GE(compared, 6);

    // A lone frame: libmpg123 wants a following header before it trusts a frame,
    // our decoder takes it.
    const std::vector<uint8_t> single = MakeL12Stream(two, false, 1, 5);
    ASSERT_TRUE(MpegOpenMemory(single.data(), static_cast<uint32_t>(single.size())));
    std::vector<float> buffer(kMpegMaxFrameFloats);
    EXPECT_EQ(MpegDecodeFrame(buffer.data()), 1152 * 2 * 4);
    EXPECT_EQ(MpegDecodeFrame(buffer.data()), 0);
    EXPECT_EQ(MpegDecodeFrame(buffer.data()), 0);
    MpegClose();
}

}  // namespace
