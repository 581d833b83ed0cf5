// The autoplayer's clocks with 16 ms frames, against a second model of them
// written in Python with its own copy of the program's generator; the pivot
// rule, the kept wait, the jitter's draws, the zone boundaries and the double
// stroke against an enemy shot.
#include "table/autoplayer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "game/enemy_shots.h"
#include "resources/helpers.h"
#include "resources/program_state.h"
#include "resources/tuning.h"
#include "support/synthetic_table.h"
#include "table/ball_step.h"
#include "table/flippers.h"

namespace fs = std::filesystem;

namespace {

// The clocks of one side as the autoplayer runs them, for a ball waiting in
// the left zone ("ball") or an enemy shot aimed at the left flipper that
// stays ("shot"): prints the left input of each frame.
const char* kPythonModel = R"PY(
import sys
seed, mode, frames = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
frame_ms, random_k = 16, 20

def next_random():
    global seed
    seed = (seed * 134775813 + 1) & 0xFFFFFFFF
    return seed % 32768

def random_int(n):
    return next_random() % n if n > 0 else 0

def jitter(t):
    return t + random_int(t * random_k // 100)

active, target, times, wait = False, -1, [0, 0, 0, 0], 0
out = []
for _ in range(frames):
    pressed, busy = 0, False
    if active:
        limits = [50, 50, 50, 50] if target >= 0 else [500, 500]
        for i, limit in enumerate(limits):
            if times[i] < limit:
                times[i] += jitter(frame_ms)
                busy = True
                pressed = 1 if i % 2 == 0 else 0
                break
        else:
            active, target, times = False, -1, [0, 0, 0, 0]
    if mode == "ball" and not busy:
        wait += jitter(frame_ms)
        if wait > 550:
            wait, active, target, times = 0, True, -1, [0, 0, 0, 0]
    if mode == "shot" and not active and not busy:
        active, target, times = True, 0, [0, 0, 0, 0]
    out.append(str(pressed))
print("".join(out))
)PY";

// The process id in the directory name keeps test processes that run side by side apart. A failed
// run is recorded but does not stop here, so the caller then compares against whatever was
// printed, possibly an empty string.
std::string RunModel(uint32_t seed, const char* mode, int frames) {
    const fs::path dir = fs::temp_directory_path() / ("zeph_autoplayer_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path script = dir / "model.py", out = dir / "out.txt";
    // The temporary stream is closed at the end of this statement, so the script is on disk before
    // python3 reads it.
    std::ofstream(script) << kPythonModel;
    const std::string cmd = "python3 " + script.string() + " " + std::to_string(seed) + " " + mode + " " +
                            std::to_string(frames) + " > " + out.string();
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    fs::remove_all(dir);
    return line;
}

// Lengths of the runs of equal characters.
std::vector<std::pair<char, int>> Runs(const std::string& s) {
    // Neighbouring runs always differ, so "00110" gives (0,2), (1,2), (0,1), and in a string that
    // starts with 0 the odd indexes are the presses.
    std::vector<std::pair<char, int>> runs;
    for (char c : s) {
        if (runs.empty() || runs.back().first != c) runs.push_back({c, 0});
        ++runs.back().second;
    }
    return runs;
}

class AutoplayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetTableState();
        std::memset(static_cast<void*>(EnemyShots), 0, sizeof(EnemyShots));
        // The frame time must stay equal to frame_ms in the Python model, or the two strings no
        // longer line up.
        FrameDeltaMs = 16;
        LeftFlipperInput = RightFlipperInput = 0;
    }
    void TearDown() override {
        std::memset(static_cast<void*>(EnemyShots), 0, sizeof(EnemyShots));
        LeftFlipperInput = RightFlipperInput = 0;
        NudgeLeftInput = NudgeRightInput = NudgeUpInput = 0;
        ResetTableState();
    }

    // The left input of each of n frames.
    static std::string Play(int n) {
        // The right side has to stay idle in each frame, so this suits only tests that aim at the
        // left flipper.
        std::string s;
        for (int k = 0; k < n; ++k) {
            AutoPlay(0);
            s += LeftFlipperInput ? '1' : '0';
            EXPECT_EQ(RightFlipperInput, 0);
        }
        return s;
    }
};

