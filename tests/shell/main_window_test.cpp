// The main window: the phases run in-process by the real start-up on a fixture
// archive and a script on the virtual clock, and the window's answers and the
// timer's steps one message at a time.
#include "shell/main_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "audio/sound_slots.h"
#include "game/game_flow.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/jpeg_images.h"
#include "graphics/sprite_instance.h"
#include "graphics/true_color_sprites.h"
#include "lib/jpeg_writer.h"
#include "platform/backend.h"
#include "platform/display.h"
#include "platform/headless/headless_input.h"
#include "platform/headless/script.h"
#include "platform/messages.h"
#include "platform/threads.h"
#include "platform/window.h"
#include "resources/file_layer.h"
#include "resources/score_file.h"
#include "shell/commands.h"
#include "shell/frame_step.h"
#include "shell/input.h"
#include "shell/screens.h"
#include "shell/shell_state.h"
#include "shell/startup.h"
#include "support/headless_platform.h"
#include "support/shell_fixture.h"
#include "support/table_fixture.h"
#include "table/loader_thread.h"
#include "table/table_loading.h"

namespace {

using plat::headless::ScriptCall;
using plat::headless::ScriptResult;

// A full-screen picture of one colour.
std::vector<uint8_t> SolidJpeg(uint8_t r, uint8_t g, uint8_t b) {
    // Three bytes per pixel, tightly packed, so the loop steps by three; 1024 by 768 gives
    // 2,359,296 bytes.
    std::vector<uint8_t> rgb(size_t(1024) * 768 * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = r;
        rgb[i + 1] = g;
        rgb[i + 2] = b;
    }
    std::vector<uint8_t> out;
    // JPEG is lossy, so a decoded pixel may differ a little from the colour given. Dominant
    // therefore tests ranges, not exact values.
    zdat::WriteJpeg(1024, 768, rgb.data(), zdat::JpegWriteOptions{}, &out);
    return out;
}

// These three strings are member names in the archive; WriteArchive uses them as keys to put the
// coloured pictures in place.
constexpr const char* kSplash = "RES\\TGA\\FS_0000.JPG";
constexpr const char* kTipsBackground = "RES\\TGA\\F_0000.JPG";
constexpr const char* kPlayfield = "RES\\TGA\\PF_0000.JPG";

// The quick tips' picture covers x 212 to 811 and rows 184 to 583 of the
// fixture's screen.
constexpr int32_t kTipsTop = 184;
// The bottom is exclusive: row 583 is the picture's last, 584 the first below it, which gives 400
// rows.
constexpr int32_t kTipsBottom = 584;
// The table objects' and flippers' pictures are drawn over the background
// from row 600.
constexpr int32_t kTableTop = 600;

// Each test fills checks_ with named lambdas and hands Run a script. WinMain then runs the
// program, and a "check NAME" line calls the lambda at that point, so the globals are examined
// while the program is still running.
class MainWindowRun : public zeph_test::ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        // The full archive is the default. A test that wants members missing calls WriteArchive
        // again before Run, which writes the same path once more.
        WriteArchive({});
        plat::headless::RegisterScriptCommand("check", [this](const ScriptCall& c) {
            // The name is looked up when the script reaches the line, so tests may add checks
            // after SetUp. Testing with count first matters: operator[] on an unknown name would
            // insert an empty function, and calling that throws.
            if (c.args.size() != 1 || !checks_.count(c.args[0])) return ScriptResult::Error("check NAME");
            // A failed expectation inside the lambda marks the test as failed but does not stop
            // the script, since Continue is returned either way. An ASSERT there leaves only the
            // lambda.
            checks_[c.args[0]]();
            return ScriptResult::Continue();
        });
        // N timer ticks, one after another, inside one script step.
        plat::headless::RegisterScriptCommand("ticks", [](const ScriptCall& c) {
            int64_t n = 0;
            if (c.args.size() != 1 || !plat::headless::ParseInteger(c.args[0], &n))
                return ScriptResult::Error("ticks N");
            // SendMessage runs the window procedure before it returns, so all N ticks are handled
            // before the script's next line. Zero or a negative N sends none.
            for (int64_t i = 0; i < n; ++i) plat::SendMessage(MainWindow, plat::WM_TIMER, MainTimerId, 0);
            return ScriptResult::Continue();
        });
    }

    // The fixture table with the three full-screen pictures, less the members named.
    void WriteArchive(const std::vector<std::string>& without) {
        // The order matters: the coloured pictures go in first and the unwanted names are erased
        // last, so a name in the list can remove one of those pictures too. Erasing a name that is
        // not there does nothing.
        zeph_test::TableMembers members = zeph_test::FixtureTableMembers();
        members[kSplash] = SolidJpeg(220, 30, 30);
        members[kTipsBackground] = SolidJpeg(30, 220, 30);
        members[kPlayfield] = SolidJpeg(30, 30, 220);
        for (const std::string& name : without) members.erase(name);
        // A failed ASSERT returns from this helper only; the calling test goes on, already marked
        // as failed.
        ASSERT_TRUE(zeph_test::WriteTableArchive(members, dir_.path() + "/ZEPHRANT.DAT"));
    }

    // The script has to be loaded before WinMain starts, because WinMain returns only when the run
    // is over. Its exit code is the result, and the tests expect 0.
    int32_t Run(const char* commandLine, const std::string& script) {
        zeph_test::LoadScript(script);
        return WinMain(1, 0, commandLine, 1);
    }

    // The colour a picture in the screen's format has at its first pixel,
    // as 8-bit channels (the fixture's pictures are solid red, green, blue).
    static void FirstColour(const uint8_t* p, int32_t* r, int32_t* g, int32_t* b) {
        // A 565 pixel is two bytes, low byte first, with red in the top five bits, green in the
        // middle six and blue in the low five. Each is scaled so that its maximum becomes 255: a
        // red of 27 gives 27 * 255 / 31 = 222. Any other format is read as blue, green, red bytes.
        if (Display.format == kDisplayFormat565) {
            const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
            *r = int32_t(v >> 11) * 255 / 31;
            *g = int32_t((v >> 5) & 63) * 255 / 63;
            *b = int32_t(v & 31) * 255 / 31;
        } else {
            *b = p[0];
            *g = p[1];
            *r = p[2];
        }
    }
    // One channel must exceed 150 and the other two stay below 80. The fixture's 220 and 30 leave
    // margins of 70 and 50 for JPEG loss and 565 rounding. Anything mixed gives '?', which matches
    // none of the expected letters. Only the first pixel is looked at.
    static char Dominant(const uint8_t* p) {
        int32_t r = 0, g = 0, b = 0;
        FirstColour(p, &r, &g, &b);
        if (r > 150 && g < 80 && b < 80) return 'r';
        if (g > 150 && r < 80 && b < 80) return 'g';
        if (b > 150 && r < 80 && g < 80) return 'b';
        return '?';
    }

    // Rows [top, bottom) of a composition buffer equal those of the picture.
    static bool RowsShow(const void* buffer, const TrueColorImage& picture, int32_t top, int32_t bottom) {
        // Buffer and picture are both taken as full screen width with no padding between rows. At
        // 1024 pixels of 4 bytes a row is 4096 bytes, so rows 0 to 183 compare 184 * 4096 =
        // 753,664 bytes.
        const size_t row = size_t(Display.width) * BytesPerPixel(Display.format);
        // A missing buffer or picture counts as not shown, and the test comes before any pointer
        // arithmetic on either.
        if (!buffer || !picture.pixels) return false;
        return std::memcmp(static_cast<const uint8_t*>(buffer) + row * size_t(top),
                           picture.pixels + row * size_t(top), row * size_t(bottom - top)) == 0;
    }
    // Both composition buffers show the picture (outside the quick tips'
    // rows unless whole), and the picture is the one of that colour.
    static void ExpectBuffersShow(const TrueColorImage& picture, char colour, bool whole) {
        // FirstColour would read any format other than 565 as blue, green, red bytes, so other
        // formats stop here before a colour is judged.
        ASSERT_TRUE(Display.format == kDisplayFormat565 || Display.format == kDisplayFormat32Bit);
        // Dominant reads through this pointer without a test of its own.
        ASSERT_NE(picture.pixels, nullptr);
        EXPECT_EQ(Dominant(picture.pixels), colour);
        // Rows from 600 down are left out even when whole is set, since other pictures are drawn
        // there. Without whole, rows 184 to 583 are skipped as well.
        for (const void* buffer : {Display.backgroundBuffer, Display.workBuffer}) {
            EXPECT_TRUE(RowsShow(buffer, picture, 0, kTipsTop));
            EXPECT_TRUE(RowsShow(buffer, picture, kTipsBottom, kTableTop));
            if (whole) EXPECT_TRUE(RowsShow(buffer, picture, 0, kTableTop));
        }
    }

    // Many of the lambdas capture a test's locals by reference, so they may only run while that
    // test's body is active.
    std::map<std::string, std::function<void()>> checks_;
    zeph_test::TempWorkDir dir_;
};

