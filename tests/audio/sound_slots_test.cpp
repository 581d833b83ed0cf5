// Sound slots on the headless device: the device calls of play and stop, pan
// and volume from table positions, the volume groups, the speech throttle,
// loading the built-in table and WAVE files.
#include "audio/sound_slots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/audio_device.h"
#include "platform/backend.h"
#include "resources/helpers.h"
#include "resources/score_file.h"
#include "resources/tuning.h"
#include "support/headless_platform.h"
#include "support/mpeg_reference.h"
#include "support/oracle.h"
#include "support/sound_fixture.h"

namespace audio = plat::audio;
using Log = std::vector<std::string>;

namespace {

constexpr int32_t kMapHeight = 1400;

// Every test gets a newly opened device, both volume groups on at step 0, and a 1024 by 1400 field
// whose centre line is x = 512. CurrentSettings is global, so it is saved here and put back in
// TearDown.
class SoundSlotsTest : public zeph_test::HeadlessPlatformTest {
  protected:
    void SetUp() override {
        HeadlessPlatformTest::SetUp();
        // Sound is closed first, so that the InitSound below opens the device anew.
        ShutdownSound();
        savedSettings_ = CurrentSettings;
        SetSoundFieldSize(1024, kMapHeight);
        CurrentSettings.GameSoundOn = 1;
        CurrentSettings.EffectsSoundOn = 1;
        CurrentSettings.GameSoundAttenuation = 0;
        CurrentSettings.EffectsSoundAttenuation = 0;
        ASSERT_EQ(InitSound(), 1);
        // The flag is read when a slot is loaded. With 1 the slots would get 3D buffers, which
        // fail at SetPan.
        Slot3DFlag = 0;
    }
    // Sound closes while the platform is still up, and the platform goes down last. The log is
    // switched off and emptied so that no calls reach the next test's log.
    void TearDown() override {
        ShutdownSound();
        audio::headless::SetCallLogging(false);
        audio::headless::ClearCallLog();
        SetSoundFieldSize(0, 0);
        CurrentSettings = savedSettings_;
        HeadlessPlatformTest::TearDown();
    }

    // A slot holding `frames` frames of a constant mono level.
    void FillSlot(int32_t slot, int32_t frames = 1000, int16_t level = 1000) {
        // 16-bit mono takes two bytes a frame: 2205 frames are 4410 bytes and last 100 ms at 22050
        // Hz.
        PcmSoundDesc d{};
        d.sampleRate = 22050;
        d.channels = 1;
        d.pcmLength = static_cast<uint32_t>(frames * 2);
        d.pcm = static_cast<int16_t*>(AllocZeroed(d.pcmLength));
        for (int32_t i = 0; i < frames; ++i) d.pcm[i] = level;
        ASSERT_EQ(LoadPcmIntoSlot(&d, slot, 0, 0), 1);
        // The slot must hold its own copy by now, since the source is released as soon as the load
        // returns.
        FreeMemory(d.pcm);
    }

    // Logging stays on until TearDown; a later TakeLog only empties the log.
    static void StartLog() {
        audio::headless::ClearCallLog();
        audio::headless::SetCallLogging(true);
    }
    // Returns the calls made since the last StartLog or TakeLog, so consecutive checks do not see
    // each other's calls.
    static Log TakeLog() {
        Log log = audio::headless::CallLog();
        audio::headless::ClearCallLog();
        return log;
    }
    // Reads the device directly, so with logging on it adds a "GetStatus" of its own. Take the log
    // before calling this, or drop the extra entry afterwards.
    static uint32_t Status(int32_t slot) {
        uint32_t s = 0;
        EXPECT_TRUE(audio::GetStatus(SoundSlots[slot].buffer, &s));
        return s;
    }

  private:
    Settings savedSettings_{};
};

// The last "SetPan" and "SetVolume" values in the log; false when none was set.
bool LastPanVolume(const Log& log, int32_t* pan, int32_t* volume) {
    // Separate flags are needed because 0 is a valid pan and a valid volume, so the values alone
    // cannot show that a call was missing.
    bool pan_ = false, vol_ = false;
    for (const std::string& line : log) {
        // rfind with position 0 is a prefix test, and 7 is the length of "SetPan ": "SetPan -2048"
        // gives -2048. The comma keeps both assignments under the if. A later line overwrites an
        // earlier one.
        if (line.rfind("SetPan ", 0) == 0) *pan = std::stoi(line.substr(7)), pan_ = true;
        if (line.rfind("SetVolume ", 0) == 0) *volume = std::stoi(line.substr(10)), vol_ = true;
    }
    return pan_ && vol_;
}

}  // namespace