// The left flipper's pivot is (428, 1931); its box x 404..509, y 1884..1983.
constexpr float kPivotX = 428.0f;

TEST_F(AutoplayerTest, ABallOnTheLeftFlipperIsStruckInCyclesThatMatchTheModel) {
    for (uint32_t seed : {1u, 777u, 0xCAFEF00Du}) {
        SCOPED_TRACE(seed);
        ResetTableState(seed);
        Balls[0] = MakeBall(kPivotX + 30.0f, 1920.0f);
        // The first five runs take at most 35 + 32 + 67 + 32 + 67 = 233 frames, so 400 frames hold
        // the five asked for below.
        const int frames = 400;
        const std::string got = Play(frames);
        EXPECT_EQ(got, RunModel(seed, "ball", frames));

        // Wait 31..35 frames (550 ms at 16..18 ms a frame), press 28..32,
        // release 28..32, and again.
        const auto runs = Runs(got);
        // The bounds follow from 16..18 ms added per frame: the wait must pass 550, which takes 31
        // frames at 18 (558) and 35 at 16 (560); a press of 500 takes 28 at 18 (504) and 32 at 16
        // (512).
        ASSERT_GE(runs.size(), 5u);
        ASSERT_EQ(runs[0].first, '0');
        EXPECT_GE(runs[0].second, 31);
        EXPECT_LE(runs[0].second, 35);
        // The last run is cut off by the end of the recording, so its length says nothing and the
        // loop stops before it.
        for (size_t i = 1; i + 1 < runs.size(); ++i) {
            if (runs[i].first == '1') {
                EXPECT_GE(runs[i].second, 28) << i;
                EXPECT_LE(runs[i].second, 32) << i;
            } else {
                // Release, then the next wait (from the frame that ends the stroke).
                EXPECT_GE(runs[i].second, 28 + 31) << i;
                EXPECT_LE(runs[i].second, 32 + 35) << i;
            }
        }
    }
}

TEST_F(AutoplayerTest, TheReleaseRunsItsOwnClockAfterThePress) {
    Balls[0] = MakeBall(kPivotX + 30.0f, 1920.0f);
    int pressFrames = 0, releaseFrames = 0;
    uint32_t lastRelease = 0;
    // Even the longest stroke fits: 35 frames of wait, 32 of press and 32 of release make 99.
    for (int k = 0; k < 100; ++k) {  // one stroke: the next press is 118 frames away at least
        AutoPlay(0);
        const AutoplayerSide& s = AutoplayerRows[0].Sides[0];
        if (LeftFlipperInput) ++pressFrames;
        // Each release frame adds at least 16 ms, so a changed ReleaseTime marks one. The test of
        // Active leaves out the frame that ends the stroke, where the clock falls back to 0.
        if (s.Active && s.ReleaseTime != lastRelease) ++releaseFrames;
        lastRelease = s.ReleaseTime;
    }
    EXPECT_GE(pressFrames, 28);
    EXPECT_LE(pressFrames, 32);
    EXPECT_GE(releaseFrames, 28);
    EXPECT_LE(releaseFrames, 32);
}

TEST_F(AutoplayerTest, ABallNearThePivotLineIsNeverStruck) {
    Balls[0] = MakeBall(kPivotX + 19.0f, 1920.0f);
    EXPECT_EQ(Play(625), std::string(625, '0')) << "10 s";
    // 625 frames of at least 16 ms make 10000 ms or more, far past the 550 that would start a
    // stroke, so only the distance to the pivot holds it back.
    EXPECT_GT(Flippers[0].AutoplayerWait, 9000u) << "the wait grows on";
    // At 20 px the stroke comes.
    Balls[0].X = kPivotX - 20.0f;
    // X is now 408, still inside the box that starts at 404, and on the other side of the pivot.
    // The wait ran out long ago, so frame 1 starts the stroke and frame 2 presses.
    EXPECT_NE(Play(2).find('1'), std::string::npos);
}

