// Bitstream, frame header and checksum of the MPEG audio decoder.
#include "audio/mpeg/mpeg_bitstream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "audio/mpeg/mpeg_header.h"
#include "support/mpeg_writer.h"

namespace {

// version, layer (1..3), protected, bitrate index, frequency index, padding, mode.
uint32_t Header(int version, int layer, bool crc, int bitrate, int freq, int pad, int mode, int ext = 0) {
    return 0xFFF00000u | (uint32_t(version) << 19) | (uint32_t(4 - layer) << 17) | (crc ? 0u : 1u) << 16 |
           (uint32_t(bitrate) << 12) | (uint32_t(freq) << 10) | (uint32_t(pad) << 9) | (uint32_t(mode) << 6) |
           (uint32_t(ext) << 4);
}

void PutWord(std::vector<uint8_t>& b, uint32_t w) {
    for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
}

// A header followed by a zero body of the given length.
std::vector<uint8_t> Frame(uint32_t header, int bodyLength) {
    std::vector<uint8_t> b;
    PutWord(b, header);
    b.resize(b.size() + bodyLength, 0);
    return b;
}

struct Reader {
    MpegBitstream bs;
    MpegFrameHeader header;
    std::vector<uint8_t> data;
    explicit Reader(std::vector<uint8_t> bytes) : data(std::move(bytes)) {
        bs.OpenMemory(data.data(), static_cast<uint32_t>(data.size()));
        header.Init();
    }
    ~Reader() {
        header.Release();
        bs.Close();
    }
    int Next(MpegCrc16** crc = nullptr) { return header.ReadFrameHeader(&bs, crc); }
};

TEST(MpegCrc, CatalogueCheckValueAndRestart) {
    MpegCrc16 crc;
    for (const char* p = "123456789"; *p; ++p) crc.AddCrcBits(static_cast<uint8_t>(*p), 8);
    EXPECT_EQ(crc.TakeCrc(), 0xAEE7);
    EXPECT_EQ(crc.Value(), 0xFFFF);
    // Feeding bits in odd-sized pieces gives the same register.
    MpegCrc16 whole;
    whole.AddCrcBits(0x31, 8);
    MpegCrc16 split;
    split.AddCrcBits(0x31 >> 5, 3);
    split.AddCrcBits(0x31 & 0x1F, 5);
    EXPECT_EQ(whole.Value(), split.Value());
    EXPECT_EQ(whole.Value(), mpegref::Crc16Bits(0xFFFF, 0x31, 8));
}

TEST(MpegBitstreamReader, TakesBitsAcrossWordsAndStopsAtTheBodyEnd) {
    std::vector<uint8_t> bytes = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x0F};
    MpegBitstream bs;
    ASSERT_TRUE(bs.OpenMemory(bytes.data(), static_cast<uint32_t>(bytes.size())));
    ASSERT_TRUE(bs.ReadFrameBody(9));
    EXPECT_EQ(bs.GetBits(0), 0u);
    EXPECT_EQ(bs.GetBits(12), 0x123u);
    EXPECT_EQ(bs.GetBits(8), 0x45u);
    // At bit index 20: the last 12 bits of the first word and the first 4 of the next.
    EXPECT_EQ(bs.GetBits(16), 0x6789u);
    EXPECT_EQ(bs.BitsTaken(), 36);
    EXPECT_EQ(bs.GetBits(17), (0xABCDEu >> 3) & 0x1FFFF);
    EXPECT_EQ(bs.GetBits(11), 0x6F0u & 0x7FF);
    EXPECT_EQ(bs.GetBits(8), 0x0Fu);
    // The body is 9 bytes: what follows reads as zeros and the reader stays at the end.
    EXPECT_EQ(bs.GetBits(17), 0u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(bs.GetBits(17), 0u);
    EXPECT_EQ(bs.BitsTaken(), 96);
    // Nothing of a previous, longer body shows through a shorter one.
    std::vector<uint8_t> again = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xAA};
    bs.OpenMemory(again.data(), 9);
    ASSERT_TRUE(bs.ReadFrameBody(9));
    ASSERT_TRUE(bs.OpenMemory(bytes.data(), 1));
    ASSERT_TRUE(bs.ReadFrameBody(1));
    EXPECT_EQ(bs.GetBits(8), 0x12u);
    EXPECT_EQ(bs.GetBits(17), 0u);
    EXPECT_FALSE(bs.ReadFrameBody(1));  // short read
    EXPECT_FALSE(bs.ReadFrameBody(kMpegBodyBytes + 1));
}