// Each row puts one slot in a known state, sets both groups, may make one device call fail, then
// compares the result, the exact order of device calls and the status left behind. Each
// attenuation step takes 600 off the volume: -300 at step 8 gives -300 - 4800 = -5100, and -6000
// gives -10800, held at -10000.
TEST_F(SoundSlotsTest, PlaySlotDeviceCalls) {
    enum Start { kStopped, kOnce, kLooping };
    struct Case {
        const char* name;
        int32_t slot;
        // What the slot is doing when PlaySlot is called.
        Start start;
        int32_t restart, loop;
        int32_t gameOn, gameStep, effectsOn, effectsStep;
        int32_t volume;
        // Name of the device call that fails once, or null for none. The expected log ends with
        // that call, as PlaySlot gives up there.
        const char* failing;
        int32_t result;
        Log log;
        uint32_t status;
    };
    // Status bits. A looping sound has both set, hence P | L in the rows.
    const uint32_t P = audio::kStatusPlaying, L = audio::kStatusLooping;
    // Pan and volume go to the device before Play, so the sound starts at its place and level.
    const Log playOnce = {"GetStatus", "SetPan -2048", "SetVolume -300", "Play once"};
    // A restart stops and rewinds first, then goes on as for a stopped slot.
    const Log restarted = {"GetStatus",    "Stop",           "SetPosition 0",
                           "SetPan -2048", "SetVolume -300", "Play once"};
    // clang-format off
    const Case cases[] = {
        {"stopped plays once", 40, kStopped, 0, 0, 1, 0, 1, 0, -300, nullptr, 1, playOnce, P},
        {"stopped plays looping", 40, kStopped, 0, 1, 1, 0, 1, 0, -300, nullptr, 1,
         {"GetStatus", "SetPan -2048", "SetVolume -300", "Play loop"}, P | L},
        {"playing without restart is left alone", 40, kOnce, 0, 1, 1, 0, 1, 0, -300, nullptr, 1, {"GetStatus"}, P},
        {"restarted loop plays once", 40, kLooping, 1, 1, 1, 0, 1, 0, -300, nullptr, 1, restarted, P},
        {"restarted one-shot", 3, kOnce, 1, 0, 1, 0, 1, 0, -300, nullptr, 1, restarted, P},
        {"effects group off", 40, kStopped, 0, 0, 1, 0, 0, 0, -300, nullptr, 1, {}, 0},
        {"game group off", 29, kStopped, 0, 0, 0, 0, 1, 0, -300, nullptr, 1, {}, 0},
        {"game group on, effects off", 29, kStopped, 0, 0, 1, 0, 0, 0, -300, nullptr, 1, playOnce, P},
        {"step 9 is silence", 40, kStopped, 0, 0, 1, 0, 1, 9, -300, nullptr, 1, {}, 0},
        {"step 8 lowers by 4800", 40, kStopped, 0, 0, 1, 0, 1, 8, -300, nullptr, 1,
         {"GetStatus", "SetPan -2048", "SetVolume -5100", "Play once"}, P},
        {"game step 2 from the game group", 0, kStopped, 0, 0, 1, 2, 1, 8, -300, nullptr, 1,
         {"GetStatus", "SetPan -2048", "SetVolume -1500", "Play once"}, P},
        {"volume held at silence", 40, kStopped, 0, 0, 1, 0, 1, 8, -6000, nullptr, 1,
         {"GetStatus", "SetPan -2048", "SetVolume -10000", "Play once"}, P},
        {"volume held at full", 40, kStopped, 0, 0, 1, 0, 1, 0, 5000, nullptr, 1,
         {"GetStatus", "SetPan -2048", "SetVolume 0", "Play once"}, P},
        {"status fails", 40, kStopped, 0, 0, 1, 0, 1, 0, -300, "GetStatus", 0, {"GetStatus"}, 0},
        {"volume fails", 40, kStopped, 0, 0, 1, 0, 1, 0, -300, "SetVolume", 0,
         {"GetStatus", "SetPan -2048", "SetVolume -300"}, 0},
        {"stop fails on restart", 40, kLooping, 1, 0, 1, 0, 1, 0, -300, "Stop", 0, {"GetStatus", "Stop"}, P | L},
        {"play fails", 40, kStopped, 0, 1, 1, 0, 1, 0, -300, "Play", 0,
         {"GetStatus", "SetPan -2048", "SetVolume -300", "Play loop"}, 0},
    };
    // clang-format on
    FillSlot(3);
    // The rows show slots 0 and 29 following the game group and slot 40 the effects group. Slot 41
    // is left empty for the check at the end.
    FillSlot(0);
    FillSlot(29);
    FillSlot(40);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A row may leave its sound playing, which would change the next row's path through
        // PlaySlot.
        for (int32_t s : {0, 3, 29, 40}) audio::Stop(SoundSlots[s].buffer);
        // Started on the device itself and before StartLog, so this Play is not in the compared
        // log.
        if (c.start != kStopped) {
            ASSERT_TRUE(audio::Play(SoundSlots[c.slot].buffer, c.start == kLooping));
        }
        CurrentSettings.GameSoundOn = c.gameOn;
        CurrentSettings.GameSoundAttenuation = c.gameStep;
        CurrentSettings.EffectsSoundOn = c.effectsOn;
        CurrentSettings.EffectsSoundAttenuation = c.effectsStep;
        // Armed only after the setup calls; earlier, the Stop or Play above would use up the
        // failure meant for PlaySlot.
        if (c.failing) audio::headless::FailNextCall(c.failing);
        StartLog();
        EXPECT_EQ(PlaySlot(c.slot, -2048, c.volume, c.restart, c.loop), c.result);
        // The log is taken before Status, which would add an entry to it.
        EXPECT_EQ(TakeLog(), c.log);
        EXPECT_EQ(Status(c.slot), c.status);
    }

    // A pan beyond either end is held at it.
    CurrentSettings.EffectsSoundOn = 1;
    CurrentSettings.EffectsSoundAttenuation = 0;
    audio::Stop(SoundSlots[40].buffer);
    StartLog();
    EXPECT_EQ(PlaySlot(40, -20000, 0, 1, 0), 1);
    // The slot was stopped, so the log is GetStatus, then SetPan at index 1.
    EXPECT_EQ(TakeLog()[1], "SetPan -10000");
    EXPECT_EQ(PlaySlot(40, 123456, 0, 1, 0), 1);
    // The slot is playing now, so the restart puts Stop and SetPosition in between and SetPan
    // moves to index 3.
    EXPECT_EQ(TakeLog()[3], "SetPan 10000");
    // Bad slot numbers fail; an empty slot is nothing to do.
    EXPECT_EQ(PlaySlot(256, 0, 0, 0, 0), 0);
    EXPECT_EQ(PlaySlot(-1, 0, 0, 0, 0), 0);
    EXPECT_EQ(PlaySlot(41, 0, 0, 0, 0), 1);
    // Neither the bad numbers nor the empty slot reached the device.
    EXPECT_EQ(TakeLog(), Log{});
}

