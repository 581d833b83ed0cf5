// One scripted scene on the demo table captured in each of the fifteen display
// modes: the main menu over the playfield, then a frame of play with three
// balls, units, shots, effects, a pickup, boss 1 and the lit panels. The
// captures are held to each other with ImageMagick, which shares no code with
// the game: at one size the 24-bit picture is the 32-bit one, the 15- and
// 16-bit and the 8-bit ones are close to it, and the smaller sizes are close
// to the 1024-wide picture scaled down. The PNGs and a montage of them stay in
// the build folder (modes/) for CI to keep.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/campaign_fixture.h"
#include "support/oracle.h"
#include "support/shell_fixture.h"

namespace fs = std::filesystem;

namespace {

struct Mode {
    int width;
    int height;
    int bits;
};

const std::vector<Mode>& AllModes() {
    static const std::vector<Mode> modes = [] {
        std::vector<Mode> m;
        for (const auto& [w, h] : {std::pair{1024, 768}, {800, 600}, {640, 480}})
            for (int bits : {32, 24, 16, 15, 8}) m.push_back({w, h, bits});
        return m;
    }();
    return modes;
}

std::string ModeName(const Mode& m) {
    return std::to_string(m.width) + "x" + std::to_string(m.height) + "x" + std::to_string(m.bits);
}

// Boss 1 with two groups of units that fire at the flippers, every kill
// leaving a pickup, on backdrop 2 (boss 1's world in the demo campaign); the
// level runs long past the scene.
std::vector<campaign::Level> SceneLevels() {
    return {{"BACKGROUND 2\nBONUSESPROB 1\nTIME 600\n",
             "STARTPOS 512 -400\n"
             "PATHTIME 3\n"
             "ADDUNIT 1001 0 0 0\n"
             "ADDUNIT 0 1 420 430\n"
             "ADDUNIT 0 1 604 430\n"
             "ADDUNIT 1 2 360 720\n"
             "ADDUNIT 1 2 664 720\n"
             "WAIT 1\n"
             "LOOP 1001\n"
             "FIRE 1\n"
             "FIRE 2\n"
             "WAIT 1\n"
             "ENDLOOP\n"
             "ENDLEVEL\n"}};
}

// The scene on the virtual clock at 20 ms a frame: the main menu, a new game,
// a unit shot down (its explosion leaves a pickup), the units firing, three
// balls in play.
const char kScene[] =
    "frame-ms 20\n"
    "until game LevelCounter 1 1000\n"
    "expect phase MainMenu\n"
    "frames 30\n"
    "capture menu.png\n"
    "command 101\n"
    "frames 1\n"
    "until game Loading 0 1000\n"
    "expect game BackgroundIndex 2\n"
    "frames 200\n"
    // Ball 0 up into the left unit of group 2; its explosion leaves a pickup.
    "ball place 0 360 1000 0 -8\n"
    "until game Kills 1 300\n"
    "frames 40\n"
    "expect pickup 0 Active 1\n"
    // Ball 1 up into the right one: its explosion is in the picture.
    "ball place 1 664 1000 0 -8\n"
    "ball place 2 560 1500 2 -7\n"
    "until game Kills 2 50\n"
    "frames 3\n"
    "expect game ActiveBalls 3\n"
    "expect game LiveUnits 3\n"
    "expect boss 1 Active 1\n"
    "expect game ObjectFrame4 7\n"
    "expect game ObjectFrame5 7\n"
    "capture game.png\n"
    "show game Score NowMs Ball0X Ball0Y Ball1X Ball1Y Ball2X Ball2Y\n"
    "quit\n";

bool HaveImageMagick() { return std::system("compare -version > /dev/null 2>&1") == 0; }

// A metric of ImageMagick's compare: it prints the figure on stderr.
double Compare(const std::string& metric, const std::string& a, const std::string& b,
               const std::string& dir) {
    const std::string out = dir + "/metric.txt";
    const std::string cmd = "compare -metric " + metric + " '" + a + "' '" + b + "' null: 2> '" + out + "'";
    const int status = std::system(cmd.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) return -1.0;
    const std::string text = campaign::Slurp(out);
    if (text.rfind("inf", 0) == 0) return 1e9;
    return std::atof(text.c_str());
}

class DemoDisplayModes : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("ZEPHRANT_INSTALL_PATH");
        unsetenv("ZEPHRANT_SCORE_DIR");
        unsetenv("ZEPHRANT_LOCK_DIR");
        campaign::WriteDemoGame(dir_.path(), SceneLevels());
        fs::remove_all(out_);
        fs::create_directories(out_);
    }
    void TearDown() override { unsetenv("ZEPHRANT_DISPLAY_MODES"); }

    // The scene in one mode, in a working folder of its own; its captures
    // copied to out_ as NAME-MODE.png.
    void RunScene(const Mode& m) {
        const std::string name = ModeName(m);
        const std::string work = dir_.path() + "/" + name;
        fs::create_directories(work);
        fs::copy_file(dir_.path() + "/ZEPHRANT.DAT", work + "/ZEPHRANT.DAT");
        setenv("ZEPHRANT_DISPLAY_MODES", name.c_str(), 1);
        std::ofstream(work + "/scene.zs") << kScene;
        const std::string cmd = "cd '" + work + "' && timeout 300 '" + ZEPHRANT_PATH +
                                "' --headless --trace=table --script scene.zs /R 2> scene.err > scene.out";
        const int status = std::system(cmd.c_str());
        ASSERT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0)
            << name << ": " << campaign::Slurp(work + "/scene.err");
        for (const char* shot : {"menu", "game"}) {
            // A table the game refuses ends the run at once with exit code 0.
            ASSERT_TRUE(fs::exists(work + "/" + shot + ".png"))
                << name << ": " << campaign::Slurp(work + "/scene.err");
            fs::copy_file(work + "/" + shot + ".png", out_ + "/" + shot + "-" + name + ".png",
                          fs::copy_options::overwrite_existing);
        }
        shown_.push_back(campaign::Slurp(work + "/scene.out"));
    }
    std::string Png(const char* shot, const Mode& m) const {
        return out_ + "/" + shot + "-" + ModeName(m) + ".png";
    }

    zeph_test::TempWorkDir dir_;
    const std::string out_ = std::string(ZEPH_BINARY_DIR) + "/modes";
    std::vector<std::string> shown_;
};

