// The script's hooks into a real game, on the fixture table: the frame length,
// a ball sent at the table's centre, the autoplayer on a real game's flippers,
// the rescue of the last ball, and the checks on units.
#include <gtest/gtest.h>

#include <string>

#include "support/shell_fixture.h"

namespace {

using zeph_test::ProgramRun;
using zeph_test::RunScript;

// A new game from the main menu, then the body.
std::string Game(const std::string& body) { return "until game LevelCounter 1 500\ncommand 101\n" + body; }

class ScriptHooksE2e : public zeph_test::ProgramScriptTest {};

TEST_F(ScriptHooksE2e, FrameMsMovesTheClockOncePerFrame) {
    const ProgramRun r = RunScript(dir_.path(), Game("frame-ms 30\nframes 1\nshow game NowMs\nframes 100\n"
                                                     "show game NowMs LevelCounter\nquit\n"));
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    // "show" keeps the last value of a name: the second clock reading.
    const ProgramRun first = RunScript(dir_.path(), Game("frame-ms 30\nframes 1\nshow game NowMs\nquit\n"));
    ASSERT_EQ(first.exitCode, 0) << first.errors;
    EXPECT_EQ(r.shown.at("NowMs") - first.shown.at("NowMs"), 3000);
}

// With no unit and no boss the ball starts on the first free pixel at or
// below (512, 1200), rising at 9 px a step.
TEST_F(ScriptHooksE2e, TargetWithoutAnEnemySendsTheBallUpTheMiddle) {
    const ProgramRun r = RunScript(
        dir_.path(), Game("frames 5\ntarget 0\nshow game Ball0X Ball0Y Ball0VelX Ball0VelY ActiveBalls\n"
                          "quit\n"));
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(r.shown.at("Ball0X"), 512);
    EXPECT_EQ(r.shown.at("Ball0Y"), 1200);
    EXPECT_EQ(r.shown.at("Ball0VelX"), 0);
    EXPECT_EQ(r.shown.at("Ball0VelY"), -9);
    EXPECT_EQ(r.shown.at("ActiveBalls"), 1);
}

// A ball dropped onto the left flipper: the autoplayer strikes it in a real
// game; without it nobody presses the flipper.
TEST_F(ScriptHooksE2e, AutoplayWorksTheFlippersOfARealGame) {
    const std::string drop = "frames 5\nframe-ms 30\nball place 0 430 1800 0 2\n";
    ProgramRun r =
        RunScript(dir_.path(), Game("autoplay on\n" + drop +
                                    "until flag LeftFlipperInput 1 100\nexpect flag AttractMode 0\n"
                                    "autoplay off\nframes 50\nexpect flag LeftFlipperInput 0\nquit\n"));
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    r = RunScript(dir_.path(), Game(drop + "until flag LeftFlipperInput 1 100\nquit\n"));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.errors.find("LeftFlipperInput is 0 after 100 frames, expected 1"), std::string::npos)
        << r.errors;
}

// Nobody plays: the five balls drain before the fixture's two short levels
// end. With the rescue on, the last ball falling below the table is sent back
// up before it counts as lost, and the game is won.
TEST_F(ScriptHooksE2e, RescueKeepsTheLastBallInPlay) {
    const std::string play =
        "until game GameFinished 1 3000\nshow game LevelCounter\nexpect sound 62 {won}\n"
        "expect sound 61 {lost}\nquit\n";
    auto with = [&](const char* won, const char* lost) {
        std::string s = play;
        s.replace(s.find("{won}"), 5, won);
        s.replace(s.find("{lost}"), 6, lost);
        return s;
    };
    ProgramRun r = RunScript(dir_.path(), Game("rescue on\n" + with("1", "0")));
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    r = RunScript(dir_.path(), Game(with("0", "1")));
    EXPECT_EQ(r.exitCode, 0) << r.errors;
}

TEST_F(ScriptHooksE2e, UnitChecksNameTheFieldAndTheLimits) {
    ProgramRun r = RunScript(dir_.path(), Game("expect unit 0 Active 1\n"));
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.errors.find("unit 0 Active is 0.000000, expected 1"), std::string::npos) << r.errors;
    r = RunScript(dir_.path(), Game("expect unit 50 Active 0\n"));
    EXPECT_NE(r.errors.find("expect unit needs an index below 50"), std::string::npos) << r.errors;
    r = RunScript(dir_.path(), Game("until unit 3 Speed 1 10\n"));
    EXPECT_NE(r.errors.find("unknown unit field 'Speed'"), std::string::npos) << r.errors;
    r = RunScript(dir_.path(), Game("until boss 1 Active 1 10\n"));
    EXPECT_NE(r.errors.find("boss 1 Active is 0.000000 after 10 frames, expected 1"), std::string::npos)
        << r.errors;
    r = RunScript(dir_.path(), Game("target 3\n"));
    EXPECT_NE(r.errors.find("target needs"), std::string::npos) << r.errors;
    r = RunScript(dir_.path(), Game("capture /nonexistent/dir/x.png\n"));
    EXPECT_NE(r.errors.find("capture could not write"), std::string::npos) << r.errors;
}

}  // namespace