TEST_F(SoundSlotsTest, StopSlotRewinds) {
    FillSlot(100);
    ASSERT_TRUE(audio::Play(SoundSlots[100].buffer, true));
    // Moves the sound off its start, so that there is something to rewind.
    ASSERT_TRUE(audio::SetPosition(SoundSlots[100].buffer, 200));
    StartLog();
    EXPECT_EQ(StopSlot(100), 1);
    EXPECT_EQ(TakeLog(), (Log{"GetStatus", "Stop", "SetPosition 0"}));
    EXPECT_EQ(Status(100), 0u);
    // Drops the GetStatus that Status just logged.
    TakeLog();
    // A stopped slot still succeeds, but only its status is read: no second Stop or rewind.
    EXPECT_EQ(StopSlot(100), 1);
    EXPECT_EQ(TakeLog(), (Log{"GetStatus"}));
    EXPECT_EQ(StopSlot(101), 1);  // empty
    EXPECT_EQ(StopSlot(256), 0);
    // It has to be playing again, because StopSlot does not call Stop on a stopped slot and the
    // armed failure would never be met.
    ASSERT_TRUE(audio::Play(SoundSlots[100].buffer, true));
    audio::headless::FailNextCall("Stop");
    EXPECT_EQ(StopSlot(100), 0);
}

// Pan is 4 per pixel from the centre line: x = 0 gives -512 * 4 = -2048, and x = 5000 gives 17952,
// held at 10000. Volume is 0.03 per pixel from `bottom`: y = 0 gives -1500 * 0.03 = -45, and a
// speed of 30 raises that to -15.
TEST_F(SoundSlotsTest, PositionGivesPanAndVolume) {
    struct Case {
        float x, y, speed;  // speed NaN: PlaySoundAt
        int32_t pan, volume;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // y = 1500, where the volume reaches full.
    const float bottom = kMapHeight + 100;
    // clang-format off
    const Case cases[] = {
        {0.0f, bottom, nan, -2048, 0},
        {512.0f, bottom, nan, 0, 0},
        {1024.0f, bottom, nan, 2048, 0},
        {512.0f, 0.0f, nan, 0, -45},              // 0.03 per pixel above H + 100
        {512.0f, bottom - 1000.0f, nan, 0, -30},
        {512.0f, bottom + 500.0f, nan, 0, 0},     // below the line: full, never above
        {5000.0f, bottom, nan, 10000, 0},         // pan held
        {-5000.0f, bottom, nan, -10000, 0},
        {nan, bottom, nan, 0, 0},                 // a NaN position is centred
        {inf, bottom, nan, 10000, 0},
        {-inf, bottom, nan, -10000, 0},
        {512.0f, nan, nan, 0, -10000},            // ... and a NaN height silent
        {512.0f, -1e30f, nan, 0, -10000},
        {512.0f, -inf, nan, 0, -10000},
        {512.0f, 0.0f, 30.0f, 0, -15},            // speed raises the volume
        {512.0f, 0.0f, 100.0f, 0, 0},             // ... up to full
        {512.0f, 0.0f, -1e38f, 0, -10000},
        {512.0f, 0.0f, nan, 0, -45},
    };
    // clang-format on
    FillSlot(40);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y << ", speed " << c.speed);
        StartLog();
        // NaN marks the rows for PlaySoundAt. It needs isnan, since NaN compares unequal even to
        // itself.
        if (std::isnan(c.speed)) {
            // Restart is 1 because the previous row's sound may still be playing; without it
            // PlaySlot would stop after GetStatus and set no pan or volume.
            PlaySoundAt(40, c.x, c.y, 0.0f, 1, 0);
        } else {
            PlaySoundAtSpeed(40, c.x, c.y, 0.0f, c.speed, 1, 0);
        }
        // No row expects 99, so a value that was never written cannot pass for a result.
        int32_t pan = 99, volume = 99;
        ASSERT_TRUE(LastPanVolume(TakeLog(), &pan, &volume));
        EXPECT_EQ(pan, c.pan);
        EXPECT_EQ(volume, c.volume);
    }
    // A huge scale from the tuning file is held too.
    const float savedPan = SoundPanoScale, savedVolume = SoundVolumeScale;
    // With these scales pan and volume come out far beyond 32 bits, about -512 * 1e9 for the pan.
    // They must be held to the range while still floating point, before they become integers.
    SoundPanoScale = 1e9f;
    SoundVolumeScale = 1e30f;
    StartLog();
    PlaySoundAt(40, 0.0f, 0.0f, 0.0f, 1, 0);
    int32_t pan = 0, volume = 0;
    ASSERT_TRUE(LastPanVolume(TakeLog(), &pan, &volume));
    EXPECT_EQ(pan, -10000);
    EXPECT_EQ(volume, -10000);
    // The fixture restores only CurrentSettings, so these globals have to be put back here.
    SoundPanoScale = savedPan;
    SoundVolumeScale = savedVolume;

    // These functions return nothing, so an empty log is the only sign that a bad slot number was
    // turned away.
    PlaySoundAt(256, 0.0f, 0.0f, 0.0f, 1, 0);
    PlaySoundAtSpeed(-3, 0.0f, 0.0f, 0.0f, 1.0f, 1, 0);
    EXPECT_EQ(TakeLog(), Log{});
}

