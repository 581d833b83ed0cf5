// Start-up and shut-down run in-process on the headless backend: the command
// line, every start-up failure that can be provoked, the close road, "/0"
// stored in the score file, the saved game of a continued game, the restart.
#include "shell/startup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "platform/backend.h"
#include "platform/display.h"
#include "platform/headless/script.h"
#include "platform/instance.h"
#include "platform/messages.h"
#include "platform/window.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"
#include "resources/score_file.h"
#include "shell/frame_step.h"
#include "shell/main_window.h"
#include "shell/shell_script.h"
#include "shell/shell_state.h"
#include "support/headless_platform.h"
#include "support/shell_fixture.h"
#include "table/table_loading.h"

namespace fs = std::filesystem;

namespace {

using plat::headless::ScriptCall;
using plat::headless::ScriptResult;

// Hands each line written to stderr to `seen` at the moment it is written, so a
// test can look at the program's state at each of its trace texts.
class StderrLines {
  public:
    // Replaces the global stderr until the destructor runs. The callback is called from inside the
    // stream's write, so it must not write to stderr itself, or it would re-enter the stream. If
    // fopencookie fails, stderr stays untouched and ok() is false.
    explicit StderrLines(std::function<void(const std::string&)> seen) : seen_(std::move(seen)) {
        cookie_io_functions_t io{};
        io.write = &StderrLines::Write;
        mine_ = fopencookie(this, "w", io);
        if (!mine_) return;
        // Without buffering each write reaches Write at once. A buffered stream would hand over a
        // line after the program had moved on, and the state seen would belong to a later step.
        // The call has to come before the first output on the stream.
        setvbuf(mine_, nullptr, _IONBF, 0);
        saved_ = stderr;
        stderr = mine_;
    }
    ~StderrLines() {
        if (!mine_) return;
        // The old stream goes back first, so nothing can write to mine_ once it is closed. Text
        // without a closing newline is dropped with pending_.
        stderr = saved_;
        std::fclose(mine_);
    }
    StderrLines(const StderrLines&) = delete;
    StderrLines& operator=(const StderrLines&) = delete;
    bool ok() const { return mine_ != nullptr; }

  private:
    // One line may arrive in several writes and one write may hold several lines. "trace sta"
    // followed by "rtup: running\n" gives a single call with "trace startup: running".
    static ssize_t Write(void* cookie, const char* buf, size_t size) {
        StderrLines* self = static_cast<StderrLines*>(cookie);
        self->pending_.append(buf, size);
        for (size_t nl; (nl = self->pending_.find('\n')) != std::string::npos;) {
            const std::string line = self->pending_.substr(0, nl);
            // The line is taken out before the callback runs, so pending_ holds just what is still
            // to be handed over.
            self->pending_.erase(0, nl + 1);
            self->seen_(line);
        }
        // Reporting the full size tells the C library that everything was taken; a smaller count
        // would put the stream into its error state.
        return static_cast<ssize_t>(size);
    }
    std::function<void(const std::string&)> seen_;
    std::string pending_;
    FILE* mine_ = nullptr;
    FILE* saved_ = nullptr;
};

// The character right after a slash decides. "/0R" sets both switches because R may follow the 0,
// while "/R0" sets the restart alone. "/ 0 R" sets neither, since a blank follows the slash, and
// in "//0" the second slash counts.
TEST(CommandLine, SwitchesAreCaseSensitiveAndZeroMayCarryR) {
    struct Case {
        const char* text;
        int32_t safe;
        int32_t restart;
    } const cases[] = {
        {"", 0, 0},    {"/0", 1, 0},  {"/R", 0, 1},         {"/0R", 1, 1},   {"/R0", 0, 1},
        {"/r", 0, 0},  {"/0r", 1, 0}, {"x /0 y", 1, 0},     {"/ 0 R", 0, 0}, {"/0 /R", 1, 1},
        {"//0", 1, 0}, {"0R", 0, 0},  {"--windowed", 0, 0},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a switch set by the case before cannot pass for a result of
        // this one.
        SafeModeSwitch = 0;
        RestartSwitch = 0;
        ScanCommandLine(c.text);
        EXPECT_EQ(SafeModeSwitch, c.safe) << '"' << c.text << '"';
        EXPECT_EQ(RestartSwitch, c.restart) << '"' << c.text << '"';
    }
    // The switches are globals and this test has no fixture to reset them for the tests that
    // follow.
    SafeModeSwitch = RestartSwitch = 0;
}

TEST(StickyKeys, TheSaveFailsOnLinuxSoNothingIsSwitchedOrRestored) {
    // Starts at 1 so that the 0 below shows the failed save clearing it. A 1 left standing would
    // tell RestoreStickyKeys that there is something to put back.
    StickyKeysSaved = 1;
    EXPECT_EQ(SaveStickyKeys(), 0);
    EXPECT_EQ(StickyKeysSaved, 0);
    DisableStickyKeys();
    RestoreStickyKeys();
    EXPECT_EQ(StickyKeysSaved, 0);
}

class StartupTest : public zeph_test::ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        // Lets a script raise these flags while the program is running, that is, after the
        // start-up and before the shut-down reads them.
        plat::headless::RegisterScriptCommand("set", [](const ScriptCall& c) {
            if (c.args.size() != 1) return ScriptResult::Error("set NAME");
            if (c.args[0] == "ResumedGame") ResumedGame = 1;
            if (c.args[0] == "VideoModeChanged") VideoModeChanged = 1;
            return ScriptResult::Continue();
        });
    }

    // One start of the program with a script; the exit code.
    int32_t Run(const char* commandLine, const std::string& script) {
        // The script has to be loaded first, because WinMain runs the message loop and does not
        // return until the loop ends. A script for a start that succeeds must therefore end in
        // close or quit.
        zeph_test::LoadScript(script);
        return WinMain(1, 0, commandLine, 1);
    }

    // Compares whole lines, unlike JournalLinesWith, which the tests give the beginning of a line.
    bool Journaled(const std::string& line) const {
        for (const std::string& l : plat::headless::Journal())
            if (l == line) return true;
        return false;
    }
    bool WindowWasCreated() const { return !zeph_test::JournalLinesWith("window create").empty(); }

    // The start-up's trace texts also go to stderr, as with --trace=startup.
    void TraceStartupToStderr() {
        // Starts the platform again with other arguments, so the script and the program's state
        // are set up anew after it. Call it before creating StderrLines, which sees nothing of the
        // start-up unless its traces go to stderr.
        ASSERT_TRUE(plat::InitWithArgs({"--headless", "--trace=startup"}));
        plat::headless::ClearScript();
        RegisterShellScriptCommands();
        ReleaseDisplay();
        ResetScoreFile();
        ResetShellState();
    }

    // Between two starts in one test: the state a new process would have.
    void Restart() {
        // A new process holds no table.
        ResetTableLoading();
        // The program's globals outlive WinMain, so each module is reset by hand after the
        // platform is started again. The files in the working directory stay, which is how a later
        // start finds what an earlier one saved.
        plat::Shutdown();
        ASSERT_TRUE(plat::InitWithArgs({"--headless"}));
        ReleaseDisplay();
        ResetScoreFile();
        ResetShellState();
        ResetFrameStep();
        ResetStartupState();
    }

    zeph_test::TempWorkDir dir_;
};

// An ended start-up returns 0 just like a normal run, so the trace line is what tells the two
// apart. The missing score file shows that the start ended without saving anything.
TEST_F(StartupTest, NoArchiveAnywhereEndsWithCodeZeroBeforeAnyWindow) {
    EXPECT_EQ(Run("", "close"), 0);
    EXPECT_TRUE(Journaled("trace startup: ended: no data archive"));
    EXPECT_FALSE(WindowWasCreated());
    EXPECT_FALSE(fs::exists(dir_.path() + "/CFPB_ZE.DAT"));
}

TEST_F(StartupTest, ArchiveUnderTheInstallPathMovesTheWorkingDirectoryThere) {
    zeph_test::TempWorkDir install;  // now the working directory as well
    zeph_test::WriteMinimalArchive(install.path());
    // Steps back to the folder without an archive, leaving the install path as the one place where
    // the start-up can find it.
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    setenv("ZEPHRANT_INSTALL_PATH", install.path().c_str(), 1);
    EXPECT_EQ(Run("", "close"), 0);
    EXPECT_TRUE(Journaled("trace startup: running"));
    EXPECT_EQ(fs::current_path(), fs::path(install.path()));
    // The score file's name is relative, so it lands wherever the working directory is when the
    // program saves.
    EXPECT_TRUE(fs::exists(install.path() + "/CFPB_ZE.DAT"));
    EXPECT_FALSE(fs::exists(dir_.path() + "/CFPB_ZE.DAT"));
    // Leaves the install folder before the object that owns it is destroyed at the end of the
    // test.
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
}

