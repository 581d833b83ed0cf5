// zdat level run --table on the demo table: a unit's aimed shot turns into a
// rolling fireball in the left flipper's box and bursts on the resting
// flipper; a press timed from that run sends it back, and a second press
// drives it up the table. A missing table archive is an error.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/shell_fixture.h"

namespace {

const std::string kDemo = std::string(ZEPH_BINARY_DIR) + "/demo/ZEPHRANT.DAT";

std::string RunTool(const std::string& args, int* rc) {
    std::string out;
    FILE* p = popen((std::string("'") + ZDAT_PATH + "' level run " + args + " 2>err.txt").c_str(), "r");
    if (!p) return out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    const int status = pclose(p);
    *rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// One frame's line of a shot: "frame F shot 0 at X Y frame N fireball B roll R returned T".
struct ShotLine {
    int frame;
    float x, y;
    int spriteFrame, fireball;
    unsigned roll;
    int returned;
};

struct ToolRun {
    std::vector<ShotLine> shot;  // shot 0's lines
    std::vector<std::string> lines;
    int Frame(const std::string& what) const {  // the first frame of a line holding `what`, 0 none
        for (const std::string& l : lines)
            if (l.find(what) != std::string::npos) return std::stoi(l.substr(6));
        return 0;
    }
    bool Has(const std::string& what) const { return Frame(what) != 0; }
};

ToolRun Parse(const std::string& out) {
    ToolRun r;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        r.lines.push_back(line);
        ShotLine s{};
        if (std::sscanf(line.c_str(), "frame %d shot 0 at %f %f frame %d fireball %d roll %u returned %d",
                        &s.frame, &s.x, &s.y, &s.spriteFrame, &s.fireball, &s.roll, &s.returned) == 7)
            r.shot.push_back(s);
    }
    return r;
}

class DemoLevelRunTable : public ::testing::Test {
  protected:
    void SetUp() override {
        // One unit at its home, firing once: the seed sends the shot to the left flipper.
        std::ofstream("T.SCC")
            << "STARTPOS 300 600\nACTIONS\nADDUNIT 0 1 300 600\nWAIT 1\nFIRE 1\nWAIT 20\nENDLEVEL\n";
    }
    ToolRun Level(const std::string& presses) {
        int rc = -1;
        const ToolRun r =
            Parse(RunTool(". --file T.SCT --table '" + kDemo + "' --frames 900 --seed 1" + presses, &rc));
        EXPECT_EQ(rc, 0);
        return r;
    }
    zeph_test::TempWorkDir dir_;
};

TEST_F(DemoLevelRunTable, AShotBurstsOnTheRestingFlipperOrIsSentBackByATimedPress) {
    const ToolRun rest = Level("");
    ASSERT_FALSE(rest.shot.empty());
    EXPECT_TRUE(rest.Has("shot 0 type 0 from 300.0000 600.0000 to "));
    // It flies, then rolls as fireball 0 from inside the flipper's box, never sent back.
    int rolling = 0;
    for (const ShotLine& s : rest.shot) {
        if (s.fireball == 0 && rolling == 0) rolling = s.frame;
        EXPECT_EQ(s.returned, 0);
        EXPECT_EQ(s.fireball, s.frame < rolling || rolling == 0 ? -1 : 0) << s.frame;
    }
    ASSERT_GT(rolling, 0);
    const ShotLine& first = rest.shot[size_t(rolling - rest.shot.front().frame)];
    EXPECT_GT(first.y, 1800.0f);
    EXPECT_LT(first.x, 512.0f) << "the left flipper's side";
    EXPECT_EQ(first.roll, 5000u - 16u);
    // The burst: the flipper effect (type 2) and the left flipper's 2.5 on difficulty 0.
    const int burst = rest.Frame("shot 0 ended");
    ASSERT_GT(burst, rolling);
    EXPECT_LT(burst, rolling + 20);
    EXPECT_EQ(rest.Frame("flipper left health 97.5000 damage 0"), burst);
    EXPECT_EQ(rest.Frame("effect 0 started type 2 "), burst);
    EXPECT_FALSE(rest.Has("flipper right"));

    // Held up until three frames before the burst: it meets the flipper on its
    // way down and goes back; the flipper loses nothing.
    const std::string firstPress =
        " --press left@" + std::to_string(burst - 50) + "-" + std::to_string(burst - 3);
    const ToolRun back = Level(firstPress);
    EXPECT_FALSE(back.Has("flipper left"));
    const int returned = back.Frame("returned 1");
    ASSERT_GT(returned, 0);
    EXPECT_LE(returned, burst + 1);
    EXPECT_FALSE(back.Has("effect 0 started type 2 "));

    // The next press strikes it up the table, where it bursts on a wall.
    const ToolRun up =
        Level(firstPress + " --press left@" + std::to_string(burst + 31) + "-" + std::to_string(burst + 51));
    EXPECT_FALSE(up.Has("flipper left"));
    float highest = 3000.0f;
    for (const ShotLine& s : up.shot)
        if (s.frame > burst) highest = std::min(highest, s.y);
    EXPECT_LT(highest, 1200.0f);
    EXPECT_TRUE(up.Has("effect 0 started type 3 ")) << "the burst away from the flippers";
}

TEST_F(DemoLevelRunTable, AMissingTableOrAPressWithoutOneIsAnError) {
    int rc = -1;
    RunTool(". --file T.SCT --table NO-SUCH.DAT --frames 10", &rc);
    EXPECT_EQ(rc, 1);
    std::ifstream in("err.txt");
    std::stringstream err;
    err << in.rdbuf();
    EXPECT_NE(err.str().find("cannot mount the table NO-SUCH.DAT"), std::string::npos) << err.str();
    for (const char* args :
         {". --file T.SCT --press left@1-5", ". --file T.SCT --table x --press up@1-5",
          ". --file T.SCT --table x --press left@5-1", ". --file T.SCT --table x --press left"}) {
        RunTool(args, &rc);
        EXPECT_EQ(rc, 2) << args;
    }
}

}  // namespace
