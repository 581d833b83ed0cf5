// The real program, headless, on the demo archive, played through its menus
// in three display modes: the main menu with and without Continue, the pause
// menu, the continue screen and the table in play with both panels lit. The
// captures are kept for people to look at, in build/captures/menus/.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/backend.h"
#include "platform/display.h"
#include "platform/png_capture.h"
#include "resources/file_layer.h"
#include "resources/program_state.h"
#include "resources/score_file.h"
#include "shell/commands.h"
#include "shell/screens.h"
#include "shell/shell_calls.h"
#include "support/program_state_reset.h"
#include "support/shell_fixture.h"
#include "support/table_fixture.h"

namespace {

namespace fs = std::filesystem;

const std::string kDemoArchive = std::string(ZEPH_BINARY_DIR) + "/demo/ZEPHRANT.DAT";

// exitCode stays -1 when the run gave no exit code; errors holds what the program wrote to stderr,
// for the failure message.
struct ProgramRun {
    int exitCode = -1;
    std::string errors;
};

// Runs the program to its end with dir as its working folder, so it works on the archive and score
// file placed there beforehand. Call WriteScoreFile first.
ProgramRun RunScript(const std::string& dir, const std::string& script) {
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before the program starts.
    std::ofstream(dir + "/run.zs") << script;
    // The redirection belongs to the command after the cd, so stderr.txt lands in dir. If the cd
    // fails the program does not run and the exit code is not 0.
    const std::string cmd =
        "cd '" + dir + "' && '" + ZEPHRANT_PATH + "' --headless --script run.zs 2> stderr.txt > /dev/null";
    ProgramRun r;
    const int status = std::system(cmd.c_str());
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(dir + "/stderr.txt");
    std::stringstream text;
    text << in.rdbuf();
    r.errors = text.str();
    return r;
}

// A score file of the mode with, when asked, a saved game of the current
// difficulty on backdrop 1 (so restoring it loads a backdrop).
void WriteScoreFile(const std::string& dir, int32_t resolution, int32_t format, bool savedGame,
                    int32_t savedDifficulty = -1) {
    // The settings and the saved game are globals of the test process, so they are reset before
    // being filled and again after the save.
    ResetScoreFile();
    CurrentSettings.ResolutionSetting = resolution;
    CurrentSettings.ColourDepthSetting = format;
    if (savedGame) {
        // Fields not set below are zero.
        SavedGameToWrite = SavedGame{};
        SavedGameToWrite.Present = 1;
        SavedGameToWrite.Score = 1234567;
        SavedGameToWrite.LevelCounter = 3;
        SavedGameToWrite.Lives = 2;
        SavedGameToWrite.World = 2;
        SavedGameToWrite.Mission = 1;
        // A negative savedDifficulty means the current one, which makes the main menu offer
        // Continue; ContinueFollowsTheDifficulty passes 2 to have it hidden at first.
        SavedGameToWrite.Difficulty = savedDifficulty < 0 ? CurrentSettings.Difficulty : savedDifficulty;
        SavedGameToWrite.Backdrop = 1;
    }
    // ASSERT needs a function returning void, which is why this helper hands nothing back.
    ASSERT_EQ(SaveScoreFileAs((dir + "/CFPB_ZE.DAT").c_str()), 1);
    ResetScoreFile();
}

// Runs in one mode: 0 640 x 480 x 8, 1 800 x 600 x 16, 2 1024 x 768 x 32.
class DemoMenusE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        // The program inherits this process's environment, so values set in the caller's shell are
        // removed before it starts.
        unsetenv("ZEPHRANT_INSTALL_PATH");
        unsetenv("ZEPHRANT_SCORE_DIR");
        unsetenv("ZEPHRANT_LOCK_DIR");
        ASSERT_TRUE(fs::exists(kDemoArchive)) << "the demo_archive fixture builds it";
        // Each test has its own copy, which it may replace without touching the build's archive.
        fs::copy_file(kDemoArchive, dir_.path() + "/ZEPHRANT.DAT");
        Use(0);
    }

    // Sets the mode that Format and ExpectCapture read and the folder for captures, so call it
    // before them. The mode indexes tables of three entries and must be 0, 1 or 2. Captures go to
    // the build folder, not dir_, to be there after the test.
    void Use(int32_t mode) {
        mode_ = mode;
        static const char* kModes[] = {"640x480x8", "800x600x16", "1024x768x32"};
        out_ = std::string(ZEPH_BINARY_DIR) + "/captures/menus/" + kModes[mode];
        fs::create_directories(out_);
    }

    // Resolution setting and display format of the mode.
    int32_t Format() const {
        // Modes 0, 1 and 2 give formats 0, 2 and 4. The resolution setting needs no table: callers
        // pass the mode number itself.
        static const int32_t kFormats[] = {0, 2, 4};
        return kFormats[mode_];
    }

    // Checks that the picture can be read and has the size of the mode; what it shows is left to
    // people.
    void ExpectCapture(const std::string& name) {
        int32_t w = 0, h = 0;
        std::vector<uint32_t> pixels;
        // An unreadable file ends the helper here, so w and h are not compared while still unset.
        ASSERT_TRUE(plat::ReadPngRgb((out_ + "/" + name).c_str(), &w, &h, &pixels)) << name;
        static const int32_t kWidths[] = {640, 800, 1024};
        EXPECT_EQ(w, kWidths[mode_]) << name;
        // All three modes are 4:3, so the division is exact: 640 gives 480, 800 gives 600, 1024
        // gives 768.
        EXPECT_EQ(h, kWidths[mode_] * 3 / 4) << name;
    }

    zeph_test::TempWorkDir dir_;
    std::string out_;
    int32_t mode_ = 0;
};

