// A test of the table's sounds on the headless sound device: the table values
// reset, game and effect sounds on at full volume, the sound system started;
// TearDown stops the call log and the sound system and brings the settings
// back.
#pragma once

#include "resources/score_file.h"
#include "support/headless_platform.h"

namespace zeph_test {

class TableSoundTest : public HeadlessPlatformTest {
  protected:
    void SetUp() override;
    void TearDown() override;

  private:
    Settings saved_{};
};

}  // namespace zeph_test