TEST_F(AutoplayerTest, ABallEnteringAZoneWhoseWaitHasPassedIsStruckAtOnce) {
    Flippers[0].AutoplayerWait = 600;
    Balls[0] = MakeBall(kPivotX + 40.0f, 1700.0f);  // above the box
    EXPECT_EQ(Play(20), std::string(20, '0'));
    EXPECT_EQ(Flippers[0].AutoplayerWait, 600u) << "an empty zone keeps its wait";
    Balls[0].Y = 1900.0f;
    AutoPlay(0);
    EXPECT_EQ(LeftFlipperInput, 0);
    EXPECT_EQ(AutoplayerRows[0].Sides[0].Active, 1) << "started in the frame it entered";
    EXPECT_EQ(Flippers[0].AutoplayerWait, 0u);
    AutoPlay(0);
    EXPECT_EQ(LeftFlipperInput, 1);
}

TEST_F(AutoplayerTest, TheJitterAddsUpToTwentyPercentWithOneDrawOrNone) {
    for (uint32_t seed = 1; seed < 200; ++seed) {
        RandomSeed = seed;
        const uint32_t t = JitterAutoplayerTime(16);
        EXPECT_GE(t, 16u);
        EXPECT_LE(t, 18u);
        // One step of the generator, wrapping at 32 bits. Seed 1 gives 134775814, whose remainder
        // by 32768 is 1030, and 1030 % 3 is 1, so 16 becomes 17.
        const uint32_t next = seed * 134775813u + 1u;
        EXPECT_EQ(RandomSeed, next) << "one draw";
        EXPECT_EQ(t, 16u + (next % 32768u) % 3u);
        RandomSeed = seed;
        EXPECT_EQ(JitterAutoplayerTime(4), 4u);
        EXPECT_EQ(RandomSeed, seed) << "4 x 20 / 100 is 0: no draw";
    }
}

TEST_F(AutoplayerTest, TheZoneBoundaries) {
    // at and near are the results wanted from FlipperZoneAt and FlipperZoneNear: 0 left, 1 right,
    // -1 no zone.
    struct Case {
        const char* name;
        float x, y;
        int at, near;
    };
    // Rows sit on both sides of an edge: y 1983 is in the right box and 1984 is not; the near zone
    // reaches 19 but not 21 px above the left box's top, 1884.
    const Case cases[] = {
        {"3 px left of the left box", 401.0f, 1930.0f, -1, 0},
        {"5 px left of the left box", 399.0f, 1930.0f, -1, -1},
        {"left box's first column", 404.0f, 1930.0f, 0, 0},
        {"left box's last column", 509.9f, 1930.0f, 0, 0},
        {"between the boxes", 515.0f, 1930.0f, -1, 1},
        {"right box", 600.0f, 1983.0f, 1, 1},
        {"below the right box", 600.0f, 1984.0f, -1, 1},
        {"19 px above the left box", 450.0f, 1865.0f, -1, 0},
        {"21 px above the left box", 450.0f, 1863.0f, -1, -1},
        {"y -5 over the left box", 450.0f, -5.0f, -1, -1},
        {"y -5 anywhere", 100.0f, -5.0f, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FlipperZoneAt(c.x, c.y), c.at);
        EXPECT_EQ(FlipperZoneNear(c.x, c.y), c.near);
    }
    // A flipper that takes its geometry from another has no zone of its own.
    Flippers[0].ShareIndex = 1;
    EXPECT_EQ(FlipperZoneAt(450.0f, 1930.0f), -1);
}