TEST_F(StartupTest, AnInstallPathWithoutTheArchiveEndsTheStartUp) {
    zeph_test::TempWorkDir install;
    // Neither folder holds an archive now, so naming an install path is not enough to get past
    // this step.
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    setenv("ZEPHRANT_INSTALL_PATH", install.path().c_str(), 1);
    EXPECT_EQ(Run("", "close"), 0);
    EXPECT_TRUE(Journaled("trace startup: ended: no data archive"));
    EXPECT_FALSE(WindowWasCreated());
}

TEST_F(StartupTest, ARunningInstanceEndsTheStartUpUnlessRestarted) {
    zeph_test::WriteMinimalArchive(dir_.path());
    plat::headless::SetRunningInstance(true);
    EXPECT_EQ(Run("", "close"), 0);
    EXPECT_TRUE(Journaled("trace startup: ended: another instance is running"));
    EXPECT_FALSE(WindowWasCreated());

    Restart();
    plat::headless::SetRunningInstance(true);
    // With /R the running instance is passed over. The instance lock still counts, as the next
    // test shows with the same switch.
    EXPECT_EQ(Run("/R", "close"), 0);
    EXPECT_TRUE(Journaled("trace startup: running"));
    EXPECT_EQ(RestartSwitch, 1);
}

TEST_F(StartupTest, AHeldInstanceLockEndsTheStartUpBeforeTheWindow) {
    zeph_test::WriteMinimalArchive(dir_.path());
    // The program must look for its lock in the folder where the test takes it, or the two would
    // not meet.
    setenv("ZEPHRANT_LOCK_DIR", dir_.path().c_str(), 1);
    // Another process's lock: a separate open file description.
    const int fd =
        open((dir_.path() + "/ZephrantPBallGameMtx.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    // /R takes the running-instance check out of the way, so that the lock alone can end this
    // start.
    EXPECT_EQ(Run("/R", "close"), 0);
    EXPECT_TRUE(Journaled("trace startup: ended: the instance lock is held"));
    EXPECT_FALSE(WindowWasCreated());
    // Closing the last descriptor of this open file also gives up the lock.
    close(fd);
}

TEST_F(StartupTest, DisplayFailuresEndWithCodeZeroAndNoWindowLeft) {
    struct Case {
        int32_t format;
        std::vector<int32_t> refused;
        bool refuseDevice;
        std::vector<std::string> traces;
        bool runs;
    } const cases[] = {
        {4, {32, 24}, false, {"trace DDSetMode Fail 1"}, false},
        {3, {24, 32}, false, {"trace DDSetMode Fail 2"}, false},
        {1, {15}, false, {"trace DDSetMode 15 bit Fail 3_1/15"}, true},
        {1, {15, 16}, false, {"trace DDSetMode 15 bit Fail 3_1/15", "trace DDSetMode Fail 3_1/16"}, false},
        {2, {16}, false, {"trace DDSetMode Fail 3/16"}, false},
        {0, {8}, false, {"trace DDSetMode Fail 4"}, false},
        {2, {}, true, {}, false},
    };
    // Format 1 is the one with a fallback: with 15 bits refused it goes on at 16 and runs, leaving
    // one trace line; with both refused it leaves two and ends. In the last case no depth is
    // refused but the device is, so no mode line appears at all.
    zeph_test::WriteMinimalArchive(dir_.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        Restart();
        CurrentSettings.ResolutionSetting = 0;
        CurrentSettings.ColourDepthSetting = c.format;
        // The start-up takes its display settings from the score file. They are saved there and
        // then wiped from memory, so the run has to read them back.
        ASSERT_EQ(SaveScoreFile(), 1);
        ResetScoreFile();
        plat::DisplayFaultInjection().refusedBits = c.refused;
        plat::DisplayFaultInjection().refuseDevice = c.refuseDevice;
        EXPECT_EQ(Run("", "close"), 0);
        EXPECT_EQ(zeph_test::JournalLinesWith("trace DDSetMode"), c.traces);
        // The window is created before the display is set up, so even a refused display leaves a
        // window that has to be destroyed again, as the checks below require.
        EXPECT_TRUE(WindowWasCreated());
        EXPECT_EQ(Journaled("trace startup: running"), c.runs);
        if (!c.runs) {
            EXPECT_TRUE(Journaled("trace startup: ended: window or display"));
            EXPECT_EQ(plat::MainWindow(), 0) << "no window is left behind";
            EXPECT_FALSE(plat::HoldsNamedLock());
            EXPECT_FALSE(plat::GetDisplayChainInfo().deviceExists);
        }
        plat::ResetDisplayPlatform();
    }
}

void WriteScoreFileWithSavedGame();

// The start-up's observable steps in order, seen at the trace text that ends it
// (written before anything is undone): a start that fails at a step shows the
// steps before it done and those after it not begun; a full start has done them
// all, the splash shown, before it runs.
TEST_F(StartupTest, StartUpStepsRunInOrder) {
    // The flags stand in the order of the start-up's steps, so each expected row is a run of ones
    // followed by zeros. A one after a zero would mean that a step ran too early.
    struct State {
        bool archive, scoreFile, lock, window, display, presented;
    };
    struct Case {
        const char* what;
        bool archive, runningInstance, heldLock, refuseDevice;
        const char* end;
        State expected;
    } const cases[] = {
        {"no archive", false, false, false, false, "ended: no data archive", {0, 0, 0, 0, 0, 0}},
        {"running instance and held lock",
         true,
         true,
         true,
         false,
         "ended: another instance is running",
         {1, 1, 0, 0, 0, 0}},
        {"held lock", true, false, true, false, "ended: the instance lock is held", {1, 1, 0, 0, 0, 0}},
        {"no display device", true, false, false, true, "ended: window or display", {1, 1, 1, 1, 0, 0}},
        {"full start", true, false, false, false, "running", {1, 1, 1, 1, 1, 1}},
    };
    // The lock file's folder is named, so another process's lock can be held there.
    setenv("ZEPHRANT_LOCK_DIR", dir_.path().c_str(), 1);
    // The second case sets two obstacles at once. That the running instance is named as the
    // reason, not the lock, proves which of them is checked first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TraceStartupToStderr();
        // Archives mounted for the case before must go, or the archive flag would be set without
        // this start having mounted anything.
        UnmountAllArchives();
        plat::ResetDisplayPlatform();
        fs::remove(dir_.path() + "/ZEPHRANT.DAT");
        if (c.archive) zeph_test::WriteMinimalArchive(dir_.path());
        // The stored game has Present at 1 and memory is reset afterwards, so
        // LoadedSavedGame.Present turns 1 when the start-up has read the score file.
        WriteScoreFileWithSavedGame();
        plat::headless::SetRunningInstance(c.runningInstance);
        plat::DisplayFaultInjection().refuseDevice = c.refuseDevice;
        int fd = -1;
        if (c.heldLock) {
            // Another process's lock: a separate open file description.
            fd = open((dir_.path() + "/ZephrantPBallGameMtx.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC,
                      0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
        }
        // Declared outside the inner block because the callback writes to it; the block's end puts
        // stderr back before the results are checked.
        std::vector<std::pair<std::string, State>> seen;
        {
            StderrLines lines([&seen](const std::string& line) {
                const std::string prefix = "trace startup: ";
                // A full start also traces its shut-down. Those lines are skipped, so each case
                // leaves exactly one entry: the text that ended the start-up, or "running".
                if (line.rfind(prefix, 0) != 0 || line.find("shut-down") != std::string::npos) return;
                const plat::DisplayChainInfo info = plat::GetDisplayChainInfo();
                // Every flag is read from live state at this moment. A flip count above zero
                // stands for the splash having been presented.
                seen.push_back(
                    {line.substr(prefix.size()),
                     {MountedArchives[0].stream != nullptr, LoadedSavedGame.Present == 1,
                      plat::HoldsNamedLock(), plat::MainWindow() != 0, info.deviceExists, info.flips > 0}});
            });
            ASSERT_TRUE(lines.ok());
            EXPECT_EQ(Run("", "quit"), 0);
        }
        // Gives up the lock, or the next case, which expects to take it, would end here as well.
        if (fd >= 0) close(fd);
        plat::headless::SetRunningInstance(false);
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].first, c.end);
        const State& got = seen[0].second;
        EXPECT_EQ(got.archive, c.expected.archive) << "archive mounted";
        EXPECT_EQ(got.scoreFile, c.expected.scoreFile) << "score file loaded";
        EXPECT_EQ(got.lock, c.expected.lock) << "instance lock taken";
        EXPECT_EQ(got.window, c.expected.window) << "window created";
        EXPECT_EQ(got.display, c.expected.display) << "display set up";
        EXPECT_EQ(got.presented, c.expected.presented) << "splash presented";
    }
    unsetenv("ZEPHRANT_LOCK_DIR");
    plat::ResetDisplayPlatform();
}

// A file that cannot be opened gives an empty vector, so callers check the size before they read
// from it.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads four bytes, lowest first: 01 02 00 00 gives 1 + 2 * 256 = 513. The top byte is made
// unsigned before the shift, since a value from 0x80 up would reach the sign bit of an int. The
// caller makes sure that at + 3 is inside the vector.
int32_t Word(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 |
                                static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST_F(StartupTest, SafeModeIsStoredAndKeptByTheNextStart) {
    zeph_test::WriteMinimalArchive(dir_.path());
    // Values other than those of safe mode, so the zeros found in the file afterwards must have
    // been written by the start with /0.
    CurrentSettings.ResolutionSetting = 2;
    CurrentSettings.ColourDepthSetting = 4;
    ASSERT_EQ(SaveScoreFile(), 1);
    ResetScoreFile();

    EXPECT_EQ(Run("/0", "close"), 0);
    EXPECT_EQ(Display.width, 640);
    EXPECT_EQ(Display.height, 480);
    EXPECT_EQ(Display.format, kDisplayFormat8Bit);
    // Resolution and colour depth are the first two settings words, after the
    // 16-byte identifier and the version word.
    const std::vector<uint8_t> file = ReadBytes(dir_.path() + "/CFPB_ZE.DAT");
    ASSERT_EQ(file.size(), 1924u);
    // The identifier's 16 bytes and the version's 4 put the resolution at offset 20 and the colour
    // depth at 24.
    EXPECT_EQ(Word(file, 20), 0);
    EXPECT_EQ(Word(file, 24), 0);

    Restart();
    // No switch this time: 640 x 480 in 8 bits now comes from the stored settings alone.
    EXPECT_EQ(Run("", "close"), 0);
    EXPECT_EQ(SafeModeSwitch, 0);
    EXPECT_EQ(Display.width, 640);
    EXPECT_EQ(Display.format, kDisplayFormat8Bit);
}

// Saving writes SavedGameToWrite, while loading fills LoadedSavedGame. The reset at the end
// empties memory, so a game seen later has come from the file. The settings in force at the call
// are stored along with it.
void WriteScoreFileWithSavedGame() {
    SavedGameToWrite.Present = 1;
    SavedGameToWrite.Score = 1200;
    SavedGameToWrite.LevelCounter = 3;
    SavedGameToWrite.Lives = 2;
    SavedGameToWrite.World = 1;
    SavedGameToWrite.Mission = 1;
    SavedGameToWrite.Difficulty = 1;
    SavedGameToWrite.Backdrop = 0;
    ASSERT_EQ(SaveScoreFile(), 1);
    ResetScoreFile();
}

TEST_F(StartupTest, QuittingAContinuedGameLeavesNoSavedGame) {
    zeph_test::WriteMinimalArchive(dir_.path());
    WriteScoreFileWithSavedGame();
    EXPECT_EQ(Run("", "close"), 0);
    // Memory is wiped and the file read again, so the checks see what is on disk and not what the
    // run left in the globals.
    ResetScoreFile();
    LoadScoreFile();
    EXPECT_EQ(LoadedSavedGame.Present, 1) << "a plain quit keeps the saved game";
    EXPECT_EQ(LoadedSavedGame.Score, 1200);

    Restart();
    // The flag is raised during the run, and the shut-down then discards the saved game before it
    // writes the score file.
    EXPECT_EQ(Run("", "set ResumedGame; close"), 0);
    ResetScoreFile();
    LoadScoreFile();
    EXPECT_EQ(LoadedSavedGame.Present, 0);
}

TEST_F(StartupTest, ShutDownRunsInOrderAndAVideoModeChangeRestartsWithR) {
    zeph_test::WriteMinimalArchive(dir_.path());
    double closedAt = 0.0;
    // Notes the virtual time just before the close, as the starting point for measuring the
    // shut-down's wait.
    plat::headless::RegisterScriptCommand("mark", [&closedAt](const ScriptCall&) {
        closedAt = plat::headless::TimeMs();
        return ScriptResult::Continue();
    });
    // ResumedGame brings in the discard step and VideoModeChanged the restart step, so one run
    // passes through both.
    EXPECT_EQ(Run("", "frames 3; set ResumedGame; set VideoModeChanged; mark; close"), 0);
    const std::vector<std::string> expected = {
        "trace startup: running",
        "trace startup: shut-down end timer period",
        "trace startup: shut-down discard saved game",
        "trace startup: shut-down save score file",
        "trace startup: shut-down release display",
        "trace startup: shut-down restore sticky keys",
        "trace startup: shut-down release instance lock",
        "trace startup: shut-down release sound",
        "trace startup: shut-down wait",
        "trace startup: shut-down restart",
        "trace startup: shut-down exit",
    };
    // The whole list is compared, so an additional, missing or swapped step fails as well.
    EXPECT_EQ(zeph_test::JournalLinesWith("trace startup:"), expected);
    const std::vector<std::string> restarts = zeph_test::JournalLinesWith("restart ");
    ASSERT_EQ(restarts.size(), 1u);
    // The new process is given /R, which lets it start although the old one may still count as
    // running.
    EXPECT_EQ(restarts[0].substr(restarts[0].size() - 3), " /R");
    // The clock is virtual, so the wait of at least 600 ms is measured without the test having to
    // sit through it.
    EXPECT_GE(plat::headless::TimeMs() - closedAt, 600.0);
    EXPECT_FALSE(plat::HoldsNamedLock());
    EXPECT_FALSE(plat::GetDisplayChainInfo().deviceExists);
}

// The shut-down's steps by their effects, seen at each step's trace text (written
// before the step runs): the score file is written, then the display released, then
// the instance lock released.
TEST_F(StartupTest, ShutDownStepsTakeEffectInOrder) {
    TraceStartupToStderr();
    zeph_test::WriteMinimalArchive(dir_.path());
    struct State {
        bool scoreFile, display, lock;
    };
    std::vector<std::pair<std::string, State>> seen;
    {
        StderrLines lines([&seen](const std::string& line) {
            const std::string prefix = "trace startup: shut-down ";
            if (line.rfind(prefix, 0) != 0) return;
            const std::string step = line.substr(prefix.size());
            // Whatever is on disk now was not written by the save step.
            if (step == "save score file") fs::remove(ScoreFileName);
            std::error_code ec;
            // For a missing file file_size returns the largest possible value, which is above
            // zero, so ec must be checked too. It stands second because the call has to fill it
            // first.
            seen.push_back({step,
                            {fs::file_size(ScoreFileName, ec) > 0 && !ec,
                             plat::GetDisplayChainInfo().deviceExists, plat::HoldsNamedLock()}});
        });
        ASSERT_TRUE(lines.ok());
        // Quit ends the message loop with the display still there (a close releases
        // it on the window's destruction, before these steps).
        ASSERT_EQ(Run("", "frames 3; quit"), 0);
    }
    // A step that was not traced is reported as a failure and answered with all flags false, so
    // the remaining checks still run. ASSERT macros cannot be used here because the lambda returns
    // a value.
    auto at = [&seen](const std::string& step) {
        for (const auto& s : seen)
            if (s.first == step) return s.second;
        ADD_FAILURE() << "no step " << step;
        return State{};
    };
    const State save = at("save score file"), display = at("release display"),
                sticky = at("restore sticky keys"), lock = at("release instance lock"),
                sound = at("release sound");
    // Each trace comes before its step, so a step's effect shows in the entry of a later one: the
    // saved file at "release display", the lost display at "restore sticky keys" and the freed
    // lock at "release sound".
    EXPECT_TRUE(save.display && save.lock) << "nothing is released before the save";
    EXPECT_TRUE(display.scoreFile) << "the score file is written before the display goes";
    EXPECT_TRUE(display.display);
    EXPECT_FALSE(sticky.display) << "the display is released next";
    EXPECT_TRUE(sticky.lock);
    EXPECT_TRUE(lock.lock);
    EXPECT_FALSE(sound.lock) << "the lock is released before the sound";
    EXPECT_TRUE(sound.scoreFile);
}

// The WM_CLOSE answers: (AppActive, MainMenuShown, ResumedGame) -> pause,
// or save and end (discarding a continued game's save only when inactive).
TEST_F(StartupTest, CloseOpensThePauseDuringPlayAndOtherwiseSavesAndEnds) {
    struct Case {
        int32_t active, menu, resumed;
        bool pauses;
        int32_t savedGameAfter;
    } const cases[] = {
        {1, 0, 0, true, 1},  {1, 0, 1, true, 1},  {1, 1, 0, false, 1},
        {1, 1, 1, false, 1}, {0, 0, 1, false, 0}, {0, 1, 0, false, 1},
    };
    // WinMain is not run here. Each case builds a bare window record with the real MainWindowProc
    // and sends it WM_CLOSE directly.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.active << c.menu << c.resumed);
        // With the old file and the old messages gone, a score file or a posted message found
        // below must come from this case's WM_CLOSE.
        fs::remove(dir_.path() + "/CFPB_ZE.DAT");
        plat::detail::ResetQueue();
        MainWindow = plat::CreateWindowRecord(MainWindowProc);
        ResetScoreFile();
        // Both copies start as present, because a discard has to clear the one in memory as well
        // as the one that is written out.
        SavedGameToWrite.Present = LoadedSavedGame.Present = 1;
        AppActive = c.active;
        MainMenuShown = c.menu;
        ResumedGame = c.resumed;
        PauseMenuOpen = 0;
        EXPECT_EQ(plat::SendMessage(MainWindow, plat::WM_CLOSE, 0, 0), 0);
        EXPECT_EQ(PauseMenuOpen, c.pauses ? 1 : 0);
        EXPECT_EQ(fs::exists(dir_.path() + "/CFPB_ZE.DAT"), !c.pauses);
        EXPECT_EQ(SavedGameToWrite.Present, c.savedGameAfter);
        EXPECT_EQ(LoadedSavedGame.Present, c.savedGameAfter);
        plat::Message m;
        const bool posted = plat::PeekMessage(&m);
        // Opening the pause posts nothing. Otherwise WM_DESTROY is waiting in the queue, and
        // dispatching it posts the WM_QUIT whose wParam of 0 becomes the exit code.
        EXPECT_EQ(posted, !c.pauses);
        if (posted) {
            EXPECT_EQ(m.message, plat::WM_DESTROY);
            // The destroy answer ends the loop with 0.
            plat::DispatchMessage(m);
            ASSERT_TRUE(plat::PeekMessage(&m));
            EXPECT_EQ(m.message, plat::WM_QUIT);
            EXPECT_EQ(m.wParam, 0u);
        }
        // MainWindow is a global, so the record and the handle are both cleared before the next
        // case creates its own.
        plat::DestroyWindowRecord(MainWindow);
        MainWindow = 0;
    }
}

TEST_F(StartupTest, AFailedRenderBufferAllocationEndsWithCodeZeroAndNoWindowLeft) {
    zeph_test::WriteMinimalArchive(dir_.path());
    // The allocations before the render buffers come first in a fixed order:
    // fail each call in turn until the render buffers' ones are all passed.
    int32_t hits = 0;
    // If calls 41 to 45 were the buffers' own, n = 46 would be the first without their trace after
    // a hit and would end the loop. The limit of 400 stops the search when no call hits, and the
    // count at the end then fails.
    for (int32_t n = 1; n < 400; ++n) {
        Restart();
        FailAllocationAfter(n);
        const int32_t code = Run("", "close");
        // Disarms the failure at once, since a start that ended early may not have reached call n,
        // and the next Restart would meet it instead.
        FailAllocationAfter(0);
        if (!Journaled("trace startup: ended: render buffers")) {
            if (hits > 0) break;
            continue;
        }
        SCOPED_TRACE(testing::Message() << "allocation " << n);
        // Counts the calls whose failure is blamed on the render buffers: 5 in the end, or 4 in
        // the 8-bit format, which needs no shade table.
        ++hits;
        EXPECT_EQ(code, 0);
        EXPECT_FALSE(Journaled("trace startup: running"));
        EXPECT_EQ(plat::MainWindow(), 0) << "no window is left behind";
        EXPECT_FALSE(plat::HoldsNamedLock());
        EXPECT_FALSE(plat::GetDisplayChainInfo().deviceExists);
    }
    // Two tables, the format's shade table, the background, the work buffer.
    EXPECT_EQ(hits, Display.format == kDisplayFormat8Bit ? 4 : 5);
}

}  // namespace
