/*
 * Brackets each test with a sound system restarted on known settings: the old settings are saved
 * before the change and put back after the shutdown, and the base fixture is set up first and torn
 * down last.
 */
#include "support/table_sounds.h"

#include "audio/sound_slots.h"
#include "platform/audio_device.h"
#include "support/synthetic_table.h"

namespace zeph_test {

void TableSoundTest::SetUp() {
    HeadlessPlatformTest::SetUp();
    ResetTableState();
    ShutdownSound();
    saved_ = CurrentSettings;
    CurrentSettings.GameSoundOn = 1;
    CurrentSettings.EffectsSoundOn = 1;
    CurrentSettings.GameSoundAttenuation = 0;
    CurrentSettings.EffectsSoundAttenuation = 0;
    ASSERT_EQ(InitSound(), 1);
}

void TableSoundTest::TearDown() {
    plat::audio::headless::SetCallLogging(false);
    plat::audio::headless::ClearCallLog();
    ShutdownSound();
    CurrentSettings = saved_;
    ResetTableState();
    HeadlessPlatformTest::TearDown();
}

}  // namespace zeph_test