// Speech slots must be at least 1600 ms apart, counted from the last one that passed. The virtual
// clock is set by hand, so both sides of that limit are tested exactly.
TEST_F(SoundSlotsTest, SpeechThrottle) {
    for (int32_t s : {55, 56, 57, 58, 60, 61, 62, 69}) FillSlot(s);
    // True when the request reached the device. A throttled request and one in a muted group both
    // leave the log empty, so LastSpeechTime is needed to tell them apart.
    auto played = [](int32_t slot) {
        StartLog();
        PlaySoundAt(slot, TableCentreX, TableTopY, 0.0f, 1, 0);
        return !TakeLog().empty();
    };
    const double t0 = 20000.0;
    plat::headless::SetTimeMs(t0);
    EXPECT_TRUE(played(55));
    EXPECT_EQ(LastSpeechTime, 20000u);
    // One millisecond short of the limit. The refused request must not move LastSpeechTime, or the
    // one at 1600 would be refused as well.
    plat::headless::SetTimeMs(t0 + 1599);
    EXPECT_FALSE(played(56));
    // Slots outside 50-60 are never throttled and do not count as speech.
    EXPECT_TRUE(played(61));
    EXPECT_TRUE(played(62));
    EXPECT_TRUE(played(69));
    EXPECT_EQ(LastSpeechTime, 20000u);
    // Exactly 1600 ms after the speech at 20000, which is enough: the limit itself passes.
    plat::headless::SetTimeMs(t0 + 1600);
    EXPECT_TRUE(played(60));
    EXPECT_EQ(LastSpeechTime, 21600u);

    // A speech that passes counts even when its group is off.
    CurrentSettings.EffectsSoundOn = 0;
    // 24000 - 21600 = 2400 ms, so the throttle lets it through and stores the time before the
    // muted group drops it.
    plat::headless::SetTimeMs(t0 + 4000);
    EXPECT_FALSE(played(57));
    EXPECT_EQ(LastSpeechTime, 24000u);
    CurrentSettings.EffectsSoundOn = 1;
    // Only 1000 ms after the silent speech at 24000, so this one is refused although the group is
    // on again.
    plat::headless::SetTimeMs(t0 + 5000);
    EXPECT_FALSE(played(58));
    // The speed variant has no throttle.
    StartLog();
    // Same slot and same moment as the refused request above, yet it reaches the device.
    PlaySoundAtSpeed(58, TableCentreX, TableTopY, 0.0f, 0.0f, 1, 0);
    EXPECT_FALSE(TakeLog().empty());
}

// A failing Open, cooperative level or listener creation makes InitSound fail; the last three
// calls may fail and it still succeeds. SoundAvailable turns 1 once the device is open, so it can
// be 1 even when InitSound returned 0.
TEST_F(SoundSlotsTest, InitSoundFailures) {
    struct Case {
        const char* failing;
        int32_t result, available;
    };
    const Case cases[] = {{"Open", 0, 0},        {"SetCooperativeLevel", 0, 1}, {"CreateListener", 0, 1},
                          {"SetListener", 1, 1}, {"SetPrimaryFormat", 1, 1},    {"StartPrimary", 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing);
        // Closed again for each row, so that InitSound goes through its device calls and meets the
        // armed failure.
        ShutdownSound();
        audio::headless::FailNextCall(c.failing);
        EXPECT_EQ(InitSound(), c.result);
        EXPECT_EQ(SoundAvailable, c.available);
    }
    // Without a device every play and stop is nothing to do, and loads fail quietly.
    ShutdownSound();
    audio::headless::FailNextOpen();
    EXPECT_EQ(InitSound(), 0);
    // A valid description, so that the load below can fail only for want of a device.
    PcmSoundDesc d{};
    d.sampleRate = 22050;
    d.channels = 1;
    d.pcmLength = 4;
    int16_t pcm[2] = {1, 2};
    d.pcm = pcm;
    EXPECT_EQ(LoadPcmIntoSlot(&d, 5, 0, 0), 0);
    EXPECT_EQ(PlaySlot(5, 0, 0, 1, 0), 1);
    // The missing device is noticed before the slot number is checked: 300 succeeds here, while a
    // bad number fails when a device is open.
    EXPECT_EQ(PlaySlot(300, 0, 0, 1, 0), 1);
    EXPECT_EQ(StopSlot(300), 1);
    PlaySoundAt(69, TableCentreX, TableTopY, 0.0f, 1, 0);
}