TEST_F(AutoplayerTest, AShotAimedAtAFlipperGetsTheDoubleStrokeOfTheModel) {
    AiShotPressY = 1750;
    EnemyShots[7].Active = 1;
    EnemyShots[7].TargetSide = 0;
    EnemyShots[7].Y = 1800.0f;
    // The value 5 is a marker: the checks at the end show that answering a shot leaves the nudge
    // inputs as they were.
    NudgeLeftInput = NudgeRightInput = NudgeUpInput = 5;
    for (uint32_t seed : {3u, 4242u}) {
        SCOPED_TRACE(seed);
        ResetAutoplayer();
        RandomSeed = seed;
        const std::string got = Play(120);
        EXPECT_EQ(AutoplayerRows[0].Sides[0].Target, 7);
        // The model's shot is answered from its first frame, as ours.
        EXPECT_EQ(got, RunModel(seed, "shot", 120));
        const auto runs = Runs(got);
        // Frame 1 starts the side; then 1, 0, 1, 0 of 3..4 frames each, and the
        // frame that ends the stroke starts it again.
        ASSERT_GE(runs.size(), 6u);
        EXPECT_EQ(runs[0], std::make_pair('0', 1));
        for (size_t i = 1; i + 1 < runs.size(); ++i) {
            // Zeros sit at even indexes, so 2 and 6 are first releases and 4 and 8 second ones,
            // which last one frame more.
            const int extra = (runs[i].first == '0' && i % 4 == 0) ? 1 : 0;  // the second release ends
            // A phase of 50 ms takes 3 frames at 18 ms (54) and 4 at 16 (64).
            EXPECT_GE(runs[i].second, 3 + extra) << i;
            EXPECT_LE(runs[i].second, 4 + extra) << i;
        }
    }
    EXPECT_EQ(NudgeLeftInput, 5);
    EXPECT_EQ(NudgeRightInput, 5);
    EXPECT_EQ(NudgeUpInput, 5);
}

TEST_F(AutoplayerTest, AShotThatDiesMidwayResetsTheSideTheNextFrame) {
    AiShotPressY = 1750;
    EnemyShots[2].Active = 1;
    EnemyShots[2].TargetSide = 1;
    EnemyShots[2].Y = 1800.0f;
    AutoPlay(0);
    AutoPlay(0);
    ASSERT_EQ(RightFlipperInput, 1);
    EnemyShots[2].Active = 0;
    AutoPlay(0);
    EXPECT_EQ(RightFlipperInput, 0);
    const AutoplayerSide& s = AutoplayerRows[0].Sides[1];
    EXPECT_EQ(s.Active, 0);
    EXPECT_EQ(s.Target, -1);
    EXPECT_EQ(s.PressTime + s.ReleaseTime + s.Press2Time + s.Release2Time, 0u);
}

TEST_F(AutoplayerTest, TheDefaultShotHeightNeverAnswersAndShotsAboveItAreIgnored) {
    EnemyShots[0].Active = 1;
    EnemyShots[0].TargetSide = 0;
    EnemyShots[0].Y = 2040.0f;
    EXPECT_EQ(Play(100), std::string(100, '0')) << "AISHOTPRESSY 5700";
    AiShotPressY = 1750;
    // The comparison is strict: 1750 equals AiShotPressY and is not answered. At 1751 the shot
    // would be answered, so there Active alone holds it back.
    EnemyShots[0].Y = 1750.0f;
    EXPECT_EQ(Play(10), std::string(10, '0')) << "not below the line";
    EnemyShots[0].Y = 1751.0f;
    EnemyShots[0].Active = 0;
    EXPECT_EQ(Play(10), std::string(10, '0')) << "inactive";
}

TEST_F(AutoplayerTest, RowOneDrivesOnlyItsOwnInputs) {
    Balls[0] = MakeBall(kPivotX + 30.0f, 1920.0f);
    // The wait belongs to the flipper, not the row, so row 1 also starts in its first call and
    // presses in its second.
    Flippers[0].AutoplayerWait = 600;
    // Row 0's inputs start at 1 so that a stray write of 0 from row 1 would show.
    LeftFlipperInput = 1;
    RightFlipperInput = 1;
    AutoPlay(1);
    AutoPlay(1);
    EXPECT_EQ(AutoplayerSecondInputs[0], 1);
    EXPECT_EQ(LeftFlipperInput, 1);
    EXPECT_EQ(RightFlipperInput, 1);
    EXPECT_EQ(AutoplayerRows[0].Sides[0].Active, 0);
}

}  // namespace
