// The dialog boxes in the real program, headless: the options with their video
// choices and volumes, change controls and keys, high scores, about, send
// score and the dummy, the depth and GDI mode around them, and the key and
// binding names.
#include "shell/dialogs.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "audio/sound_slots.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "platform/backend.h"
#include "platform/dialogs/dialogs.h"
#include "platform/display.h"
#include "platform/headless/script.h"
#include "platform/keys.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "resources/program_state.h"
#include "resources/score_file.h"
#include "shell/input.h"
#include "shell/main_window.h"
#include "shell/startup.h"
#include "support/headless_platform.h"
#include "support/shell_fixture.h"

namespace {

using plat::headless::ScriptCall;
using plat::headless::ScriptResult;

// Carries an index into g_openers in its first parameter. Only HookedMainProc answers it, so the
// hook must be in place before the message is handled.
constexpr uint32_t kOpenMessage = plat::WM_USER + 77;

// What the "open" command asked for, run from the main window's queue as a
// command of the menus would.
std::vector<std::function<void()>> g_openers;
// Values a "probe" command noted while dialogs were up.
std::vector<std::string> g_probes;
// While this is empty, the probe command notes nothing and the script goes on.
std::function<std::string()> g_probe;

// Stands in front of the program's own window procedure. The opener runs inside the handling of
// the message and returns only when its dialog has closed; messages for the main window that
// arrive meanwhile come through here again, nested, and go on to MainWindowProc.
plat::LResult HookedMainProc(plat::WindowId w, uint32_t m, plat::WParam wp, plat::LParam lp) {
    if (m == kOpenMessage) {
        if (wp < g_openers.size()) g_openers[wp]();
        return 0;
    }
    return MainWindowProc(w, m, wp, lp);
}

// A missing argument counts as 0, and so does one that is not a number, as atoi gives 0 for it.
int32_t ArgInt(const ScriptCall& c, size_t i) {
    return i < c.args.size() ? static_cast<int32_t>(std::atoi(c.args[i].c_str())) : 0;
}

// Queues the dialog instead of showing it. A direct call would not return before the dialog
// closed, and the script that has to click in it could not go on.
ScriptResult OpenCommand(const ScriptCall& c) {
    if (c.args.empty()) return ScriptResult::Error("open needs a dialog");
    const std::string& what = c.args[0];
    std::function<void()> f;
    // The arguments are turned into numbers now and captured by value, because the opener runs
    // after this call, when c may no longer exist.
    if (what == "options") f = [v = ArgInt(c, 1)] { ShowOptionsDialog(v); };
    if (what == "highscores") f = [r = ArgInt(c, 1), s = ArgInt(c, 2)] { ShowHighScoresDialog(r, s); };
    if (what == "about") f = [] { ShowAboutDialog(plat::MainWindow()); };
    if (what == "sendscore")
        f = [] {
            // Noted only after the dialog has closed, so the answer appears in g_probes behind any
            // probe taken while it was open.
            g_probes.push_back("sendscore " + std::to_string(ShowSendScoreDialog(plat::MainWindow())));
        };
    if (what == "dummy") f = [] { g_probes.push_back("dummy " + std::to_string(ShowDummyDialog())); };
    // An unknown name leaves f empty, and the script fails here instead of posting an opener that
    // cannot be called.
    if (!f) return ScriptResult::Error("open: unknown dialog " + what);
    g_openers.push_back(f);
    // Hook first, then post. It is set at every open, since each run of the program has a main
    // window of its own.
    plat::SetWindowProcedure(plat::MainWindow(), HookedMainProc);
    plat::PostMessage(plat::MainWindow(), kOpenMessage, g_openers.size() - 1, 0);
    // One frame's wait lets the posted message be handled, so that the next script step meets the
    // dialog.
    return ScriptResult::WaitFrames(1);
}

class DialogsTest : public zeph_test::ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        zeph_test::WriteMinimalArchive(dir_.path());
        // The openers and probes are globals and outlive the fixture; without clearing them, a
        // test would see the values of the one before it.
        g_openers.clear();
        g_probes.clear();
        g_probe = nullptr;
        plat::headless::RegisterScriptCommand("open", OpenCommand);
        plat::headless::RegisterScriptCommand("probe", [](const ScriptCall&) {
            if (plat::MessagePending()) return ScriptResult::Retry();
            if (g_probe) g_probes.push_back(g_probe());
            return ScriptResult::Continue();
        });
    }
    void TearDown() override {
        // Takes back a list of modes that a test has offered, so that it does not reach the next
        // test.
        plat::SetOfferedVideoModes({});
        ShellTest::TearDown();
    }

    // One run of the program after its restart ("/R": straight to the main
    // menu) in the given mode; the exit code.
    int32_t Run(const std::string& script, int32_t resolution = 0, int32_t format = 4) {
        // These two always come from the parameters, so a test has to pass them and not set them
        // beforehand. Other settings and bindings made before Run go into the file as they are.
        CurrentSettings.ResolutionSetting = resolution;
        CurrentSettings.ColourDepthSetting = format;
        // Called before the save, so that what an override puts into the tables is part of the
        // file the program starts from.
        PrepareScoreFile();
        EXPECT_EQ(SaveScoreFile(), 1);
        ResetScoreFile();
        // Dialogs open over the main menu, once the splash has gone.
        zeph_test::LoadScript("advance 60; frames 3; advance 60; frames 3; expect phase MainMenu; " + script);
        return WinMain(1, 0, "/R", 1);
    }
    // Nothing to prepare by default; HighScoresTest fills the table here.
    virtual void PrepareScoreFile() {}

    // The score file as the next start reads it.
    void Reload() {
        ResetScoreFile();
        ASSERT_EQ(LoadScoreFile(), 1);
    }

    // Compares whole lines, so the text must be complete, arguments included: "dialog OPTIONS 0"
    // does not match a line for Options opened with 1.
    static bool Journaled(const std::string& line) {
        for (const std::string& l : plat::headless::Journal())
            if (l == line) return true;
        return false;
    }

    zeph_test::TempWorkDir dir_;
};