TEST_F(SoundSlotsTest, SlotKindsAndReloads) {
    // A 3D slot has no pan control: playing it fails at SetPan.
    Slot3DFlag = 1;
    FillSlot(7);
    // Cleared before the play: the kind of buffer was settled at load time, and slot 7 stays 3D.
    Slot3DFlag = 0;
    EXPECT_NE(SoundSlots[7].buffer3D, 0u);
    EXPECT_EQ(PlaySlot(7, 0, 0, 0, 0), 0);

    // A memory-only slot keeps a copy and has nothing to play.
    PcmSoundDesc d{};
    // Stereo at 16 bits is four bytes a frame, so these 8 bytes are two frames.
    d.sampleRate = 16000;
    d.channels = 2;
    d.pcmLength = 8;
    int16_t pcm[4] = {1, -2, 3, -4};
    d.pcm = pcm;
    ASSERT_EQ(LoadPcmIntoSlot(&d, 8, 0, 1), 1);
    EXPECT_EQ(SoundSlots[8].buffer, 0u);
    ASSERT_NE(SoundSlots[8].memory, nullptr);
    EXPECT_EQ(std::memcmp(SoundSlots[8].memory, pcm, 8), 0);
    EXPECT_EQ(SoundSlots[8].stereo, 1);
    EXPECT_EQ(SoundSlots[8].sampleRate, 16000);
    // With no device buffer the slot counts as empty for PlaySlot, which succeeds without doing
    // anything.
    EXPECT_EQ(PlaySlot(8, 0, 0, 0, 0), 1);

    // An empty-buffer slot: five seconds of mono silence.
    ASSERT_EQ(CreateEmptySlot(9, 220500, 0, 0), 1);
    // The length is in bytes: 220500 / 2 bytes / 22050 Hz = 5 s.
    EXPECT_EQ(SoundSlots[9].length, 220500u);

    // Loading a slot again gives its first buffer back.
    const int32_t live = audio::headless::LiveBuffers();
    // Reloads a 3D slot and an empty-buffer slot. If the old buffers were kept, the live count
    // would be two higher.
    FillSlot(7);
    FillSlot(9);
    EXPECT_EQ(audio::headless::LiveBuffers(), live);

    // Loads refuse what they cannot hold.
    d.pcmLength = 0;
    EXPECT_EQ(LoadPcmIntoSlot(&d, 10, 0, 0), 0);
    // Made valid again, so that the slot number is the only thing wrong in the next load.
    d.pcmLength = 8;
    EXPECT_EQ(LoadPcmIntoSlot(&d, 256, 0, 0), 0);
    d.pcm = nullptr;
    EXPECT_EQ(LoadPcmIntoSlot(&d, 10, 0, 0), 0);
    EXPECT_EQ(SoundSlots[10].buffer, 0u);
}

// Four stereo frames at centre and full volume must come out sample for sample. A fifth frame is
// rendered to show that the one-shot ends in silence instead of wrapping.
TEST_F(SoundSlotsTest, FilledSlotPlaysItsSound) {
    PcmSoundDesc d{};
    d.sampleRate = 22050;
    d.channels = 2;
    d.pcmLength = 16;
    int16_t pcm[8] = {100, -100, 200, -200, 300, -300, 400, -400};
    d.pcm = pcm;
    ASSERT_EQ(LoadPcmIntoSlot(&d, 33, 0, 0), 1);
    ASSERT_EQ(PlaySlot(33, 0, 0, 0, 0), 1);
    int16_t out[10];
    audio::headless::Render(out, 5);
    EXPECT_EQ(std::vector<int16_t>(out, out + 10),
              (std::vector<int16_t>{100, -100, 200, -200, 300, -300, 400, -400, 0, 0}));
}

namespace {

// Copies the samples in the host's byte order; WAVE data is little-endian, so the two have to
// agree.
std::vector<uint8_t> Pcm16(const std::vector<int16_t>& s) {
    std::vector<uint8_t> b(s.size() * 2);
    std::memcpy(b.data(), s.data(), b.size());
    return b;
}

}  // namespace

