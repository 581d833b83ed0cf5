// Whole games on the demo archive through the real program, headless, each in
// a fresh working folder: A (a new game into world 2, quit from the pause
// menu), B on A's score file (continue, boss 0, world 3, every ball lost, the
// high-score entry and the score report) and C on A's file (a new video mode,
// the restart, the continued game quit at once). Their phase, command and
// sound traces (slots 55, 57, 61, 62 and 69) equal the checked-in ones in
// tests/e2e/whole_games; the score file is read back by a reader of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/campaign_fixture.h"
#include "e2e/whole_games_checks.h"
#include "support/shell_fixture.h"

namespace fs = std::filesystem;

namespace {

const std::string kDemoDir = std::string(ZEPH_BINARY_DIR) + "/demo";
const std::string kGamesDir = std::string(ZEPH_SOURCE_DIR) + "/tests/e2e/whole_games";

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The slots whose requests follow from the game's flow alone; the others
// depend on the play.
bool FlowSound(const std::string& line) {
    static const std::set<std::string> slots = {"55", "57", "61", "62", "69"};
    std::istringstream in(line.substr(std::string("trace sounds: ").size()));
    std::string verb, slot;
    in >> verb >> slot;
    return slots.count(slot) > 0;
}

// The traced lines an expected file holds: phases, commands, the flow's
// sounds and the script's own marks.
std::vector<std::string> Traced(const std::string& errors) {
    std::vector<std::string> out;
    for (const std::string& l : Lines(errors)) {
        if (l.rfind("trace phases: ", 0) == 0 || l.rfind("trace commands: ", 0) == 0 ||
            l.rfind("trace: ", 0) == 0 || (l.rfind("trace sounds: ", 0) == 0 && FlowSound(l)))
            out.push_back(l);
    }
    return out;
}

std::vector<std::string> Expected(const std::string& game) {
    std::vector<std::string> out;
    for (const std::string& l : Lines(Slurp(kGamesDir + "/" + game + ".expected")))
        if (!l.empty() && l[0] != '#') out.push_back(l);
    return out;
}

struct GameRun {
    int exitCode = -1;
    std::string errors;
    std::map<std::string, long long> shown;  // the last "show game" value of each name
    std::vector<std::string> shownLines;
};

// The program in dir with a script of tests/e2e/whole_games, its traces on.
GameRun Play(const std::string& dir, const std::string& game, const std::string& env = "",
             const std::string& args = "") {
    const std::string cmd = "cd '" + dir + "' && " + env + " timeout 300 '" + ZEPHRANT_PATH +
                            "' --headless --trace=phases,commands,sounds --script '" + kGamesDir + "/" +
                            game + ".zs' " + args + " 2> " + game + ".err > " + game + ".out";
    GameRun r;
    const int status = std::system(cmd.c_str());
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.errors = Slurp(dir + "/" + game + ".err");
    r.shownLines = Lines(Slurp(dir + "/" + game + ".out"));
    for (const std::string& l : r.shownLines) {
        std::istringstream in(l);
        std::string name;
        long long value = 0;
        if (in >> name >> value) r.shown[name] = value;
    }
    return r;
}

// A's run in dir: a fresh folder with the demo archive.
GameRun PlayA(const std::string& dir) {
    fs::create_directories(dir);
    fs::copy_file(kDemoDir + "/ZEPHRANT.DAT", dir + "/ZEPHRANT.DAT", fs::copy_options::overwrite_existing);
    return Play(dir, "a");
}

class DemoWholeGames : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("ZEPHRANT_INSTALL_PATH");
        unsetenv("ZEPHRANT_SCORE_DIR");
        unsetenv("ZEPHRANT_LOCK_DIR");
        unsetenv("ZEPHRANT_SCORE_HOST");
        ASSERT_TRUE(fs::exists(kDemoDir + "/ZEPHRANT.DAT"));
    }
    // A's score file copied into a fresh folder for the next game.
    std::string AfterA(const std::string& name) {
        const std::string a = dir_.path() + "/a";
        if (!fs::exists(a + "/CFPB_ZE.DAT")) {
            const GameRun r = PlayA(a);
            EXPECT_EQ(r.exitCode, 0) << r.errors;
        }
        const std::string d = dir_.path() + "/" + name;
        fs::create_directories(d);
        for (const char* f : {"ZEPHRANT.DAT", "CFPB_ZE.DAT"})
            fs::copy_file(a + "/" + f, d + "/" + f, fs::copy_options::overwrite_existing);
        return d;
    }
    zeph_test::TempWorkDir dir_;
};

TEST_F(DemoWholeGames, ANewGameIntoWorldTwoThenQuitFromThePauseMenu) {
    const std::string a1 = dir_.path() + "/a1", a2 = dir_.path() + "/a2";
    GameRun r2;
    std::thread second([&] { r2 = PlayA(a2); });
    const GameRun r1 = PlayA(a1);
    second.join();
    ASSERT_EQ(r1.exitCode, 0) << r1.errors;
    ASSERT_EQ(r2.exitCode, 0) << r2.errors;
    EXPECT_EQ(Traced(r1.errors), Expected("a"));
    // Two runs: the same traces, every sound included, and the same file.
    EXPECT_EQ(r1.errors, r2.errors);
    EXPECT_EQ(r1.shownLines, r2.shownLines);
    EXPECT_EQ(Slurp(a1 + "/CFPB_ZE.DAT"), Slurp(a2 + "/CFPB_ZE.DAT"));
    whole_games::ExpectScoreFileAfterA(a1, r1.shown.at("Score"), nullptr);
}