// The argument 0 stands for the pause menu and leaves all six video buttons disabled. The sound
// boxes still work: 51 is switched off, OK saves it, and the reloaded file has to show it.
TEST_F(DialogsTest, OptionsFromThePauseMenuHaveNoVideoChoices) {
    EXPECT_EQ(Run("open options 0; dialog expect OPTIONS; expect flag ModalDialogDepth 1;"
                  "dialog expect 500 enabled 0; dialog expect 501 enabled 0; dialog expect 502 enabled 0;"
                  "dialog expect 600 enabled 0; dialog expect 601 enabled 0; dialog expect 602 enabled 0;"
                  "dialog click 51; dialog expect 51 checked 0; dialog click 1; dialog expect none;"
                  "expect flag ModalDialogDepth 0; quit"),
              0);
    EXPECT_TRUE(Journaled("dialog OPTIONS 0"));
    Reload();
    EXPECT_EQ(CurrentSettings.GameSoundOn, 0);
}

// Both groups are switched off, yet moving a trackbar must play one sample of its own group, and
// the volume must change at once and stay after Cancel.
TEST_F(DialogsTest, ATrackbarWritesAtOnceAndPlaysItsSampleWithTheGroupOff) {
    struct Case {
        int trackbar;
        int slot;
    };
    for (const Case& c : {Case{1000, 69}, Case{1001, 20}}) {
        SCOPED_TRACE(c.trackbar);
        // Each case needs a run of its own, so the fixture is taken down and set up again by hand,
        // which also empties g_probes for the size check below.
        TearDown();
        SetUp();
        CurrentSettings.EffectsSoundOn = 0;
        CurrentSettings.GameSoundOn = 0;
        CurrentSettings.EffectsSoundAttenuation = 2;
        CurrentSettings.GameSoundAttenuation = 3;
        g_probe = [] {
            return std::to_string(CurrentSettings.EffectsSoundAttenuation) + " " +
                   std::to_string(CurrentSettings.GameSoundAttenuation) + " " +
                   std::to_string(CurrentSettings.EffectsSoundOn) +
                   std::to_string(CurrentSettings.GameSoundOn);
        };
        // The first index is before or after, the second the slot, 69 or 20; the differences then
        // show which of the two was asked for, and how often.
        int64_t plays[2][2] = {};
        plat::headless::RegisterScriptCommand("count", [&](const ScriptCall& call) {
            // The comparison gives 0 for "before" and 1 for "after" and serves directly as the
            // row.
            const int k = call.args.at(0) == "after";
            plays[k][0] = SoundPlayRequests[69];
            plays[k][1] = SoundPlayRequests[20];
            return ScriptResult::Continue();
        });
        EXPECT_EQ(Run("open options 1; dialog expect OPTIONS; count before; dialog trackbar " +
                      std::to_string(c.trackbar) +
                      " 7; count after; probe; dialog click 2; dialog expect none; quit"),
                  0);
        ASSERT_EQ(g_probes.size(), 1u);
        const bool effects = c.trackbar == 1000;
        // Only the moved volume changes: from 2 and 3 to "7 3" for trackbar 1000 and to "2 7" for
        // 1001. The "00" says that both groups stayed off.
        EXPECT_EQ(g_probes[0], std::string(effects ? "7 3 00" : "2 7 00"));
        // One sample, of the trackbar's group, restarted and not looped.
        EXPECT_EQ(plays[1][0] - plays[0][0], effects ? 1 : 0);
        EXPECT_EQ(plays[1][1] - plays[0][1], effects ? 0 : 1);
        // The log is a ring while the count goes on growing, so the newest entry lies at count - 1
        // modulo the size: with one request more than the log holds, that is index 0.
        const SoundRequest& last = SoundRequestLog[(SoundRequestCount - 1) % kSoundRequestLogSize];
        EXPECT_EQ(last.slot, c.slot);
        EXPECT_EQ(last.x, TableCentreX);
        EXPECT_EQ(last.y, TableTopY);
        EXPECT_EQ(CurrentSettings.EffectsSoundOn, 0);
        EXPECT_EQ(CurrentSettings.GameSoundOn, 0);
        // Cancel kept the new volume.
        EXPECT_EQ(effects ? CurrentSettings.EffectsSoundAttenuation : CurrentSettings.GameSoundAttenuation,
                  7);
    }
}