// Returns the live slot by reference, so each call sees the current frame and position, and its
// address can be passed on to move the sprite.
SpriteInstance& Indicator() { return SpriteInstances[QuickTipsIndicatorSlot]; }

// Splash, quick tips, main menu, attract game and back, a game paused and
// resumed; each step checked where it happens.
TEST_F(MainWindowRun, ThePhasesFromTheSplashToAPausedGame) {
    // Shared by two checks: "inactive" stores the flip count and "still-inactive" compares with
    // it, so the script must run them in that order.
    int64_t flips = 0;
    // The script deactivates before the first frame, so the splash must stay up and start-up must
    // not move on.
    checks_["inactive"] = [&] {
        EXPECT_EQ(AppActive, 0);
        EXPECT_EQ(SplashShown, 1);
        EXPECT_EQ(QuickTipsShown, 0);
        EXPECT_EQ(Dominant(BackgroundPicture.pixels), 'r') << "the splash";
        flips = plat::GetDisplayChainInfo().flips;
    };
    // By now 2000 ms, several frames, a Space key and a click have gone by, and none of them may
    // close the splash or flip the display while the program is inactive.
    checks_["still-inactive"] = [&] {
        EXPECT_EQ(SplashShown, 1);
        EXPECT_EQ(QuickTipsShown, 0);
        EXPECT_EQ(plat::GetDisplayChainInfo().flips, flips) << "no frame step while inactive";
    };
    checks_["tips"] = [&] {
        EXPECT_EQ(SplashShown, 0);
        EXPECT_EQ(QuickTipsShown, 1);
        // Passing false leaves out rows 184 to 583, where the tip's own picture covers the
        // background.
        ExpectBuffersShow(BackgroundPicture, 'g', false);
        // Which of the four tips comes first is left open, so only the range 0 to 3 is checked,
        // and that the sprite's frame agrees with it.
        EXPECT_GE(CurrentTip, 0);
        EXPECT_LE(CurrentTip, 3);
        EXPECT_EQ(TrueColorSprites[QuickTipsSpriteSlot].currentFrame, CurrentTip);
    };
    checks_["indicator"] = [&] {
        // Starting the blink counter from a known value fixes the rhythm of the next four ticks:
        // the frame changes at the first, holds at the second, changes at the third and holds at
        // the fourth.
        TipIndicatorBlink = 1;
        std::vector<int32_t> frames = {Indicator().Frame};
        for (int i = 0; i < 4; ++i) {
            plat::SendMessage(MainWindow, plat::WM_TIMER, MainTimerId, 0);
            frames.push_back(Indicator().Frame);
        }
        EXPECT_NE(frames[1], frames[0]);
        EXPECT_EQ(frames[2], frames[1]);
        EXPECT_NE(frames[3], frames[2]);
        EXPECT_EQ(frames[4], frames[3]);
        EXPECT_EQ(Indicator().X, TipIndicatorX);
        EXPECT_EQ(Indicator().Y, TipIndicatorY);
        EXPECT_EQ(Indicator().Depth, TipIndicatorDepth);
        // Setting the last tip makes the script's next click predictable: at x 811, the last
        // column inside the picture, it must step from 3 round to 0. The following click at 812 is
        // just outside and closes the tips.
        CurrentTip = 3;
    };
    checks_["tip-0"] = [&] {
        EXPECT_EQ(QuickTipsShown, 1);
        EXPECT_EQ(CurrentTip, 0);
        EXPECT_EQ(TrueColorSprites[QuickTipsSpriteSlot].currentFrame, 0);
    };
    // Run after each way out: a click beside the picture, a right click and the Z key. It runs
    // once more after Z is released, to show that the key-up changes nothing. A depth of -1 is how
    // the closed indicator is recognised.
    checks_["closed"] = [&] {
        EXPECT_EQ(QuickTipsShown, 0);
        EXPECT_EQ(Indicator().Depth, -1);
        ExpectBuffersShow(PlayfieldPicture, 'b', true);
    };
    // The tips again, for the next way out.
    checks_["reopen"] = [&] {
        QuickTipsShown = 1;
        ShowQuickTips();
        // Closing left the indicator's depth at -1, so it is put back in place by hand along with
        // the tips.
        SpriteSetPosition(&Indicator(), TipIndicatorX, TipIndicatorY, TipIndicatorDepth);
    };
    // Entering and leaving the menu loop must balance: GdiModeDepth goes from 0 to 1 and back to
    // 0. In between, OnIdle returns 1 without running a frame.
    checks_["menu-loop"] = [&] {
        plat::SendMessage(MainWindow, plat::WM_ENTERMENULOOP, 0, 0);
        EXPECT_EQ(MenuLoopActive, 1);
        EXPECT_EQ(DisplayDevice.GdiModeDepth, 1);
        EXPECT_EQ(OnIdle(), 1) << "no frames in the window menu";
        plat::SendMessage(MainWindow, plat::WM_EXITMENULOOP, 0, 0);
        EXPECT_EQ(DisplayDevice.GdiModeDepth, 0);
    };
    // The counter may reach 200 without anything happening; the 201st tick sets it back to 0.
    // Command 116 is handled in the script's next frame, where the phase becomes Attract.
    checks_["idle-200"] = [&] {
        AttractIdleTicks = 0;
        for (int i = 0; i < 200; ++i) plat::SendMessage(MainWindow, plat::WM_TIMER, MainTimerId, 0);
        EXPECT_EQ(AttractIdleTicks, 200);
        EXPECT_TRUE(zeph_test::JournalLinesWith("trace commands: 116").empty());
        plat::SendMessage(MainWindow, plat::WM_TIMER, MainTimerId, 0);
        EXPECT_EQ(AttractIdleTicks, 0);
    };
    // Written by "ambient-stopped" and read by "no-close", so the first has to run before the
    // second.
    int64_t stops = 0;
    checks_["clear-sounds"] = [&] { ClearSoundRequests(); };
    // Both ambient slots must have had a stop request since the last "clear-sounds". The count for
    // slot A is kept so that a later check can tell whether more have come.
    checks_["ambient-stopped"] = [&] {
        EXPECT_GE(SoundStopRequests[AmbientSlotA], 1);
        EXPECT_GE(SoundStopRequests[AmbientSlotB], 1);
        stops = SoundStopRequests[AmbientSlotA];
    };
    // Pressing Pause in a game that is already paused must not ask to close again; an unchanged
    // stop count is the sign of that.
    checks_["no-close"] = [&] { EXPECT_EQ(SoundStopRequests[AmbientSlotA], stops) << "no WM_CLOSE"; };
    // Compares with 0 rather than a stored count, so the script must run "clear-sounds" shortly
    // before it.
    checks_["no-stops"] = [&] { EXPECT_EQ(SoundStopRequests[AmbientSlotA], 0) << "no WM_CLOSE"; };

    // An empty command line goes through the splash and the tips; other runs pass "/R" to skip
    // them. The script leaves the attract game once by key and once by click. Later it pauses with
    // Pause, resumes with command 110, which passes through PauseHold before Playing, and pauses
    // again with Escape. Command 112 then leads back to the menu, with an "until" wait for the
    // load to end.
    const int32_t code = Run("",
                             "deactivate\n"
                             "frames 1\n"
                             "check inactive\n"
                             "advance 2000\n"
                             "frames 3\n"
                             "key Space\n"
                             "click 300 300\n"
                             "frames 3\n"
                             "check still-inactive\n"
                             "activate\n"
                             "advance 50\n"
                             "frames 1\n"
                             "expect phase QuickTips\n"
                             "check tips\n"
                             "check indicator\n"
                             "click 811 300\n"
                             "frames 1\n"
                             "check tip-0\n"
                             "click 812 300\n"
                             "frames 1\n"
                             "expect phase MainMenu\n"
                             "check closed\n"
                             "check reopen\n"
                             "rclick 300 300\n"
                             "frames 1\n"
                             "check closed\n"
                             "check reopen\n"
                             "key down Z\n"
                             "frames 1\n"
                             "expect phase MainMenu\n"
                             "check closed\n"
                             "key up Z\n"
                             "frames 1\n"
                             "expect phase MainMenu\n"
                             "check closed\n"
                             "check menu-loop\n"
                             "check idle-200\n"
                             "frames 1\n"
                             "expect phase Attract\n"
                             "expect journal trace commands: 116\n"
                             "check clear-sounds\n"
                             "key Z\n"
                             "frames 1\n"
                             "expect phase MainMenu\n"
                             "expect flag AttractMode 1\n"
                             "check ambient-stopped\n"
                             "command 116\n"
                             "frames 1\n"
                             "expect phase Attract\n"
                             "click 10 10\n"
                             "frames 1\n"
                             "expect phase MainMenu\n"
                             "command 101\n"
                             "frames 2\n"
                             "expect phase Playing\n"
                             "check clear-sounds\n"
                             "key Pause\n"
                             "frames 1\n"
                             "expect phase Paused\n"
                             "check ambient-stopped\n"
                             "key Pause\n"
                             "frames 1\n"
                             "expect phase Paused\n"
                             "check no-close\n"
                             "command 110\n"
                             "frames 1\n"
                             "expect phase PauseHold\n"
                             "frames 9\n"
                             "expect phase Playing\n"
                             "key Escape\n"
                             "frames 1\n"
                             "expect phase Paused\n"
                             "command 112\n"
                             "frames 1\n"
                             "until game Loading 0 1000\n"
                             "expect phase MainMenu\n"
                             "check clear-sounds\n"
                             "key Escape\n"
                             "frames 1\n"
                             "expect phase MainMenu\n"
                             "check no-stops\n"
                             "close\n");
    EXPECT_EQ(code, 0) << "the script's checks hold";
}

