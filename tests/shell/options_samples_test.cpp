// The volume trackbars of the options dialog play their group's sample, heard
// on the headless sound device even while that group is switched off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/sound_slots.h"
#include "platform/audio_device.h"
#include "platform/backend.h"
#include "platform/headless/script.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "resources/helpers.h"
#include "resources/score_file.h"
#include "shell/dialogs.h"
#include "support/headless_platform.h"
#include "support/table_sounds.h"

namespace {

// Adds a main window and two loaded sound slots to the table sound fixture, so the options dialog
// can open and each trackbar has a sample to play.
class OptionsSamplesTest : public zeph_test::TableSoundTest {
  protected:
    void SetUp() override {
        TableSoundTest::SetUp();
        if (HasFatalFailure()) return;
        for (int32_t s : {20, 69}) {
            PcmSoundDesc d{};
            d.sampleRate = 22050;
            d.channels = 1;
            // 2205 samples of two bytes are 4410 bytes, a tenth of a second at 22050 Hz. The
            // zeroed buffer makes it silence.
            d.pcmLength = 2205 * 2;
            d.pcm = static_cast<int16_t*>(AllocZeroed(d.pcmLength));
            ASSERT_EQ(LoadPcmIntoSlot(&d, s, 0, 0), 1);
            FreeMemory(d.pcm);
        }
        ASSERT_NE(plat::CreateMainWindow("ZephOptionsTest", "t", 640, 480, plat::DefaultWindowProc), 0);
        plat::ShowMainWindow();
    }
    void TearDown() override {
        // The window and the dialog state go first, while the sound side that the base class tears
        // down is still there.
        plat::DestroyMainWindow();
        ResetDialogState();
        TableSoundTest::TearDown();
    }
};

TEST_F(OptionsSamplesTest, EachTrackbarIsHeardWithItsGroupOff) {
    for (const char* trackbar : {"1000", "1001"}) {
        SCOPED_TRACE(trackbar);
        CurrentSettings.EffectsSoundOn = 0;
        CurrentSettings.GameSoundOn = 0;
        // Stopped in each round so that a sample still playing from the previous trackbar cannot
        // affect the count.
        StopSlot(20);
        StopSlot(69);
        // Loaded before the dialog opens, because the script works the dialog while
        // ShowOptionsDialog runs. Its last step, Escape, closes it and lets the call return.
        zeph_test::LoadScript(std::string("dialog expect OPTIONS; dialog trackbar ") + trackbar +
                              " 3; key ESCAPE");
        plat::audio::headless::ClearCallLog();
        // Logging is on only around the dialog, so calls made by the setup are not counted.
        plat::audio::headless::SetCallLogging(true);
        ShowOptionsDialog(1);
        const std::vector<std::string> log = plat::audio::headless::CallLog();
        plat::audio::headless::SetCallLogging(false);
        // The sample reached the device once: its status was asked for.
        int asked = 0;
        for (const std::string& call : log) asked += call == "GetStatus";
        EXPECT_EQ(asked, 1);
        // Both groups must still be off afterwards: playing the sample must not leave its group
        // switched on.
        EXPECT_EQ(CurrentSettings.EffectsSoundOn, 0);
        EXPECT_EQ(CurrentSettings.GameSoundOn, 0);
        plat::headless::ClearScript();
        plat::Message m;
        while (plat::PeekMessage(&m)) {
        }
        // The backend starts afresh for the next trackbar and gets a new window. This also happens
        // after the last round, so TearDown finds a window to destroy.
        plat::ResetForTests();
        ASSERT_NE(plat::CreateMainWindow("ZephOptionsTest", "t", 640, 480, plat::DefaultWindowProc), 0);
        plat::ShowMainWindow();
    }
}

}  // namespace
