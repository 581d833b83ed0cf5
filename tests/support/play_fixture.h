// A shell test with a game in play: no splash or menu, a 640 x 480 16-bit
// display, free space everywhere on the table and a level that waits, so
// frames run on without a level end.
#pragma once

#include "support/shell_fixture.h"
#include "support/synthetic_table.h"

namespace zeph_test {

class PlayingShellTest : public ShellTest {
  protected:
    void SetUp() override;

    // The keyboard of a program in the foreground, so held keys reach the
    // inputs through the bindings.
    static void StartKeyboard();

    // Free space everywhere, large enough for any ball of these tests.
    SyntheticMap map_{1024, 2100, 0};
};

}  // namespace zeph_test
