/*
 * Extends the shell test setup to a 640x480, 16-bit display with a map installed and a wait as the
 * level's first command. The keyboard is a separate step that tests call after SetUp.
 */
#include "support/play_fixture.h"

#include "game/level_script.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "platform/backend.h"
#include "platform/display.h"
#include "platform/headless/headless_input.h"
#include "platform/messages.h"
#include "resources/program_state.h"
#include "shell/input.h"

namespace zeph_test {

void PlayingShellTest::SetUp() {
    ShellTest::SetUp();
    StartupPending = 0;
    SplashShown = 0;
    MainMenuShown = 0;
    Display.width = 640;
    Display.height = 480;
    Display.format = kDisplayFormat565;
    SetupDisplayDescriptor(&Display);
    // A failed assertion returns from SetUp at once, so the map is installed only once the display
    // is up.
    ASSERT_EQ(InitDirectDraw(), 1);
    ASSERT_EQ(SetVideoMode(640, 480, 16), 1);
    map_.Install();
    CurrentLevel.Commands[0].Opcode = kOpWait;
    SetCommandFloat(&CurrentLevel.Commands[0], 1, 100000.0f);
}

void PlayingShellTest::StartKeyboard() {
    plat::headless::SetActive(true);
    ASSERT_EQ(InitKeyboard(plat::CreateWindowRecord(plat::DefaultWindowProc)), 1);
    AcquireKeyboard(1);
}

}  // namespace zeph_test