// Rows of well-formed and damaged files go through LoadWaveIntoSlot. A good file must arrive in
// the device buffer byte for byte, and a bad one must leave its slot without a buffer.
TEST_F(SoundSlotsTest, WaveLoader) {
    using namespace soundfix;
    using Bytes = std::vector<uint8_t>;
    const Bytes data = Pcm16({1000, -1000, 2000, -2000});
    const Bytes fmtMono = Chunk("fmt ", FormatBody(1, 1, 22050, 2, 16));
    Bytes fmtLong = FormatBody(1, 2, 11025, 2, 8);
    fmtLong.insert(fmtLong.end(), {0, 0, 7});  // cbSize and an odd extra byte
    Bytes truncated = Riff({fmtMono, Chunk("data", data)});
    // The data chunk still claims 8 bytes but only 7 are left, so the loader has to check the size
    // against the file.
    truncated.resize(truncated.size() - 1);
    Bytes shortFormat = FormatBody(1, 1, 22050, 2, 16);
    // 14 bytes end before the bits-per-sample field of a PCM format.
    shortFormat.resize(14);
    Bytes hugeData = Riff({fmtMono});
    // The claimed size is 0xffffffff. Added to an offset in 32 bits it would wrap to a small
    // number and seem to fit the two bytes that follow.
    hugeData.insert(hugeData.end(), {'d', 'a', 't', 'a', 0xff, 0xff, 0xff, 0xff, 1, 2});

    struct Case {
        const char* name;
        Bytes file;
        // The stereo and rate values are compared only for rows that load; elsewhere they are just
        // 0.
        int32_t result, stereo, rate;
    };
    // clang-format off
    const Case cases[] = {
        {"mono 16", Riff({fmtMono, Chunk("data", data)}), 1, 0, 22050},
        {"stereo 8 with a long format and an odd chunk before the data",
         Riff({Chunk("fmt ", fmtLong), Chunk("LIST", {1, 2, 3}), Chunk("data", data)}), 1, 1, 11025},
        {"data larger than the file", truncated, 0, 0, 0},
        {"data size near 4 GiB", hugeData, 0, 0, 0},
        {"empty data", Riff({fmtMono, Chunk("data", {})}), 0, 0, 0},
        {"no data chunk", Riff({fmtMono, Chunk("LIST", {1, 2})}), 0, 0, 0},
        {"not RIFF", Bytes{'R', 'I', 'F', 'X', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0}, 0, 0, 0},
        {"format not first", Riff({Chunk("data", data), fmtMono}), 0, 0, 0},
        {"short format", Riff({Chunk("fmt ", shortFormat), Chunk("data", data)}), 0, 0, 0},
        {"float tag", Riff({Chunk("fmt ", FormatBody(3, 1, 22050, 4, 32)), Chunk("data", data)}), 0, 0, 0},
        {"three channels", Riff({Chunk("fmt ", FormatBody(1, 3, 22050, 6, 16)), Chunk("data", data)}), 0, 0, 0},
        {"zero channels", Riff({Chunk("fmt ", FormatBody(1, 0, 22050, 0, 16)), Chunk("data", data)}), 0, 0, 0},
        {"12 bits", Riff({Chunk("fmt ", FormatBody(1, 1, 22050, 2, 12)), Chunk("data", data)}), 0, 0, 0},
        {"block align wrong", Riff({Chunk("fmt ", FormatBody(1, 1, 22050, 4, 16)), Chunk("data", data)}), 0, 0, 0},
        {"rate 0", Riff({Chunk("fmt ", FormatBody(1, 1, 0, 2, 16)), Chunk("data", data)}), 0, 0, 0},
        {"cut in the header", Bytes{'R', 'I', 'F', 'F', 0, 0}, 0, 0, 0},
    };
    // clang-format on
    mpegref::TempDir dir;
    // The loads below use bare file names, so the test has to run from inside the temporary
    // directory.
    InDirectory in(dir.Path());
    ASSERT_TRUE(in.ok());
    // Each row takes a new slot, 110 to 125 for the 16 rows, so a failed row's empty buffer cannot
    // be confused with what an earlier row loaded.
    int32_t slot = 110;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(soundfix::WriteBytes(dir.File("s.wav"), c.file));
        EXPECT_EQ(LoadWaveIntoSlot("s.wav", slot, 0, 0), c.result);
        const SoundSlot& s = SoundSlots[slot];
        if (c.result) {
            ASSERT_NE(s.buffer, 0u);
            EXPECT_EQ(s.length, data.size());
            EXPECT_EQ(s.stereo, c.stereo);
            EXPECT_EQ(s.sampleRate, c.rate);
            void* p1;
            void* p2;
            uint32_t n1, n2;
            // A lock can come back in two pieces when it wraps round the end. Locking from 0 for
            // the whole length gives it all in the first.
            ASSERT_TRUE(audio::Lock(s.buffer, 0, s.length, false, &p1, &n1, &p2, &n2));
            EXPECT_EQ(n1, data.size());
            EXPECT_EQ(std::memcmp(p1, data.data(), data.size()), 0);
            audio::Unlock(s.buffer, p1, n1, p2, n2);
        } else {
            EXPECT_EQ(s.buffer, 0u);
        }
        ++slot;
    }
    EXPECT_EQ(LoadWaveIntoSlot("missing.wav", 5, 0, 0), 0);
    EXPECT_EQ(LoadWaveIntoSlot("s.wav", 256, 0, 0), 0);

    // The remembered name is held to 255 characters.
    const std::string longName(400, 'a');
    // No such file exists, so the load fails, yet the name is remembered all the same.
    EXPECT_EQ(LoadSlotFromFile(longName.c_str(), 5, 0, 0), 0);
    EXPECT_EQ(std::strlen(SlotFileNames[5]), 255u);
    // The last row left a file cut off in its header, so a good one is written again.
    ASSERT_TRUE(soundfix::WriteBytes(dir.File("s.wav"), cases[0].file));
    EXPECT_EQ(LoadSlotFromFile("s.wav", 5, 0, 0), 1);
    EXPECT_STREQ(SlotFileNames[5], "s.wav");
}