// The colour class chosen at 800 x 600, with the modes offered there.
TEST_F(DialogsTest, TheColourButtonsPickTheFormatTheOfferedModesHave) {
    struct Case {
        std::vector<int> bits;  // offered at 800 x 600
        int button;
        int format;
    };
    // With two depths offered in one class the higher one wins: 15 and 16 bits give format 2, not
    // 1, and 24 and 32 bits give 4, not 3.
    const Case cases[] = {
        {{15}, 601, 1},
        {{15, 16}, 601, 2},
        {{24}, 602, 3},
        {{24, 32}, 602, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        TearDown();
        SetUp();
        // 640 x 480 at 32 bits is in every list because the run starts in that mode. Nothing
        // larger than 800 x 600 and no eight-bit mode is offered, so buttons 502 and 600 must be
        // disabled.
        std::vector<plat::VideoModeDesc> modes = {{640, 480, plat::LayoutForBits(32)}};
        for (int b : c.bits) modes.push_back({800, 600, plat::LayoutForBits(b)});
        // Has to follow the TearDown above, which empties the list of offered modes.
        plat::SetOfferedVideoModes(modes);
        EXPECT_EQ(Run("open options 1; dialog expect OPTIONS; dialog expect 502 enabled 0; dialog click 501;"
                      "dialog expect 600 enabled 0; dialog click " +
                      std::to_string(c.button) +
                      "; dialog click 1; dialog expect NEWVIDEOMODE; dialog click 1; dialog expect none;"
                      "expect flag VideoModeChanged 1; quit"),
                  0);
        Reload();
        EXPECT_EQ(CurrentSettings.ResolutionSetting, 1);
        EXPECT_EQ(CurrentSettings.ColourDepthSetting, c.format);
    }
}

TEST_F(DialogsTest, CancellingTheNewModeKeepsTheModeButSavesTheRest) {
    // Starts at 1 so that the click on box 60 has a visible effect: the file must hold 0
    // afterwards.
    CurrentSettings.DisplayNudge = 1;
    // Cancel in the question about the new mode drops only the mode. Options still closes and
    // saves the box and the volume of 5, and VideoModeChanged stays 0, so no restart follows.
    EXPECT_EQ(Run("open options 1; dialog expect OPTIONS; dialog click 60; dialog trackbar 1001 5; dialog "
                  "click 502;"
                  "dialog click 1; dialog expect NEWVIDEOMODE; dialog click 2; dialog expect none;"
                  "expect flag VideoModeChanged 0; quit"),
              0);
    Reload();
    EXPECT_EQ(CurrentSettings.ResolutionSetting, 0);
    EXPECT_EQ(CurrentSettings.ColourDepthSetting, 4);
    EXPECT_EQ(CurrentSettings.DisplayNudge, 0);
    EXPECT_EQ(CurrentSettings.GameSoundAttenuation, 5);
}

// Here Cancel is pressed in Options itself, so the question about a new mode must not even appear,
// although 501 and 600 were clicked.
TEST_F(DialogsTest, CancelDropsTheCheckBoxesAndTheModeChoice) {
    EXPECT_EQ(
        Run("open options 1; dialog expect OPTIONS; dialog click 50; dialog click 501; dialog click 600;"
            "dialog click 2; dialog expect none; quit"),
        0);
    EXPECT_EQ(CurrentSettings.EffectsSoundOn, 1);
    EXPECT_EQ(CurrentSettings.ResolutionSetting, 0);
    EXPECT_EQ(CurrentSettings.ColourDepthSetting, 4);
    EXPECT_FALSE(Journaled("dialog NEWVIDEOMODE"));
}

TEST_F(DialogsTest, DepthGdiModeAndHelpAroundTheOptions) {
    // Four signs of one state: the dialog depth, the depth of the GDI mode, whether a snapshot is
    // held, and the platform's own view of the mode.
    g_probe = [] {
        return std::to_string(ModalDialogDepth) + " " + std::to_string(DisplayDevice.GdiModeDepth) + " " +
               std::to_string(DisplayDevice.GdiSnapshot != nullptr) + " " +
               std::to_string(plat::GetDisplayChainInfo().gdiMode);
    };
    EXPECT_EQ(Run("open options 1; dialog expect OPTIONS; probe; dialog click 4; dialog expect "
                  "KEYBOARDDIALOG; probe;"
                  "key F1; activate; dialog click 4; dialog expect RESTOREKEYS; probe; dialog click 2;"
                  "dialog click 2; dialog expect OPTIONS; dialog click 99; activate; dialog click 2;"
                  "dialog expect none; probe; advance 50; frames 3; probe; quit"),
              0);
    // The next frame after the dialogs shows the game again.
    EXPECT_EQ(g_probes, (std::vector<std::string>{"1 1 1 1", "1 1 1 1", "1 1 1 1", "0 0 0 0", "0 0 0 0"}));
    // F1 was pressed in Change Controls and button 99 in Options, so each must have opened the
    // topic of its own dialog.
    EXPECT_TRUE(Journaled("help ZEPHRANT.CHM ::/Controls.htm"));
    EXPECT_TRUE(Journaled("help ZEPHRANT.CHM ::/Settings.htm"));
}

TEST_F(DialogsTest, RestoreDefaultsAndCancelOfChangeControls) {
    // Bindings of the moment the change-controls dialog opened come back on
    // its Cancel; Restore Defaults gives the defaults, both sets.
    KeyBindings[0][0] = {1, 30};
    KeyBindings[1][2] = {2, 5};
    // The leading digit is 1 only if all 32 bindings compared equal the defaults; the text behind
    // it shows whether the button was redrawn as well.
    g_probe = [] {
        return std::to_string(std::memcmp(KeyBindings, DefaultKeyBindings, sizeof(KeyBinding) * 32) == 0) +
               " " + plat::DlgItemText(plat::TopDialog(), 1001);
    };
    EXPECT_EQ(
        Run("open options 1; dialog expect OPTIONS; dialog click 4; dialog expect KEYBOARDDIALOG; probe;"
            "dialog click 4; dialog expect RESTOREKEYS; dialog click 1; dialog expect KEYBOARDDIALOG; probe;"
            "dialog click 2; dialog expect OPTIONS; dialog click 4; dialog expect KEYBOARDDIALOG;"
            "dialog click 4; dialog click 1; dialog click 1; dialog expect OPTIONS; dialog click 2;"
            "dialog expect none; quit"),
        0);
    ASSERT_EQ(g_probes.size(), 2u);
    EXPECT_EQ(g_probes[0], "0 Keyboard 'A'");
    EXPECT_EQ(g_probes[1], "1 Keyboard 'Left Shift'");
    // The second round was confirmed with OK: the defaults stay.
    EXPECT_EQ(std::memcmp(KeyBindings, DefaultKeyBindings, sizeof(KeyBinding) * 32), 0);
}

// Escape and Return would normally cancel or confirm a dialog. Here they must leave it open, as
// they are keys one may want to bind, while a click on Cancel still ends the capture.
TEST_F(DialogsTest, TheKeysDialogIgnoresKeysButNotTheMouse) {
    const KeyBinding before = KeyBindings[0][1];
    g_probe = [] {
        return std::to_string(KeyCaptureArmed) + " " + plat::DlgItemText(plat::TopDialog(), 100) + " " +
               std::to_string(CaptureAction);
    };
    EXPECT_EQ(
        Run("open options 1; dialog expect OPTIONS; dialog click 4; dialog expect KEYBOARDDIALOG;"
            "dialog click 1011; dialog expect KEYSDIALOG; probe; key ESCAPE; key RETURN; frames 2;"
            "dialog expect KEYSDIALOG; dialog click 2; dialog expect KEYBOARDDIALOG;"
            "dialog expect 1011 focus 1; probe; dialog click 2; dialog click 2; dialog expect none; quit"),
        0);
    ASSERT_EQ(g_probes.size(), 2u);
    // Armed, with the prompt for action 1, the one behind button 1011.
    EXPECT_EQ(g_probes[0], "1 Press a new key or button for Right Flipper. 1");
    // By now the top dialog is Change Controls, so the text of item 100 has no meaning here and
    // only the armed flag is compared.
    EXPECT_EQ(g_probes[1].substr(0, 2), "0 ");
    EXPECT_EQ(KeyBindings[0][1].Device, before.Device);
    EXPECT_EQ(KeyBindings[0][1].Code, before.Code);
    // Escape and Return went to no dialog: the one keys dialog stayed open.
    EXPECT_EQ(zeph_test::JournalLinesWith("dialog KEYSDIALOG").size(), 1u);
}

class HighScoresTest : public DialogsTest {
  protected:
    void PrepareScoreFile() override {
        ClearHighScores();
        const char* names[] = {"AL", "BE", "CY", "DI", "ED", "FI", "GU", "HO", "IV", "JO"};
        // Inserted from the highest score down, so that entry i is also at index i and the names
        // can be given by index afterwards.
        for (int i = 0; i < 10; ++i) InsertHighScore(10000 - 1000 * i, "", 1, 0);
        for (int i = 0; i < 10; ++i) {
            std::memset(HighScoreTable[i].Name, 0, 40);
            std::strcpy(HighScoreTable[i].Name, names[i]);
            // The check words are worked out from the entry, so they are made again once the name
            // is in place; those from the insertion belong to the empty name.
            HighScoreTable[i].CheckWord1 = MakeEntryCheckWord1(HighScoreTable[i]);
            HighScoreTable[i].CheckWord2 = MakeEntryCheckWord2(HighScoreTable[i]);
        }
        std::memset(CurrentPlayerName, 0, PlayerNameSize);
        std::strcpy(CurrentPlayerName, "ANNA");
        // The current name and the first of the stored names are set alike, so that a new entry
        // offers ANNA after the file has been loaded.
        std::memcpy(PlayerNames[0], CurrentPlayerName, PlayerNameSize);
    }
};

TEST_F(HighScoresTest, ANewThirdPlaceMovesTheRestDown) {
    std::string rows;
    // Row i has a fixed name at 30 + i and an edit at 40 + i, and just one of them is visible. In
    // row 2 it is the edit 42, in the other rows the fixed text.
    for (int i = 0; i < 10; ++i) {
        const int id = i == 2 ? 40 + i : 30 + i;
        rows += " dialog expect " + std::to_string(40 + i) + " visible " + (i == 2 ? "1" : "0") + ";";
        rows += " dialog expect " + std::to_string(30 + i) + " visible " + (i == 2 ? "0" : "1") + ";";
        (void)id;
    }
    // CY moves from row 2 to row 3 and IV to row 9 with 2,000, while JO falls out. The reset
    // button 10 is disabled as long as a name is being entered.
    EXPECT_EQ(
        Run("open highscores 2 8500; dialog expect TOPDIALOG;" + rows +
            "dialog expect 30 text AL; dialog expect 31 text BE; dialog expect 42 text ANNA;"
            "dialog expect 52 text 8,500; dialog expect 33 text CY; dialog expect 39 text IV;"
            "dialog expect 59 text 2,000; dialog expect 50 text 10,000;"
            "dialog expect 10 enabled 0; dialog expect 42 focus 1; key BACK; key BACK; key BACK; key BACK;"
            "dialog type 42 \"BOB\"; key RETURN; dialog expect none; quit"),
        0);
    EXPECT_STREQ(CurrentPlayerName, "BOB");
}

TEST_F(HighScoresTest, EscapeKeepsTheOldNameAndTheEditTakesTenCharacters) {
    // The first opening types XYZ and leaves with Escape. In the second, HOME and four DELETEs
    // clear the four letters of ANNA, and of the eleven characters typed then the K is refused.
    EXPECT_EQ(Run("open highscores 0 20000; dialog expect TOPDIALOG; dialog type 40 \"XYZ\"; key ESCAPE;"
                  "dialog expect none; open highscores 0 20000; dialog expect TOPDIALOG; key HOME;"
                  "key DELETE; key DELETE; key DELETE; key DELETE; dialog type 40 \"ABCDEFGHIJK\";"
                  "dialog expect 40 text ABCDEFGHIJ; dialog click 1; dialog expect none; quit"),
              0);
    EXPECT_STREQ(CurrentPlayerName, "ABCDEFGHIJ");
}

TEST_F(HighScoresTest, ResetClearsTheTableInTheFileAndCancelChangesNothing) {
    // The brackets make an empty field visible: "[]" is a probe that found no text, not one that
    // did not run.
    g_probe = [] { return "[" + plat::DlgItemText(plat::TopDialog(), 50) + "]"; };
    // With place -1 there is no entry to type: OK has the focus, the edits are hidden and reset is
    // enabled. Reset is tried twice, first cancelled, with 10,000 still there, then confirmed.
    EXPECT_EQ(Run("open highscores -1 0; dialog expect TOPDIALOG; dialog expect 1 focus 1;"
                  "dialog click 10; dialog expect RESETSCORE; dialog click 2; dialog expect TOPDIALOG;"
                  "dialog expect 50 text 10,000; dialog click 10; dialog expect RESETSCORE; dialog click 1;"
                  "dialog expect TOPDIALOG; probe; dialog expect 40 visible 0; dialog click 1;"
                  "dialog expect none; quit"),
              0);
    EXPECT_EQ(g_probes, std::vector<std::string>{"[]"});
    Reload();
    for (int i = 0; i < 10; ++i) EXPECT_EQ(HighScoreTable[i].Score, 0) << i;
}

TEST_F(DialogsTest, AboutLinkMinimisesWaitsAndOpensOurAddress) {
    // The virtual clock, read before and after the click on the link; the wait shows as at least
    // 1000 ms between the two.
    g_probe = [] { return std::to_string(static_cast<int64_t>(plat::headless::TimeMs())); };
    EXPECT_EQ(Run("open about; dialog expect ABOUT; dialog expect 202 text \"Version 1.0\"; probe;"
                  "dialog click 210; probe; activate; dialog click 1; dialog expect none; quit"),
              0);
    ASSERT_EQ(g_probes.size(), 2u);
    EXPECT_GE(std::atoll(g_probes[1].c_str()) - std::atoll(g_probes[0].c_str()), 1000);
    EXPECT_TRUE(Journaled(std::string("open ") + MakerWebAddress));
}

TEST_F(DialogsTest, SendScoreAnswersYesOrNoAndTheDummyShowsNothing) {
    // The first dialog is answered with button 1, the second with keys alone. The dummy gets no
    // input from the script and has to come back by itself within the frames given.
    EXPECT_EQ(
        Run("open sendscore; dialog expect SENDSCORE;"
            "dialog expect 203 text \"Would you like to send the Highest Score report to the Offical High "
            "Score Table?\"; dialog click 1; dialog expect none; open sendscore; dialog expect SENDSCORE;"
            "key N; key ESCAPE; dialog expect none; open dummy; frames 3; quit"),
        0);
    EXPECT_EQ(g_probes, (std::vector<std::string>{"sendscore 1", "sendscore 2", "dummy 2"}));
}

TEST_F(DialogsTest, AMissingFontOpensNothingAndTheGameGoesOn) {
    // Must be set before the run, which looks for the font when the dialog opens, and is removed
    // afterwards so that later tests get their font again.
    setenv("ZEPHRANT_DIALOG_FONT", (dir_.path() + "/missing.ttf").c_str(), 1);
    EXPECT_EQ(Run("open options 1; frames 5; expect flag ModalDialogDepth 0; dialog expect none; quit"), 0);
    unsetenv("ZEPHRANT_DIALOG_FONT");
    int traces = 0;
    // rfind with position 0 tests only the start of the line, and the result adds 0 or 1. One
    // attempt to open must leave one trace.
    for (const std::string& l : plat::headless::Journal()) traces += l.rfind("trace dialogs: ", 0) == 0;
    EXPECT_EQ(traces, 1);
}

// The script has no quit: the close arrives with two dialogs nested and has to end both of them
// and the program with code 0. The depth and the count of open dialogs show that nothing was left
// behind, and Reload that the file is still readable.
TEST_F(DialogsTest, ACloseWithTheOptionsOpenEndsTheProgramCleanly) {
    EXPECT_EQ(
        Run("open options 1; dialog expect OPTIONS; dialog click 4; dialog expect KEYBOARDDIALOG; close;"
            "frames 5"),
        0);
    EXPECT_EQ(ModalDialogDepth, 0);
    EXPECT_EQ(plat::OpenDialogCount(), 0);
    Reload();
}

// ---- names ----

TEST(DescribeBindingTest, JapaneseNamesComeFromTheStringTable) {
    // LC_ALL and LC_MESSAGES take precedence over LANG, so they are removed for LANG alone to
    // decide.
    setenv("LANG", "ja_JP.UTF-8", 1);
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    struct Case {
        int device, code;
        const char* text;
    };
    // Device 1 is the keyboard, 2 and 3 are the joypads, and 0 gives an empty text. Buttons count
    // from 0 inside and from 1 in the text, so code 31 reads "Button 32". Codes outside the table,
    // such as -1, 64 or 300, become "Unknown", while joypad code 40 lies inside it and has an
    // empty name.
    const Case cases[] = {
        {1, 156, "Keyboard 'Numpad Enter'"},
        {1, 300, "Keyboard 'Unknown'"},
        {2, 31, "Joypad 1 'Button 32'"},
        {3, 49, "Joypad 2 'POV Right'"},
        {2, 40, "Joypad 1 ''"},
        {2, -1, "Joypad 1 'Unknown'"},
        {2, 64, "Joypad 1 'Unknown'"},
        {0, 5, ""},
        {1, -5, "Keyboard 'Unknown'"},
    };
    for (const Case& c : cases) {
        char out[BindingTextSize];
        // Filled with x, so that a missing terminator, or the empty text for device 0 not being
        // written at all, would be noticed.
        std::memset(out, 'x', sizeof out);
        DescribeBinding(c.device, c.code, out);
        EXPECT_STREQ(out, c.text) << c.device << " " << c.code;
    }
    unsetenv("LANG");
}

TEST(DescribeBindingTest, OtherwiseThePlatformsKeyNames) {
    unsetenv("LANG");
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    char out[BindingTextSize];
    DescribeBinding(1, 42, out);
    EXPECT_STREQ(out, "Keyboard 'Left Shift'");
    DescribeBinding(1, 200, out);
    EXPECT_STREQ(out, (std::string("Keyboard '") + plat::KeyName(200) + "'").c_str());
    // Four bytes hold three characters and the terminator: "Left Shift" is cut to "Lef", and the
    // call still counts as successful.
    char small[4];
    EXPECT_EQ(DescribeKey(42, small, sizeof small), 1);
    EXPECT_STREQ(small, "Lef");
    // One past the last code, 255, and below it -1: both return 0 but still leave a usable text in
    // the buffer.
    EXPECT_EQ(DescribeKey(256, out, BindingTextSize), 0);
    EXPECT_STREQ(out, "Unknown");
    EXPECT_EQ(DescribeKey(-1, out, BindingTextSize), 0);
    EXPECT_STREQ(out, "Unknown");
}

}  // namespace

