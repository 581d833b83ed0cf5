// The sound device on the headless backend: what a listener would hear from
// the mix, and the buffer operations the sound slots rely on.
#include "platform/audio_device.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace audio = plat::audio;

namespace {

// Plays short synthetic buffers through the headless sound device and compares the rendered
// samples, or their RMS level, with worked-out values. The usual path is create, lock, copy,
// unlock, play, then render, and rendering is what moves playback forward, so results do not
// depend on real time. The fixture opens the device and starts its output before a case and closes
// it afterwards. Cases that need a device in another state skip the fixture and do their own
// opening and closing. Later renders in a case continue from where the earlier ones left the
// buffers.
constexpr uint32_t kFullCaps = audio::kCapStatic | audio::kCapPan | audio::kCapVolume;

class AudioDeviceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The backend has to be open before the output starts, and both are needed: a playing
        // buffer renders as silence until StartPrimary has run.
        ASSERT_TRUE(audio::OpenBackend(plat::Backend::kHeadless));
        ASSERT_TRUE(audio::StartPrimary());
    }
    void TearDown() override {
        audio::Close();
        // Logging is switched off and the log emptied so that a case which turns it on cannot
        // affect the next one.
        audio::headless::SetCallLogging(false);
        audio::headless::ClearCallLog();
    }
};

// A 16-bit buffer filled with the given frames (interleaved when stereo).
audio::BufferId MakeBuffer(const std::vector<int16_t>& samples, int32_t channels, int32_t rate,
                           uint32_t caps = kFullCaps) {
    // The last field is the bytes per frame: 2 for 16-bit mono, 4 for 16-bit stereo. CreateBuffer
    // refuses a format where it does not match the channels and bits.
    audio::BufferFormat f{channels, rate, 16, 2 * channels};
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    audio::BufferId id = audio::CreateBuffer(f, bytes, caps);
    if (!id) return 0;
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // Locking the whole buffer from offset 0 cannot wrap, so the first region holds all of it and
    // the second needs no copy. A refused lock returns 0, the same value as a refused creation.
    if (!audio::Lock(id, 0, bytes, false, &p1, &n1, &p2, &n2)) return 0;
    std::memcpy(p1, samples.data(), n1);
    audio::Unlock(id, p1, n1, p2, n2);
    return id;
}

std::vector<int16_t> Tone(int32_t frames, double hz, double amplitude, int32_t rate = 22050) {
    std::vector<int16_t> s(frames);
    for (int32_t i = 0; i < frames; ++i) {
        // Rounds to the nearest step instead of truncating. The amplitude has to stay within 32767
        // for the cast to keep the value.
        s[i] = static_cast<int16_t>(std::lrint(amplitude * std::sin(2.0 * M_PI * hz * i / rate)));
    }
    return s;
}

std::vector<int16_t> Render(int32_t frames) {
    // The output is interleaved stereo, so a frame takes two samples, left at 2 * f and right at 2
    // * f + 1.
    std::vector<int16_t> out(2 * frames);
    audio::headless::Render(out.data(), frames);
    return out;
}

// Level of one side (0 left, 1 right) over the frames from up to but not including to, cut off at
// the end of the mix. An empty range gives 0 instead of a division by zero.
double Rms(const std::vector<int16_t>& mix, int side, size_t from = 0, size_t to = SIZE_MAX) {
    double sum = 0.0;
    size_t n = 0;
    for (size_t f = from; f < mix.size() / 2 && f < to; ++f, ++n)
        sum += double(mix[2 * f + side]) * mix[2 * f + side];
    return n ? std::sqrt(sum / n) : 0.0;
}

// Compares amplitudes, hence the factor 20: half the amplitude is about -6.02 dB.
double Db(double a, double b) { return 20.0 * std::log10(a / b); }

}  // namespace