TEST(MpegFrameHeaderTest, FrameLengthsOfBothStandards) {
    struct Case {
        uint32_t header;
        int32_t frameLength, mainData, samples;
        float durationMs;
    } cases[] = {
        {Header(1, 2, false, 8, 0, 0, 0), 417, 0, 1152, 26.12245f},    // 128 kbit/s, 44.1 kHz
        {Header(1, 2, false, 8, 0, 1, 0), 418, 0, 1152, 26.12245f},    // padded
        {Header(1, 3, true, 9, 0, 0, 0), 417, 379, 1152, 26.12245f},   // 417 - 32 - 2 - 4
        {Header(1, 3, false, 9, 0, 0, 3), 417, 396, 1152, 26.12245f},  // mono side info 17
        {Header(1, 2, false, 14, 2, 1, 0), 1729, 0, 1152, 36.0f},      // the largest frame
        {Header(1, 1, false, 14, 1, 0, 0), 448, 0, 384, 8.0f},
        {Header(1, 1, false, 1, 0, 1, 3), 36, 0, 384, 8.707483f},
        // Lower sampling frequencies: Layers I and II keep 384 and 1152 samples.
        {Header(0, 2, false, 8, 0, 0, 3), 417, 0, 1152, 2 * 26.12245f},  // 64 kbit/s, 22.05 kHz
        {Header(0, 2, false, 14, 2, 1, 0), 1441, 0, 1152, 72.0f},        // 160 kbit/s, 16 kHz
        {Header(0, 1, false, 14, 1, 0, 0), 512, 0, 384, 16.0f},          // 256 kbit/s, 24 kHz
        {Header(0, 3, false, 8, 1, 0, 0), 192, 171, 576, 24.0f},         // 72 x 64000 / 24000
        {Header(0, 3, true, 1, 1, 1, 3), 25, 10, 576, 24.0f},
    };
    for (const Case& c : cases) {
        Reader r(Frame(c.header, c.frameLength - 4));
        ASSERT_TRUE(r.Next()) << std::hex << c.header;
        EXPECT_EQ(r.header.FrameLength(), c.frameLength) << std::hex << c.header;
        EXPECT_EQ(r.header.bodyLength, c.frameLength - 4);
        EXPECT_EQ(r.header.mainDataLength, c.mainData) << std::hex << c.header;
        EXPECT_EQ(r.header.SamplesPerFrame(), c.samples);
        EXPECT_FLOAT_EQ(r.header.FrameDurationMs(), c.durationMs) << std::hex << c.header;
        // The duration estimate covers the frame's samples at its rate.
        EXPECT_NEAR(r.header.FrameDurationMs(), 1000.0 * c.samples / r.header.SampleRateHz(), 1e-3);
    }
}

TEST(MpegFrameHeaderTest, FieldsSubbandLimitsAndIntensityBound) {
    struct Case {
        uint32_t header;
        int32_t limit, bound;
    } cases[] = {
        {Header(1, 2, false, 4, 0, 0, 3), 27, 0},   // 64 kbit/s mono, 44.1 kHz
        {Header(1, 2, false, 2, 0, 0, 3), 8, 0},    // 48 kbit/s mono
        {Header(1, 2, false, 2, 2, 0, 3), 12, 0},   // 32 kHz
        {Header(1, 2, false, 10, 1, 0, 0), 27, 0},  // 48 kHz, 96 kbit/s per channel
        {Header(1, 2, false, 10, 0, 0, 1, 1), 30, 8},
        {Header(1, 2, false, 4, 0, 0, 1, 3), 8, 8},  // bound 16 cut to the limit
        {Header(1, 1, false, 4, 0, 0, 1, 2), 32, 12},
        {Header(0, 2, false, 4, 0, 0, 1, 0), 30, 4},
    };
    for (const Case& c : cases) {
        Reader r(Frame(c.header, 2000));
        ASSERT_TRUE(r.Next());
        EXPECT_EQ(r.header.subbandLimit, c.limit) << std::hex << c.header;
        EXPECT_EQ(r.header.intensityBound, c.bound) << std::hex << c.header;
    }
    Reader r(Frame(Header(1, 2, false, 9, 1, 1, 2, 3) | 0xC, 600));
    ASSERT_TRUE(r.Next());
    EXPECT_EQ(r.header.layer, 2);
    EXPECT_EQ(r.header.version, 1);
    EXPECT_EQ(r.header.bitrateIndex, 9);
    EXPECT_EQ(r.header.samplingFrequencyIndex, 1);
    EXPECT_EQ(r.header.SampleRateHz(), 48000);
    EXPECT_EQ(r.header.paddingBit, 1);
    EXPECT_EQ(r.header.mode, 2);
    EXPECT_EQ(r.header.modeExtension, 3);
    EXPECT_EQ(r.header.flagBit3, 1);
    EXPECT_EQ(r.header.flagBit2, 1);
    EXPECT_EQ(r.header.Channels(), 2);
}