TEST_F(MainWindowRun, ARestartShowsTheMenuOverThePlayfieldAtTheFirstActiveTick) {
    // With "/R" neither the splash nor the tips may be up at the first active tick, and both
    // buffers must hold the blue playfield in every row down to 599.
    checks_["playfield"] = [] {
        EXPECT_EQ(SplashShown, 0);
        EXPECT_EQ(QuickTipsShown, 0);
        ExpectBuffersShow(PlayfieldPicture, 'b', true);
    };
    // A paint outside the dialogs shows the last presented picture again.
    checks_["paint"] = [] {
        // The count is taken just before the message so that exactly one present can be put down
        // to the paint.
        const int64_t presents = plat::GetDisplayChainInfo().presents;
        plat::SendMessage(MainWindow, plat::WM_PAINT, 0, 0);
        EXPECT_EQ(plat::GetDisplayChainInfo().presents, presents + 1);
        EXPECT_EQ(PaletteRealizePending, 1);
    };
    EXPECT_EQ(Run("/R",
                  "advance 50\n"
                  "frames 1\n"
                  "expect phase MainMenu\n"
                  "check playfield\n"
                  "check paint\n"
                  // F1 is the help command.
                  "key F1\n"
                  "frames 1\n"
                  "expect journal trace commands: 106\n"
                  "expect journal help ZEPHRANT.CHM\n"
                  "close\n"),
              0);
}