TEST_F(AudioDeviceTest, PanLowersOnlyTheOppositeSideByItsAmount) {
    struct Case {
        int32_t pan;
        double leftDb;  // level relative to the unpanned tone
        double rightDb;
    };
    // Pan counts in hundredths of a decibel and its sign picks the side that is lowered: -2048
    // takes 20.48 dB off the right, 2048 takes the same off the left.
    const Case cases[] = {
        {0, 0.0, 0.0}, {-2048, 0.0, -20.48}, {2048, -20.48, 0.0}, {-600, 0.0, -6.0}, {9000, -90.0, 0.0}};
    const std::vector<int16_t> tone = Tone(22050, 1000.0, 20000.0);
    const audio::BufferId ref = MakeBuffer(tone, 1, 22050);
    ASSERT_TRUE(audio::Play(ref, false));
    // The render is as long as the tone, so the reference buffer runs out here and adds nothing to
    // the mixes measured below.
    const std::vector<int16_t> refMix = Render(22050);
    const double full = Rms(refMix, 0);
    // Both sides must match without pan, because the left level alone serves as the reference for
    // both sides in the loop.
    ASSERT_NEAR(Db(full, Rms(refMix, 1)), 0.0, 1e-9);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.pan);
        const audio::BufferId id = MakeBuffer(tone, 1, 22050);
        ASSERT_TRUE(audio::SetPan(id, c.pan));
        ASSERT_TRUE(audio::Play(id, false));
        const std::vector<int16_t> mix = Render(22050);
        // 90 dB down is below one step: the side is silent after rounding.
        const double tol = 0.05;
        // A tone of amplitude 20000 taken down 90 dB peaks at about 0.63 of one sample step, too
        // little for an exact level, so that side gets a tolerance of 100 dB instead of 0.05.
        EXPECT_NEAR(Db(Rms(mix, 0), full), c.leftDb, c.leftDb < -80 ? 100 : tol);
        EXPECT_NEAR(Db(Rms(mix, 1), full), c.rightDb, c.rightDb < -80 ? 100 : tol);
        if (c.pan == -2048) {
            EXPECT_NEAR(Db(Rms(mix, 0), Rms(mix, 1)), 20.48, 0.05);
        }
        audio::Release(id);
    }
}

TEST_F(AudioDeviceTest, VolumeStepsAndSilence) {
    const std::vector<int16_t> tone = Tone(11025, 440.0, 16000.0);
    const audio::BufferId id = MakeBuffer(tone, 1, 22050);
    double level0 = 0.0;
    // Volume 0 has to come first, since it sets the level the others are measured against. One
    // buffer serves all steps: each render plays it to its end, and the next Play starts over.
    for (int32_t volume : {0, -600, -1200, -4800, -9999, -10000}) {
        SCOPED_TRACE(volume);
        ASSERT_TRUE(audio::SetVolume(id, volume));
        ASSERT_TRUE(audio::Play(id, false));
        const std::vector<int16_t> mix = Render(11025);
        if (volume == 0) level0 = Rms(mix, 0);
        // At -4800 the tone still peaks near 64 steps (16000 * 10^-2.4), enough to measure within
        // 0.05 dB. At -9999 the peak is about 0.16 of a step and rounds to zero.
        if (volume > -4900) {
            EXPECT_NEAR(Db(Rms(mix, 0), level0), volume / 100.0, 0.05);
            EXPECT_NEAR(Db(Rms(mix, 1), level0), volume / 100.0, 0.05);
        } else {
            EXPECT_EQ(Rms(mix, 0), 0.0);  // -10000 is silence, -9999 rounds to it
        }
    }
    // These values lie one step outside the accepted ranges, -10000 to 0 for volume and -10000 to
    // 10000 for pan.
    EXPECT_FALSE(audio::SetVolume(id, 1));
    EXPECT_FALSE(audio::SetVolume(id, -10001));
    EXPECT_FALSE(audio::SetPan(id, 10001));
    EXPECT_FALSE(audio::SetPan(id, -10001));
}

// SideGain takes volume, pan and side (-1 left, 1 right) and returns a linear factor. For the
// right side at pan -2048 that is 10^(-20.48 / 20), about 0.0946.
TEST(AudioGain, HundredthsOfADecibel) {
    EXPECT_FLOAT_EQ(audio::SideGain(0, 0, -1), 1.0f);
    EXPECT_NEAR(audio::SideGain(0, -2048, 1), 0.0946, 1e-4);
    EXPECT_FLOAT_EQ(audio::SideGain(0, -2048, -1), 1.0f);
    EXPECT_NEAR(audio::SideGain(-600, 0, 1), 0.501, 1e-3);
    // The bottom of the range is exact silence, not the 0.00001 that the decibel formula would
    // give.
    EXPECT_EQ(audio::SideGain(-10000, 0, 1), 0.0f);
    EXPECT_EQ(audio::SideGain(-5000, 5000, -1), 0.0f);  // the sum reaches -10000
    EXPECT_EQ(audio::SideGain(0, 10000, -1), 0.0f);
}