TEST_F(DemoWholeGames, BContinuesKillsBossZeroLosesEveryBallAndReportsTheFirstPlace) {
    const std::string b1 = AfterA("b1"), b2 = AfterA("b2");
    const std::vector<long long> before = whole_games::SavedGame(b1);
    const whole_games::ScoreFile fileBefore = whole_games::ReadScoreFileParts(b1);
    ASSERT_EQ(before.size(), 9u);
    const std::string host = "ZEPHRANT_SCORE_HOST=http://scores.example ZEPHRANT_JOURNAL=journal.txt";
    GameRun r2;
    std::thread second([&] { r2 = Play(b2, "b", host); });
    const GameRun r1 = Play(b1, "b", host);
    second.join();
    ASSERT_EQ(r1.exitCode, 0) << r1.errors;
    ASSERT_EQ(r2.exitCode, 0) << r2.errors;
    EXPECT_EQ(Traced(r1.errors), Expected("b"));
    EXPECT_EQ(r1.errors, r2.errors);
    EXPECT_EQ(Slurp(b1 + "/CFPB_ZE.DAT"), Slurp(b2 + "/CFPB_ZE.DAT"));
    EXPECT_EQ(Slurp(b1 + "/journal.txt"), Slurp(b2 + "/journal.txt"));

    // The drains: one sound 9 per lost ball, Lives + 1 of them (Lives as the
    // drains started, the last ball alone in play).
    int lost = 0;
    bool draining = false;
    for (const std::string& l : Lines(r1.errors)) {
        if (l == "trace: drains") draining = true;
        if (l == "trace: drained") draining = false;
        if (draining && l.rfind("trace sounds: play 9 ", 0) == 0) ++lost;
    }
    ASSERT_EQ(r1.shownLines.size(), 4u);
    EXPECT_EQ(r1.shownLines[2], "Lives 4");
    EXPECT_EQ(lost, 4 + 1);

    const long long score = r1.shown.at("Score");
    whole_games::ExpectScoreFileAfterB(b1, score, before[1], fileBefore);

    // The opened address carries B's score, world 3, mission 1, difficulty 0
    // and the name.
    std::string letters;
    for (const std::string& l : Lines(Slurp(b1 + "/journal.txt"))) {
        const std::string prefix = "open http://scores.example/hico.php?tt=z&sc=";
        if (l.rfind(prefix, 0) == 0) letters = l.substr(prefix.size());
    }
    whole_games::ExpectReportOfB(b1, letters, score);
}

// The restart's command line from the journal, its script replaced.
std::string RestartedCommand(const std::string& journal, const std::string& script) {
    for (const std::string& l : Lines(journal)) {
        if (l.rfind("restart ", 0) != 0) continue;
        std::istringstream in(l.substr(8));
        std::string cmd, word;
        bool scriptNext = false;
        while (in >> word) {
            cmd += " '" + (scriptNext ? script : word) + "'";
            scriptNext = word == "--script";
        }
        return cmd;
    }
    return {};
}

TEST_F(DemoWholeGames, CSetsANewModeRestartsAndDiscardsTheContinuedGame) {
    std::vector<std::string> files[2];
    for (int run = 0; run < 2; ++run) {
        const std::string c = AfterA("c" + std::to_string(run));
        const GameRun r = Play(c, "c", "ZEPHRANT_JOURNAL=journal.txt");
        ASSERT_EQ(r.exitCode, 0) << r.errors;
        EXPECT_EQ(Traced(r.errors), Expected("c"));
        // The mode is stored before the restart.
        std::vector<std::string> table = whole_games::ReadTable(c);
        ASSERT_EQ(table.size(), 4u);
        EXPECT_EQ(table[1], "1 2");
        const std::string journal = Slurp(c + "/journal.txt");
        const std::string restarted = RestartedCommand(journal, kGamesDir + "/c_restarted.zs");
        ASSERT_FALSE(restarted.empty()) << journal;
        EXPECT_EQ(restarted.substr(0, std::string(ZEPHRANT_PATH).size() + 3),
                  " '" + std::string(ZEPHRANT_PATH) + "'");
        EXPECT_EQ(restarted.substr(restarted.size() - 5), " '/R'");

        const std::string cmd = "cd '" + c + "' && timeout 300" + restarted + " 2> restarted.err > /dev/null";
        const int status = std::system(cmd.c_str());
        const std::string errors = Slurp(c + "/restarted.err");
        ASSERT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << errors;
        EXPECT_EQ(Traced(errors), Expected("c_restarted"));
        // The continued game ended at once: no saved game; the mode stays.
        const std::vector<long long> saved = whole_games::SavedGame(c);
        ASSERT_EQ(saved.size(), 9u);
        EXPECT_EQ(saved[0], 0);
        table = whole_games::ReadTable(c);
        ASSERT_EQ(table.size(), 4u);
        EXPECT_EQ(table[1], "1 2");
        files[run] = {r.errors, errors, Slurp(c + "/CFPB_ZE.DAT")};
    }
    EXPECT_EQ(files[0], files[1]);
}

}  // namespace