TEST_F(MainWindowRun, WithoutTheTipsPicturesTheTipsStillOpenAndClose) {
    // Replaces the archive from SetUp with one that lacks the tips' background and their sprite
    // member. It must come before Run, which is when the archive is read.
    WriteArchive({kTipsBackground, "RES\\UI\\QTIPS.J24"});
    // The click at 500, 300 falls where the tip's picture would be, and with the picture loaded it
    // would step to the next tip. Without it there is nothing to hit, so the same click closes the
    // tips.
    EXPECT_EQ(Run("",
                  "advance 50\n"
                  "frames 1\n"
                  "expect phase QuickTips\n"
                  "click 500 300\n"
                  "frames 1\n"
                  "expect phase MainMenu\n"
                  "close\n"),
              0);
}

// Closed from outside while inactive, a continued game leaves no saved game;
// the file is read back without the game's code.
TEST_F(MainWindowRun, AContinuedGameClosedWhileInactiveLeavesNoSavedGame) {
    // Starting from an empty record keeps values left in the global out of the file; only the
    // fields set below differ from the defaults.
    SavedGameToWrite = SavedGame{};
    SavedGameToWrite.Present = 1;
    SavedGameToWrite.Score = 1234;
    SavedGameToWrite.LevelCounter = 1;
    SavedGameToWrite.Lives = 2;
    SavedGameToWrite.World = 1;
    SavedGameToWrite.Mission = 1;
    ASSERT_EQ(SaveScoreFile(), 1);
    // Clears the copy in memory after the save, so the SavedPresent value that the run expects has
    // to come from the file.
    ResetScoreFile();
    // Command 125 continues the saved game, which sets ResumedGame. The window is then deactivated
    // before the close, because an active close in play would pause instead of ending the program.
    EXPECT_EQ(Run("/R",
                  "advance 50\n"
                  "frames 1\n"
                  "expect game SavedPresent 1\n"
                  "command 125\n"
                  "frames 2\n"
                  "expect game ResumedGame 1\n"
                  "deactivate\n"
                  "frames 1\n"
                  "close\n"
                  "frames 5\n"),
              0);
    // The reader relies on the file's layout: 1924 bytes in all, a saved game record of 292 bytes
    // from 1612 to 1903, and its CRC-32 at 1904. It prints the first and third integers of the
    // record, then 1 if the checksum matches.
    std::ofstream(dir_.path() + "/read.py") << R"PY(
import struct, sys, zlib
d = open(sys.argv[1], 'rb').read()
assert len(d) == 1924, len(d)
present, _, score = struct.unpack_from('<3i', d, 1612)
crc_ok = zlib.crc32(d[1612:1904]) == struct.unpack_from('<I', d, 1904)[0]
print(present, score, int(crc_ok))
)PY";
    // std::system gives back only a status, so the output goes to a file. The quotes keep a path
    // with spaces in one piece. A failed assert in the script makes the status non-zero.
    const std::string cmd = "python3 '" + dir_.path() + "/read.py' '" + dir_.path() + "/CFPB_ZE.DAT' > '" +
                            dir_.path() + "/saved.txt'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(dir_.path() + "/saved.txt");
    std::string line;
    std::getline(in, line);
    // Present is 0 while the score is still 1234: dropping the game clears the present word and
    // leaves the score. The last 1 shows that the checksum was worked out again after that change.
    EXPECT_EQ(line, "0 1234 1");
}

