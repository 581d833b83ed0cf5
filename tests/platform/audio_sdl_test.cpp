// The SDL sound device against the headless render: with SDL's disk driver the
// callback's output lands in a file, which must hold the same mix.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "platform/audio_device.h"
#include "support/mpeg_reference.h"

namespace audio = plat::audio;

namespace {

// Checks that the SDL sound device produces the same samples as the headless renderer. The same
// scene is built twice: once played through SDL's disk driver into a file, once rendered directly,
// and the two results are compared sample by sample. In both runs the scene is set playing before
// the output starts, so both mixes begin at the scene's first frame. A second case asks for a
// driver that does not exist and checks that the device stays closed.
constexpr uint32_t kCaps = audio::kCapStatic | audio::kCapPan | audio::kCapVolume;

audio::BufferId Fill(audio::BufferFormat format, const std::vector<int16_t>& samples) {
    const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
    const audio::BufferId id = audio::CreateBuffer(format, bytes, kCaps);
    void* p1;
    void* p2;
    uint32_t n1, n2;
    if (!id || !audio::Lock(id, 0, bytes, true, &p1, &n1, &p2, &n2)) return 0;
    std::memcpy(p1, samples.data(), n1);
    audio::Unlock(id, p1, n1, p2, n2);
    return id;
}

// A tone panned left, a stereo loop at 44.1 kHz turned down, and a short
// one-shot at 16 kHz, all started before the output runs.
bool StartScene() {
    // The tone lasts half a second and the click 50 ms, so both end within the compared second,
    // while the loop of 3001 stereo frames (about 68 ms) wraps many times.
    std::vector<int16_t> tone(22050 / 2), loop(2 * 3001), click(800);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(12000 * std::sin(0.285 * i));
    // Stepping by 7919 modulo 20001 scatters the values between -10000 and 10000 and gives the
    // same ones on both runs, so a shift by one frame would show up as a difference.
    for (size_t i = 0; i < loop.size(); ++i) loop[i] = static_cast<int16_t>((i * 7919) % 20001) - 10000;
    for (size_t i = 0; i < click.size(); ++i) click[i] = static_cast<int16_t>(i % 2 ? 9000 : -9000);
    const audio::BufferId a = Fill({1, 22050, 16, 2}, tone);
    const audio::BufferId b = Fill({2, 44100, 16, 4}, loop);
    const audio::BufferId c = Fill({1, 16000, 16, 2}, click);
    // The chain stops at the first failure, so a buffer id of 0 is not used further and the caller
    // sees false.
    return a && b && c && audio::SetPan(a, -2048) && audio::SetVolume(b, -700) && audio::SetPan(c, 3000) &&
           audio::Play(a, false) && audio::Play(b, true) && audio::Play(c, false);
}

}  // namespace

TEST(AudioSdl, DiskDriverWritesTheHeadlessMix) {
    mpegref::TempDir dir;
    const std::string file = dir.File("mix.raw");
    // SDL reads these variables when its audio starts up, so they have to be set before the
    // backend opens.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "1", 1);

    constexpr int32_t kFrames = 22050;
    ASSERT_TRUE(audio::OpenBackend(plat::Backend::kSdl));
    ASSERT_TRUE(StartScene());
    ASSERT_TRUE(audio::StartPrimary());
    const size_t want = size_t(kFrames) * 4;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        std::ifstream probe(file, std::ios::binary | std::ios::ate);
        // Waits for 65536 bytes (16384 frames) more than needed, as room for the silence written
        // before the mix starts, which is cut off below.
        if (probe && static_cast<size_t>(probe.tellg()) >= want + 65536) break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the disk driver wrote too little";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The device is closed before the file is read, so that it no longer grows under the reader.
    audio::Close();
    EXPECT_FALSE(audio::IsOpen());

    std::vector<uint8_t> bytes;
    ASSERT_TRUE(mpegref::ReadFileBytes(file, &bytes));
    // SDL writes silence while the device is paused: the mix starts at the
    // first non-zero frame (the scene's first frame is not silent).
    size_t start = 0;
    // Skips whole frames of 4 bytes, which keeps left and right in place. The scene's frame 0
    // stops the skip: the tone is 0 there, but the loop and the click start at -10000 and -9000.
    while (start + 4 <= bytes.size() &&
           !(bytes[start] | bytes[start + 1] | bytes[start + 2] | bytes[start + 3])) {
        start += 4;
    }
    ASSERT_GE(bytes.size(), start + want);
    std::vector<int16_t> sdlMix(2 * kFrames);
    std::memcpy(sdlMix.data(), bytes.data() + start, want);

    ASSERT_TRUE(audio::OpenBackend(plat::Backend::kHeadless));
    ASSERT_TRUE(StartScene());
    ASSERT_TRUE(audio::StartPrimary());
    std::vector<int16_t> headlessMix(2 * kFrames);
    audio::headless::Render(headlessMix.data(), kFrames);
    audio::Close();

    // The sample count stands for no difference. Reporting just the first mismatch avoids
    // thousands of failures when the mixes are shifted.
    size_t firstDiff = sdlMix.size();
    for (size_t i = 0; i < sdlMix.size(); ++i) {
        if (sdlMix[i] != headlessMix[i]) {
            firstDiff = i;
            break;
        }
    }
    EXPECT_EQ(firstDiff, sdlMix.size()) << "first difference at sample " << firstDiff;
    // Not silence: the scene really played.
    EXPECT_NE(std::count(headlessMix.begin(), headlessMix.end(), int16_t{0}), ptrdiff_t(headlessMix.size()));
}

TEST(AudioSdl, NoDeviceMeansSilence) {
    // After the failed open the other calls must refuse as well, and Close must cope with a device
    // that was not opened.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    EXPECT_FALSE(audio::OpenBackend(plat::Backend::kSdl));
    EXPECT_FALSE(audio::IsOpen());
    EXPECT_EQ(audio::CreateBuffer({1, 22050, 16, 2}, 2, kCaps), 0u);
    EXPECT_FALSE(audio::StartPrimary());
    audio::Close();
}