TEST_F(DemoDisplayModes, TheSceneLooksTheSameInEveryMode) {
    for (const Mode& m : AllModes()) {
        SCOPED_TRACE(ModeName(m));
        RunScene(m);
        if (HasFatalFailure()) return;
    }
    // The play does not depend on the mode: the same score, clock and balls.
    for (size_t i = 1; i < shown_.size(); ++i) EXPECT_EQ(shown_[i], shown_[0]) << ModeName(AllModes()[i]);
    EXPECT_NE(shown_[0].find("Score "), std::string::npos) << shown_[0];
    const bool magick = HaveImageMagick();
    ZEPH_NEED_ORACLE(magick, "ImageMagick");

    for (const char* shot : {"menu", "game"}) {
        SCOPED_TRACE(shot);
        const Mode big{1024, 768, 32};
        for (const Mode& m : AllModes()) {
            SCOPED_TRACE(ModeName(m));
            const Mode ref{m.width, m.height, 32};
            if (m.bits == 32) continue;
            if (m.bits == 24) {
                EXPECT_EQ(Compare("AE", Png(shot, m), Png(shot, ref), dir_.path()), 0.0);
            } else {
                EXPECT_GE(Compare("PSNR", Png(shot, m), Png(shot, ref), dir_.path()),
                          m.bits == 8 ? 22.0 : 30.0);
            }
        }
        for (const Mode& small : {Mode{800, 600, 32}, Mode{640, 480, 32}}) {
            SCOPED_TRACE(ModeName(small));
            const std::string scaled = dir_.path() + "/scaled.png";
            const std::string cmd = "convert '" + Png(shot, big) + "' -resize " +
                                    std::to_string(small.width) + "x" + std::to_string(small.height) + "! '" +
                                    scaled + "'";
            ASSERT_EQ(std::system(cmd.c_str()), 0);
            const double psnr = Compare("PSNR", Png(shot, small), scaled, dir_.path());
            EXPECT_GE(psnr, 20.0);
            // The frame of play reaches 30 dB; its ships, shots and balls drawn
            // at the 1024-wide size bring it to 22-25 dB, which the bar above
            // lets pass.
            if (std::string(shot) == "game") EXPECT_GE(psnr, 27.0);
        }
    }
    // Labelled with DejaVu Sans where it is installed (ImageMagick's default
    // font may be missing).
    const char* font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    std::string files = fs::exists(font) ? std::string(" -font ") + font : std::string();
    for (const char* shot : {"menu", "game"})
        for (const Mode& m : AllModes())
            files += " -label " + std::string(shot) + "-" + ModeName(m) + " '" + Png(shot, m) + "'";
    const std::string cmd = "montage" + files + " -tile 5x -geometry 320x240+4+4 '" + out_ + "/montage.png'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace
