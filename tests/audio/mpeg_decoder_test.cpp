// The decoder object through the file layer, its stream description, the dithered
// 16-bit output and the zdat decode-sound command.
#include "audio/mpeg/mpeg_decoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "audio/mpeg/mpeg_pcm16.h"
#include "lib/archive_writer.h"
#include "resources/data_keys.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"
#include "support/mpeg_reference.h"
#include "support/mpeg_writer.h"

using namespace mpegref;

namespace {

// Builds small Layer II streams, decodes them in memory as the reference, and expects the same
// floats from a scrambled file, an archive member and the zdat command. The file and archive tests
// drive one shared decoder object, so they go through open, info, frames and close in that order.
// The dither tests reseed the shared library random generator to make its draws repeatable. At 256
// kbit/s and 48 kHz a frame takes 144 x 256000 / 48000 = 768 bytes and lasts 1152 / 48000 s = 24
// ms, which the size and duration checks rely on.
std::vector<uint8_t> StereoLayer2(int32_t frames, uint32_t seed) {
    L12Header h;
    h.layer = 2;
    h.frequencyIndex = 1;  // 48 kHz
    h.bitrateIndex = 12;   // 256 kbit/s
    h.mode = 1;
    h.modeExtension = 1;
    h.crc = true;
    return MakeL12Stream(h, false, frames, seed);
}

// XOR with one byte undoes itself, so the decoder gets the plain stream back by applying the same
// byte. The parameter is a copy; the caller's stream stays plain.
std::vector<uint8_t> Scrambled(std::vector<uint8_t> bytes) {
    for (uint8_t& b : bytes) b ^= SoundScrambleByte;
    return bytes;
}

// Moves the whole process into a directory for the life of the object, so that bare file names
// resolve there. The constructor cannot report a failed chdir, so callers check ok() before they
// open anything.
class InDirectory {
  public:
    explicit InDirectory(const std::string& dir) {
        char buf[PATH_MAX];
        if (getcwd(buf, sizeof buf)) old_ = buf;
        ok_ = chdir(dir.c_str()) == 0;
    }
    ~InDirectory() {
        // Later tests would run in the wrong directory, so failing to return ends the program.
        if (!old_.empty() && chdir(old_.c_str()) != 0) std::abort();
    }
    bool ok() const { return ok_; }

  private:
    std::string old_;
    bool ok_ = false;
};

TEST(MpegDecoder, OpensScrambledSoundFilesThroughTheFileLayer) {
    const std::vector<uint8_t> plain = StereoLayer2(6, 1);
    Decoded fromMemory;
    ASSERT_TRUE(DecodeWithZeph(plain, &fromMemory));
    ASSERT_EQ(fromMemory.frameBytes.size(), 6u);

    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.File("Shot.wac"), Scrambled(plain)));
    // Declared after dir and so destroyed before it: the process leaves the directory before
    // TempDir's destructor runs.
    InDirectory cd(dir.Path());
    ASSERT_TRUE(cd.ok());
    EXPECT_EQ(MpegOpen("missing.wac"), 0);
    EXPECT_EQ(MpegDecoder.open, 0);
    ASSERT_EQ(MpegOpen("Shot.wac"), 1);
    MpegStreamInfo info;
    ASSERT_EQ(MpegGetInfo(&info), 1);
    EXPECT_EQ(info.sampleRate, 48000);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.mode, 1);
    EXPECT_EQ(info.layer, 2);
    EXPECT_EQ(info.version, 1);
    EXPECT_EQ(info.bitrateIndex, 12);
    // The size leaves out the 4-byte header but still counts the two checksum bytes.
    EXPECT_EQ(info.frameSize, 768 - 4);
    EXPECT_EQ(info.protection, 1);
    EXPECT_NEAR(info.durationMs, 6 * 24.0, 1e-4);
    std::vector<float> all, frame(kMpegMaxFrameFloats);
    int n;
    // The return value is in bytes, hence n / 4 floats: a full stereo frame gives 1152 x 2 x 4 =
    // 9216 bytes, or 2304 floats. Zero ends the stream.
    while ((n = MpegDecodeFrame(frame.data())) > 0)
        all.insert(all.end(), frame.begin(), frame.begin() + n / 4);
    MpegClose();
    EXPECT_EQ(all, fromMemory.samples);
    // After the close both calls report 0 instead of using the stream that was open.
    EXPECT_EQ(MpegGetInfo(&info), 0);
    EXPECT_EQ(MpegDecodeFrame(frame.data()), 0);
}