// Runs each TEST_P once a mode, with the mode as the parameter.
class DemoMenusInEachMode : public DemoMenusE2e, public testing::WithParamInterface<int32_t> {
  protected:
    void SetUp() override {
        DemoMenusE2e::SetUp();
        // Must follow the base SetUp, which ends by choosing mode 0.
        Use(GetParam());
    }
};

TEST_P(DemoMenusInEachMode, AGameFromTheMainMenuToThePauseMenuAndOut) {
    WriteScoreFile(dir_.path(), GetParam(), Format(), false);
    // With no saved game the main menu opens on item 1. The two until lines wait, up to a limit,
    // for both objects to reach frame 7, so play.png has the panels lit. In the pause menu three
    // Downs go from item 1 to 4, and Return there is the script's last input.
    const ProgramRun r = RunScript(dir_.path(),
                                   "advance 100\nframes 5\n"
                                   "expect phase QuickTips\n"
                                   "key Return\nframes 5\n"
                                   "expect phase MainMenu\n"
                                   "expect menu selected 1\n"
                                   "capture \"" +
                                       out_ +
                                       "/main_menu.png\"\n"
                                       "menu click 1\nframes 2\n"
                                       "expect phase Playing\n"
                                       "until game ObjectFrame4 7 2000\n"
                                       "until game ObjectFrame5 7 2000\n"
                                       "frames 12\n"
                                       "capture \"" +
                                       out_ +
                                       "/play.png\"\n"
                                       "key Escape\nframes 5\n"
                                       "expect phase Paused\n"
                                       "expect menu selected 1\n"
                                       "capture \"" +
                                       out_ +
                                       "/pause_menu.png\"\n"
                                       "key Down\nkey Down\nkey Down\nframes 2\n"
                                       "expect menu selected 4\n"
                                       "key Return\nframes 5\n");
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    for (const char* name : {"main_menu.png", "play.png", "pause_menu.png"}) ExpectCapture(name);
}

TEST_P(DemoMenusInEachMode, ContinueFromTheMainMenuShowsTheContinueScreen) {
    // The saved game takes the current difficulty, so Continue is on offer and item 0 is selected
    // instead of 1.
    WriteScoreFile(dir_.path(), GetParam(), Format(), true);
    // The score 1234567 and world 2 expected after the click are those WriteScoreFile stored,
    // which shows the values came from the file and not from a new game.
    const ProgramRun r = RunScript(dir_.path(),
                                   "advance 100\nframes 5\n"
                                   "key Return\nframes 5\n"
                                   "expect phase MainMenu\n"
                                   "expect menu selected 0\n"
                                   "capture \"" +
                                       out_ +
                                       "/main_menu_continue.png\"\n"
                                       "menu click 0\nframes 2\n"
                                       "expect flag ResumedGame 1\n"
                                       "expect game Score 1234567\n"
                                       "expect game World 2\n"
                                       "quit\n");
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    ExpectCapture("main_menu_continue.png");
}

