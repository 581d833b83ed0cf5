// zdat unit-trace on a zdat shooter-fixtures tree: one unit's fly-in and path
// against independent evaluations, its fire events, and the tool's errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/oracle.h"
#include "support/run_command.h"
#include "support/shell_fixture.h"

namespace {

// Runs a command, its standard error dropped; its standard output and exit code.
std::string RunCommand(const std::string& cmd, int* rc) {
    // Callers get standard output alone. The redirection is added at the very end, so it covers
    // the whole command line, including a parenthesised group.
    return zeph_test::RunCommand(cmd + " 2>/dev/null", rc);
}

// One parsed "frame" line. Lines are stored in output order, so frames[i] is the frame with number
// i + 1.
struct TraceFrame {
    int state;
    double x, y;
    int index;
};

TEST(UnitTrace, FlyInPathAndFireEvents) {
    zeph_test::TempWorkDir dir;
    int rc = -1;
    RunCommand(std::string("'") + ZDAT_PATH + "' shooter-fixtures fixtures", &rc);
    ASSERT_EQ(rc, 0);
    // The 1100 frames split into 512 of fly-in (8 s at 1/64 s), 512 on the path and 76 after it.
    const std::string trace = RunCommand(
        std::string("'") + ZDAT_PATH +
            "' unit-trace fixtures --type 0 --home 480 620 --path 10 1 1 1 0 --frames 1100 --frame-ms 15.625",
        &rc);
    ASSERT_EQ(rc, 0);
    // The same files in an archive give the same trace.
    RunCommand(std::string("'") + ZDAT_PATH + "' pack fixtures.dat fixtures", &rc);
    ASSERT_EQ(rc, 0);
    const std::string fromArchive = RunCommand(std::string("'") + ZDAT_PATH +
                                                   "' unit-trace fixtures.dat --type 0 --home 480 620 --path "
                                                   "10 1 1 1 0 --frames 1100 --frame-ms 15.625",
                                               &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_TRUE(fromArchive == trace);

    std::istringstream in(trace);
    std::string line;
    std::vector<TraceFrame> frames;
    std::vector<int> firePoints;
    int arrival = -1, pathStart = -1, pathEnd = -1, shots = 0, fireAnimations = 0;
    while (std::getline(in, line)) {
        // Value-initialised because a line that does not match leaves fields unwritten.
        TraceFrame f{};
        long n = 0;
        // An event line fails at its first letter, so the count falls short of 5 and the line goes
        // on to the event checks below.
        if (std::sscanf(line.c_str(), "frame %ld state %d x %lf y %lf index %d", &n, &f.state, &f.x, &f.y,
                        &f.index) == 5) {
            frames.push_back(f);
            continue;
        }
        int v = 0;
        // Events carry no frame number. Their place is the number of frame lines read before them,
        // so an event between frames 512 and 513 gets 512.
        const int at = static_cast<int>(frames.size());
        if (std::sscanf(line.c_str(), "event fire-point %d", &v) == 1) firePoints.push_back(v);
        if (line.rfind("event arrival", 0) == 0) arrival = at;
        if (line == "event path-start 1") pathStart = at;
        if (line.rfind("event path-end", 0) == 0) pathEnd = at;
        if (line == "event shot") ++shots;
        if (line == "event fire-animation") ++fireAnimations;
    }
    ASSERT_EQ(frames.size(), 1100u);
    // The fly-in: STARTPOS (512, -400) to the home in 8 s of 1/64 s frames.
    ASSERT_EQ(arrival, 512);
    // Stops one short of arrival: frame 511 is still in state 3. For k = 1, f is 1/512, which
    // gives x = 511.9375 and y = -398.0078.
    for (int k = 1; k < 512; ++k) {
        const double f = k * 0.015625 / 8.0;
        ASSERT_NEAR(frames[k - 1].x, 512.0 + (480.0 - 512.0) * f, 0.01) << k;
        ASSERT_NEAR(frames[k - 1].y, -400.0 + (620.0 + 400.0) * f, 0.01) << k;
        ASSERT_EQ(frames[k - 1].state, 3);
    }
    // The arrival frame must lie on the home exactly, with no tolerance, because the path starts
    // from this point.
    EXPECT_EQ(frames[511].x, 480.0);
    EXPECT_EQ(frames[511].y, 620.0);
    ASSERT_EQ(pathStart, 512);

    // Path 10 from the home, against the Python evaluation.
    std::string cmd = "python3 '" + std::string(ZEPH_SOURCE_DIR) +
                      "/tests/game/unit_path_oracle.py' 480 620 8 0.015625 588 1 0 1 1 "
                      "0 0 100 50 0 20 0 100 0 20 -100 50";
    const std::string expected = RunCommand(cmd, &rc);
    // An oracle that fails or prints nothing would leave the loop below without a comparison.
    ZEPH_NEED_ORACLE(rc == 0 && !expected.empty(), "python3");
    std::istringstream ein(expected);
    // frames[512] is the first path frame. The oracle is asked for 588 lines, which is 1100 - 512.
    int k = 512;
    while (std::getline(ein, line) && k < 1100) {
        double x, y, u;
        int index;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf %lf %d %lf", &x, &y, &index, &u), 4);
        ASSERT_NEAR(frames[k].x, x, 0.01) << "frame " << k + 1;
        ASSERT_NEAR(frames[k].y, y, 0.01) << "frame " << k + 1;
        // A negative index from the oracle means that the path is over, and the unit must then be
        // in state 0 instead of 4.
        ASSERT_EQ(frames[k].state, index < 0 ? 0 : 4) << "frame " << k + 1;
        ++k;
    }
    // Catches an oracle that printed fewer lines than there are frames left.
    EXPECT_EQ(k, 1100);
    EXPECT_EQ(pathEnd, 512 + 512);
    EXPECT_EQ(firePoints, (std::vector<int>{1, 3, 5}));
    EXPECT_EQ(fireAnimations, 3);
    EXPECT_EQ(shots, 3);
}

TEST(UnitTrace, Errors) {
    zeph_test::TempWorkDir dir;
    const std::string zdat = std::string("'") + ZDAT_PATH + "' ";
    int rc = -1;
    // Exit code 2 stands for a wrong command line and 1, further down, for data that cannot be
    // used. In the last entry 2147484 * 1000 is 2147484000, which is 353 above the largest
    // int32_t.
    for (const char* args :
         {"unit-trace", "unit-trace fixtures", "unit-trace fixtures --type 0",
          "unit-trace fixtures --type x --home 1 1", "unit-trace fixtures --type 0 --home 1",
          "unit-trace fixtures --type 0 --home 1 1 --frames -3",
          "unit-trace fixtures --type 0 --home 1 1 --path 10 1 1 1",
          "unit-trace fixtures --type 0 --home 1 1 --bogus",
          // Past the int32_t millisecond clock.
          "unit-trace fixtures --type 0 --home 1 1 --frames 2147484 --frame-ms 1000"}) {
        RunCommand(zdat + args, &rc);
        EXPECT_EQ(rc, 2) << args;
    }
    // The usage line goes to the standard error stream.
    const std::string usage = RunCommand("(" + zdat + "unit-trace fixtures --type 0 2>&1 >/dev/null)", &rc);
    EXPECT_EQ(rc, 2);
    EXPECT_EQ(usage.rfind("usage: zdat unit-trace DATA --type T --home X Y", 0), 0u) << usage;
    RunCommand(zdat + "unit-trace missing.dat --type 0 --home 1 1", &rc);
    EXPECT_EQ(rc, 1);
    // A folder without the sprites: no unit can be made.
    RunCommand("mkdir empty", &rc);
    RunCommand(zdat + "unit-trace empty --type 0 --home 1 1", &rc);
    EXPECT_EQ(rc, 1);
    RunCommand(zdat + "shooter-fixtures", &rc);
    EXPECT_EQ(rc, 2);
}

}  // namespace