// First the table itself is checked, which needs no files; then each named sound is written to a
// temporary directory and the whole table is loaded, loaded again, and loaded with one file
// missing.
TEST_F(SoundSlotsTest, LoadsTheBuiltInTable) {
    int32_t filled = 0;
    // -1 lets slot 0 pass the first comparison. Strictly ascending also means that no slot is
    // named twice.
    int32_t last = -1;
    for (const SoundTableEntry& e : SoundTable) {
        // Entries with an empty path name no sound.
        if (!e.path[0]) continue;
        ++filled;
        EXPECT_GT(e.slot, last);  // ascending slot order
        last = e.slot;
        EXPECT_EQ(e.compressed, 1);
        EXPECT_EQ(e.is3D | e.emptyBuffer | e.memoryOnly, 0);
        EXPECT_EQ(std::strncmp(e.path, "RES\\WAVE\\", 9), 0) << e.path;
    }
    EXPECT_EQ(filled, 43);
    EXPECT_STREQ(SoundTable[0].path, "RES\\WAVE\\MECH\\Rebounds.WAC");

    // The encoder is an outside tool. The table checks stand above this line and run without it.
    ZEPH_NEED_ORACLE(mpegref::HaveTool("twolame"), "twolame");
    const std::vector<uint8_t> stream = soundfix::EncodeTestSound(2, 44100, 1, 0.3, {"-b", "64"});
    ASSERT_FALSE(stream.empty());
    mpegref::TempDir dir;
    for (const SoundTableEntry& e : SoundTable) {
        if (e.path[0]) {
            // Every entry gets the same mono 44100 Hz sound, so one set of expectations fits all
            // slots below.
            ASSERT_TRUE(soundfix::WriteDataFile(dir.Path(), e.path, soundfix::Scrambled(stream)));
        }
    }
    soundfix::InDirectory in(dir.Path());
    ASSERT_TRUE(in.ok());
    EXPECT_EQ(LoadSoundTable(), 1);
    // The load leaves the flag at 1 although the fixture had set it to 0, yet the slots it filled
    // have no 3D buffers, as checked below.
    EXPECT_EQ(Slot3DFlag, 1);
    bool named[kSoundSlotCount] = {};
    for (const SoundTableEntry& e : SoundTable) {
        if (!e.path[0]) continue;
        named[e.slot] = true;
        const SoundSlot& s = SoundSlots[e.slot];
        SCOPED_TRACE(e.path);
        ASSERT_NE(s.buffer, 0u);
        EXPECT_EQ(s.buffer3D, 0u);
        EXPECT_EQ(s.length, s.pcm.pcmLength);
        // The buffer is sized from rate, duration and channels, as CompressedSoundCapacity works
        // it out.
        EXPECT_EQ(s.length, CompressedSoundCapacity(s.pcm.sampleRate, s.pcm.durationMs, s.pcm.channels));
        EXPECT_EQ(s.sampleRate, 44100);
        EXPECT_EQ(s.stereo, 0);
    }
    for (int32_t i = 0; i < kSoundSlotCount; ++i) {
        if (!named[i]) {
            EXPECT_EQ(SoundSlots[i].buffer, 0u) << i;
        }
    }
    // Each slot has its own copy.
    EXPECT_NE(SoundSlots[0].pcm.pcm, SoundSlots[2].pcm.pcm);
    EXPECT_EQ(audio::headless::LiveBuffers(), 43);

    // A second load gives the first buffers back.
    EXPECT_EQ(LoadSoundTable(), 1);
    EXPECT_EQ(audio::headless::LiveBuffers(), 43);

    // A missing file leaves its slot empty and the load goes on.
    ShutdownSound();
    // A fresh start empties all slots, so an empty slot 72 can come only from the missing file and
    // not from the earlier loads.
    ASSERT_EQ(InitSound(), 1);
    ASSERT_EQ(std::remove("RES/WAVE/GUNS/RayGun03.wac"), 0);
    // One failed sound makes the whole result 0, even though the others are loaded.
    EXPECT_EQ(LoadSoundTable(), 0);
    EXPECT_EQ(SoundSlots[72].buffer, 0u);
    // Slot 73 comes after 72 in the ascending table, so its buffer shows that the load went on
    // past the failure.
    EXPECT_NE(SoundSlots[73].buffer, 0u);
    EXPECT_EQ(audio::headless::LiveBuffers(), 42);
}

namespace {

// Root-mean-square level of one side of an interleaved stereo mix.
double SideRms(const std::vector<int16_t>& mix, int side) {
    double sum = 0.0;
    for (size_t i = side; i < mix.size(); i += 2) sum += double(mix[i]) * mix[i];
    return std::sqrt(sum / (mix.size() / 2));
}

// Rendering also moves the playing sounds on, so the next call continues where this one stopped.
std::vector<int16_t> RenderMix(int32_t frames) {
    std::vector<int16_t> out(2 * frames);
    audio::headless::Render(out.data(), frames);
    return out;
}

}  // namespace