TEST(MpegFrameHeaderTest, ChecksumRegisterOnlyForProtectedFrames) {
    const uint32_t plain = Header(1, 2, false, 8, 0, 0, 0);
    const uint32_t prot = Header(1, 2, true, 8, 0, 0, 0);
    std::vector<uint8_t> bytes = Frame(plain, 413);
    std::vector<uint8_t> second = Frame(prot, 413);
    second[4] = 0xAB;
    second[5] = 0xCD;
    bytes.insert(bytes.end(), second.begin(), second.end());
    Reader r(bytes);
    MpegCrc16* crc = reinterpret_cast<MpegCrc16*>(1);
    ASSERT_TRUE(r.Next(&crc));
    EXPECT_EQ(crc, nullptr);
    ASSERT_TRUE(r.Next(&crc));
    ASSERT_EQ(crc, r.header.crc);
    EXPECT_EQ(r.header.checksum, 0xABCD);
    EXPECT_EQ(crc->Value(), mpegref::Crc16Bits(0xFFFF, prot & 0xFFFF, 16));
    EXPECT_EQ(r.bs.BitsTaken(), 16);
}

TEST(MpegSyncSearch, SkipsJunkReservedHeadersAndFalseSyncs) {
    const uint32_t good = Header(1, 2, false, 8, 0, 0, 0);
    std::vector<uint8_t> bytes = {0x00, 0xFF, 0x00, 0x12};
    PutWord(bytes, good & ~0x60000u);                  // reserved layer code 0
    PutWord(bytes, Header(1, 2, false, 0, 0, 0, 0));   // free format
    PutWord(bytes, Header(1, 2, false, 15, 0, 0, 0));  // reserved bitrate
    PutWord(bytes, Header(1, 2, false, 8, 3, 0, 0));   // reserved frequency
    std::vector<uint8_t> f = Frame(good, 413);
    bytes.insert(bytes.end(), f.begin(), f.end());
    // False syncs between the frames: another frequency, another version, mono.
    PutWord(bytes, Header(1, 2, false, 8, 1, 0, 0));
    PutWord(bytes, Header(0, 2, false, 8, 0, 0, 0));
    PutWord(bytes, Header(1, 2, false, 8, 0, 0, 3));
    bytes.push_back(0xFF);
    // A later frame may change layer, bitrate, padding, protection and the stereo mode.
    const uint32_t next = Header(1, 1, true, 3, 0, 1, 1, 2);
    f = Frame(next, 4 * (12 * 96000 / 44100 + 1) - 4);
    bytes.insert(bytes.end(), f.begin(), f.end());

    Reader r(bytes);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(r.Next());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown sample frequency!\n");
    EXPECT_EQ(r.header.headerWord, good);
    ASSERT_TRUE(r.Next());
    EXPECT_EQ(r.header.headerWord, next);
    EXPECT_EQ(r.header.layer, 1);
    EXPECT_FALSE(r.Next());
}

TEST(MpegSyncSearch, NoFrameInNoiseOrInATruncatedFrame) {
    {
        // Every position holds a sync with the reserved frequency: one message, no frame.
        Reader r(std::vector<uint8_t>(5000, 0xFF));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(r.Next());
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unknown sample frequency!\n");
    }
    {
        Reader r(std::vector<uint8_t>{0xFF, 0xFD});
        EXPECT_FALSE(r.Next());
    }
    {
        std::vector<uint8_t> bytes = Frame(Header(1, 2, false, 8, 0, 0, 0), 412);  // one byte short
        Reader r(bytes);
        EXPECT_FALSE(r.Next());
    }
}

TEST(MpegFrameHeaderTest, DurationEstimateFromFileSizeIsCapped) {
    {
        std::vector<uint8_t> bytes;
        for (int i = 0; i < 10; ++i) {
            std::vector<uint8_t> f = Frame(Header(0, 2, false, 8, 0, 0, 3), 413);
            bytes.insert(bytes.end(), f.begin(), f.end());
        }
        Reader r(bytes);
        ASSERT_TRUE(r.Next());
        EXPECT_EQ(r.header.CountFrames(&r.bs), 10u);
        EXPECT_NEAR(r.header.TotalDurationMs(&r.bs), 10 * 1152 * 1000.0 / 22050, 1e-3);
    }
    {
        // A padded first frame counts frames of the unpadded length.
        std::vector<uint8_t> bytes = Frame(Header(1, 1, false, 1, 1, 1, 3), 32);
        bytes.resize(32 * 7, 0);
        Reader r(bytes);
        ASSERT_TRUE(r.Next());
        EXPECT_EQ(r.header.CountFrames(&r.bs), 7u);
        EXPECT_NEAR(r.header.TotalDurationMs(&r.bs), 7 * 8.0, 1e-4);
    }
    {
        // 20 MB of 24-byte frames would be nearly six hours.
        std::vector<uint8_t> bytes = Frame(Header(0, 3, false, 1, 1, 0, 3), 20);
        bytes.resize(20u << 20, 0);
        Reader r(bytes);
        ASSERT_TRUE(r.Next());
        EXPECT_EQ(r.header.CountFrames(&r.bs), (20u << 20) / 24);
        EXPECT_EQ(r.header.TotalDurationMs(&r.bs), 300000.0);
    }
}

}  // namespace
