// The real program, headless, driven through the game's script commands: the
// splash's end, commands posted to the main window, game values and sounds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "support/shell_fixture.h"

namespace {

using zeph_test::ProgramRun;
using zeph_test::RunScript;

class GameScriptE2e : public zeph_test::ProgramScriptTest {};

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

// The fixture's campaign: levels 1 and 2 wait a few seconds each and end.
// Nobody plays the flippers, so the five balls drain one after another.
TEST_F(GameScriptE2e, AWholeGameNobodyPlaysEndsInGameOver) {
    const ProgramRun r = RunScript(dir_.path(),
                                   "until game LevelCounter 1 500\n"
                                   "command 101\n"
                                   "until game LevelCounter 2 2000\n"
                                   "expect game Mission 2\n"
                                   "expect game World 1\n"
                                   "expect game SavedPresent 1\n"
                                   "expect sound 55 1\n"
                                   "expect sound 57 0\n"
                                   "until game GameFinished 1 2000\n"
                                   "expect game LevelCounter 2\n"
                                   "expect game Lives 0\n"
                                   "expect game SavedPresent 0\n"
                                   "expect game LoadsStarted 1\n"
                                   "expect sound 9 5\n"
                                   "expect sound 61 1\n"
                                   "expect sound 62 0\n"
                                   "expect game BackgroundIndex 0\n"
                                   // The next tick takes the score into the empty table.
                                   "until game HighScorePending 0 200\n"
                                   "dialog expect TOPDIALOG\n"
                                   "expect journal dialog TOPDIALOG 0 \n"
                                   "dialog click 1\n"
                                   "dialog expect SENDSCORE\n"
                                   "dialog click 2\n"
                                   "dialog expect none\n"
                                   "expect phase MainMenu\n"
                                   "close\n");
    EXPECT_EQ(r.exitCode, 0) << r.errors;
}

// The saved game of a game quit after its first level, read back by a reader
// of the file's layout that shares no code with the game.
TEST_F(GameScriptE2e, QuittingAfterALevelLeavesTheSavedGameInTheScoreFile) {
    const ProgramRun r = RunScript(dir_.path(),
                                   "until game LevelCounter 1 500\n"
                                   "command 101\n"
                                   "until game LevelCounter 2 2000\n"
                                   // The level's end bonus 50000 and the clear 10000 on difficulty 0:
                                   // 12500 + 6250 + 2500 + 1250.
                                   "expect game Score 22500\n"
                                   "expect game Lives 2\n"
                                   "quit\n");
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    std::ofstream(dir_.path() + "/read.py") << R"PY(
import struct, sys, zlib
d = open(sys.argv[1], 'rb').read()
assert len(d) == 1924, len(d)
saved = struct.unpack_from('<9i', d, 1612)
crc_ok = zlib.crc32(d[1612:1904]) == struct.unpack_from('<I', d, 1904)[0]
print(' '.join(map(str, saved[:1] + saved[2:])), int(crc_ok))
)PY";
    const std::string cmd = "python3 '" + dir_.path() + "/read.py' '" + dir_.path() + "/CFPB_ZE.DAT' > '" +
                            dir_.path() + "/saved.txt'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(dir_.path() + "/saved.txt");
    std::string line;
    std::getline(in, line);
    // present, score, level counter, lives, world, mission, difficulty, backdrop; the CRC.
    EXPECT_EQ(line, "1 22500 2 2 1 2 0 0 1");
}

}  // namespace