// What a listener hears from the slots: levels measured on the headless mix.
TEST_F(SoundSlotsTest, HeardLevels) {
    constexpr int32_t kFrames = 22050;
    PcmSoundDesc d{};
    d.sampleRate = 22050;
    d.channels = 1;
    d.pcmLength = kFrames * 2;
    d.pcm = static_cast<int16_t*>(AllocZeroed(d.pcmLength));
    // A sine of about 1000 Hz: 0.2849 * 22050 / 2 pi. Its first sample is 0, the same as silence,
    // so the second one, about 4497, serves below as the mark of the sound's start.
    for (int32_t i = 0; i < kFrames; ++i)
        d.pcm[i] = static_cast<int16_t>(std::lrint(16000 * std::sin(0.2849 * i)));
    ASSERT_EQ(LoadPcmIntoSlot(&d, 40, 0, 0), 1);
    // Kept now because the samples are released on the next line.
    const int16_t second = d.pcm[1];
    FreeMemory(d.pcm);
    const float bottom = kMapHeight + 100;
    auto db = [](double a, double b) { return 20.0 * std::log10(a / b); };

    // The left edge: the right side 20.48 dB below the left; the centre line: equal.
    PlaySoundAt(40, 0.0f, bottom, 0.0f, 1, 0);
    std::vector<int16_t> mix = RenderMix(kFrames);
    // Volumes and pans count in hundredths of a decibel, so the pan of -2048 at the left edge
    // lowers the right side by 20.48 dB.
    EXPECT_NEAR(db(SideRms(mix, 0), SideRms(mix, 1)), 20.48, 0.05);
    // The left side is not lowered at the left edge, so it is the full level that later levels are
    // compared with.
    const double full = SideRms(mix, 0);
    PlaySoundAt(40, TableCentreX, bottom, 0.0f, 1, 0);
    mix = RenderMix(kFrames);
    EXPECT_NEAR(db(SideRms(mix, 0), SideRms(mix, 1)), 0.0, 1e-9);
    EXPECT_NEAR(db(SideRms(mix, 0), full), 0.0, 0.01);

    // Each attenuation step lowers the level by 6 dB; step 9 is silence.
    for (int32_t step = 1; step <= 9; ++step) {
        SCOPED_TRACE(step);
        CurrentSettings.EffectsSoundAttenuation = step;
        PlaySoundAt(40, TableCentreX, bottom, 0.0f, 1, 0);
        mix = RenderMix(kFrames);
        if (step < 9) {
            EXPECT_NEAR(db(SideRms(mix, 0), full), -6.0 * step, 0.05);
        } else {
            // Step 9 makes no device call and so would not cut off an older sound. The mix is
            // silent because the step 8 render ran that sound to its end.
            EXPECT_EQ(SideRms(mix, 0), 0.0);
        }
    }
    CurrentSettings.EffectsSoundAttenuation = 0;

    // A one-shot stops at its end and plays again from its start.
    PlaySoundAt(40, TableCentreX, bottom, 0.0f, 0, 0);
    // Rendered 100 frames past the end, where nothing may be heard.
    mix = RenderMix(kFrames + 100);
    EXPECT_EQ(mix[2 * 1], second);
    for (int32_t f = kFrames; f < kFrames + 100; ++f) ASSERT_EQ(mix[2 * f], 0) << f;
    PlaySoundAt(40, TableCentreX, bottom, 0.0f, 0, 0);
    mix = RenderMix(2);
    EXPECT_EQ(mix[2], second);

    // A looping one wraps to its start and keeps playing.
    StopSlot(40);
    // Restart is 0, so this plays only because of the StopSlot before it: the one-shot had been
    // rendered for just two frames and would have been left alone.
    PlaySoundAt(40, TableCentreX, bottom, 0.0f, 0, 1);
    mix = RenderMix(kFrames + 2);
    // Frame 22051 is frame 1 of the second pass, as the sound is 22050 frames long.
    EXPECT_EQ(mix[2 * (kFrames + 1)], second);
    EXPECT_EQ(Status(40), audio::kStatusPlaying | audio::kStatusLooping);
}

// On the headless platform sounds play out in virtual time: a one-shot ends
// when its length has passed, so a request without restart plays it again.
TEST_F(SoundSlotsTest, SoundsPlayOutInVirtualTime) {
    FillSlot(20, 2205);  // 100 ms
    FillSlot(100, 2205);
    PlaySoundAt(20, TableCentreX, TableTopY, 0.0f, 0, 0);
    PlaySoundAt(100, TableCentreX, TableTopY, 0.0f, 0, 1);
    // One millisecond before the 100 ms sound ends; the 2 ms below then carry it past the end.
    plat::headless::AdvanceMs(99);
    EXPECT_EQ(Status(20), audio::kStatusPlaying);
    StartLog();
    PlaySoundAt(20, TableCentreX, TableTopY, 0.0f, 0, 0);
    EXPECT_EQ(TakeLog(), (Log{"GetStatus"}));  // still playing: left alone
    plat::headless::AdvanceMs(2);
    EXPECT_EQ(Status(20), 0u);
    PlaySoundAt(20, TableCentreX, TableTopY, 0.0f, 0, 0);
    // Only the last entry is compared, because Status above has logged a GetStatus too.
    EXPECT_EQ(TakeLog().back(), "Play once");

    // A loop keeps playing, at its place in the period.
    plat::headless::AdvanceMs(1000.0 * 3.5 * 2205 / 22050 - 101);
    EXPECT_EQ(Status(100), audio::kStatusPlaying | audio::kStatusLooping);
    uint32_t pos = 0;
    ASSERT_TRUE(audio::GetPosition(SoundSlots[100].buffer, &pos));
    // The position is in bytes, so half of it is the frame: about 1102 of 2205.
    EXPECT_NEAR(pos / 2.0, 2205 / 2.0, 2.0);
    // Hours later the loop is still in its period.
    plat::headless::AdvanceMs(5.0 * 3600 * 1000);
    ASSERT_TRUE(audio::GetPosition(SoundSlots[100].buffer, &pos));
    // 2205 frames of two bytes: the position must stay below 4410 even after 180000 more periods.
    EXPECT_LT(pos, 2205u * 2);
}
