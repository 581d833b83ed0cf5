// Whole games A and B again in a window on the X server: the SDL backend at
// 1024 x 768 on the real clock, the same script hooks as headless, and the
// menus and dialogs driven only by keys and a click sent through the server.
// Each test starts an X server of its own. Their phases and the flow's sounds
// equal tests/e2e/whole_games/*_window.expected; A's main menu and the pause
// menu's items read back from the server equal the headless captures
// (ImageMagick's compare, AE 0); the disk driver's mix holds each flipper's
// sounds, as mpg123 decodes them, between the test's presses and releases;
// the score files pass the headless games' checks but for the scores; B's
// name replaces the selected last one in the first place and a recording
// opener on the path gets the report's address.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/campaign_fixture.h"
#include "e2e/whole_games_checks.h"
#include "graphics/display_descriptor.h"
#include "graphics/true_color_sprites.h"
#include "platform/backend.h"
#include "platform/png_capture.h"
#include "resources/file_layer.h"
#include "shell/screens.h"
#include "support/program_state_reset.h"
#include "support/sanitizer.h"
#include "support/shell_fixture.h"
#include "support/table_fixture.h"
#include "support/x11_minimiser.h"
#include "support/x11_server.h"
#include "support/x11_window.h"

// Keysyms, without Xlib's macros.
constexpr unsigned long kXkReturn = 0xff0d, kXkEscape = 0xff1b, kXkDown = 0xff54, kXkUp = 0xff52, kXkE = 0x45,
                        kXk2 = 0x32, kXkShiftL = 0xffe1, kXkShiftR = 0xffe2;