// Activations, moves, a paint, a dummy-dialog request and a close while the
// loader works on a real thread: the interface thread leaves the loader's
// values alone and the close waits for the load (the thread build checks the
// races).
TEST_F(MainWindowRun, MessagesDuringARealLoadWaitForIt) {
    // Static, so the loader's lambda can use it without a capture, and atomic because the loader
    // thread counts while the interface thread may read.
    static std::atomic<int32_t> steps{0};
    // A static keeps its value between runs of the same test, so it is set back here.
    steps = 0;
    // Called once the menu is up, so only the load that follows runs on a real thread. The 5 ms
    // sleep at each step stretches that load so that the next check still finds it running.
    checks_["slow-loader"] = [] {
        plat::SetInlineThreads(false);
        LoaderTestStep = [] {
            ++steps;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        };
    };
    checks_["during-load"] = [] {
        // The messages below prove something only if the load is still under way, so the check
        // ends here otherwise.
        ASSERT_EQ(IsLoading(), 1);
        for (uint32_t m : {plat::WM_MOVE, plat::WM_SIZE, plat::WM_DISPLAYCHANGE, plat::WM_PAINT})
            plat::SendMessage(MainWindow, m, 0, 0);
        plat::SendMessage(MainWindow, plat::WM_ACTIVATEAPP, 0, 0);
        plat::SendMessage(MainWindow, plat::WM_ACTIVATEAPP, 1, 0);
        DummyDialogRequest = 1;
        plat::SendMessage(MainWindow, plat::WM_TIMER, MainTimerId, 0);
        // A tick leaves the request at 1 during a load and takes it down to 0 once none is
        // running, so the expected value follows the loading state.
        EXPECT_EQ(DummyDialogRequest, IsLoading() ? 1 : 0);
    };
    checks_["loaded"] = [] {
        EXPECT_EQ(IsLoading(), 0);
        // Proves that the hook ran at all; without it a load that skipped the slow steps would
        // pass unnoticed.
        EXPECT_GT(steps.load(), 0);
        // The hook and the thread mode are global, so both are put back before another test starts
        // a load.
        LoaderTestStep = nullptr;
        plat::SetInlineThreads(true);
    };
    // The close comes straight after the activation messages, without waiting for the load in the
    // script. WinMain must still return 0.
    EXPECT_EQ(Run("/R",
                  "advance 50\n"
                  "frames 1\n"
                  "expect phase MainMenu\n"
                  "check slow-loader\n"
                  "load-backdrop 1\n"
                  "check during-load\n"
                  "deactivate\n"
                  "activate\n"
                  "close\n"
                  "frames 1\n"),
              0);
    // Called directly and not from the script, because it must see the state after WinMain has
    // returned. It also does the clean-up for this test.
    checks_["loaded"]();
}

// ---- one message at a time ----

class MainWindowTest : public zeph_test::ShellTest {
  protected:
    // These tests do not go through WinMain: the window is created here with the real window
    // procedure, and each test sets the globals it needs and sends messages by hand.
    void SetUp() override {
        ShellTest::SetUp();
        // Without their font the dialogs answer as a cancel at once.
        setenv("ZEPHRANT_DIALOG_FONT", "/nonexistent/dialog-font.ttf", 1);
        MainWindow = plat::CreateMainWindow(MainWindowClassName, "test", 1024, 768, MainWindowProc);
        // The tests count journal lines, so whatever creating the window wrote must be gone first.
        plat::headless::ClearJournal();
    }
    void TearDown() override {
        // The environment belongs to the whole process, so the false font path must not reach
        // later tests.
        unsetenv("ZEPHRANT_DIALOG_FONT");
        plat::DeleteGdiPalette(GamePaletteHandle);
        // The handle is global as well; clearing it after the delete keeps a later test from using
        // a palette that is gone.
        GamePaletteHandle = nullptr;
        ShellTest::TearDown();
    }
    // The message is handled before this returns, so a test can check its effect on the next line.
    // Anything the handler posts stays in the queue until Posted takes it.
    static plat::LResult Send(uint32_t message, plat::WParam w = 0, plat::LParam l = 0) {
        return plat::SendMessage(MainWindow, message, w, l);
    }
    static void Tick() { Send(plat::WM_TIMER, MainTimerId); }
    // A game in play: no splash, no menu.
    static void Play() {
        // All three flags must be down for the window to count as in play. Tests that clear only
        // some of them stay in the main menu or the tips on purpose.
        StartupPending = 0;
        SplashShown = 0;
        MainMenuShown = 0;
    }
    // The posted messages, taken from the queue.
    static std::vector<plat::Message> Posted() {
        // Taking the messages empties the queue. Some tests call this only for that, so that a
        // later look finds just what their own message caused.
        std::vector<plat::Message> out;
        plat::Message m;
        while (plat::PeekMessage(&m, true)) out.push_back(m);
        return out;
    }
    // This drains the whole queue, not just the message sought, so a second call finds nothing
    // from the same event. A test can therefore ask about only one posted message per step.
    static bool PostedOne(uint32_t message, plat::WParam w) {
        for (const plat::Message& m : Posted())
            if (m.message == message && m.wParam == w) return true;
        return false;
    }
    static size_t Lines(const std::string& prefix) { return zeph_test::JournalLinesWith(prefix).size(); }
    zeph_test::TempWorkDir dir_;
};