TEST_F(AudioDeviceTest, OneShotStopsAtItsEndAndReplaysFromTheStart) {
    std::vector<int16_t> ramp(100);
    // The ramp starts at 100, not 0, so that no frame can be mistaken for silence and a sample's
    // value tells which frame it came from.
    for (int i = 0; i < 100; ++i) ramp[i] = static_cast<int16_t>(100 * (i + 1));
    const audio::BufferId id = MakeBuffer(ramp, 1, 22050);
    ASSERT_TRUE(audio::Play(id, false));
    std::vector<int16_t> mix = Render(150);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(mix[2 * i], 100 * (i + 1)) << i;
    for (int i = 100; i < 150; ++i) ASSERT_EQ(mix[2 * i], 0) << i;
    // Both start at 99 so that a call which reports success without writing its result is noticed.
    uint32_t status = 99, pos = 99;
    ASSERT_TRUE(audio::GetStatus(id, &status));
    EXPECT_EQ(status, 0u);
    ASSERT_TRUE(audio::GetPosition(id, &pos));
    // Running out rewinds the buffer, which is why the Play below needs no SetPosition first.
    EXPECT_EQ(pos, 0u);
    ASSERT_TRUE(audio::Play(id, false));
    mix = Render(10);
    EXPECT_EQ(mix[0], 100);
    // Sample 18 is the left side of frame 9, whose ramp value is 100 * 10.
    EXPECT_EQ(mix[18], 1000);
}