namespace {

// The sanitizer builds play the headless games only.
using zeph_test::kSanitized;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kDemoArchive = std::string(ZEPH_BINARY_DIR) + "/demo/ZEPHRANT.DAT";
const std::string kGamesDir = std::string(ZEPH_SOURCE_DIR) + "/tests/e2e/whole_games";
constexpr int kWidth = 1024, kHeight = 768;
// The normalised cross-correlation above which the mix holds a sound, and
// below which it does not (the loops and the table under it give about 0.1).
constexpr double kSoundFound = 0.8, kSoundAbsent = 0.3;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The phases and the flow's sounds (slots 55, 57, 61, 62, 69) of a trace.
std::vector<std::string> PhasesAndFlowSounds(const std::vector<std::string>& lines) {
    std::vector<std::string> out;
    for (const std::string& l : lines) {
        if (l.rfind("trace phases: ", 0) == 0) out.push_back(l);
        for (const char* slot : {"55", "57", "61", "62", "69"})
            if (l.rfind(std::string("trace sounds: play ") + slot + " ", 0) == 0 ||
                l == std::string("trace sounds: stop ") + slot)
                out.push_back(l);
    }
    return out;
}

// Nothing on stderr but the traces (and the disk driver's own notice).
void ExpectOnlyTraces(const std::vector<std::string>& errors) {
    for (const std::string& l : errors) {
        if (l.find("SDL disk i/o audio driver") == std::string::npos &&
            l.find("Writing to file [") == std::string::npos) {
            EXPECT_EQ(l.rfind("trace", 0), 0u) << l;
        }
    }
}

std::vector<std::string> Expected(const std::string& name) {
    std::vector<std::string> out;
    for (const std::string& l : Lines(ReadText(kGamesDir + "/" + name + ".expected")))
        if (!l.empty() && l[0] != '#') out.push_back(l);
    return out;
}

// The main menu's New game item and the pause menu's items at 1024 x 768.
void MenuRects(ClipRect* newGame, std::vector<ClipRect>* pauseItems) {
    ASSERT_TRUE(plat::InitWithArgs({"--headless"}));
    zeph_test::ResetProgramState();
    ASSERT_EQ(MountArchive(kDemoArchive.c_str()), 1);
    ASSERT_TRUE(zeph_test::PrepareDisplayForTable(kWidth, kDisplayFormat565));
    LoadMenuImages();
    *newGame = GetTrueColorSpriteRect(MainMenu.Items[1].Slot);
    for (int32_t i = 0; i < PauseMenu.ItemCount; ++i)
        pauseItems->push_back(GetTrueColorSpriteRect(PauseMenu.Items[i].Slot));
    zeph_test::ResetProgramState();
    plat::Shutdown();
}

// ImageMagick's count of differing pixels between two pictures over a
// rectangle ("0" when equal), or its complaint.
std::string DifferingPixels(const std::string& a, const std::string& b, const ClipRect& r,
                            const std::string& scratch) {
    const std::string crop = "[" + std::to_string(r.Right - r.Left) + "x" + std::to_string(r.Bottom - r.Top) +
                             "+" + std::to_string(r.Left) + "+" + std::to_string(r.Top) + "]";
    const std::string cmd =
        "compare -metric AE '" + a + crop + "' '" + b + crop + "' null: 2> '" + scratch + "'";
    if (std::system(cmd.c_str()) == -1) return "no compare";
    std::string metric = ReadText(scratch);
    while (!metric.empty() && (metric.back() == '\n' || metric.back() == ' ')) metric.pop_back();
    return metric;
}

class DemoWholeGamesWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!zeph_test::UseOwnXServer(&why)) GTEST_SKIP() << why;
        if (kSanitized) GTEST_SKIP() << "the window runs are the normal build's";
        unsetenv("ZEPHRANT_INSTALL_PATH");
        unsetenv("ZEPHRANT_SCORE_DIR");
        unsetenv("ZEPHRANT_LOCK_DIR");
        unsetenv("ZEPHRANT_SCORE_HOST");
        ASSERT_TRUE(fs::exists(kDemoArchive)) << "the demo_archive fixture builds it";
        out_ = std::string(ZEPH_BINARY_DIR) + "/captures/whole_games";
        fs::create_directories(out_);
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // The game in dir with the SDL backend in a window, running the script.
    void Spawn(const std::string& dir, const std::string& script) {
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(dir.c_str()) != 0) _exit(127);
            setenv("ZEPHRANT_BACKEND", "windowed", 1);
            setenv("ZEPHRANT_LOCK_DIR", dir.c_str(), 1);
            setenv("SDL_AUDIODRIVER", "disk", 1);
            setenv("SDL_DISKAUDIOFILE", (dir + "/mix.raw").c_str(), 1);
            setenv("ZEPHRANT_JOURNAL", (dir + "/journal.txt").c_str(), 1);
            // The recording stand-in for the opener comes first on the path.
            const char* path = std::getenv("PATH");
            setenv("PATH", (dir + "/bin:" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
            if (!freopen("stderr.txt", "w", stderr) || !freopen("stdout.txt", "w", stdout)) _exit(127);
            execl(ZEPHRANT_PATH, ZEPHRANT_PATH, "--trace=phases,commands,sounds,startup", "--script",
                  script.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    // Waits up to ms for a line of the program's stderr; false when none came.
    bool WaitForLine(const std::string& dir, const std::string& line, int ms) {
        for (auto end = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < end; Sleep(50)) {
            for (const std::string& l : Lines(ReadText(dir + "/stderr.txt")))
                if (l == line) return true;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
        }
        return false;
    }

    // The frames the disk driver has written so far.
    static long long MixFrames(const std::string& dir) {
        std::error_code e;
        const auto bytes = fs::file_size(dir + "/mix.raw", e);
        return e ? 0 : static_cast<long long>(bytes / 4);
    }

    // How often a line is in the program's stderr, and a wait up to ms for it
    // to be there n times.
    static int LineCount(const std::string& dir, const std::string& line) {
        int seen = 0;
        for (const std::string& l : Lines(ReadText(dir + "/stderr.txt"))) seen += l == line;
        return seen;
    }
    bool WaitForLineCount(const std::string& dir, const std::string& line, int n, int ms) {
        for (auto end = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < end; Sleep(50))
            if (LineCount(dir, line) >= n) return true;
        return false;
    }

    // Waits up to ms for a journal line that starts with text.
    bool WaitForJournal(const std::string& dir, const std::string& text, int ms) {
        for (auto end = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < end; Sleep(50))
            for (const std::string& l : Lines(ReadText(dir + "/journal.txt")))
                if (l.rfind(text, 0) == 0) return true;
        return false;
    }

    // The game in dir, started again while another window of the game (a
    // test beside this one) ends a start at once; the window found once the
    // start-up has run, at 1024 x 768, and the tips closed by Return.
    void StartToTheMainMenu(const std::string& dir, const std::string& script, zeph_test::X11Window* w) {
        fs::create_directories(dir + "/bin");
        const std::string opener = dir + "/bin/xdg-open";
        std::ofstream(opener) << "#!/bin/sh\necho \"$@\" >> '" << dir << "/opened.txt'\n";
        fs::permissions(opener, fs::perms::owner_all);
        bool running = false;
        for (auto end = Clock::now() + std::chrono::seconds(180); !running && Clock::now() < end;) {
            Spawn(dir, kGamesDir + "/" + script);
            running = WaitForLine(dir, "trace startup: running", 20000);
            if (!running && ReadText(dir + "/stderr.txt").find("another instance") == std::string::npos)
                break;
            if (!running) Sleep(1000);
        }
        ASSERT_TRUE(running) << ReadText(dir + "/stderr.txt");
        std::string why;
        ASSERT_TRUE(w->Connect(&why)) << why;
        ASSERT_TRUE(w->FindWindowOf(pid_, 20000)) << "no window; " << ReadText(dir + "/stderr.txt");
        w->Resize(kWidth, kHeight);
        ASSERT_TRUE(WaitForLine(dir, "trace phases: QuickTips", 20000)) << ReadText(dir + "/stderr.txt");
        Sleep(300);
        w->Tap(kXkReturn);
        // The pointer off the items, as in the headless run.
        w->Motion(2, 2);
        ASSERT_TRUE(WaitForLine(dir, "trace phases: MainMenu", 10000)) << ReadText(dir + "/stderr.txt");
    }

    // The exit code, or -1 when the program did not end within ms.
    int WaitForExit(int ms) {
        for (auto end = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < end; Sleep(50)) {
            int status = 0;
            if (pid_ < 0) return -1;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
        }
        return -1;
    }

    zeph_test::TempWorkDir dir_;
    std::string out_;
    pid_t pid_ = -1;
};

TEST_F(DemoWholeGamesWindow, GameAThroughTheXServer) {
    ClipRect newGame{};
    std::vector<ClipRect> pauseItems;
    MenuRects(&newGame, &pauseItems);
    if (HasFatalFailure()) return;
    const int cx = (newGame.Left + newGame.Right) / 2, cy = (newGame.Top + newGame.Bottom) / 2;

    // The headless main menu and pause menu in the same mode (a fresh score
    // file: 1024 x 768 x 16).
    const std::string headless = dir_.path() + "/headless";
    fs::create_directories(headless);
    fs::copy_file(kDemoArchive, headless + "/ZEPHRANT.DAT");
    std::ofstream(headless + "/menu.zs") << "advance 50\nframes 1\nkey Return\nframes 5\n"
                                            "expect phase MainMenu\ncapture menu.png\n"
                                            "menu click 1\nframes 2\nexpect phase Playing\nframes 12\n"
                                            "key Escape\nframes 5\nexpect phase Paused\ncapture pause.png\n"
                                            "quit\n";
    const int status = std::system(("cd '" + headless + "' && '" + ZEPHRANT_PATH +
                                    "' --headless --script menu.zs 2> stderr.txt > /dev/null")
                                       .c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(headless + "/stderr.txt");
    const whole_games::ScoreFile fresh = whole_games::ReadScoreFileParts(headless);

    const std::string game = dir_.path() + "/window";
    fs::create_directories(game);
    fs::copy_file(kDemoArchive, game + "/ZEPHRANT.DAT");
    const auto start = Clock::now();
    zeph_test::X11Window w;
    StartToTheMainMenu(game, "a_window.zs", &w);
    if (HasFatalFailure()) return;
    // Until a frame shows the table's blinking lights as the headless one;
    // the pointer's moves off the items keep the attract game from starting.
    std::string metric = "no capture";
    for (auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end && metric != "0";
         Sleep(100)) {
        w.Motion(2, 2);
        std::vector<uint32_t> pixels;
        int width = 0, height = 0;
        if (!w.Capture(&pixels, &width, &height)) continue;
        const std::string png = out_ + "/a_main_menu.png";
        plat::WritePngRgb(png.c_str(), pixels.data(), width, height, width);
        const std::string cmd =
            "compare -metric AE '" + png + "' '" + headless + "/menu.png' null: 2> '" + game + "/ae.txt'";
        if (std::system(cmd.c_str()) == -1) break;
        metric = ReadText(game + "/ae.txt");
        while (!metric.empty() && (metric.back() == '\n' || metric.back() == ' ')) metric.pop_back();
    }
    EXPECT_EQ(metric, "0") << "the window's main menu is the headless one";

    w.Motion(cx, cy);
    Sleep(100);
    w.Button(true, cx, cy);
    Sleep(60);
    w.Button(false, cx, cy);

    // Each flipper pressed and released with the autoplayer off; the mix's
    // length at each press and release: a flipper's press sound follows the
    // press, and comes nowhere else.
    ASSERT_TRUE(WaitForLine(game, "trace: flippers", 240000)) << ReadText(game + "/stderr.txt");
    std::vector<long long> marks = {MixFrames(game)};
    for (unsigned long sym : {kXkShiftL, kXkShiftR}) {
        Sleep(800);
        marks.push_back(MixFrames(game));
        w.Key(sym, true);
        Sleep(500);
        marks.push_back(MixFrames(game));
        w.Key(sym, false);
    }

    ASSERT_TRUE(WaitForLine(game, "trace: escape", 60000)) << ReadText(game + "/stderr.txt");
    // The pointer off the items, as in the headless run.
    w.Motion(2, 2);
    w.Tap(kXkEscape);
    ASSERT_TRUE(WaitForLine(game, "trace phases: Paused", 10000)) << ReadText(game + "/stderr.txt");
    // The pause menu's items as headless (the game behind them is the real clock's).
    std::vector<std::string> itemMetrics;
    for (auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end; Sleep(200)) {
        std::vector<uint32_t> pixels;
        int width = 0, height = 0;
        if (!w.Capture(&pixels, &width, &height)) continue;
        const std::string png = out_ + "/a_pause_menu.png";
        plat::WritePngRgb(png.c_str(), pixels.data(), width, height, width);
        itemMetrics.clear();
        for (const ClipRect& r : pauseItems)
            itemMetrics.push_back(DifferingPixels(png, headless + "/pause.png", r, game + "/ae.txt"));
        if (itemMetrics == std::vector<std::string>(pauseItems.size(), "0")) break;
    }
    EXPECT_EQ(itemMetrics, std::vector<std::string>(pauseItems.size(), "0"))
        << "the window's pause menu items are the headless ones";
    for (int i = 0; i < 3; ++i) {
        w.Tap(kXkDown);
        Sleep(100);
    }
    w.Tap(kXkReturn);
    ASSERT_EQ(WaitForExit(15000), 0) << ReadText(game + "/stderr.txt");
    EXPECT_LT(Clock::now() - start, std::chrono::minutes(5));

    const std::vector<std::string> errors = Lines(ReadText(game + "/stderr.txt"));
    ExpectOnlyTraces(errors);
    EXPECT_EQ(PhasesAndFlowSounds(errors), Expected("a_window"));

    // The score file as headless, but for the score (the real clock seeds the
    // play): the table, settings and bindings of a fresh file.
    std::istringstream shown(ReadText(game + "/stdout.txt"));
    std::string name;
    long long score = -1;
    shown >> name >> score;
    EXPECT_EQ(name, "Score");
    whole_games::ExpectScoreFileAfterA(game, score, &fresh);

    // The mix the disk driver wrote is not silent, and holds the flippers'
    // press sound, as mpg123 decodes it from the archive, from each press to
    // its release, and not between the presses.
    const std::string mix = ReadText(game + "/mix.raw");
    EXPECT_GT(mix.size(), 44100u);
    EXPECT_NE(mix.find_first_not_of('\0'), std::string::npos);
    ASSERT_EQ(marks.size(), 5u);
    std::string windows;
    for (size_t i = 0; i + 1 < marks.size(); ++i)
        windows += " " + std::to_string(marks[i]) + " " + std::to_string(marks[i + 1]);
    const std::string cmd = whole_games::Python() + " '" + std::string(ZEPH_SOURCE_DIR) +
                            "/tests/e2e/window_mix_sounds.py' '" + game + "/mix.raw' '" +
                            std::string(ZEPH_BINARY_DIR) + "/demo/tree' 'RES\\WAVE\\MECH\\FlippersUp.WAC'" +
                            windows + " > '" + game + "/found.txt'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const std::vector<std::string> found = Lines(ReadText(game + "/found.txt"));
    ASSERT_EQ(found.size(), 4u);
    for (size_t i = 0; i < found.size(); ++i) {
        std::istringstream in(found[i]);
        long long at = -1;
        double score = 0;
        in >> at >> score;
        // Windows 1 and 3 run from a press to its release.
        if (i % 2 == 1) {
            EXPECT_GT(score, kSoundFound) << "no press sound in frames " << marks[i] << " to " << marks[i + 1]
                                          << " (best at " << at << ")";
        } else {
            EXPECT_LT(score, kSoundAbsent) << "a press sound at frame " << at << " between the presses";
        }
    }
    // Kept for a look when a sound was not found.
    if (HasFailure())
        fs::copy_file(game + "/mix.raw", out_ + "/a_mix.raw", fs::copy_options::overwrite_existing);
}

TEST_F(DemoWholeGamesWindow, GameBThroughTheXServer) {
    // A's score file from the headless game.
    const std::string game = dir_.path() + "/window";
    fs::create_directories(game);
    fs::copy_file(kDemoArchive, game + "/ZEPHRANT.DAT");
    const int status = std::system(("cd '" + game + "' && '" + ZEPHRANT_PATH + "' --headless --script '" +
                                    kGamesDir + "/a.zs' 2> a.err > /dev/null")
                                       .c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(game + "/a.err");
    const std::vector<long long> savedByA = whole_games::SavedGame(game);
    ASSERT_EQ(savedByA.size(), 9u);
    ASSERT_EQ(savedByA[0], 1);
    const whole_games::ScoreFile fileBefore = whole_games::ReadScoreFileParts(game);

    setenv("ZEPHRANT_SCORE_HOST", "http://scores.example", 1);
    const auto start = Clock::now();
    zeph_test::X11Window w;
    zeph_test::X11Minimiser minimiser;
    std::string why;
    ASSERT_TRUE(minimiser.Start(&why)) << why;
    StartToTheMainMenu(game, "b_window.zs", &w);
    if (HasFatalFailure()) return;
    // Continue is selected: Return continues.
    Sleep(300);
    w.Tap(kXkReturn);
    ASSERT_TRUE(WaitForJournal(game, "dialog TOPDIALOG 0 ", 280000)) << ReadText(game + "/stderr.txt");
    Sleep(500);
    // The edit opens on the last name, selected: typing replaces it.
    for (const auto& [sym, shift] : {std::pair{kXkE, true}, {kXk2, false}, {kXkE, true}}) {
        w.Key(sym, true, shift);
        w.Key(sym, false, shift);
        Sleep(30);
    }
    w.Tap(kXkReturn);
    ASSERT_TRUE(WaitForJournal(game, "dialog SENDSCORE", 10000)) << ReadText(game + "/stderr.txt");
    Sleep(500);
    // Yes, the default button: the report minimises the window (the stand-in
    // for a window manager does it) and opens its address; the window,
    // restored as from its task-bar button, is active again.
    w.Tap(kXkReturn);
    bool minimised = false;
    for (auto end = Clock::now() + std::chrono::seconds(10);
         Clock::now() < end && (!minimised || ReadText(game + "/opened.txt").empty()); Sleep(100))
        minimised = minimiser.Poll();
    ASSERT_TRUE(minimised);
    ASSERT_TRUE(WaitForLine(game, "trace phases: Inactive", 10000)) << ReadText(game + "/stderr.txt");
    Sleep(500);
    const int menus = LineCount(game, "trace phases: MainMenu");
    ASSERT_TRUE(minimiser.Restore(10000));
    ASSERT_TRUE(WaitForLineCount(game, "trace phases: MainMenu", menus + 1, 10000))
        << ReadText(game + "/stderr.txt");
    Sleep(500);
    // Up from New game wraps to Quit.
    w.Tap(kXkUp);
    Sleep(200);
    w.Tap(kXkReturn);
    ASSERT_EQ(WaitForExit(15000), 0) << ReadText(game + "/stderr.txt");
    EXPECT_LT(Clock::now() - start, std::chrono::minutes(5));
    unsetenv("ZEPHRANT_SCORE_HOST");

    const std::vector<std::string> errors = Lines(ReadText(game + "/stderr.txt"));
    ExpectOnlyTraces(errors);
    EXPECT_EQ(PhasesAndFlowSounds(errors), Expected("b_window"));
    int lost = 0;
    bool draining = false;
    for (const std::string& l : errors) {
        if (l == "trace: drains") draining = true;
        if (l == "trace: drained") draining = false;
        if (draining && l.rfind("trace sounds: play 9 ", 0) == 0) ++lost;
    }
    EXPECT_EQ(lost, 4 + 1) << "one sound 9 per lost ball";

    // No saved game; "E2E" first with B's score; the opener got the address
    // of B's score, world 3, mission 1, difficulty 0.
    std::istringstream shown(ReadText(game + "/stdout.txt"));
    std::string name;
    long long score = -1;
    shown >> name >> score;
    EXPECT_EQ(name, "Score");
    whole_games::ExpectScoreFileAfterB(game, score, savedByA[1], fileBefore);
    std::string opened = ReadText(game + "/opened.txt");
    const std::string prefix = "http://scores.example/hico.php?tt=z&sc=";
    ASSERT_EQ(opened.rfind(prefix, 0), 0u) << opened;
    while (!opened.empty() && opened.back() == '\n') opened.pop_back();
    whole_games::ExpectReportOfB(game, opened.substr(prefix.size()), score);
}

}  // namespace
