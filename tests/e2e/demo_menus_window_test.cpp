// The real program in a window on the X server, on the demo archive at
// 640 x 480 x 8 in a window twice that size, played only through key,
// pointer-motion and button events sent through the server: the splash ends,
// Return closes the tips, a click starts a game, Left Shift raises the left
// flipper, Escape pauses, Down, Down, Down, Return quits. The main menu in the
// window is the headless picture with every pixel doubled.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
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

#include "graphics/display_descriptor.h"
#include "graphics/true_color_sprites.h"
#include "platform/backend.h"
#include "platform/png_capture.h"
#include "resources/file_layer.h"
#include "resources/score_file.h"
#include "shell/screens.h"
#include "support/program_state_reset.h"
#include "support/shell_fixture.h"
#include "support/table_fixture.h"
#include "support/x11_server.h"
#include "support/x11_window.h"

// Keysyms, without Xlib's macros.
constexpr unsigned long kXkReturn = 0xff0d, kXkEscape = 0xff1b, kXkDown = 0xff54, kXkShiftL = 0xffe1;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kDemoArchive = std::string(ZEPH_BINARY_DIR) + "/demo/ZEPHRANT.DAT";
constexpr int kWidth = 640, kHeight = 480, kScale = 2;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A score file that chooses 640 x 480 x 8.
void WriteScoreFile(const std::string& dir) {
    ResetScoreFile();
    CurrentSettings.ResolutionSetting = 0;
    CurrentSettings.ColourDepthSetting = 0;
    ASSERT_EQ(SaveScoreFileAs((dir + "/CFPB_ZE.DAT").c_str()), 1);
    ResetScoreFile();
}

struct Rect {
    int left, top, right, bottom;
};

// Where the demo's New game item and left flipper lie at 640 x 480.
void DemoRects(Rect* newGame, Rect* flipper) {
    ASSERT_TRUE(plat::InitWithArgs({"--headless"}));
    zeph_test::ResetProgramState();
    ASSERT_EQ(MountArchive(kDemoArchive.c_str()), 1);
    ASSERT_TRUE(zeph_test::PrepareDisplayForTable(kWidth, kDisplayFormat8Bit));
    LoadMenuImages();
    ASSERT_EQ(LoadTrueColorSprite(0, "RES\\ANIM\\FL.J24", nullptr, 0, 0), 1);
    const ClipRect n = GetTrueColorSpriteRect(161), f = GetTrueColorSpriteRect(0);
    *newGame = {n.Left, n.Top, n.Right, n.Bottom};
    *flipper = {f.Left, f.Top, f.Right, f.Bottom};
    zeph_test::ResetProgramState();
    plat::Shutdown();
}

// The window picture's pixels inside a display rectangle, scaled.
std::vector<uint32_t> Region(const std::vector<uint32_t>& pixels, int width, const Rect& r) {
    std::vector<uint32_t> out;
    for (int y = r.top * kScale; y < r.bottom * kScale; ++y)
        for (int x = r.left * kScale; x < r.right * kScale; ++x) out.push_back(pixels[size_t(y) * width + x]);
    return out;
}

