// The sounds the table physics asks for, heard on the headless device: the
// flipper edge sounds, the flipper damage alarm, and the ball step's wall and
// gate sounds. Each request is compared with the device calls of the same
// request made directly, and the slots left playing show which sound it was.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio/sound_slots.h"
#include "game/game_flow.h"
#include "platform/audio_device.h"
#include "resources/helpers.h"
#include "resources/score_file.h"
#include "support/headless_platform.h"
#include "support/synthetic_table.h"
#include "table/ball_step.h"
#include "table/flippers.h"
#include "table/surface_map.h"

namespace audio = plat::audio;
using Log = std::vector<std::string>;

namespace {

// Every game and effects slot below the speech slots holds a sound long
// enough to be still playing when a case looks at it.
constexpr int32_t kFilledSlots = kFirstSpeechSlot;

struct Heard {
    Log log;                       // device calls, in order
    std::vector<int32_t> playing;  // slots playing afterwards
};

class TableSoundsTest : public zeph_test::HeadlessPlatformTest {
  protected:
    void SetUp() override {
        HeadlessPlatformTest::SetUp();
        ResetTableState();
        ShutdownSound();
        savedSettings_ = CurrentSettings;
        CurrentSettings.GameSoundOn = 1;
        CurrentSettings.EffectsSoundOn = 1;
        CurrentSettings.GameSoundAttenuation = 0;
        CurrentSettings.EffectsSoundAttenuation = 0;
        CurrentSettings.Difficulty = 2;
        ASSERT_EQ(InitSound(), 1);
        Slot3DFlag = 0;
        for (int32_t s = 0; s < kFilledSlots; ++s) FillSlot(s);
    }
    void TearDown() override {
        ShutdownSound();
        audio::headless::SetCallLogging(false);
        audio::headless::ClearCallLog();
        CurrentSettings = savedSettings_;
        ResetTableState();
        HeadlessPlatformTest::TearDown();
    }

    static void FillSlot(int32_t slot) {
        const int32_t frames = 3 * 22050;
        PcmSoundDesc d{};
        d.sampleRate = 22050;
        d.channels = 1;
        d.pcmLength = static_cast<uint32_t>(frames * 2);
        d.pcm = static_cast<int16_t*>(AllocZeroed(d.pcmLength));
        for (int32_t i = 0; i < frames; ++i) d.pcm[i] = 500;
        ASSERT_EQ(LoadPcmIntoSlot(&d, slot, 0, 0), 1);
        FreeMemory(d.pcm);
    }

    // Stops every slot, starts the given ones, then logs what `action` does.
    static Heard Observe(const std::vector<int32_t>& alreadyPlaying, const std::function<void()>& action) {
        for (int32_t s = 0; s < kFilledSlots; ++s) StopSlot(s);
        for (int32_t s : alreadyPlaying) EXPECT_TRUE(audio::Play(SoundSlots[s].buffer, true));
        audio::headless::ClearCallLog();
        audio::headless::SetCallLogging(true);
        action();
        Heard h;
        h.log = audio::headless::CallLog();
        audio::headless::SetCallLogging(false);
        audio::headless::ClearCallLog();
        for (int32_t s = 0; s < kFilledSlots; ++s) {
            uint32_t status = 0;
            EXPECT_TRUE(audio::GetStatus(SoundSlots[s].buffer, &status));
            if (status & audio::kStatusPlaying) h.playing.push_back(s);
        }
        return h;
    }

