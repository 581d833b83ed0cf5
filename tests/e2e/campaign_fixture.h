// Whole games through the real program: a table archive (the fixture table
// or the demo table) repacked with a small campaign of the test's own, the
// shooter sprites, and a surface map whose bottom rows are wall, so a ball
// leaves the table only where a script puts it.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/archive_writer.h"
#include "lib/level_script_writer.h"
#include "lib/shooter_fixtures.h"
#include "support/table_fixture.h"

namespace campaign {

namespace fs = std::filesystem;

inline std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One level of a campaign: the master script's lines after its LEVEL line,
// and the level file's text.
struct Level {
    std::string settings;
    std::string actions;
};

// Slot 0 is never played; the levels follow from slot 1.
inline std::vector<zdat::ScriptFile> CampaignFiles(const std::vector<Level>& levels) {
    std::vector<zdat::ScriptFile> files(1);
    files[0].name = "RES\\SA_LEVEL.SCC";
    files[0].text = "LEVEL RES\\LEVELS\\C0.SCT\n";
    files.push_back({"RES\\LEVELS\\C0.SCC", "ACTIONS\nWAIT 1\nENDLEVEL\n"});
    for (size_t i = 0; i < levels.size(); ++i) {
        const std::string stem = "RES\\LEVELS\\C" + std::to_string(i + 1) + ".SC";
        files[0].text += "LEVEL " + stem + "T\n" + levels[i].settings;
        files.push_back({stem + "C", "ACTIONS\n" + levels[i].actions});
    }
    return files;
}

// The game-flow campaign: level 1 a unit to kill on backdrop 0, level 2 a new
// world on backdrop 1, level 3 the same world (BACKGROUND 8); then no slot.
inline std::vector<Level> GameFlowLevels() {
    return {
        {"BACKGROUND 0\n", "STARTPOS 512 900\nADDUNIT 0 1 512 900\nLOOP 1\nWAIT 60\nENDLOOP\nENDLEVEL\n"},
        {"BACKGROUND 1\n", "WAIT 20\nENDLEVEL\n"},
        {"BACKGROUND 8\n", "WAIT 1\nENDLEVEL\n"},
    };
}

// The SCREEN file's last `rows` rows become wall (code 1).
inline void WallBottomRows(std::vector<uint8_t>* screen, int32_t rows) {
    auto& b = *screen;
    ASSERT_GE(b.size(), 68u);
    const int32_t width = b[16] | (b[17] << 8);
    const int32_t height = b[18] | (b[19] << 8);
    const int64_t pixels =
        int64_t{b[28]} | (int64_t{b[29]} << 8) | (int64_t{b[30]} << 16) | (int64_t{b[31]} << 24);
    ASSERT_EQ(static_cast<int64_t>(b.size()), pixels + int64_t{width} * height);
    for (int32_t y = height - rows; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) b[size_t(pixels + int64_t{y} * width + x)] = 1;
}

using Members = zeph_test::TableMembers;

// The campaign and the walled map over the base members; the old level files go.
inline void Repack(Members* m, const std::vector<Level>& levels) {
    for (auto it = m->begin(); it != m->end();) {
        if (it->first.rfind("RES\\LEVELS\\", 0) == 0 || it->first == "RES\\SA_LEVEL.SCC")
            it = m->erase(it);
        else
            ++it;
    }
    for (const zdat::ScriptFile& f : CampaignFiles(levels)) (*m)[f.name] = zdat::ScriptFileBytes(f, false);
    WallBottomRows(&(*m)["RES\\MASK\\P_MASK2.LSC"], 24);
}

// The extra members over m; an empty one removes the member.
inline void AddMembers(Members* m, const Members& extra) {
    for (const auto& [name, bytes] : extra) {
        if (bytes.empty())
            m->erase(name);
        else
            (*m)[name] = bytes;
    }
}

// The fixture table with the shooter sprites (small discs) and the campaign.
inline void WriteFixtureGame(const std::string& dir, const std::vector<Level>& levels,
                             const Members& extra = {}) {
    Members m = zeph_test::FixtureTableMembers();
    for (const zdat::ShooterFixture& f : zdat::ShooterFixtureList()) {
        std::string error;
        m[f.name] = zdat::ShooterFixtureBytes(f, 8, &error);
        ASSERT_FALSE(m[f.name].empty()) << error;
    }
    Repack(&m, levels);
    AddMembers(&m, extra);
    ASSERT_TRUE(zeph_test::WriteTableArchive(m, dir + "/ZEPHRANT.DAT"));
}

inline const std::string& DemoTree() {
    static const std::string tree = std::string(ZEPH_BINARY_DIR) + "/demo/tree";
    return tree;
}

// The demo table (its loose tree, built by the demo_archive fixture) with the campaign.
inline void WriteDemoGame(const std::string& dir, const std::vector<Level>& levels,
                          const Members& extra = {}) {
    ASSERT_TRUE(fs::is_directory(DemoTree()));
    Members m;
    for (const auto& e : fs::recursive_directory_iterator(DemoTree())) {
        if (!e.is_regular_file()) continue;
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(zdat::ReadBytesFromFile(e.path().string(), &bytes));
        m[zdat::MemberNameForPath(fs::relative(e.path(), DemoTree()).generic_string())] = std::move(bytes);
    }
    Repack(&m, levels);
    AddMembers(&m, extra);
    ASSERT_TRUE(zeph_test::WriteTableArchive(m, dir + "/ZEPHRANT.DAT"));
}

struct Run {
    int exitCode = -1;
    std::string errors;
};

// The program, headless, with the script in dir; stderr kept.
inline Run RunGame(const std::string& dir, const std::string& script, const std::string& name = "run") {
    std::ofstream(dir + "/" + name + ".zs") << script;
    const std::string cmd = "cd '" + dir + "' && timeout 300 '" + ZEPHRANT_PATH + "' --headless --script " +
                            name + ".zs /R 2> " + name + ".err > /dev/null";
    const int status = std::system(cmd.c_str());
    Run r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.errors = Slurp(dir + "/" + name + ".err");
    return r;
}

// The score file of dir through tests/e2e/score_file_reader.py, a reader of
// its layout sharing no code with the game, with ARGS before the file; its
// output, or "refused: " and the reason when it refused the file.
inline std::string RunScoreFileReader(const std::string& dir, const std::string& args) {
    const std::string cmd = "python3 '" + std::string(ZEPH_SOURCE_DIR) + "/tests/e2e/score_file_reader.py' " +
                            args + " '" + dir + "/CFPB_ZE.DAT' > '" + dir + "/score.txt' 2> '" + dir +
                            "/score.err'";
    if (std::system(cmd.c_str()) != 0) return "refused: " + Slurp(dir + "/score.err");
    return Slurp(dir + "/score.txt");
}

// The saved game: "present score counter lives world mission difficulty
// backdrop settings-difficulty" (the size, the three ids, the title, the
// saved game's version, CRC-32 and reserved bytes checked).
inline std::string ReadScoreFile(const std::string& dir) {
    std::string line = RunScoreFileReader(dir, "");
    while (!line.empty() && line.back() == '\n') line.pop_back();
    return line;
}

// The ten high-score entries, best first: "place score level extra check
// name", check "ok" when both check words verify, "empty" for score 0, else
// "bad"; one string, the reader's reason, when it refused the file.
inline std::vector<std::string> ReadHighScores(const std::string& dir) {
    std::istringstream in(RunScoreFileReader(dir, "--table"));
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// The game-flow games. Each script starts on the splash of a fresh program;
// with real threads the loader runs on a thread of its own and the script
// waits for its end (the frames it takes are real time, not game time).
struct GameOptions {
    bool realThreads = false;
    // Puts the ball back in play after a world change's relaunch (the fixture
    // table has no launch lane: its lane start lies in the wall).
    std::string afterRelaunch;
};

inline std::string Prologue(const GameOptions& o) {
    return std::string(o.realThreads ? "threads real\n" : "") + "until game LevelCounter 1 500\n";
}

inline const char* kWaitForLoad = "until game Loading 0 10000000\n";

// A new game; ball 0 goes up through the unit, the level ends on the wave's
// fall, level 2 brings world 2.
inline std::string FirstLevelScript(const GameOptions& o) {
    return Prologue(o) +
           "command 101\n"
           "frames 100\n"
           "expect game LiveUnits 1\n"
           "ball place 0 512 1000 0 -8\n"
           "until game LiveUnits 0 200\n"
           // The unit's 1000 points on difficulty 0, world 1.
           "expect game Score 375\n"
           "until game LevelCounter 2 20000\n" +
           kWaitForLoad + o.afterRelaunch +
           // The end bonus 50000 and the clear 10000 on difficulty 0, world 1.
           "expect game Score 22875\n"
           "expect game World 2\n"
           "expect game Mission 1\n"
           "expect game BackgroundIndex 1\n"
           "expect sound 56 1\n"
           "expect sound 57 1\n"
           "expect sound 55 0\n"
           "expect sound 9 0\n"
           "expect game LoadsStarted 1\n"
           "expect game Lives 4\n"
           "expect game SavedPresent 1\n";
}

// Game A: quit after the first level.
inline std::string GameA(const GameOptions& o) { return FirstLevelScript(o) + "quit\n"; }

// Game B, on game A's score file: the continue, then five balls lost below
// the table.
inline std::string GameB(const GameOptions& o) {
    std::string s = Prologue(o) +
                    "command 125\n"
                    "frames 1\n" +
                    kWaitForLoad +
                    "expect game ResumedGame 1\n"
                    "expect game LevelCounter 2\n"
                    "expect game World 2\n"
                    "expect game Mission 1\n"
                    "expect game BackgroundIndex 1\n"
                    "expect game Score 22875\n"
                    "expect game Lives 4\n"
                    "expect game LoadsStarted 1\n";
    for (int lives = 3; lives >= 0; --lives)
        s += "ball place 0 512 2100 0 0\nuntil game Lives " + std::to_string(lives) + " 200\n";
    s += "expect game GameFinished 0\n"
         "ball place 0 512 2100 0 0\n"
         "until game GameFinished 1 200\n" +
         std::string(kWaitForLoad) +
         "expect sound 9 5\n"
         "expect sound 61 1\n"
         "expect sound 62 0\n"
         // The timer's next tick takes the score into the empty table.
         "until game HighScorePending 0 200\n"
         "dialog expect TOPDIALOG\n"
         "dialog click 1\n"
         "dialog expect SENDSCORE\n"
         "dialog click 2\n"
         "dialog expect none\n"
         "expect game LoadsStarted 2\n"
         "expect game SavedPresent 0\n"
         "expect game BackgroundIndex 0\n"
         "expect phase MainMenu\n"
         "quit\n";
    return s;
}

// Game C: as A, then on to the end of the campaign.
inline std::string GameC(const GameOptions& o) {
    return FirstLevelScript(o) + "until game GameFinished 1 20000\n" + kWaitForLoad +
           // Levels 2 and 3 in world 2: 25000 + 5000 each.
           "expect game Score 82875\n"
           "expect sound 56 3\n"
           "expect sound 55 1\n"
           "expect sound 57 1\n"
           "expect sound 62 1\n"
           "expect sound 61 0\n"
           "expect sound 9 0\n"
           "expect game Mission 3\n"
           "expect game LoadsStarted 2\n"
           "expect game SavedPresent 0\n"
           "expect game BackgroundIndex 0\n"
           // The timer's next tick takes the score into the empty table.
           "until game HighScorePending 0 200\n"
           "dialog expect TOPDIALOG\n"
           "dialog click 1\n"
           "dialog expect SENDSCORE\n"
           "dialog click 2\n"
           "dialog expect none\n"
           "expect phase MainMenu\n"
           "quit\n";
}

// Game D: as A, then quit to the main menu (command 112): game over, the
// load of the first backdrop, and the score file written and read again.
inline std::string GameD(const GameOptions& o) {
    return FirstLevelScript(o) +
           "command 112\n"
           "frames 1\n" +
           kWaitForLoad +
           "expect phase MainMenu\n"
           "expect sound 61 1\n"
           "expect game LoadsStarted 2\n"
           "expect game BackgroundIndex 0\n"
           "expect game SavedPresent 1\n"
           "quit\n";
}

}  // namespace campaign