TEST(MpegDecoder, DecodesAnArchiveMemberWithJunkBeforeTheFirstFrame) {
    // The sync search seeks back inside the member; the junk holds near-syncs.
    std::vector<uint8_t> plain = {0xFF, 0x00, 0xFF, 0xF0, 0x12, 0xFF};
    const std::vector<uint8_t> frames = StereoLayer2(4, 9);
    // The last junk byte joins the first frame's 0xFF 0xFC: read from there, the third header byte
    // is 0xFC, which holds bitrate index 15 and the reserved frequency index 3. The search has to
    // move on by one byte to find the true header.
    plain.insert(plain.end(), frames.begin(), frames.end());
    // A near-sync in the junk carries the reserved frequency: the message, then the scan goes on.
    testing::internal::CaptureStderr();
    Decoded fromMemory;
    ASSERT_TRUE(DecodeWithZeph(plain, &fromMemory));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown sample frequency!\n");
    ASSERT_EQ(fromMemory.frameBytes.size(), 4u);

    TempDir dir;
    zdat::ArchiveWriter writer;
    // The target has a neighbour on each side, so a position or length taken from the archive
    // instead of the member would show up in the samples or the duration.
    ASSERT_TRUE(writer.Add("RES\\WAVE\\GUNS\\FIRST.WAC", std::vector<uint8_t>(333, 0x5A)));
    ASSERT_TRUE(writer.Add("RES\\WAVE\\GUNS\\Shot.wac", Scrambled(plain)));
    ASSERT_TRUE(writer.Add("RES\\WAVE\\GUNS\\LAST.WAC", std::vector<uint8_t>(100, 0xFF)));
    ASSERT_TRUE(writer.WriteFile(dir.File("ZEPHRANT.DAT")));
    ASSERT_TRUE(MountArchive(dir.File("ZEPHRANT.DAT").c_str()));
    testing::internal::CaptureStderr();
    // The case differs from the stored Shot.wac on purpose: the lookup must ignore it.
    ASSERT_EQ(MpegOpen("RES\\WAVE\\GUNS\\shot.WAC"), 1);
    // Ends the capture and drops the message, whose text the in-memory decode has already checked.
    testing::internal::GetCapturedStderr();
    std::vector<float> all, frame(kMpegMaxFrameFloats);
    int n;
    while ((n = MpegDecodeFrame(frame.data())) > 0)
        all.insert(all.end(), frame.begin(), frame.begin() + n / 4);
    MpegStreamInfo info;
    // Has to come before MpegClose, after which the info call returns 0.
    MpegGetInfo(&info);
    MpegClose();
    UnmountAllArchives();
    EXPECT_EQ(all, fromMemory.samples);
    // The estimate counts frames in the member alone.
    EXPECT_NEAR(info.durationMs, 4 * 24.0, 1e-4);
}

TEST(MpegDecoder, OpenFailsWithoutAFrameAndMonoGivesOneChannel) {
    EXPECT_EQ(MpegOpenMemory(nullptr, 0), 0);
    const std::vector<uint8_t> noise = {0x12, 0xFF, 0x00, 0x34, 0x56, 0xFF, 0xFB};
    // The final 0xFF 0xFB starts like a sync, but the data ends before a whole 4-byte header.
    EXPECT_EQ(MpegOpenMemory(noise.data(), static_cast<uint32_t>(noise.size())), 0);
    EXPECT_EQ(MpegDecoder.open, 0);
    EXPECT_EQ(MpegDecoder.bitstream, nullptr);

    L12Header h;
    h.layer = 1;
    h.bitrateIndex = 6;
    h.mode = 3;
    const std::vector<uint8_t> mono = MakeL12Stream(h, false, 3, 2);
    Decoded d;
    ASSERT_TRUE(DecodeWithZeph(mono, &d));
    EXPECT_EQ(d.channels, 1);
    EXPECT_EQ(d.samples.size(), 3u * 384);
    EXPECT_EQ(MpegDecoder.filter1, nullptr);
}

TEST(MpegPcm16, DitherRoundsSaturatesAndDrawsTwoValuesPerSample) {
    SetLibraryRandomSeed(12345);
    std::vector<float> in(20000);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<float>((static_cast<int>(i % 2001) - 1000) / 1000.0);
    std::vector<int16_t> out(in.size());
    DitherFloatsToPcm16(in.data(), static_cast<int32_t>(in.size()), out.data());
    // Replaying two draws a sample from the same seed must reach this state; one draw more or less
    // would shift the random sequence for whatever uses it next.
    const uint32_t after = LibraryRandomState;
    SetLibraryRandomSeed(12345);
    for (size_t i = 0; i < 2 * in.size(); ++i) LibraryRandom();
    EXPECT_EQ(after, LibraryRandomState);
    for (size_t i = 0; i < in.size(); ++i) {
        const double exact = in[i] * 32768.0;
        // Only the ramp's 1.0 gets here: it scales to 32768, one above the int16_t maximum. The
        // next value down, 0.999, scales to about 32735.
        if (exact >= 32767.0) {
            EXPECT_EQ(out[i], 32767);
        } else if (exact <= -32768.0) {
            EXPECT_TRUE(out[i] == -32768 || out[i] == -32767);
        } else {
            // The bound leaves one step for the dither and half a step for the rounding.
            ASSERT_LE(std::fabs(out[i] - exact), 1.5) << in[i];
        }
    }
    // The dither is unbiased: a constant a quarter step above zero averages to it.
    double sum = 0.0;
    // The argument is already in 16-bit steps. Plain rounding would turn 0.25 into 0 each time,
    // and the mean would miss the tolerance.
    for (int i = 0; i < 40000; ++i) sum += DitherScaledSample(0.25f);
    EXPECT_NEAR(sum / 40000, 0.25, 0.02);
    // Values no conversion could hold, and NaN.
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 1e30f, -1e30f};
    // NaN counts as silence: only the dither, at most one step, may remain.
    EXPECT_LE(std::abs(DitherScaledSample(odd[0])), 1);
    EXPECT_EQ(DitherScaledSample(odd[1]), 32767);
    EXPECT_GE(DitherScaledSample(odd[2]), -32768);
    EXPECT_LE(DitherScaledSample(odd[2]), -32767);
    EXPECT_EQ(DitherScaledSample(odd[3]), 32767);
    EXPECT_LE(DitherScaledSample(odd[4]), -32767);
}

