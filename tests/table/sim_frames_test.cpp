// zdat sim's frames of play on the flipper fixture table written as a surface
// map: the shake trace of a nudge, the attract soak's invariants and summary,
// its repeatability, and the option errors.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "lib/raster_writers.h"
#include "support/mpeg_reference.h"
#include "support/run_command.h"
#include "support/synthetic_table.h"

namespace {

std::string RunSim(const std::string& args, int* exitCode) {
    return zeph_test::RunCommand(std::string(ZDAT_PATH) + " sim " + args + " 2>&1", exitCode);
}

// The value of `key=` in a summary line, or -1.
long long Field(const std::string& out, const std::string& key) {
    const size_t at = out.find(" " + key + "=");
    if (at == std::string::npos) return -1;
    return std::stoll(out.substr(at + key.size() + 2));
}

class SimFramesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SyntheticMap map = MakeFlipperTable();
        // Slopes above the guides' flat tops, so that no ball comes to rest
        // out of play.
        for (int y = 1500; y < 1700; ++y) {
            const int w = 24 + (y - 1500) * 276 / 200;
            map.Rect(0, y, w, y + 1, 1);
            map.Rect(1024 - w, y, 1024, y + 1, 1);
        }
        ASSERT_TRUE(mpegref::WriteFileBytes(
            dir_.File("TABLE.LSC"),
            zdat::WriteScreenFile(map.width, map.height, map.pixels.data(), nullptr)));
    }
    std::string Map() { return dir_.File("TABLE.LSC"); }

    mpegref::TempDir dir_;
};

TEST_F(SimFramesTest, TheShakeTraceOfANudgeFromTheLeft) {
    int code = -1;
    const std::string out =
        RunSim(Map() + " --balls 1 --frames 6 --frame-ms 16 --nudge left@0 --shake-trace --seed 3", &code);
    EXPECT_EQ(code, 0);
    EXPECT_NE(out.find("frame=0 ms=16 shake=5.8000,0.0000 offset=-4,0\n"
                       "frame=1 ms=16 shake=6.4500,0.0000 offset=-4,0\n"
                       "frame=2 ms=16 shake=4.0500,0.0000 offset=-4,0\n"
                       "frame=3 ms=16 shake=1.6500,0.0000 offset=-2,0\n"
                       "frame=4 ms=16 shake=0.0000,0.0000 offset=0,0\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(Field(out, "nudges"), 1);
    // Up at 20 ms falls in the second frame (16..32 ms).
    const std::string up =
        RunSim(Map() + " --balls 1 --frames 3 --frame-ms 16 --nudge up@20 --shake-trace", &code);
    EXPECT_NE(up.find("frame=0 ms=16 shake=0.0000,0.0000 offset=0,0\n"
                      "frame=1 ms=16 shake=0.0000,-5.8000 offset=0,4\n"),
              std::string::npos)
        << up;
}

TEST_F(SimFramesTest, AnAttractSoakKeepsItsInvariantsAndRepeats) {
    const std::string args =
        Map() + " --balls 1 --frames 100000 --frame-ms 5-33 --autoplay --saver --check --seed 9";
    int first = -1, second = -1;
    const std::string a = RunSim(args, &first);
    const std::string b = RunSim(args, &second);
    std::printf("%s", a.c_str());
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(a, b);
    ASSERT_EQ(a.rfind("hash=", 0), 0u) << a;
    EXPECT_EQ(Field(a, "frames"), 100000);
    EXPECT_GT(Field(a, "saves"), 100);
    EXPECT_EQ(Field(a, "nonfinite"), 0);
    EXPECT_LE(Field(a, "longest-inside"), 2);
    EXPECT_EQ(Field(a, "bad-phases"), 0);
    // Without the saver the ball drains and comes back from its lane.
    int code = -1;
    const std::string drains =
        RunSim(Map() + " --balls 1 --frames 20000 --frame-ms 5-33 --autoplay --check", &code);
    EXPECT_EQ(code, 0) << drains;
    EXPECT_EQ(Field(drains, "saves"), 0);
    EXPECT_GT(Field(drains, "relaunches"), 0);
}

TEST_F(SimFramesTest, MalformedFrameOptionsAreRefused) {
    for (const char* bad :
         {"--frames 10 --frame-ms 0-5", "--frames 10 --frame-ms 9-5", "--frames 10 --frame-ms x",
          "--frames 10 --nudge side@5", "--frames 10 --nudge left@", "--frames 10 --nudge left@-1",
          "--frames 10 --nudge left@5,", "--frames -1"}) {
        SCOPED_TRACE(bad);
        int code = -1;
        RunSim(Map() + " " + bad, &code);
        EXPECT_EQ(code, 2);
    }
}

}  // namespace
