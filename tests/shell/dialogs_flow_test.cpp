// The dialogs as the menus and the timer drive them in the real program:
// the restart after a new video mode, the key capture on the virtual clock
// inside the nested dialogs, and the timer going on there while the game
// stands still.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "game/game_flow.h"
#include "graphics/display_descriptor.h"
#include "platform/backend.h"
#include "platform/dialogs/dialogs.h"
#include "platform/headless/script.h"
#include "platform/messages.h"
#include "resources/program_state.h"
#include "resources/score_file.h"
#include "shell/dialogs.h"
#include "shell/frame_step.h"
#include "shell/input.h"
#include "shell/startup.h"
#include "support/headless_platform.h"
#include "support/shell_fixture.h"

namespace {

using plat::headless::ScriptCall;
using plat::headless::ScriptResult;

// A test here builds one script string, lets Run play it through the whole of WinMain, and then
// checks three things: the strings the probe command noted on the way, the globals the run left
// behind, and the score file in dir_. Probing is needed because a dialog's state is gone once
// WinMain has returned. probe_ must be set before Run, and it stays set over Restart, while SetUp
// empties probes_.
class DialogsFlowTest : public zeph_test::ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        zeph_test::WriteMinimalArchive(dir_.path());
        probes_.clear();
        plat::headless::RegisterScriptCommand("probe", [this](const ScriptCall&) {
            // Retries until the message queue is empty, so that a value is read after the work of
            // the steps before it, not in the middle.
            if (plat::MessagePending()) return ScriptResult::Retry();
            if (probe_) probes_.push_back(probe_());
            return ScriptResult::Continue();
        });
    }

    // The script has to be loaded first, since WinMain comes back only when the program has ended.
    // A script must therefore bring that end about itself, with quit or with a choice that
    // restarts the program.
    int32_t Run(const std::string& script, const char* commandLine = "/R") {
        zeph_test::LoadScript(script);
        return WinMain(1, 0, commandLine, 1);
    }
    // A second start within one test: the fixture's own steps run by hand. dir_ is a member and
    // lives on, so the second run finds the score file the first one wrote.
    void Restart() {
        TearDown();
        SetUp();
    }

    // The steps up to the main menu after a restart's start.
    static std::string ToMainMenu() {
        // The closing expect makes a start that went wrong fail here and not at some later dialog
        // step.
        return "advance 60; frames 3; advance 60; frames 3; expect phase MainMenu; ";
    }
    // One tick of the 50 ms timer.
    static std::string Tick(int n = 1) {
        std::string s;
        // Separate steps, not one long advance: Tick(2) gives "advance 50; frames 2; advance 50;
        // frames 2; ", so frames run after each 50 ms and every tick can be handled on its own.
        for (int i = 0; i < n; ++i) s += "advance 50; frames 2; ";
        return s;
    }

    zeph_test::TempWorkDir dir_;
    std::function<std::string()> probe_;
    std::vector<std::string> probes_;
};

// Two runs over one score file. The first starts from resolution 0, picks 501 and confirms, and
// the second must come up in the mode the first one saved.
TEST_F(DialogsFlowTest, ANewResolutionRestartsTheProgramWhichComesUpInIt) {
    CurrentSettings.ResolutionSetting = 0;
    CurrentSettings.ColourDepthSetting = 4;
    ASSERT_EQ(SaveScoreFile(), 1);
    // Reset between the save and the run, so that the run takes its settings from the file and not
    // from what was just set in memory.
    ResetScoreFile();
    // No quit here: confirming the new mode ends the program by itself with code 0, and the last
    // frames only give it room to do so.
    EXPECT_EQ(Run(ToMainMenu() + "command 103; dialog expect OPTIONS; dialog click 501; dialog click 1;"
                                 "dialog expect NEWVIDEOMODE; dialog click 1; frames 20"),
              0);
    bool restarted = false;
    // Looks for a restart line ending in " /R". The size check comes first because size() - 3 is
    // unsigned and would wrap on a shorter line; && binds tighter than ||, so a match once found
    // stays.
    for (const std::string& l : zeph_test::JournalLinesWith("restart "))
        restarted = restarted || l.size() >= 3 && l.compare(l.size() - 3, 3, " /R") == 0;
    EXPECT_TRUE(restarted);
    // The file as another reader sees it: the settings start at byte 20.
    std::ofstream(dir_.path() + "/read.py") << "import struct, sys\n"
                                               "d = open(sys.argv[1], 'rb').read()\n"
                                               "print(len(d), *struct.unpack_from('<2i', d, 20))\n";
    // The stream that wrote read.py was a temporary, closed at the end of its statement, so the
    // file is complete before python3 opens it.
    const std::string cmd = "python3 '" + dir_.path() + "/read.py' '" + dir_.path() + "/CFPB_ZE.DAT' > '" +
                            dir_.path() + "/settings.txt'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(dir_.path() + "/settings.txt");
    std::string line;
    std::getline(in, line);
    // The length of the file, then the two little-endian integers at byte 20: resolution 1 from
    // button 501, and colour depth 4 as it was set above.
    EXPECT_EQ(line, "1924 1 4");

    Restart();
    probe_ = [] { return std::to_string(Display.width) + "x" + std::to_string(Display.height); };
    EXPECT_EQ(Run("advance 60; frames 3; expect flag QuickTipsShown 0; expect phase MainMenu; probe; quit"),
              0);
    EXPECT_EQ(probes_, std::vector<std::string>{"800x600"});
}