std::vector<float> LittleEndianFloats(const std::vector<uint8_t>& b) {
    std::vector<float> f(b.size() / 4);
    for (size_t i = 0; i < f.size(); ++i) {
        // Built from shifts, so the result does not depend on the host's byte order. The top byte
        // is widened first because shifting it as an int could reach the sign bit.
        const uint32_t u =
            b[4 * i] | (b[4 * i + 1] << 8) | (b[4 * i + 2] << 16) | (uint32_t(b[4 * i + 3]) << 24);
        std::memcpy(&f[i], &u, 4);
    }
    return f;
}

TEST(ZdatDecodeSound, FloatSixteenBitScrambledAndInfo) {
    TempDir dir;
    const std::vector<uint8_t> plain = StereoLayer2(8, 3);
    ASSERT_TRUE(WriteFileBytes(dir.File("a.mp2"), plain));
    ASSERT_TRUE(WriteFileBytes(dir.File("a.wac"), Scrambled(plain)));
    Decoded ours;
    ASSERT_TRUE(DecodeWithZeph(plain, &ours));

    ASSERT_TRUE(RunProgram({ZDAT_PATH, "decode-sound", "--float", dir.File("a.mp2"), dir.File("f.raw")}));
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ReadFileBytes(dir.File("f.raw"), &bytes));
    EXPECT_EQ(LittleEndianFloats(bytes), ours.samples);

    ASSERT_TRUE(RunProgram(
        {ZDAT_PATH, "decode-sound", "--float", "--scrambled", dir.File("a.wac"), dir.File("g.raw")}));
    std::vector<uint8_t> scrambledOut;
    ASSERT_TRUE(ReadFileBytes(dir.File("g.raw"), &scrambledOut));
    EXPECT_EQ(scrambledOut, bytes);

    // 16-bit: within the dither of the float output, reproducible by seed.
    ASSERT_TRUE(
        RunProgram({ZDAT_PATH, "decode-sound", "--seed", "7", dir.File("a.mp2"), dir.File("s1.raw")}));
    ASSERT_TRUE(
        RunProgram({ZDAT_PATH, "decode-sound", "--seed", "7", dir.File("a.mp2"), dir.File("s2.raw")}));
    ASSERT_TRUE(
        RunProgram({ZDAT_PATH, "decode-sound", "--seed", "8", dir.File("a.mp2"), dir.File("s3.raw")}));
    std::vector<uint8_t> s1, s2, s3;
    ASSERT_TRUE(ReadFileBytes(dir.File("s1.raw"), &s1));
    ASSERT_TRUE(ReadFileBytes(dir.File("s2.raw"), &s2));
    ASSERT_TRUE(ReadFileBytes(dir.File("s3.raw"), &s3));
    ASSERT_EQ(s1.size(), ours.samples.size() * 2);
    EXPECT_EQ(s1, s2);
    EXPECT_NE(s1, s3);
    for (size_t i = 0; i < ours.samples.size(); ++i) {
        // The cast restores the sign: bytes 0xFF 0xFF combine to 65535 and become -1.
        const int16_t v = static_cast<int16_t>(s1[2 * i] | (s1[2 * i + 1] << 8));
        const double exact = ours.samples[i] * 32768.0;
        // Samples at the ends of the range are left out, since saturation there may move them
        // further than the dither does.
        if (exact > -32767.0 && exact < 32766.0) {
            ASSERT_LE(std::fabs(v - exact), 1.5) << i;
        }
    }

    std::string info;
    ASSERT_TRUE(RunProgramOutput({ZDAT_PATH, "decode-sound", "--info", dir.File("a.mp2")}, &info));
    EXPECT_NE(info.find("layer 2\n"), std::string::npos) << info;
    EXPECT_NE(info.find("rate 48000\n"), std::string::npos) << info;
    EXPECT_NE(info.find("mode 1 joint-stereo\n"), std::string::npos) << info;
    EXPECT_NE(info.find("frames 8\n"), std::string::npos) << info;
    // Counted per channel: 8 x 1152 = 9216, though the float output holds twice as many values.
    EXPECT_NE(info.find("samples 9216\n"), std::string::npos) << info;
    EXPECT_FALSE(RunProgram({ZDAT_PATH, "decode-sound", "--info", dir.File("missing.mp2")}));
    // Without --info the command needs an output path as well.
    EXPECT_FALSE(RunProgram({ZDAT_PATH, "decode-sound", dir.File("a.mp2")}));
}

}  // namespace