  private:
    Settings savedSettings_{};
};

// Steps a ball until its first nonzero result (at most 60 steps).
int StepUntilContact(BallRecord* b) {
    int r = 0;
    for (int i = 0; i < 60 && r == 0; ++i) r = StepBall(b, 1.0f);
    return r;
}

float Speed(const BallRecord& b) { return std::sqrt(b.VelX * b.VelX + b.VelY * b.VelY); }

TEST_F(TableSoundsTest, FlipperEdgeSounds) {
    struct Case {
        const char* name;
        int before[2], after[2];  // pressed state of left, right
        std::vector<int32_t> playingBefore;
        std::vector<int32_t> playingAfter;
        std::function<void()> reference;  // the same requests made directly
    };
    const float left = TableCentreX - 100.0f, right = TableCentreX + 100.0f;
    auto stopPlay = [](int32_t stop, int32_t play, float x) {
        return [=] {
            StopSlot(stop);
            PlaySoundAt(play, x, TableTopY, 0.0f, 1, 0);
        };
    };
    const Case cases[] = {
        {"left press stops the release sound", {0, 0}, {1, 0}, {22}, {21}, stopPlay(22, 21, left)},
        {"left release stops the press sound", {1, 0}, {0, 0}, {21}, {22}, stopPlay(21, 22, left)},
        {"right press", {0, 0}, {0, 1}, {25}, {24}, stopPlay(25, 24, right)},
        {"right release", {0, 1}, {0, 0}, {24}, {25}, stopPlay(24, 25, right)},
        {"a press restarts its own sound", {0, 0}, {1, 0}, {21}, {21}, stopPlay(22, 21, left)},
        {"both pressed in one step",
         {0, 0},
         {1, 1},
         {},
         {21, 24},
         [&] {
             stopPlay(22, 21, left)();
             stopPlay(25, 24, right)();
         }},
        {"held pressed is silent", {1, 1}, {1, 1}, {}, {}, [] {}},
        {"held released is silent", {0, 0}, {0, 0}, {22}, {22}, [] {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetFlippers();
        for (int i = 0; i < 2; ++i) {
            StepFlipper(Flippers[i].InputIndex, c.before[i], 7);
        }
        PlayFlipperSounds();  // settles the previous state, whatever it plays
        for (int i = 0; i < 2; ++i) StepFlipper(Flippers[i].InputIndex, c.after[i], 7);
        const Heard got = Observe(c.playingBefore, [] { PlayFlipperSounds(); });
        const Heard want = Observe(c.playingBefore, c.reference);
        EXPECT_EQ(got.log, want.log);
        EXPECT_EQ(got.playing, c.playingAfter);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(Flippers[i].PreviousPressed, Flippers[i].Pressed);
            EXPECT_EQ(Flippers[i].PreviousPhase, Flippers[i].Phase);
        }
    }
    // The sounds follow the input, not the phase: a press against a flipper
    // delay sounds at once, a release again one step later.
    ResetFlippers();
    PlayFlipperSounds();
    Flippers[0].Delay = 1000;
    StepFlipper(Flippers[0].InputIndex, 1, 7);
    EXPECT_EQ(Flippers[0].Phase, 0);
    EXPECT_EQ(Observe({}, [] { PlayFlipperSounds(); }).playing, std::vector<int32_t>{21});
    StepFlipper(Flippers[0].InputIndex, 0, 7);
    EXPECT_EQ(Observe({}, [] { PlayFlipperSounds(); }).playing, std::vector<int32_t>{22});
}

TEST_F(TableSoundsTest, DamageAlarm) {
    struct Case {
        const char* name;
        float from, to;  // health of the left flipper
        bool alarm;
    };
    const Case cases[] = {
        {"whole to damaged", 100.0f, 40.0f, true},
        {"50 to 40", 50.0f, 40.0f, true},
        {"45.5 to 45", 45.5f, 45.0f, true},
        {"damaged stays damaged", 40.0f, 30.0f, false},
        {"damaged to broken", 20.0f, 0.0f, true},
        {"whole to broken", 100.0f, 0.0f, true},
        {"broken stays broken", 0.0f, 0.0f, false},
        {"repair from 0 to 20", 0.0f, 20.0f, false},
        {"repair from 0 to whole", 0.0f, 100.0f, false},
        {"damaged to whole", 40.0f, 46.0f, false},
        {"whole stays whole", 100.0f, 50.0f, false},
    };
    const auto alarm = [] { PlaySoundAt(30, TableCentreX, TableTopY, 0.0f, 1, 0); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetFlippers();
        FlipperHealth[0] = c.from;
        FlipperHealth[1] = 100.0f;
        UpdateFlipperDamage();
        const Heard got = Observe({}, [&] {
            FlipperHealth[0] = c.to;
            UpdateFlipperDamage();
        });
        const Heard want = Observe(
            {}, c.alarm ? std::function<void()>(alarm) : [] {});
        EXPECT_EQ(got.log, want.log);
        EXPECT_EQ(got.playing, c.alarm ? std::vector<int32_t>{30} : std::vector<int32_t>{});
    }
    // A shot's damage sounds the alarm through the same rule, once per flipper
    // that changes state, and the right flipper alike.
    ResetFlippers();
    FlipperHealth[0] = FlipperHealth[1] = 50.0f;
    UpdateFlipperDamage();
    Heard got = Observe({}, [] { DamageFlipper(10.0f, 1); });
    EXPECT_EQ(got.log, Observe({}, alarm).log);
    EXPECT_EQ(got.playing, std::vector<int32_t>{30});
    got = Observe({}, [] { DamageFlipper(5.0f, 1); });  // 35: still damaged
    EXPECT_TRUE(got.log.empty());
    FlipperHealth[0] = FlipperHealth[1] = 100.0f;
    UpdateFlipperDamage();
    got = Observe({}, [] {
        FlipperHealth[0] = FlipperHealth[1] = 0.0f;
        UpdateFlipperDamage();
    });
    EXPECT_EQ(got.log, Observe({}, [&] {
                           alarm();
                           alarm();
                       }).log);
    EXPECT_EQ(got.playing, std::vector<int32_t>{30});
}

// The wall sound: the speed of the bounce raises its volume, and its height on
// the table is mirrored above the top edge.
void WallSound(const BallRecord& b) {
    PlaySoundAtSpeed(3, b.X, TableTopY + 0.2f * (TableTopY - b.Y), b.Z, Speed(b) - 0.5f * b.MaxSpeed, 1, 0);
}

TEST_F(TableSoundsTest, ArenaSoundWallAndBumpers) {
    SyntheticMap arena = MakeArena(true);
    arena.Install();
    SetArenaMaterials();
    struct Case {
        const char* name;
        float x, y, vx, vy;
        float maxSpeed;
        int result;
        bool wallSound;
    };
    const Case cases[] = {
        {"head-on hit of the top sound wall", 700.0f, 60.0f, 0.0f, -3.0f, 20.0f, 2, true},
        {"a harder hit", 700.0f, 60.0f, 0.0f, -8.0f, 20.0f, 2, true},
        {"a slanted hit", 700.0f, 60.0f, 2.0f, -3.0f, 20.0f, 2, true},
        // Only a deflection turning the ball by a small positive angle is a
        // graze: the same graze in the other direction turns it by nearly 2 pi.
        {"graze turning by a small angle", 600.0f, 24.0f, -5.0f, -1.0f, 20.0f, 2, false},
        {"graze turning by nearly 2 pi", 600.0f, 24.0f, 5.0f, -1.0f, 20.0f, 2, true},
        {"bounce below 5% of the speed limit", 700.0f, 60.0f, 0.0f, -3.0f, 70.0f, 2, false},
        {"slow bumper kick", 300.0f, 330.0f, 0.0f, 3.0f, 20.0f, 6, false},
        {"fast bumper reflection", 300.0f, 330.0f, 0.0f, 6.0f, 20.0f, 2, false},
        {"plain wall", 512.0f, 560.0f, 0.0f, 3.0f, 20.0f, 2, false},
        {"rebound kick", 230.0f, 940.0f, 0.0f, 3.0f, 20.0f, 6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BallRecord b = MakeBall(c.x, c.y, c.vx, c.vy);
        b.MaxSpeed = c.maxSpeed;
        int r = 0;
        const Heard got = Observe({}, [&] { r = StepUntilContact(&b); });
        EXPECT_EQ(r, c.result);
        if (c.wallSound) {
            EXPECT_EQ(b.Surface, SurfaceSoundWall);
            EXPECT_EQ(got.log, Observe({}, [&] { WallSound(b); }).log);
            EXPECT_EQ(got.playing, std::vector<int32_t>{3});
        } else {
            EXPECT_EQ(got.log, Log{});
            EXPECT_EQ(got.playing, std::vector<int32_t>{});
        }
    }
}

TEST_F(TableSoundsTest, SoundWallIsSilentLowOnTheTable) {
    struct Case {
        int32_t top;  // of the sound wall
        bool sound;
    } cases[] = {{1600, true}, {1675, true}, {1690, false}, {1900, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.top);
        SyntheticMap map(1024, 2048, 0);
        map.Frame(8, 1);
        map.Rect(100, c.top, 900, c.top + 40, SurfaceSoundWall);
        map.Install();
        BallRecord b = MakeBall(500.0f, static_cast<float>(c.top) - 40.0f, 0.0f, 3.0f);
        const Heard got = Observe({}, [&] { EXPECT_EQ(StepUntilContact(&b), 2); });
        EXPECT_EQ(b.Surface, SurfaceSoundWall);
        ASSERT_EQ(b.Y < 1680.0f, c.sound);
        if (c.sound) {
            EXPECT_EQ(got.log, Observe({}, [&] { WallSound(b); }).log);
            EXPECT_EQ(got.playing, std::vector<int32_t>{3});
        } else {
            EXPECT_EQ(got.log, Log{});
        }
    }
}

TEST_F(TableSoundsTest, GateSoundOnlyWhileItsTimeRuns) {
    SyntheticMap arena = MakeArena(true);
    arena.Install();
    SetArenaMaterials();
    struct Case {
        const char* name;
        float x;
        uint32_t leftTime, rightTime;
        int result;
        bool sound;
    } cases[] = {
        {"left gate running", 130.0f, 5000, 0, 6, true},
        {"right gate running", 894.0f, 0, 5000, 6, true},
        {"left gate without time", 130.0f, 0, 5000, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LeftGateTime = c.leftTime;
        RightGateTime = c.rightTime;
        BallRecord b = MakeBall(c.x, 650.0f, 0.0f, 3.0f);
        int r = 0;
        const Heard got = Observe({}, [&] {
            for (int i = 0; i < 40 && r == 0 && b.Y < 720.0f; ++i) r = StepBall(&b, 1.0f);
        });
        EXPECT_EQ(r, c.result);
        if (c.sound) {
            EXPECT_EQ(got.log, Observe({}, [&] { PlaySoundAt(2, b.X, b.Y, b.Z, 1, 0); }).log);
            EXPECT_EQ(got.playing, std::vector<int32_t>{2});
        } else {
            EXPECT_GT(b.Y, 704.0f);  // passed through
            EXPECT_EQ(got.log, Log{});
        }
    }
    LeftGateTime = RightGateTime = 0;
}

}  // namespace