// Z goes down before the capture opens and X comes three ticks into it, so neither may bind. Only
// C, pressed when seven ticks have passed and the counter is at 0, replaces code 42 by 46.
TEST_F(DialogsFlowTest, ACaptureSettlesIgnoresAHeldKeyAndBindsANewOne) {
    probe_ = [] {
        return std::to_string(plat::IsDialog(KeysDialogWindow)) + " " +
               std::to_string(KeyBindings[0][0].Device) + ":" + std::to_string(KeyBindings[0][0].Code) + " " +
               std::to_string(CaptureSettleTicks);
    };
    const std::string script =
        ToMainMenu() +
        "command 103; dialog expect OPTIONS; dialog click 4; dialog expect KEYBOARDDIALOG; key down Z;"
        "dialog click 1001; dialog expect KEYSDIALOG; probe; " +
        Tick(2) + "key X; " + Tick(1) + "probe; " + Tick(4) +
        // Z is still held from before the capture: it binds nothing; C does.
        "probe; key down C; " + Tick(2) + "key up C; key up Z; dialog expect KEYBOARDDIALOG;" +
        "dialog expect 1001 text \"Keyboard 'C'\"; probe; dialog click 1; dialog click 1; dialog expect "
        "none; quit";
    EXPECT_EQ(Run(script), 0);
    ASSERT_EQ(probes_.size(), 4u);
    // Seven characters cover the open flag, the device and the code, and leave out the settle
    // counter behind them, whose value is pinned only in the third probe.
    EXPECT_EQ(probes_[0].substr(0, 7), "1 1:42 ");
    EXPECT_EQ(probes_[1].substr(0, 7), "1 1:42 ");  // a key in the settle time binds nothing
    EXPECT_EQ(probes_[2], "1 1:42 0");
    // The leading 0 says the keys dialog has closed by itself; the new code is in the table before
    // Change Controls is confirmed.
    EXPECT_EQ(probes_[3].substr(0, 7), "0 1:46 ");
    EXPECT_EQ(KeyBindings[0][0].Device, 1);
    EXPECT_EQ(KeyBindings[0][0].Code, 46);
}

// Button 1011 captures for KeyBindings[0][1]. With Escape down for two ticks the dialog is still
// there; the release closes it. The second capture is ended by the deactivation after a single
// tick. Code 54 must outlast both.
TEST_F(DialogsFlowTest, EscapeCancelsOnItsReleaseAndADeactivationCancelsToo) {
    probe_ = [] {
        return std::to_string(plat::IsDialog(KeysDialogWindow)) + " " +
               std::to_string(KeyBindings[0][1].Code);
    };
    const std::string script =
        ToMainMenu() +
        "command 103; dialog expect OPTIONS; dialog click 4; dialog expect KEYBOARDDIALOG; dialog click 1011;"
        "dialog expect KEYSDIALOG; " +
        Tick(6) + "key down ESCAPE; " + Tick(2) + "probe; key up ESCAPE; " + Tick(2) +
        "dialog expect KEYBOARDDIALOG; probe; dialog click 1011; dialog expect KEYSDIALOG; " + Tick(1) +
        "deactivate; " + Tick(2) +
        "activate; dialog expect KEYBOARDDIALOG; probe; dialog click 2; dialog click 2;"
        "dialog expect none; quit";
    EXPECT_EQ(Run(script), 0);
    EXPECT_EQ(probes_, (std::vector<std::string>{"1 54", "0 54", "0 54"}));
}

// The button text proves that C was bound before the Cancel. Options is then left with OK, so the
// file is saved after the restore, and a binding that had not been put back would show up in the
// reloaded table too.
TEST_F(DialogsFlowTest, CancelOfChangeControlsRestoresTheBindingsItOpenedWith) {
    const std::string script =
        ToMainMenu() +
        "command 103; dialog expect OPTIONS; dialog click 4; dialog expect KEYBOARDDIALOG; dialog click 1001;"
        "dialog expect KEYSDIALOG; " +
        Tick(6) + "key down C; " + Tick(2) + "key up C; " +
        "dialog expect KEYBOARDDIALOG; dialog expect 1001 text \"Keyboard 'C'\";" +
        "dialog click 2; dialog expect OPTIONS; dialog click 1; dialog expect none; quit";
    EXPECT_EQ(Run(script), 0);
    EXPECT_EQ(KeyBindings[0][0].Code, 42);
    ResetScoreFile();
    ASSERT_EQ(LoadScoreFile(), 1);
    EXPECT_EQ(KeyBindings[0][0].Code, 42);
}

TEST_F(DialogsFlowTest, TheTimerRunsInsideNestedDialogsWhileTheGameStandsStill) {
    // Three numbers with a space between them; the checks below cut the first two out again by the
    // position of the first space.
    probe_ = [] {
        return std::to_string(PhysicsStepsRun) + " " + std::to_string(KeepAliveTicks) + " " +
               std::to_string(ModalDialogDepth);
    };
    const std::string script =
        ToMainMenu() +
        "command 103; dialog expect OPTIONS; dialog click 4; dialog expect KEYBOARDDIALOG;"
        "probe; " +
        Tick(100) + "probe; dialog click 2; dialog click 2; dialog expect none; quit";
    EXPECT_EQ(Run(script), 0);
    ASSERT_EQ(probes_.size(), 2u);
    const std::string before = probes_[0].substr(0, probes_[0].find(' '));
    const std::string after = probes_[1].substr(0, probes_[1].find(' '));
    EXPECT_EQ(before, after);
    // atoi stops at the second space, so the text from the first space on gives just the
    // keep-alive count.
    const int keepAliveBefore = std::atoi(probes_[0].c_str() + probes_[0].find(' ') + 1);
    const int keepAliveAfter = std::atoi(probes_[1].c_str() + probes_[1].find(' ') + 1);
    // One hundred ticks were scripted; 95 leaves room for a few that are not counted, yet is far
    // more than a timer halted by the dialogs could reach.
    EXPECT_GE(keepAliveAfter - keepAliveBefore, 95);
}

}  // namespace

namespace {

// A table of ten entries, 10000 down to 1000, and "ANNA" as the last name used.
void WriteTableWithAnna() {
    ClearHighScores();
    // The steps of 1000 put 9000 at index 1 and 8000 at index 2, so the 8500 used by the tests
    // falls between them and takes third place.
    for (int i = 0; i < 10; ++i) InsertHighScore(10000 - 1000 * i, "", 1, 0);
    // Clears the whole field first, so that nothing of a longer earlier name stays behind the
    // terminator and goes into the file.
    std::memset(PlayerNames[0], 0, PlayerNameSize);
    std::strcpy(PlayerNames[0], "ANNA");
    ASSERT_EQ(SaveScoreFile(), 1);
    ResetScoreFile();
}

TEST_F(DialogsFlowTest, ANewThirdPlaceTakesTheTypedNameIntoTheFile) {
    WriteTableWithAnna();
    // Sets the score from inside the run, so the entry can be reached from the main menu without
    // playing a game.
    plat::headless::RegisterScriptCommand("score", [](const ScriptCall& c) {
        Score = std::atoi(c.args.at(0).c_str());
        return ScriptResult::Continue();
    });
    // Four BACKs take away the four letters of ANNA before BOB is typed, and RETURN confirms. Edit
    // 42 is the one for index 2, the third place.
    EXPECT_EQ(
        Run(ToMainMenu() + "score 8500; command 108; dialog expect TOPDIALOG; dialog expect 42 text ANNA;"
                           "key BACK; key BACK; key BACK; key BACK; dialog type 42 \"BOB\"; key RETURN;"
                           "dialog expect none; quit"),
        0);
    EXPECT_STREQ(PlayerNames[0], "BOB");
    // The file as another reader sees it: ten entries of 104 bytes from byte 556.
    std::ofstream(dir_.path() + "/table.py") << "import struct, sys\n"
                                                "d = open(sys.argv[1], 'rb').read()\n"
                                                "for i in range(10):\n"
                                                "    e = d[556 + 104 * i:556 + 104 * (i + 1)]\n"
                                                "    name = e[:40].split(b'\\0')[0].decode('latin-1')\n"
                                                "    print(name, struct.unpack_from('<i', e, 40)[0])\n";
    // In the script above, entry 2 begins at 556 + 208 = 764, with its name in the first 40 bytes
    // and its score at 804.
    const std::string cmd = "python3 '" + dir_.path() + "/table.py' '" + dir_.path() + "/CFPB_ZE.DAT' > '" +
                            dir_.path() + "/table.txt'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(dir_.path() + "/table.txt");
    std::vector<std::string> rows;
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(rows[2], "BOB 8500");
    // The other entries were inserted with empty names, so the score is taken from behind the last
    // space and the name is left out of the check.
    EXPECT_EQ(rows[3].substr(rows[3].rfind(' ') + 1), "8000");
    // The new entry pushed the old ones down by one, and the 1000 that was last fell out of the
    // table.
    EXPECT_EQ(rows[9].substr(rows[9].rfind(' ') + 1), "2000");
}

}  // namespace

namespace {

// The probe must give "0 1": the pending flag is already cleared while the dialog is up. That is
// what keeps the 20 ticks inside it, and the 5 after it, from opening a second one, as the single
// journal line confirms.
TEST_F(DialogsFlowTest, TheTimersHighScoreEntryOpensInsideItsTickAndOnlyOnce) {
    WriteTableWithAnna();
    plat::headless::RegisterScriptCommand("finish", [](const ScriptCall&) {
        Score = 8500;
        HighScorePending = 1;
        return ScriptResult::Continue();
    });
    probe_ = [] { return std::to_string(HighScorePending) + " " + std::to_string(ModalDialogDepth); };
    EXPECT_EQ(Run(ToMainMenu() + "finish; " + Tick(1) + "dialog expect TOPDIALOG; probe; " + Tick(20) +
                  "dialog expect TOPDIALOG; key RETURN; dialog expect none; " + Tick(5) + "quit"),
              0);
    EXPECT_EQ(probes_, std::vector<std::string>{"0 1"});
    EXPECT_EQ(zeph_test::JournalLinesWith("dialog TOPDIALOG").size(), 1u);
}

// Colour depth 0 starts the program in eight-bit mode. After ten more ticks the dummy must have
// come and gone: one line in the journal, no depth left over and its window handle back at 0.
TEST_F(DialogsFlowTest, InEightBitModeTheDummyRunsOnceAfterStartUp) {
    CurrentSettings.ResolutionSetting = 0;
    CurrentSettings.ColourDepthSetting = 0;
    ASSERT_EQ(SaveScoreFile(), 1);
    ResetScoreFile();
    EXPECT_EQ(Run(ToMainMenu() + Tick(10) + "expect flag ModalDialogDepth 0; quit"), 0);
    EXPECT_EQ(zeph_test::JournalLinesWith("dialog DUMMY").size(), 1u);
    EXPECT_EQ(DummyDialogWindow, 0);
}

// F1 and button 99 have to lead to the same topic, hence two equal journal lines. Each is followed
// by activate, to bring the program back before the next input.
TEST_F(DialogsFlowTest, HelpInTheHighScoresOpensItsTopic) {
    EXPECT_EQ(Run(ToMainMenu() +
                  "command 104; dialog expect TOPDIALOG; key F1; activate; dialog click 99; activate;"
                  "key ESCAPE; dialog expect none; quit"),
              0);
    EXPECT_EQ(zeph_test::JournalLinesWith("help ZEPHRANT.CHM ::/Instruction.htm#High_Scores").size(), 2u);
}

}  // namespace