namespace {

// Counts the palette commands that reach the main window.
int g_paletteCommands = 0;
// Passes everything on to HookedMainProc, so it can take that one's place without losing the
// opening of dialogs.
plat::LResult CountingMainProc(plat::WindowId w, uint32_t m, plat::WParam wp, plat::LParam lp) {
    if (m == plat::WM_COMMAND && plat::LowWord(wp) == 120) ++g_paletteCommands;
    return HookedMainProc(w, m, wp, lp);
}

TEST_F(DialogsTest, AnIdleDialogInEightBitModePostsNoPaletteCommands) {
    std::vector<int> counts;
    plat::headless::RegisterScriptCommand("palette-count", [&](const ScriptCall&) {
        // Waits for an empty queue, so that commands already posted are handled before a count is
        // taken.
        if (plat::MessagePending()) return ScriptResult::Retry();
        // Has to come after open, which sets HookedMainProc and would replace this one. Counting
        // thus begins with the first palette-count, and the second shows what the idle time in
        // between added.
        plat::SetWindowProcedure(plat::MainWindow(), CountingMainProc);
        counts.push_back(g_paletteCommands);
        return ScriptResult::Continue();
    });
    g_paletteCommands = 0;
    EXPECT_EQ(
        Run("open about; dialog expect ABOUT; palette-count; advance 50; frames 40; advance 50; frames 40;"
            "palette-count; dialog click 1; dialog expect none; quit",
            0, 0),
        0);
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_EQ(counts[1], counts[0]);
    // Makes sure the run really was in eight-bit mode; in any other, equal counts would say
    // nothing about the palette.
    EXPECT_EQ(Display.format, kDisplayFormat8Bit);
}

TEST_F(DialogsTest, ASaveThatFailsAtOkKeepsTheSettingsAndTheOldFile) {
    // Starts at a value the setting does not take here, so a probe that never ran cannot pass for
    // the expected 0.
    int32_t probeNudge = -1;
    std::vector<std::string> files;
    // Called once with "on" and once with "off". Each call first reads the file, so files holds
    // its contents before the OK and after it.
    plat::headless::RegisterScriptCommand("no-room", [&](const ScriptCall& c) {
        std::ifstream in(dir_.path() + "/CFPB_ZE.DAT", std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (c.args.at(0) == "off") probeNudge = CurrentSettings.DisplayNudge;
        struct rlimit limit {};
        getrlimit(RLIMIT_FSIZE, &limit);
        // Only the soft limit is moved: at 0 no file can grow by writing, and since the hard limit
        // stays, the process may raise it again.
        limit.rlim_cur = c.args.at(0) == "on" ? 0 : limit.rlim_max;
        setrlimit(RLIMIT_FSIZE, &limit);
        return ScriptResult::Continue();
    });
    // Writing past the limit raises this signal, which by default ends the process. Ignored, it
    // lets the write fail with an error the program can handle.
    signal(SIGXFSZ, SIG_IGN);
    EXPECT_EQ(Run("open options 1; dialog expect OPTIONS; dialog click 60; no-room on; dialog click 1;"
                  "dialog expect none; no-room off; quit"),
              0);
    signal(SIGXFSZ, SIG_DFL);
    // After OK: the new setting in memory, the file as it was.
    EXPECT_EQ(probeNudge, 0);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].size(), 1924u);
    // The whole contents are compared, not just the length, so a save broken off halfway would
    // show as well.
    EXPECT_EQ(files[1], files[0]);
    // The program's own save at its end, with room again, writes it.
    Reload();
    EXPECT_EQ(CurrentSettings.DisplayNudge, 0);
}

}  // namespace
