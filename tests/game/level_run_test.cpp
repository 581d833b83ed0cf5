// zdat level run on a zdat shooter-fixtures tree: the frames of the
// interpreter's timelines counted by hand, the demo's W1M2 run to its end,
// and the tool's errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/shell_fixture.h"

namespace {

namespace fs = std::filesystem;

std::string RunCommand(const std::string& cmd, int* rc) {
    std::string out;
    FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r");
    if (!p) {
        *rc = -1;
        return out;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    const int status = pclose(p);
    *rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// The run's lines "frame F WHAT ..." by WHAT and the rest of the line.
struct RunOutput {
    std::string header;
    std::vector<std::pair<int, std::string>> lines;  // frame, text after the frame number

    // Frames of the lines that start with `prefix`, each once.
    std::vector<int> FramesOf(const std::string& prefix) const {
        std::vector<int> frames;
        for (const auto& [f, text] : lines) {
            if (text.rfind(prefix, 0) == 0 && (frames.empty() || frames.back() != f)) frames.push_back(f);
        }
        return frames;
    }
    int First(const std::string& prefix) const {
        const std::vector<int> f = FramesOf(prefix);
        return f.empty() ? 0 : f[0];
    }
    std::string StateOf(int frame) const {
        for (const auto& [f, text] : lines) {
            if (f == frame && text.rfind("index ", 0) == 0) return text;
        }
        return "";
    }
};

RunOutput Parse(const std::string& out) {
    RunOutput run;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("frame ", 0) != 0) {
            if (run.header.empty()) run.header = line;
            continue;
        }
        size_t end = 0;
        const int f = std::stoi(line.substr(6), &end);
        run.lines.push_back({f, line.substr(6 + end + 1)});
    }
    return run;
}

class LevelRun : public ::testing::Test {
  protected:
    void SetUp() override {
        int rc = -1;
        RunCommand(zdat_ + "shooter-fixtures fixtures", &rc);
        ASSERT_EQ(rc, 0);
    }
    RunOutput RunLevel(const std::string& actions, const std::string& options, int* rc) {
        std::ofstream("fixtures/T.SCC") << "STARTPOS 400 0\nACTIONS\n" << actions;
        return Parse(RunCommand(zdat_ + "level run fixtures --file T.SCT --frame-ms 15.625 " + options, rc));
    }

