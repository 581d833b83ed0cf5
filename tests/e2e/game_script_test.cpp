// The real program, headless, driven through the game's script commands: the
// splash's end, commands posted to the main window, game values and sounds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/shell_fixture.h"

namespace {

struct ProgramRun {
    int exitCode = -1;
    std::string errors;
};

ProgramRun RunScript(const std::string& dir, const std::string& script) {
    std::ofstream(dir + "/run.zs") << script;
    const std::string cmd =
        "cd '" + dir + "' && '" + ZEPHRANT_PATH + "' --headless --script run.zs /R 2> stderr.txt > /dev/null";
    ProgramRun r;
    const int status = std::system(cmd.c_str());
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(dir + "/stderr.txt");
    std::stringstream text;
    text << in.rdbuf();
    r.errors = text.str();
    return r;
}

class GameScriptE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("ZEPHRANT_INSTALL_PATH");
        unsetenv("ZEPHRANT_SCORE_DIR");
        unsetenv("ZEPHRANT_LOCK_DIR");
        zeph_test::WriteMinimalArchive(dir_.path());
    }
    zeph_test::TempWorkDir dir_;
};

TEST_F(GameScriptE2e, TheSplashEndsAndACommandStartsAGame) {
    const ProgramRun r = RunScript(dir_.path(),
                                   "until game LevelCounter 1 500\n"
                                   "expect phase MainMenu\n"
                                   "expect game GameFinished 0\n"
                                   "command 101\n"
                                   "frames 1\n"
                                   "expect phase Playing\n"
                                   "expect game Lives 4\n"
                                   "expect game LevelCounter 1\n"
                                   "expect game World 1\n"
                                   "expect game SavedPresent 0\n"
                                   "expect sound 31 1\n"
                                   "ball place 1 300 400 0 -2\n"
                                   "expect game ActiveBalls 2\n"
                                   "close\n");
    EXPECT_EQ(r.exitCode, 0) << r.errors;
}

TEST_F(GameScriptE2e, AFailedGameCheckNamesTheValue) {
    ProgramRun r = RunScript(dir_.path(), "until game LevelCounter 1 500\nexpect game World 3\nclose\n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.errors.find("World is 1, expected 3"), std::string::npos) << r.errors;
    r = RunScript(dir_.path(), "until game LevelCounter 7 20\nclose\n");
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.errors.find("LevelCounter is 0 after 20 frames, expected 7"), std::string::npos) << r.errors;
    r = RunScript(dir_.path(), "expect sound 300 1\nclose\n");
    EXPECT_EQ(r.exitCode, 2);
}

}  // namespace
