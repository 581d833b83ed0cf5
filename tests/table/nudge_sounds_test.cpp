// The sounds of a nudge and of the centre saver, heard on the headless
// device: each request's device calls are compared with those of the same
// sound asked for directly at the expected place.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "audio/sound_slots.h"
#include "platform/audio_device.h"
#include "resources/helpers.h"
#include "resources/program_state.h"
#include "resources/score_file.h"
#include "support/headless_platform.h"
#include "support/synthetic_table.h"
#include "support/table_sounds.h"
#include "table/nudge.h"
#include "table/rebound_kick.h"

namespace audio = plat::audio;
using Log = std::vector<std::string>;

namespace {

// Fixture for comparing device call logs: the tests run a game action and a direct PlaySoundAt
// through Calls and expect equal logs, so no device call has to be spelled out by hand.
class NudgeSoundsTest : public zeph_test::TableSoundTest {
  protected:
    void SetUp() override {
        TableSoundTest::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so without this check
        // the slots would be filled on a half-built fixture.
        if (HasFatalFailure()) return;
        for (int32_t s : {0, 5}) FillSlot(s);
        map_.Install();
        NudgeLeftInput = NudgeRightInput = NudgeUpInput = 0;
        FrameDelta = 16.0;
    }
    void TearDown() override {
        // The inputs are globals and would otherwise stay pressed for whichever test runs next.
        NudgeLeftInput = NudgeRightInput = NudgeUpInput = 0;
        TableSoundTest::TearDown();
    }

    static void FillSlot(int32_t slot) {
        PcmSoundDesc d{};
        d.sampleRate = 22050;
        d.channels = 1;
        // Length in bytes: 22050 samples of two bytes make 44100, one second of mono sound. The
        // fill loop therefore halves it to count samples.
        d.pcmLength = 22050 * 2;
        d.pcm = static_cast<int16_t*>(AllocZeroed(d.pcmLength));
        for (uint32_t i = 0; i < d.pcmLength / 2; ++i) d.pcm[i] = 500;
        ASSERT_EQ(LoadPcmIntoSlot(&d, slot, 0, 0), 1);
        FreeMemory(d.pcm);
    }

    static Log Calls(const std::function<void()>& action) {
        // Both slots are stopped before logging starts, so the stops stay out of the log and each
        // action begins with them silent.
        StopSlot(0);
        StopSlot(5);
        audio::headless::ClearCallLog();
        audio::headless::SetCallLogging(true);
        action();
        Log log = audio::headless::CallLog();
        audio::headless::SetCallLogging(false);
        audio::headless::ClearCallLog();
        return log;
    }

    SyntheticMap map_{1024, 2048, 0};
};

TEST_F(NudgeSoundsTest, ANudgePlaysSoundFiveAtItsSide) {
    struct Case {
        const char* name;
        int left, right, up;
        float x;
    };
    // Expected places lie around x = 512, half of 1024: a left nudge sounds 100 to the left, a
    // right one 100 to the right.
    const Case cases[] = {
        {"left", 1, 0, 0, 412.0f},
        {"right", 0, 1, 0, 612.0f},
        {"up", 0, 0, 1, 512.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NudgeShake = NudgeShakeState{};
        const Log got = Calls([&] {
            NudgeLeftInput = c.left;
            NudgeRightInput = c.right;
            NudgeUpInput = c.up;
            UpdateNudge();
        });
        const Log want = Calls([&] { PlaySoundAt(5, c.x, 0.0f, 0.0f, 1, 0); });
        // Two empty logs would also compare equal, so the reference must have reached the device.
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(got, want);
        // A different place is heard differently.
        EXPECT_NE(got, Calls([&] { PlaySoundAt(5, 1024.0f - c.x + 1.0f, 0.0f, 0.0f, 1, 0); }));
        // Held: silent.
        EXPECT_TRUE(Calls([] { UpdateNudge(); }).empty());
        // One update with the inputs released ends the hold, so the next case counts as a new
        // press.
        NudgeLeftInput = NudgeRightInput = NudgeUpInput = 0;
        UpdateNudge();
    }
}

TEST_F(NudgeSoundsTest, TheCentreSaverPlaysSoundZeroWhereTheBallGoes) {
    CentreSaverTime = 1000;
    BallRecord b = MakeBall(450.0f, 2000.0f);
    const Log got = Calls([&] { ApplyCentreSaver(&b); });
    // The sound is expected at 497, 1948, not at the ball's starting point 450, 2000.
    EXPECT_EQ(got, Calls([] { PlaySoundAt(0, 497.0f, 1948.0f, 0.0f, 1, 0); }));
    BallRecord between = MakeBall(580.0f, 1990.0f);
    // With X at 512 the sound is expected at the ball's own place, 512, 1990.
    between.X = 512.0f;
    const Log kept = Calls([&] { ApplyCentreSaver(&between); });
    EXPECT_EQ(kept, Calls([] { PlaySoundAt(0, 512.0f, 1990.0f, 0.0f, 1, 0); }));
    BallRecord outside = MakeBall(400.0f, 1950.0f);
    EXPECT_TRUE(Calls([&] { ApplyCentreSaver(&outside); }).empty());
}

}  // namespace