TEST_F(MainWindowTest, AHighScoreEntryRunsInsideTheTickOnceNoLoadRuns) {
    SplashShown = 0;
    Score = 500;
    HighScorePending = 1;
    // While a load runs the entry must wait, with its flag still set and no dialog opened.
    SetLoading(1);
    Tick();
    EXPECT_EQ(HighScorePending, 1);
    EXPECT_EQ(Lines("dialog TOPDIALOG"), 0u);
    SetLoading(0);
    FullRedrawsPending = 0;
    Tick();
    EXPECT_EQ(HighScorePending, 0);
    EXPECT_EQ(Lines("dialog TOPDIALOG 0 500"), 1u) << "sent, not posted";
    // A further tick must not open the dialog again, since the flag was cleared by the first.
    Tick();
    EXPECT_EQ(Lines("dialog TOPDIALOG"), 1u);
}

TEST_F(MainWindowTest, TheAmbientLoopsPlayInTheirSecondsOnlyInPlay) {
    Play();
    auto atSecond = [](uint32_t s) {
        const double now = plat::headless::TimeMs();
        const double period = AmbientPeriodSeconds * 1000.0;
        // Takes the start of the current period plus s seconds and, if that moment has passed, the
        // same second of the next period, so the clock does not go back. At 30 s into a period,
        // second 22 is moved on by one period while second 69 still lies ahead. The extra 500 ms
        // puts the tick in the middle of the second, away from rounding at its edges.
        double t = std::floor(now / period) * period + s * 1000.0;
        if (t < now) t += period;
        plat::headless::SetTimeMs(t + 500.0);
    };
    const SoundRequest* last = nullptr;
    // 22 and 23 sit on either side of the change from the first loop to the second; 0 and 69 are
    // far ends of the two stretches.
    for (uint32_t second : {0u, 22u, 23u, 69u}) {
        atSecond(second);
        ClearSoundRequests();
        Tick();
        ASSERT_EQ(SoundRequestCount, 1) << second;
        last = &SoundRequestLog[0];
        EXPECT_EQ(last->slot, second < 23 ? AmbientSlotA : AmbientSlotB) << second;
        // The request is made afresh at every one of these ticks, so it must not ask for a
        // restart; loop is 1 so that the sound carries on by itself.
        EXPECT_EQ(last->restart, 0);
        EXPECT_EQ(last->loop, 1);
    }
    // Pointers let the loop raise one flag at a time and lower it again, which shows that each
    // alone is enough to keep the ambient sounds silent. ModalDialogDepth is a counter, and 1
    // means one open dialog.
    int32_t* blockers[] = {&MainMenuShown, &PauseMenuOpen,  &StartupPending,
                           &SplashShown,   &QuickTipsShown, &ModalDialogDepth};
    for (int32_t* flag : blockers) {
        *flag = 1;
        ClearSoundRequests();
        Tick();
        EXPECT_EQ(SoundPlayRequests[AmbientSlotA] + SoundPlayRequests[AmbientSlotB], 0);
        *flag = 0;
    }
    SetLoading(1);
    ClearSoundRequests();
    Tick();
    // Stricter than the loop above: during a load a tick may request no sound at all, not just no
    // ambient one.
    EXPECT_EQ(SoundRequestCount, 0);
    SetLoading(0);
}

TEST_F(MainWindowTest, TheKeepAliveComesAtTick501) {
    // Counting from 0, 500 ticks bring the counter to 500 and the next sets it back to 0, so
    // starting at 499 saves running them all.
    KeepAliveTicks = 499;
    Tick();
    EXPECT_EQ(KeepAliveTicks, 500);
    Tick();
    EXPECT_EQ(KeepAliveTicks, 0);
}