TEST_F(AudioDeviceTest, LoopWrapsAndStopKeepsThePosition) {
    std::vector<int16_t> ramp(10);
    for (int i = 0; i < 10; ++i) ramp[i] = static_cast<int16_t>(i);
    const audio::BufferId id = MakeBuffer(ramp, 1, 22050);
    ASSERT_TRUE(audio::Play(id, true));
    std::vector<int16_t> mix = Render(35);
    // 35 frames are three full passes of the 10-frame loop plus 5 more, so the next frame due is
    // frame 5.
    for (int i = 0; i < 35; ++i) ASSERT_EQ(mix[2 * i], i % 10) << i;
    uint32_t status = 0;
    ASSERT_TRUE(audio::GetStatus(id, &status));
    EXPECT_EQ(status, audio::kStatusPlaying | audio::kStatusLooping);

    ASSERT_TRUE(audio::Stop(id));
    uint32_t pos = 0;
    ASSERT_TRUE(audio::GetPosition(id, &pos));
    // Positions count bytes, not frames: frame 5 of a 16-bit mono buffer is byte 10.
    EXPECT_EQ(pos, 5u * 2);
    mix = Render(5);
    EXPECT_EQ(mix[0], 0);
    // Play on a playing buffer changes only its loop flag; from the kept position.
    ASSERT_TRUE(audio::Play(id, true));
    ASSERT_TRUE(audio::Play(id, false));
    mix = Render(8);
    // The second Play cleared the loop flag without rewinding, so the buffer goes on from frame 5,
    // ends after frame 9 and falls silent.
    const int16_t expected[8] = {5, 6, 7, 8, 9, 0, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(mix[2 * i], expected[i]) << i;
    ASSERT_TRUE(audio::SetPosition(id, 8 * 2));
    ASSERT_TRUE(audio::Play(id, false));
    mix = Render(2);
    EXPECT_EQ(mix[0], 8);
    // The buffer is 20 bytes long, so 21 lies past its end.
    EXPECT_FALSE(audio::SetPosition(id, 21));
}

TEST_F(AudioDeviceTest, StereoAndOtherRatesAreMixedAtTheDeviceRate) {
    // Stereo: each side keeps its own channel.
    const audio::BufferId stereo = MakeBuffer({1000, -2000, 3000, -4000}, 2, 22050);
    ASSERT_TRUE(audio::Play(stereo, false));
    std::vector<int16_t> mix = Render(3);
    // The buffer holds two frames, so the third rendered frame is silent on both sides.
    EXPECT_EQ((std::vector<int16_t>{1000, -2000, 3000, -4000, 0, 0}), mix);

    // 44100 Hz plays twice as fast; 11025 Hz interpolates between its frames.
    const audio::BufferId fast = MakeBuffer(std::vector<int16_t>(44100, 1000), 1, 44100);
    ASSERT_TRUE(audio::Play(fast, false));
    mix = Render(22100);
    // One second of sound at 44100 Hz fills 22050 device frames: frame 22049 is the last one heard
    // and frame 22050 is silent.
    EXPECT_EQ(mix[2 * 22049], 1000);
    EXPECT_EQ(mix[2 * 22050], 0);
    const audio::BufferId slow = MakeBuffer({0, 1000, 2000}, 1, 11025);
    ASSERT_TRUE(audio::Play(slow, false));
    mix = Render(7);
    // At half the device rate each source frame spans two output frames, the second one halfway to
    // the next. After the last frame the halfway value is taken towards silence, hence 1000
    // between 2000 and 0.
    const int16_t expected[7] = {0, 500, 1000, 1500, 2000, 1000, 0};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(mix[2 * i], expected[i]) << i;

    // 8-bit buffers are unsigned, centred on 128.
    audio::BufferFormat f8{1, 22050, 8, 1};
    const audio::BufferId b8 = audio::CreateBuffer(f8, 2, kFullCaps);
    void* p1;
    void* p2;
    uint32_t n1, n2;
    ASSERT_TRUE(audio::Lock(b8, 0, 2, false, &p1, &n1, &p2, &n2));
    static_cast<uint8_t*>(p1)[0] = 255;
    static_cast<uint8_t*>(p1)[1] = 0;
    ASSERT_TRUE(audio::Unlock(b8, p1, n1, p2, n2));
    ASSERT_TRUE(audio::Play(b8, false));
    mix = Render(2);
    // Samples are centred and scaled by 256: 255 becomes 32512 and 0 becomes -32768.
    EXPECT_EQ(mix[0], 127 * 256);
    EXPECT_EQ(mix[2], -128 * 256);
}

TEST_F(AudioDeviceTest, MixSaturates) {
    const audio::BufferId a = MakeBuffer({30000, -30000}, 1, 22050);
    const audio::BufferId b = MakeBuffer({30000, -30000}, 1, 22050);
    ASSERT_TRUE(audio::Play(a, false));
    ASSERT_TRUE(audio::Play(b, false));
    const std::vector<int16_t> mix = Render(2);
    // The sums are 60000 and -60000. They must stop at the 16-bit limits, as wrapping around would
    // flip the sign.
    EXPECT_EQ(mix[0], 32767);
    EXPECT_EQ(mix[2], -32768);
}

TEST_F(AudioDeviceTest, LockRegionsAndRefusals) {
    const audio::BufferId id = MakeBuffer(std::vector<int16_t>(8, 0), 1, 22050);
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0, n2 = 0;
    // From the write cursor: the position, wrapping into a second region.
    ASSERT_TRUE(audio::SetPosition(id, 12));
    ASSERT_TRUE(audio::Lock(id, 0, 10, true, &p1, &n1, &p2, &n2));
    // The buffer has 16 bytes and the cursor stands at byte 12, so 4 bytes fit before the end and
    // the other 6 continue at byte 0.
    EXPECT_EQ(n1, 4u);
    EXPECT_EQ(n2, 6u);
    EXPECT_EQ(static_cast<uint8_t*>(p1) - static_cast<uint8_t*>(p2), 12);
    // Locked: no second lock, and not mixed.
    EXPECT_FALSE(audio::Lock(id, 0, 2, false, &p1, &n1, &p2, &n2));
    // The second region starts at byte 0, so these 6 bytes turn the first three frames into
    // 0x1111. The later check thus holds whether or not the locked render moved the position by a
    // frame.
    std::memset(p2, 0x11, 6);
    ASSERT_TRUE(audio::SetPosition(id, 0));
    ASSERT_TRUE(audio::Play(id, false));
    EXPECT_EQ(Render(1)[0], 0);
    ASSERT_TRUE(audio::Unlock(id, p1, n1, p2, n2));
    EXPECT_EQ(Render(1)[0], 0x1111);
    // The lock is already released, so a second Unlock is refused.
    EXPECT_FALSE(audio::Unlock(id, p1, n1, p2, n2));

    // Refused in turn: more bytes than the 16 there are, an offset just past the last byte, and an
    // id that was not handed out.
    EXPECT_FALSE(audio::Lock(id, 0, 17, false, &p1, &n1, &p2, &n2));
    EXPECT_FALSE(audio::Lock(id, 16, 1, false, &p1, &n1, &p2, &n2));
    EXPECT_FALSE(audio::Lock(id + 100, 0, 1, false, &p1, &n1, &p2, &n2));
}

TEST_F(AudioDeviceTest, BufferFormatsCapsAndRelease) {
    struct Case {
        audio::BufferFormat format;
        uint32_t bytes;
        bool ok;
    };
    // The refused rows break one rule at a time: 0 or 3 channels, 12 bits, a frame size that does
    // not match channels times bytes per sample, a rate of 0 or above 192000, and a size of 0 or
    // above the limit.
    const Case cases[] = {
        {{1, 22050, 16, 2}, 2, true},
        {{2, 48000, 16, 4}, 4, true},
        {{1, 8000, 8, 1}, 1, true},
        {{0, 22050, 16, 0}, 2, false},
        {{3, 22050, 16, 6}, 6, false},
        {{1, 22050, 12, 2}, 2, false},
        {{2, 22050, 16, 2}, 2, false},
        {{1, 0, 16, 2}, 2, false},
        {{1, 22050, 16, 2}, 0, false},
        {{1, 192001, 16, 2}, 2, false},
        {{1, 22050, 16, 2}, audio::kMaxBufferBytes + 1, false},
    };
    for (const Case& c : cases) {
        const audio::BufferId id = audio::CreateBuffer(c.format, c.bytes, kFullCaps);
        EXPECT_EQ(id != 0, c.ok) << c.format.channels << " " << c.format.rate << " " << c.format.bits << " "
                                 << c.format.blockAlign << " " << c.bytes;
    }
    // A 3D buffer has volume but no pan control.
    const audio::BufferId b3 = audio::CreateBuffer({1, 22050, 16, 2}, 2, audio::kCapVolume | audio::kCap3D);
    EXPECT_EQ(audio::Query3D(b3), b3);
    // Even a pan of 0 is refused, since the missing capability decides and not the value.
    EXPECT_FALSE(audio::SetPan(b3, 0));
    EXPECT_TRUE(audio::SetVolume(b3, -100));
    const audio::BufferId plain = audio::CreateBuffer({1, 22050, 16, 2}, 2, kFullCaps);
    EXPECT_EQ(audio::Query3D(plain), 0u);

    // The count is taken relative to this point because buffers from the loop above are still
    // alive.
    const int32_t live = audio::headless::LiveBuffers();
    audio::Release(plain);
    EXPECT_EQ(audio::headless::LiveBuffers(), live - 1);
    EXPECT_FALSE(audio::Play(plain, false));  // an old id never reaches a newer buffer
    // Closing frees the buffers that were not released, and no new one can be created afterwards.
    // The fixture then closes a second time.
    audio::Close();
    EXPECT_EQ(audio::headless::LiveBuffers(), 0);
    EXPECT_EQ(audio::CreateBuffer({1, 22050, 16, 2}, 2, kFullCaps), 0u);
}

TEST(AudioDevice, NothingSoundsBeforeTheOutputStarts) {
    ASSERT_TRUE(audio::OpenBackend(plat::Backend::kHeadless));
    // The output format is fixed at 22050 Hz, so a request for another rate is refused instead of
    // being converted.
    EXPECT_FALSE(audio::SetPrimaryFormat(44100, 2, 16));
    EXPECT_TRUE(audio::SetPrimaryFormat(22050, 2, 16));
    const audio::BufferId id = MakeBuffer({5000, 5000}, 1, 22050);
    ASSERT_TRUE(audio::Play(id, false));
    EXPECT_EQ(Render(2), std::vector<int16_t>(4, 0));
    ASSERT_TRUE(audio::StartPrimary());
    // Had the silent render above used up the two frames, the buffer would have ended and this
    // sample would be 0.
    EXPECT_EQ(Render(1)[0], 5000);  // the buffer waited for the output
    audio::Close();

    // Ids of a closed device never reach the buffers of the next one.
    ASSERT_TRUE(audio::OpenBackend(plat::Backend::kHeadless));
    const audio::BufferId next = MakeBuffer({1, 2}, 1, 22050);
    ASSERT_NE(next, 0u);
    EXPECT_NE(next, id);
    EXPECT_FALSE(audio::Play(id, false));
    audio::Close();

    // The failure applies to one open only: the next attempt must work again with no reset in
    // between.
    audio::headless::FailNextOpen();
    EXPECT_FALSE(audio::OpenBackend(plat::Backend::kHeadless));
    EXPECT_FALSE(audio::IsOpen());
    EXPECT_TRUE(audio::OpenBackend(plat::Backend::kHeadless));
    audio::Close();
    audio::Close();
}