    zeph_test::TempWorkDir dir_;
    const std::string zdat_ = std::string("'") + ZDAT_PATH + "' ";
};

using FrameList = std::vector<int>;

TEST_F(LevelRun, TimelinesCountedByHand) {
    int rc = -1;
    // 0 PATHTIME, 1 ADDUNIT, 2 WAIT 0, 3 WAIT 3 1, 4 WAIT 0 1, 5 WAIT 2, 6 ENDLEVEL.
    RunOutput r = RunLevel("PATHTIME 2\nADDUNIT 0 1 400 400\nWAIT 0\nWAIT 3 1\nWAIT 0 1\nWAIT 2\nENDLEVEL\n",
                           "--frames 460", &rc);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(r.header, "level 1 time 13000");
    EXPECT_EQ(r.First("arrived unit 0"), 128);
    EXPECT_EQ(r.FramesOf("command 3 WAIT"), FrameList{129});
    EXPECT_EQ(r.FramesOf("command 4 WAIT"), FrameList{317});
    EXPECT_EQ(r.FramesOf("command 5 WAIT"), FrameList{317});
    EXPECT_EQ(r.First("command 6 ENDLEVEL"), 442);
    EXPECT_EQ(r.StateOf(100), "index 3 wait held time 11400");

    r = RunLevel("PATHTIME 2\nADDUNIT 0 1 400 400\nWAIT 1\nENDLEVEL\n", "--frames 130", &rc);
    EXPECT_EQ(r.header, "level 1 time 3000");
    EXPECT_EQ(r.StateOf(126), "index 3 wait held time 984");
    EXPECT_EQ(r.FramesOf("forced-exit"), FrameList{127});
    EXPECT_EQ(r.First("command 3 ENDLEVEL"), 127);
    EXPECT_EQ(r.First("arrived unit 0"), 128);

    // 0 PATHTIME, 1 ADDUNIT, 2 FIRE, 3 LOOP, 4 WAIT, 5 ENDLOOP, 6 ENDLEVEL.
    r = RunLevel("PATHTIME 1\nADDUNIT 0 1 400 400\nFIRE 1\nLOOP 3\nWAIT 1\nENDLOOP\nENDLEVEL\n",
                 "--frames 320", &rc);
    EXPECT_EQ(r.header, "level 1 time 6000");
    EXPECT_EQ(r.FramesOf("command 4 WAIT"), (FrameList{1, 127, 190, 253}));
    EXPECT_EQ(r.FramesOf("command 5 ENDLOOP"), (FrameList{127, 190, 253}));
    EXPECT_EQ(r.StateOf(252).substr(r.StateOf(252).find("time")), "time 1968");
    EXPECT_EQ(r.FramesOf("forced-exit"), FrameList{314});
    EXPECT_EQ(r.First("command 6 ENDLEVEL"), 314);

    r = RunLevel("PATHTIME 1\nADDUNIT 0 1 400 400\nLOOP 3\nWAIT 1\nENDLOOP\nENDLEVEL\n", "--frames 200", &rc);
    EXPECT_EQ(r.FramesOf("command 3 WAIT"), FrameList{1});
    EXPECT_EQ(r.First("command 5 ENDLEVEL"), 127);

    // 0 ADDUNIT, 1 LOOP, 2 WAIT, 3 ENDLOOP, 4 LOOP, 5 FIRE, 6 ENDLOOP, 7 ENDLEVEL.
    r = RunLevel("ADDUNIT 0 1 500 500\nLOOP 2\nWAIT 10\nENDLOOP\nLOOP 2\nFIRE 1\nENDLOOP\nENDLEVEL\n",
                 "--frames 1190", &rc);
    EXPECT_EQ(r.header, "level 1 time 20002");
    FrameList budget;
    for (int f = 1137; f <= 1182; ++f) budget.push_back(f);
    EXPECT_EQ(r.FramesOf("budget-pause"), budget);
    EXPECT_EQ(r.First("command 7 ENDLEVEL"), 1183);
    EXPECT_GT(r.FramesOf("shot ").size(), 0u);
}

TEST_F(LevelRun, DemoLevelWithKillsRunsToItsEnd) {
    fs::copy(std::string(ZEPH_SOURCE_DIR) + "/tests/data/levels/demo", "fixtures",
             fs::copy_options::recursive);
    int rc = -1;
    const RunOutput r = Parse(RunCommand(
        zdat_ + "level run fixtures --level 2 --kill 1@400 --kill 2@400 --kill 3@400 --units --frames 20000",
        &rc));
    ASSERT_EQ(rc, 0);
    for (int u = 0; u < 5; ++u) EXPECT_EQ(r.First("killed unit " + std::to_string(u)), 400) << u;
    // Only the pass before the last revives (group 2 from 900, 200; group 1 needs group 2 alive).
    const FrameList restores = r.FramesOf("command 22 RESTORE");
    ASSERT_EQ(restores.size(), 2u);
    EXPECT_EQ(r.FramesOf("revived unit 2"), FrameList{restores[0]});
    EXPECT_EQ(r.First("revived unit 0"), 0);
    // The indestructible unit is DELETEd and leaves; DELETEALL sends the
    // revived, engaged ones off, which costs the bonus. The last one gone
    // clears the looped wave a frame before ENDLEVEL: 126 calls in all.
    EXPECT_GT(r.First("escaped unit 5 engaged 0"), 400);
    const int gone = r.First("escaped unit 2 engaged 1");
    EXPECT_EQ(r.First("command 32 ENDLEVEL"), gone + 1);
    EXPECT_EQ(r.FramesOf("level-end no-bonus"), FrameList{gone + 125});
    EXPECT_GT(r.First("unit 5 group 5 type 10"), 0);
    // A new game skips HIDDENADDCUNIT; a continued one adds it.
    EXPECT_EQ(r.First("added unit 6"), 0);
    const RunOutput resumed =
        Parse(RunCommand(zdat_ + "level run fixtures --level 2 --resumed --frames 2", &rc));
    EXPECT_EQ(resumed.First("added unit 5 group 4"), 1);
}

TEST_F(LevelRun, BadArgumentsAndData) {
    int rc = -1;
    for (const char* args : {"", "fixtures --frames x", "fixtures --kill 3", "fixtures --kill a@1",
                             "fixtures --level 200", "fixtures --level 1 --file T.SCT", "fixtures --bogus",
                             // 2147484 frames of 1000 ms (999.6 rounded) pass the int32_t clock.
                             "fixtures --frames 2147484 --frame-ms 999.6"}) {
        RunCommand(zdat_ + "level run " + args, &rc);
        EXPECT_EQ(rc, 2) << args;
    }
    RunCommand(zdat_ + "level run no-such-dir", &rc);
    EXPECT_EQ(rc, 1);
    RunCommand(zdat_ + "level run fixtures", &rc);  // no level script
    EXPECT_EQ(rc, 1);
    RunCommand(zdat_ + "level run fixtures --file NONE.SCT", &rc);
    EXPECT_EQ(rc, 1);
}

}  // namespace