TEST_F(MainWindowTest, PaletteRequestsAndTheDummyDialogOnlyOnAPalettisedScreen) {
    const plat::Rgb black[256] = {};
    // A palette has to exist for a realization to be counted; TearDown deletes it.
    GamePaletteHandle = plat::CreateGdiPalette(black);
    for (int32_t format : {kDisplayFormat32Bit, kDisplayFormat8Bit}) {
        Display.format = format;
        const bool palettised = format == kDisplayFormat8Bit;
        plat::headless::ClearJournal();
        Posted();
        PaletteRealizeRequest = 1;
        DummyDialogRequest = 1;
        // The realization counter runs on between passes, so only the difference from here is
        // compared.
        const int64_t before = plat::GdiPaletteRealizations();
        Tick();
        // Both requests are used up on either kind of screen. Only the 8-bit one acts on them,
        // with one realization, one posted paint and one dummy dialog.
        EXPECT_EQ(PaletteRealizeRequest, 0);
        EXPECT_EQ(DummyDialogRequest, 0);
        EXPECT_EQ(plat::GdiPaletteRealizations() - before, palettised ? 1 : 0);
        EXPECT_EQ(PostedOne(plat::WM_PAINT, 0), palettised);
        EXPECT_EQ(Lines("dialog DUMMY"), palettised ? 1u : 0u);
        Tick();
        EXPECT_EQ(plat::GdiPaletteRealizations() - before, palettised ? 1 : 0) << "once";
        EXPECT_EQ(Lines("dialog DUMMY"), palettised ? 1u : 0u);
    }
    // An activation without a dialog asks for the dummy again; with one it does not.
    Send(plat::WM_ACTIVATEAPP, 1);
    // From here on the screen is still the 8-bit one from the loop's last pass, which is why the
    // next tick does open the dummy dialog.
    EXPECT_EQ(DummyDialogRequest, 1);
    EXPECT_EQ(PaletteRealizeRequest, 1);
    EXPECT_TRUE(PostedOne(plat::WM_COMMAND, CommandRealizePalette));
    Tick();
    // The journal was last cleared at the start of the 8-bit pass, so this counts that pass's
    // dialog and the new one.
    EXPECT_EQ(Lines("dialog DUMMY"), 2u);
    ModalDialogDepth = 1;
    Send(plat::WM_ACTIVATEAPP, 1);
    EXPECT_EQ(DummyDialogRequest, 0);
    ModalDialogDepth = 0;
    // A load keeps the request until its end.
    DummyDialogRequest = 1;
    SetLoading(1);
    Tick();
    EXPECT_EQ(DummyDialogRequest, 1);
    EXPECT_EQ(Lines("dialog DUMMY"), 2u);
    SetLoading(0);
    Tick();
    EXPECT_EQ(Lines("dialog DUMMY"), 3u);
}

TEST_F(MainWindowTest, OnlyALaterActivationWarmsUpAndDeactivationStopsFramesAndKeys) {
    plat::ShowMainWindow();
    Posted();
    // The keyboard device must exist before the checks below can read its Acquired state.
    ASSERT_EQ(InitKeyboard(MainWindow), 1);
    // Start-up's activation came with the window: this is the second.
    FirstActivation = 1;
    // The clock is virtual and the test does not advance it here, so any change across the call
    // comes from the warm-up's own waiting.
    double t = plat::headless::TimeMs();
    OnActivateApp(1, 0);
    EXPECT_EQ(plat::headless::TimeMs(), t) << "no warm-up at the first activation";
    EXPECT_EQ(FirstActivation, 0);
    EXPECT_EQ(KeyboardDevice->Acquired, 1);
    t = plat::headless::TimeMs();
    OnActivateApp(1, 0);
    EXPECT_EQ(plat::headless::TimeMs(), t + 20.0) << "the warm-up's two rounds of 10 ms";
    // While loading the loader owns the sprite sets: no warm-up.
    SetLoading(1);
    // Set to 0 first so that any redraws asked for by the activation would show.
    FullRedrawsPending = 0;
    t = plat::headless::TimeMs();
    OnActivateApp(1, 0);
    EXPECT_EQ(plat::headless::TimeMs(), t);
    EXPECT_EQ(FullRedrawsPending, 0);
    SetLoading(0);

    Play();
    OnActivateApp(0, 0);
    EXPECT_EQ(AppActive, 0);
    EXPECT_EQ(KeyboardDevice->Acquired, 0);
    // Idle time after deactivation must leave the physics where it was; OnIdle returns 1, as it
    // does in the menu loop.
    const int64_t steps = PhysicsStepsRun;
    EXPECT_EQ(OnIdle(), 1);
    EXPECT_EQ(PhysicsStepsRun, steps);
    ReleaseKeyboard();
}

TEST_F(MainWindowTest, AnActivationChangeCancelsTheKeysDialog) {
    std::vector<plat::WParam> got;
    // A window of the test's own takes the place of the dialog and records the value of each
    // WM_COMMAND it gets.
    KeysDialogWindow =
        plat::CreateWindowRecord([&](plat::WindowId, uint32_t m, plat::WParam w, plat::LParam) {
            if (m == plat::WM_COMMAND) got.push_back(w);
            return plat::LResult{0};
        });
    OnActivateApp(0, 0);
    OnActivateApp(1, 0);
    // The cancels are posted, so they reach the window only when dispatched. Posted takes the
    // whole queue first, and the loop then works on that copy.
    for (const plat::Message& m : Posted()) plat::DispatchMessage(m);
    // One cancel for the deactivation and one for the activation.
    EXPECT_EQ(got, (std::vector<plat::WParam>{plat::IDCANCEL, plat::IDCANCEL}));
    // The window's procedure refers to a local of this test, so the global must not go on naming
    // that window.
    KeysDialogWindow = 0;
}

TEST_F(MainWindowTest, MovesAndSizesRedrawThriceUnlessLoadingAndAMinimisedWindowIsPainted) {
    for (uint32_t m : {plat::WM_MOVE, plat::WM_SIZE, plat::WM_DISPLAYCHANGE}) {
        FullRedrawsPending = 0;
        PaletteRealizePending = 0;
        Send(m);
        EXPECT_EQ(FullRedrawsPending, 3);
        EXPECT_EQ(PaletteRealizePending, 1);
        // The same message during a load must leave the redraw count at 0.
        SetLoading(1);
        FullRedrawsPending = 0;
        Send(m);
        EXPECT_EQ(FullRedrawsPending, 0) << "the load ends with its own redraws";
        SetLoading(0);
    }
    Posted();
    plat::MinimizeMainWindow();
    // Minimising may post messages of its own; they are dropped so that the paint found below
    // comes from the size message. In Windows terms, a WM_SIZE value of 1 means minimised.
    Posted();
    Send(plat::WM_SIZE, 1);
    EXPECT_TRUE(PostedOne(plat::WM_PAINT, 0));
}

