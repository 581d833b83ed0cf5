// Whole games A and B again in a window on the X server: the SDL backend at
// 1024 x 768 on the real clock, the same script hooks as headless, and the
// menus and dialogs driven only by keys and a click sent through the server.
// Their phases and the flow's sounds equal tests/e2e/whole_games/*_window.expected;
// A's main menu read back from the server equals the headless capture
// (ImageMagick's compare, AE 0); the disk driver's mix is not silent; B's
// name is typed into the first place and a recording opener on the path gets
// the report's address.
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
#include "support/x11_window.h"

// Keysyms, without Xlib's macros.
constexpr unsigned long kXkReturn = 0xff0d, kXkEscape = 0xff1b, kXkDown = 0xff54, kXkUp = 0xff52,
                        kXkBackSpace = 0xff08, kXkE = 0x45, kXk2 = 0x32;

namespace {

// The sanitizer builds play the headless games only.
using zeph_test::kSanitized;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kDemoArchive = std::string(ZEPH_BINARY_DIR) + "/demo/ZEPHRANT.DAT";
const std::string kGamesDir = std::string(ZEPH_SOURCE_DIR) + "/tests/e2e/whole_games";
constexpr int kWidth = 1024, kHeight = 768;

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
    for (const std::string& l : errors)
        if (l.find("SDL disk i/o audio driver") == std::string::npos &&
            l.find("Writing to file [") == std::string::npos)
            EXPECT_EQ(l.rfind("trace", 0), 0u) << l;
}

std::vector<std::string> Expected(const std::string& name) {
    std::vector<std::string> out;
    for (const std::string& l : Lines(ReadText(kGamesDir + "/" + name + ".expected")))
        if (!l.empty() && l[0] != '#') out.push_back(l);
    return out;
}

// The centre of the main menu's New game item at 1024 x 768.
void NewGameCentre(int* x, int* y) {
    ASSERT_TRUE(plat::InitWithArgs({"--headless"}));
    zeph_test::ResetProgramState();
    ASSERT_EQ(MountArchive(kDemoArchive.c_str()), 1);
    ASSERT_TRUE(zeph_test::PrepareDisplayForTable(kWidth, kDisplayFormat565));
    LoadMenuImages();
    const ClipRect n = GetTrueColorSpriteRect(161);
    *x = (n.Left + n.Right) / 2;
    *y = (n.Top + n.Bottom) / 2;
    zeph_test::ResetProgramState();
    plat::Shutdown();
}

class DemoWholeGamesWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        if (!display || !*display) GTEST_SKIP() << "no DISPLAY";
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
    int cx = 0, cy = 0;
    NewGameCentre(&cx, &cy);
    if (HasFatalFailure()) return;

    // The headless main menu in the same mode (a fresh score file: 1024 x 768 x 16).
    const std::string headless = dir_.path() + "/headless";
    fs::create_directories(headless);
    fs::copy_file(kDemoArchive, headless + "/ZEPHRANT.DAT");
    std::ofstream(headless + "/menu.zs") << "advance 50\nframes 1\nkey Return\nframes 5\n"
                                            "expect phase MainMenu\ncapture menu.png\nquit\n";
    const int status = std::system(("cd '" + headless + "' && '" + ZEPHRANT_PATH +
                                    "' --headless --script menu.zs 2> stderr.txt > /dev/null")
                                       .c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(headless + "/stderr.txt");

    const std::string game = dir_.path() + "/window";
    fs::create_directories(game);
    fs::copy_file(kDemoArchive, game + "/ZEPHRANT.DAT");
    const auto start = Clock::now();
    zeph_test::X11Window w;
    StartToTheMainMenu(game, "a_window.zs", &w);
    if (HasFatalFailure()) return;
    std::string metric = "no capture";
    for (auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end && metric != "0";
         Sleep(200)) {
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
    ASSERT_TRUE(WaitForLine(game, "trace: escape", 240000)) << ReadText(game + "/stderr.txt");
    w.Tap(kXkEscape);
    ASSERT_TRUE(WaitForLine(game, "trace phases: Paused", 10000)) << ReadText(game + "/stderr.txt");
    Sleep(300);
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

    // The saved game as headless, but for the score (the real clock seeds the play).
    std::istringstream shown(ReadText(game + "/stdout.txt"));
    std::string name;
    long long score = -1;
    shown >> name >> score;
    EXPECT_EQ(name, "Score");
    EXPECT_EQ(campaign::ReadScoreFile(game), "1 " + std::to_string(score) + " 3 4 2 1 0 1 0");

    // The mix the disk driver wrote is not silent.
    const std::string mix = ReadText(game + "/mix.raw");
    EXPECT_GT(mix.size(), 44100u);
    EXPECT_NE(mix.find_first_not_of('\0'), std::string::npos);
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
    ASSERT_EQ(campaign::ReadScoreFile(game).substr(0, 2), "1 ");

    setenv("ZEPHRANT_SCORE_HOST", "http://scores.example", 1);
    const auto start = Clock::now();
    zeph_test::X11Window w;
    StartToTheMainMenu(game, "b_window.zs", &w);
    if (HasFatalFailure()) return;
    // Continue is selected: Return continues.
    Sleep(300);
    w.Tap(kXkReturn);
    ASSERT_TRUE(WaitForJournal(game, "dialog TOPDIALOG 0 ", 280000)) << ReadText(game + "/stderr.txt");
    Sleep(500);
    for (int i = 0; i < 10; ++i) {
        w.Tap(kXkBackSpace);
        Sleep(30);
    }
    for (const auto& [sym, shift] : {std::pair{kXkE, true}, {kXk2, false}, {kXkE, true}}) {
        w.Key(sym, true, shift);
        w.Key(sym, false, shift);
        Sleep(30);
    }
    w.Tap(kXkReturn);
    ASSERT_TRUE(WaitForJournal(game, "dialog SENDSCORE", 10000)) << ReadText(game + "/stderr.txt");
    Sleep(500);
    // Yes, the default button.
    w.Tap(kXkReturn);
    for (auto end = Clock::now() + std::chrono::seconds(10);
         Clock::now() < end && ReadText(game + "/opened.txt").empty(); Sleep(100)) {
    }
    Sleep(1500);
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
    EXPECT_EQ(campaign::ReadScoreFile(game).substr(0, 2), "0 ");
    std::ofstream(game + "/first.py") << "import struct, sys\n"
                                         "d = open(sys.argv[1], 'rb').read()\n"
                                         "print(d[556:596].split(b'\\0')[0].decode(), "
                                         "struct.unpack_from('<i', d, 596)[0])\n";
    ASSERT_EQ(
        std::system(("python3 '" + game + "/first.py' '" + game + "/CFPB_ZE.DAT' > '" + game + "/first.txt'")
                        .c_str()),
        0);
    EXPECT_EQ(ReadText(game + "/first.txt"), "E2E " + std::to_string(score) + "\n");
    const std::string opened = ReadText(game + "/opened.txt");
    const std::string prefix = "http://scores.example/hico.php?tt=z&sc=";
    ASSERT_EQ(opened.rfind(prefix, 0), 0u) << opened;
    std::ofstream(game + "/letters.txt") << opened.substr(prefix.size());
    ASSERT_EQ(std::system(("python3 '" + std::string(ZEPH_SOURCE_DIR) +
                           "/tests/resources/score_report_reference.py' decode < '" + game +
                           "/letters.txt' > '" + game + "/decoded.txt'")
                              .c_str()),
              0);
    const std::string decoded = ReadText(game + "/decoded.txt");
    ASSERT_EQ(decoded.size(), 208u + 4) << decoded;
    EXPECT_EQ(decoded.substr(209), "ok\n");
    auto int32At = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | std::stoul(decoded.substr(2 * (at + i), 2), nullptr, 16);
        return static_cast<int32_t>(v);
    };
    EXPECT_EQ(int32At(0), score);
    EXPECT_EQ(int32At(12), 150);
    EXPECT_EQ(int32At(16), 3);
    EXPECT_EQ(int32At(20), 1);
}

}  // namespace