// The skill command moves the difficulty round: Continue shows only while it
// is the saved game's.
TEST_F(DemoMenusE2e, ContinueFollowsTheDifficulty) {
    // The saved game has difficulty 2, so Continue is hidden until the skill command gets there.
    WriteScoreFile(dir_.path(), mode_, Format(), true, 2);
    // Up from item 1 shows whether item 0 exists: hidden, the selection wraps to 7; shown, it
    // stops at 0. After one command 102 it still wraps, after the second it stops at 0. The third
    // hides Continue while it is selected, and the selection must move to 1.
    const ProgramRun r = RunScript(dir_.path(),
                                   "advance 100\nframes 5\nkey Return\nframes 5\n"
                                   "expect menu selected 1\n"
                                   "key Up\nframes 2\nexpect menu selected 7\n"
                                   "key Down\nframes 2\nexpect menu selected 1\n"
                                   "command 102\nframes 2\n"
                                   "key Up\nframes 2\nexpect menu selected 7\n"
                                   "key Down\nframes 2\n"
                                   "command 102\nframes 2\n"
                                   "key Up\nframes 2\nexpect menu selected 0\n"
                                   "command 102\nframes 2\n"
                                   "expect menu selected 1\n"
                                   "quit\n");
    EXPECT_EQ(r.exitCode, 0) << r.errors;
}

// Without the 800-wide digits the game plays at 800 wide; the panels never show.
TEST_F(DemoMenusE2e, WithoutTheDigitsOfTheScreenWidthTheGameStillPlays) {
    // Must come before Format and out_ are used below, as SetUp chose mode 0.
    Use(1);
    const std::string tree = dir_.path() + "/tree";
    fs::copy(std::string(ZEPH_BINARY_DIR) + "/demo/tree", tree, fs::copy_options::recursive);
    // remove returns false for a file that is not there, so a renamed digits file fails here and
    // does not leave the test running on a full tree.
    ASSERT_TRUE(fs::remove(tree + "/RES/FONT/DIG_800.IMG"));
    // The archive SetUp copied goes first, so the one the program opens is the one packed from the
    // reduced tree.
    fs::remove(dir_.path() + "/ZEPHRANT.DAT");
    ASSERT_EQ(std::system(("'" + std::string(ZDAT_PATH) + "' pack '" + dir_.path() + "/ZEPHRANT.DAT' '" +
                           tree + "' > /dev/null")
                              .c_str()),
              0);
    WriteScoreFile(dir_.path(), mode_, Format(), false);
    // ObjectFrame5 must still reach 7, so the object's frames keep advancing though its panel is
    // not drawn.
    const ProgramRun r = RunScript(dir_.path(),
                                   "advance 100\nframes 5\nkey Return\nframes 5\n"
                                   "menu click 1\nframes 2\n"
                                   "expect phase Playing\n"
                                   "until game ObjectFrame5 7 2000\n"
                                   "frames 12\n"
                                   "capture \"" +
                                       out_ +
                                       "/play_without_digits.png\"\n"
                                       "quit\n");
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    ExpectCapture("play_without_digits.png");
}

// The continue screen as command 125 shows it over the table, in process.
TEST_P(DemoMenusInEachMode, TheContinueScreenOverTheTable) {
    // This test calls the game's functions directly, with no script or child process, so it does
    // the setup steps itself and in order: platform, state, archive, display, then pictures.
    ASSERT_TRUE(plat::InitWithArgs({"--headless"}));
    zeph_test::ResetProgramState();
    static const int32_t kWidths[] = {640, 800, 1024};
    // Mounted straight from the build folder; the copy in dir_ is not used here.
    ASSERT_EQ(MountArchive(kDemoArchive.c_str()), 1);
    ASSERT_TRUE(zeph_test::PrepareDisplayForTable(kWidths[GetParam()], Format()));
    PresentFunction = Present;
    LoadScreenImages();
    ASSERT_EQ(LoadPlayfieldPicture(), 1);
    // Puts the table picture in the back buffers, so the screen shown next has something to lie
    // over.
    ASSERT_EQ(CopyPictureToBackBuffers(&PlayfieldPicture), 1);
    // With these flags at 0 the state says that neither the splash nor the main menu is up and no
    // startup is waiting, as when a table is in play.
    SplashShown = 0;
    MainMenuShown = 0;
    StartupPending = 0;
    ShowLoadGameScreen();
    EXPECT_TRUE(plat::CaptureScreenPng((out_ + "/continue_screen.png").c_str()));
    ExpectCapture("continue_screen.png");
    // Later tests in this process share the same globals, so they are put back before the platform
    // is shut down.
    zeph_test::ResetProgramState();
    plat::Shutdown();
}

// The values index kModes, kFormats and the two kWidths tables; a further mode needs an entry in
// all four.
INSTANTIATE_TEST_SUITE_P(Modes, DemoMenusInEachMode, testing::Values(0, 1, 2));

}  // namespace