// The first pixel where the window differs from the picture doubled, or "".
std::string DoubledDiff(const std::vector<uint32_t>& window, int w, int h,
                        const std::vector<uint32_t>& picture, int pw, int ph) {
    if (w != pw * kScale || h != ph * kScale) return "window " + std::to_string(w) + "x" + std::to_string(h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((window[size_t(y) * w + x] & 0xFFFFFF) !=
                (picture[size_t(y / kScale) * pw + x / kScale] & 0xFFFFFF))
                return "pixel " + std::to_string(x) + "," + std::to_string(y);
    return "";
}

class DemoMenusWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!zeph_test::UseOwnXServer(&why)) GTEST_SKIP() << why;
        unsetenv("ZEPHRANT_INSTALL_PATH");
        unsetenv("ZEPHRANT_SCORE_DIR");
        unsetenv("ZEPHRANT_LOCK_DIR");
        ASSERT_TRUE(fs::exists(kDemoArchive)) << "the demo_archive fixture builds it";
        out_ = std::string(ZEPH_BINARY_DIR) + "/captures/menus/window";
        fs::create_directories(out_);
    }
    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // The game in dir with the SDL backend in a window.
    void Spawn(const std::string& dir) {
        pid_ = fork();
        if (pid_ == 0) {
            // The game goes with the test, whatever ends it.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (chdir(dir.c_str()) != 0) _exit(127);
            setenv("ZEPHRANT_BACKEND", "windowed", 1);
            setenv("ZEPHRANT_LOCK_DIR", dir.c_str(), 1);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            if (!freopen("stderr.txt", "w", stderr) || !freopen("/dev/null", "w", stdout)) _exit(127);
            execl(ZEPHRANT_PATH, ZEPHRANT_PATH, "--trace=startup", static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    // Forgets the game once it has ended.
    void Reap() {
        if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
    }

    // The exit code, or -1 when the program did not end within ms.
    int WaitForExit(int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            Sleep(50);
        }
        return -1;
    }

    bool Capture(zeph_test::X11Window& w, std::vector<uint32_t>* pixels, int* width, int* height,
                 const char* name = nullptr) {
        if (!w.Capture(pixels, width, height)) return false;
        if (name) plat::WritePngRgb((out_ + "/" + name).c_str(), pixels->data(), *width, *height, *width);
        return true;
    }

    zeph_test::TempWorkDir dir_;
    std::string out_;
    pid_t pid_ = -1;
};

TEST_F(DemoMenusWindow, AGamePlayedThroughTheWindowWithKeysAndThePointer) {
    Rect newGame{}, flipper{};
    DemoRects(&newGame, &flipper);
    if (HasFatalFailure()) return;

    // The headless picture of the main menu at rest.
    const std::string headless = dir_.path() + "/headless";
    fs::create_directories(headless);
    fs::copy_file(kDemoArchive, headless + "/ZEPHRANT.DAT");
    WriteScoreFile(headless);
    std::ofstream(headless + "/run.zs") << "advance 100\nframes 5\nkey Return\nframes 5\n"
                                           "expect phase MainMenu\ncapture menu.png\nquit\n";
    const int status = std::system(("cd '" + headless + "' && '" + ZEPHRANT_PATH +
                                    "' --headless --script run.zs 2> stderr.txt > /dev/null")
                                       .c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadText(headless + "/stderr.txt");
    int32_t pw = 0, ph = 0;
    std::vector<uint32_t> picture;
    ASSERT_TRUE(plat::ReadPngRgb((headless + "/menu.png").c_str(), &pw, &ph, &picture));

    const std::string game = dir_.path() + "/window";
    fs::create_directories(game);
    fs::copy_file(kDemoArchive, game + "/ZEPHRANT.DAT");
    WriteScoreFile(game);
    zeph_test::X11Window w;
    std::string why;
    ASSERT_TRUE(w.Connect(&why)) << why;
    // One copy of the game runs per user on the machine: a start that finds
    // another (some other run's) ends at once and is tried again.
    bool found = false;
    for (int attempt = 0; attempt < 8 && !found; ++attempt) {
        Spawn(game);
        for (auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end && !found && pid_ > 0;) {
            found = w.FindWindowOf(pid_, 200);
            if (!found) Reap();
        }
        if (!found && pid_ < 0) Sleep(5000);
    }
    ASSERT_TRUE(found) << "no window; " << ReadText(game + "/stderr.txt");
    for (auto end = Clock::now() + std::chrono::seconds(20);
         Clock::now() < end && ReadText(game + "/stderr.txt").find("running") == std::string::npos;)
        Sleep(50);
    ASSERT_NE(ReadText(game + "/stderr.txt").find("running"), std::string::npos);
    // Once the start-up has placed and sized its window, which a loaded
    // machine may let come after any earlier resize. The start-up may also
    // replace the window it first showed (the old one then reads as gone):
    // it is looked for again until a capture of it succeeds.
    std::vector<uint32_t> splash, now;
    int sw = 0, sh = 0;
    bool captured = false;
    for (auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end && !captured;) {
        if (!w.FindWindowOf(pid_, 2000)) continue;
        w.Resize(kWidth * kScale, kHeight * kScale);
        Sleep(100);
        captured = w.Capture(&splash, &sw, &sh);
    }
    ASSERT_TRUE(captured) << "no capture of the splash";
    for (auto end = Clock::now() + std::chrono::seconds(5); Clock::now() < end; Sleep(50))
        if (w.Capture(&now, &sw, &sh) && now != splash) break;
    Sleep(300);
    w.Tap(kXkReturn);
    // The pointer off the items, as in the headless run.
    w.Motion(2, 2);
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    std::string diff = "no capture";
    for (auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end && !diff.empty(); Sleep(100))
        if (Capture(w, &pixels, &width, &height, "main_menu.png"))
            diff = DoubledDiff(pixels, width, height, picture, pw, ph);
    EXPECT_EQ(diff, "") << "the main menu in the window is the headless one doubled";

    // A click at the centre of New game, after a motion to it.
    const int cx = (newGame.left + newGame.right) / 2 * kScale,
              cy = (newGame.top + newGame.bottom) / 2 * kScale;
    w.Motion(cx, cy);
    Sleep(100);
    w.Button(true, cx, cy);
    Sleep(60);
    w.Button(false, cx, cy);
    // The game starts: the menu leaves the picture.
    const std::vector<uint32_t> menu = pixels;
    for (auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end && pixels == menu; Sleep(50))
        ASSERT_TRUE(Capture(w, &pixels, &width, &height));
    Sleep(800);
    ASSERT_TRUE(Capture(w, &pixels, &width, &height, "play.png"));
    const std::vector<uint32_t> resting = Region(pixels, width, flipper);
    w.Key(kXkShiftL, true);
    for (auto end = Clock::now() + std::chrono::seconds(5);
         Clock::now() < end && Region(pixels, width, flipper) == resting; Sleep(50))
        ASSERT_TRUE(Capture(w, &pixels, &width, &height, "left_flipper_up.png"));
    w.Key(kXkShiftL, false);
    EXPECT_NE(Region(pixels, width, flipper), resting) << "the left flipper rose";
    Sleep(300);

    // Escape pauses: the picture holds still.
    w.Tap(kXkEscape);
    std::vector<uint32_t> before;
    for (auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end; Sleep(200)) {
        before = pixels;
        ASSERT_TRUE(Capture(w, &pixels, &width, &height, "pause_menu.png"));
        if (pixels == before) break;
    }
    EXPECT_EQ(pixels, before) << "the pause menu holds the game";
    for (int i = 0; i < 3; ++i) {
        w.Tap(kXkDown);
        Sleep(100);
    }
    w.Tap(kXkReturn);
    EXPECT_EQ(WaitForExit(15000), 0) << ReadText(game + "/stderr.txt");

    EXPECT_EQ(fs::file_size(game + "/CFPB_ZE.DAT"), uint64_t(ScoreFileSize));
    std::ifstream in(game + "/CFPB_ZE.DAT", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(LoadScoreFileFromBytes(bytes.data(), bytes.size()), 1) << "a valid score file";
    ResetScoreFile();
}

}  // namespace
