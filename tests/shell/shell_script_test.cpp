// The shell's script checks of the bosses and pickups, and the ball placed
// on a pickup.
#include "shell/shell_script.h"

#include <gtest/gtest.h>

#include "game/bonus_pickups.h"
#include "game/bosses.h"
#include "platform/backend.h"
#include "support/headless_platform.h"
#include "support/shell_fixture.h"
#include "table/balls.h"

namespace {

// Each test drives the real message loop with a script and judges it by the loop's exit code: 0
// when the script's steps pass, 2 when one of them fails.
class ShellScript_ : public zeph_test::ShellTest {
  protected:
    static int Run(const std::string& script) {
        RegisterShellScriptCommands();
        zeph_test::LoadScript(script);
        return zeph_test::RunMessageLoop();
    }
};

TEST_F(ShellScript_, BossAndPickupChecks) {
    // 62.5 and 300.25 have exact binary forms, so the script's numbers can be compared for
    // equality.
    Bosses[1].HitPoints = 62.5f;
    Bosses[1].State = kBossIdle;
    Pickups[2].Active = 1;
    Pickups[2].Kind = 6;
    Pickups[2].X = 300.25f;
    Pickups[2].Y = 700.0f;
    struct Case {
        const char* script;
        int code;
    };
    // The cases share one state and run in order. The refused ones cover a near value (62 against
    // 62.5), a wrong index, an unknown field, an inactive pickup, a ball out of range and an
    // unknown word.
    const Case cases[] = {
        {"expect boss 1 HitPoints 62.5; expect boss 1 State 2; expect boss 0 Active 0", 0},
        {"expect boss 1 HitPoints 62", 2},
        {"expect boss 2 HitPoints 62.5", 2},
        {"expect boss 0 Colour 1", 2},
        {"expect pickup 2 Kind 6; expect pickup 2 X 300.25; expect pickup 3 Active 0", 0},
        {"expect pickup 2 Kind 5", 2},
        {"expect pickup 4 Kind 6", 2},
        {"ball place 1 pickup 2; expect flag StartupPending 1", 0},
        {"ball place 1 pickup 3", 2},
        {"ball place 3 pickup 2", 2},
        {"ball put 1 pickup 2", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(Run(c.script), c.code) << c.script;
    EXPECT_EQ(Balls[1].X, 300.25f);
    EXPECT_EQ(Balls[1].Y, 700.0f);
    // The previous position moves along with the ball, so the jump does not look like travel.
    EXPECT_EQ(Balls[1].PrevX, 300.25f);
}

// "expect journal" asks the whole run, not only the lines the journal keeps
// for tests to read.
TEST_F(ShellScript_, ExpectJournalFindsALineLongGone) {
    std::string script = "echo the first line\n";
    // Twice the kept number of lines pushes the first one out of Journal(), which the check on
    // front() confirms.
    for (size_t i = 0; i < 2 * plat::headless::kJournalKeptLines; ++i) script += "echo filler\n";
    ASSERT_EQ(Run(script + "expect journal the first line\nexpect journal filler"), 0);
    EXPECT_NE(plat::headless::Journal().front(), "echo the first line");
    EXPECT_EQ(Run("expect journal the second line"), 2);
}

}  // namespace
