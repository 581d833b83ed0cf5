// The nudge in the frame step: the key nudges through the controls in the
// game branch, and a frame outside it leaves no shake behind.
#include <gtest/gtest.h>

#include "game/level_script.h"
#include "graphics/composition.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "platform/backend.h"
#include "platform/display.h"
#include "platform/headless/headless_input.h"
#include "platform/messages.h"
#include "resources/score_file.h"
#include "shell/frame_step.h"
#include "shell/input.h"
#include "shell/screens.h"
#include "support/headless_platform.h"
#include "support/play_fixture.h"
#include "support/shell_fixture.h"
#include "support/synthetic_table.h"
#include "table/nudge.h"

namespace {

constexpr uint8_t kScanZ = 44;  // nudge from the left by default

// Runs whole frames of a game in play on a clock the test sets, so the nudge passes from key to
// shake through the real frame step.
class NudgeFrameTest : public zeph_test::PlayingShellTest {
  protected:
    void SetUp() override {
        PlayingShellTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked before going on.
        if (HasFatalFailure()) return;
        CurrentSettings.DisplayNudge = 1;
        StartKeyboard();
        // The clock and both stored times start equal. The first frame then measures its own 16 ms
        // and no jump from an older time.
        plat::headless::SetTimeMs(10000.0);
        PhysicsTime = PreviousFrameTime = 10000.0;
    }

    static void Frames(int n) {
        for (int k = 0; k < n; ++k) {
            plat::headless::AdvanceMs(16.0);
            RunFrame();
        }
    }

    // Compares with exact zeros on purpose: outside play the shake must be cleared, not merely
    // fading. It covers position, speed, pending kicks and the drawn offset.
    static bool Resting() {
        return NudgeShake.X == 0.0f && NudgeShake.Y == 0.0f && NudgeShake.VelX == 0.0f &&
               NudgeShake.VelY == 0.0f && NudgeShake.KickOutX == 0 && NudgeShake.KickOutY == 0 &&
               ShakeOffset.X == 0 && ShakeOffset.Y == 0;
    }
};

TEST_F(NudgeFrameTest, ANudgeJustBeforeThePauseMenuLeavesNoShakingFrame) {
    Frames(3);
    plat::headless::KeyDown(kScanZ);
    Frames(1);
    ASSERT_EQ(NudgeLeftInput, 1);
    ASSERT_NE(ShakeOffset.X, 0) << "the nudge shakes the picture";
    OpenPauseMenu(1);
    for (int k = 0; k < 20; ++k) {
        Frames(1);
        EXPECT_TRUE(Resting()) << "menu frame " << k;
    }
    // Back in play with the key still held: no second nudge.
    ClosePauseMenu();
    // Thirty frames are 480 ms of play. NudgeLeftInput stays 1 while the key is held, and that
    // must not start a new shake.
    Frames(30);
    EXPECT_EQ(NudgeLeftInput, 1);
    EXPECT_TRUE(Resting());
    plat::headless::KeyUp(kScanZ);
    // The release needs a frame of its own. Without it the controls could not see the key go up,
    // and the next press would look like the old one still held.
    Frames(1);
    plat::headless::KeyDown(kScanZ);
    Frames(1);
    EXPECT_NE(ShakeOffset.X, 0);
}

TEST_F(NudgeFrameTest, TheMainMenuAlsoEndsTheShake) {
    plat::headless::KeyDown(kScanZ);
    Frames(1);
    ASSERT_FALSE(Resting());
    MainMenuShown = 1;
    // A single frame under the main menu has to be enough to clear a shake in progress.
    Frames(1);
    EXPECT_TRUE(Resting());
}

}  // namespace