TEST_F(MainWindowTest, TheCursorHidesOnlyInPlay) {
    // An answer of 1 to WM_SETCURSOR tells the system that the cursor has been dealt with, so the
    // default arrow is not set.
    auto hides = [] { return Send(plat::WM_SETCURSOR, MainWindow, plat::HTCLIENT) == 1; };
    EXPECT_FALSE(hides()) << "main menu";
    Play();
    EXPECT_TRUE(hides());
    // Each flag is raised alone and lowered again, so each is shown to bring the cursor back by
    // itself.
    for (int32_t* flag : {&PauseMenuOpen, &ModalDialogDepth, &MenuLoopActive}) {
        *flag = 1;
        EXPECT_FALSE(hides());
        *flag = 0;
    }
    AppActive = 0;
    EXPECT_FALSE(hides());
}

TEST_F(MainWindowTest, TheWindowMenuKeyAndDraggingAreSwallowed) {
    Posted();
    Send(plat::WM_SYSCOMMAND, plat::SC_KEYMENU);
    // The low four bits of a system command are for the system's own use: 0xF012 & 0xFFF0 =
    // 0xF010, which is SC_MOVE. A plain comparison with SC_MOVE would miss it.
    Send(plat::WM_SYSCOMMAND, 0xF012);  // a move by the caption, masked to SC_MOVE
    EXPECT_TRUE(Posted().empty());
    Send(plat::WM_SYSCOMMAND, plat::SC_CLOSE);
    EXPECT_TRUE(PostedOne(plat::WM_CLOSE, 0)) << "other commands keep the default";
}

TEST_F(MainWindowTest, KeysClicksCommandsAndPaintAreDroppedWhileLoading) {
    SplashShown = 0;
    // With the tips open, the Space key and the clicks have something to close; the click at 5, 5
    // lies outside the picture. The flag still being 1 afterwards shows that they were dropped.
    QuickTipsShown = 1;
    SetLoading(1);
    PaletteRealizePending = 0;
    Send(plat::WM_KEYDOWN, 32);
    Send(plat::WM_KEYUP, 32);
    Send(plat::WM_LBUTTONDOWN, 0, plat::MakeMouseLParam(5, 5));
    Send(plat::WM_RBUTTONDOWN, 0, plat::MakeMouseLParam(5, 5));
    Send(plat::WM_COMMAND, CommandNewGame);
    Send(plat::WM_PAINT);
    EXPECT_EQ(QuickTipsShown, 1);
    // The menu still being up shows that the new-game command was dropped too.
    EXPECT_EQ(MainMenuShown, 1);
    EXPECT_EQ(PaletteRealizePending, 0);
    SetLoading(0);
    // The same paint works once the load is over, so it was the load that held it back.
    Send(plat::WM_PAINT);
    EXPECT_EQ(PaletteRealizePending, 1);
}

// Closed from outside while inactive: a continued game's saved game goes
// with the save; a new game's stays.
TEST_F(MainWindowTest, ACloseWhileInactiveSavesAndEndsAndDropsOnlyAContinuedGame) {
    Play();
    AppActive = 0;
    // Both passes start with the record present, in the copy to be written and in the loaded one.
    // Only the pass with ResumedGame set may clear them.
    for (int32_t resumed : {0, 1}) {
        ResumedGame = resumed;
        SavedGameToWrite.Present = 1;
        LoadedSavedGame.Present = 1;
        Posted();
        Send(plat::WM_CLOSE);
        EXPECT_TRUE(PostedOne(plat::WM_DESTROY, 0));
        EXPECT_EQ(SavedGameToWrite.Present, resumed ? 0 : 1);
        EXPECT_EQ(LoadedSavedGame.Present, resumed ? 0 : 1);
        std::ifstream in(dir_.path() + "/CFPB_ZE.DAT", std::ios::binary);
        std::vector<char> d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(d.size(), 1924u);
        // The present word is a 32-bit integer stored low byte first, so for 0 and 1 its first
        // byte holds the whole value.
        EXPECT_EQ(d[1612], resumed ? 0 : 1) << "the file's present word";
    }
    // Active in play, the close pauses instead.
    AppActive = 1;
    Send(plat::WM_CLOSE);
    EXPECT_EQ(PauseMenuOpen, 1);
    EXPECT_FALSE(PostedOne(plat::WM_DESTROY, 0));
}

TEST_F(MainWindowTest, EscapeInPlayAsksToCloseAndNowhereElse) {
    // The main menu.
    StartupPending = 0;
    // MainMenuShown is left at 1, so this Escape arrives in the main menu, where it must not ask
    // to close.
    SplashShown = 0;
    Send(plat::WM_KEYUP, VirtualKeyEscape);
    EXPECT_FALSE(PostedOne(plat::WM_CLOSE, 0));
    Play();
    // A game already paused must not ask to close again at the Pause key.
    PauseMenuOpen = 1;
    Send(plat::WM_KEYUP, VirtualKeyPause);
    EXPECT_FALSE(PostedOne(plat::WM_CLOSE, 0));
    PauseMenuOpen = 0;
    PaletteRealizePending = 0;
    Send(plat::WM_KEYUP, VirtualKeyEscape);
    EXPECT_EQ(PaletteRealizePending, 1);
    // This also empties the queue, so the check after the letter key sees only what that key
    // posted.
    EXPECT_TRUE(PostedOne(plat::WM_CLOSE, 0));
    Send(plat::WM_KEYUP, 'A');
    EXPECT_FALSE(PostedOne(plat::WM_CLOSE, 0));
}

}  // namespace
