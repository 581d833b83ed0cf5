// zdat level dump: the compiled level script as text, from a loose tree or an
// archive.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "level_fixture.h"

namespace {

// The code is the exit status, or 128 plus the signal number when the command was killed, so
// signal 11 reads as 139 and cannot pass for one of the expected codes 0, 1 and 2.
struct ToolRun {
    int code;
    std::string out;
    std::string err;
};

// Inside single quotes the shell takes everything literally except the quote itself. That one is
// written by closing the string, adding an escaped quote and opening it again: it's becomes
// 'it'\''s'. The backslashes in level names therefore reach the tool unchanged.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

ToolRun Zdat(const std::vector<std::string>& args) {
    std::string cmd = Quote(ZDAT_PATH);
    for (const auto& a : args) cmd += " " + Quote(a);
    cmd += " >out.txt 2>err.txt";
    const int status = std::system(cmd.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), Slurp("out.txt"),
            Slurp("err.txt")};
}

std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // Matches only at the very start of a line, so "level " finds the slot headers and not the
        // indented lines below them.
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    }
    return lines;
}

class LevelDumpTest : public ::testing::Test {
  protected:
    // Writes the same campaign three ways: as a loose tree, as an archive of plain files and as an
    // archive whose files are wrapped in containers. The relative names land in the temporary
    // directory, because dir_ is constructed before SetUp runs.
    void SetUp() override {
        const auto files = levelfix::DemoCampaign();
        std::string error;
        ASSERT_TRUE(zdat::WriteScriptTree("tree", files, false, &error)) << error;
        for (bool wrap : {false, true}) {
            zdat::ArchiveWriter archive;
            ASSERT_TRUE(zdat::AddScriptFiles(&archive, files, wrap, &error)) << error;
            ASSERT_TRUE(archive.WriteFile(wrap ? "wrapped.dat" : "plain.dat", &error)) << error;
        }
    }
    levelfix::WorkDir dir_;
};

}  // namespace

TEST_F(LevelDumpTest, TreeAndArchivesPrintTheSameLevels) {
    // The dump of the loose tree is the reference. The other three forms have to print exactly the
    // same text, so the detailed lines further down need checking only once.
    const ToolRun tree = Zdat({"level", "dump", "tree"});
    ASSERT_EQ(tree.code, 0) << tree.err;
    EXPECT_EQ(tree.err, "");
    // The same tree with every file put in a container by the tool.
    for (const auto& e : levelfix::fs::recursive_directory_iterator("tree")) {
        if (!e.is_regular_file()) continue;
        const levelfix::fs::path out = "ctree" / levelfix::fs::relative(e.path(), "tree");
        levelfix::fs::create_directories(out.parent_path());
        ASSERT_EQ(Zdat({"container", "wrap", e.path().string(), out.string()}).code, 0) << out;
    }
    for (const char* data : {"plain.dat", "wrapped.dat", "ctree"}) {
        const ToolRun r = Zdat({"level", "dump", data});
        ASSERT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, tree.out) << data;
    }
    const auto levels = LinesStartingWith(tree.out, "level ");
    // A full dump prints only the slots that hold a level, here 0 to 9.
    ASSERT_EQ(levels.size(), 10u);
    EXPECT_EQ(levels[0], "level 0 valid file \"RES\\LEVELS\\L00.SCC\"");
    EXPECT_EQ(levels[2], "level 2 valid file \"RES\\LEVELS\\W1M2.SCC\"");
    EXPECT_EQ(levels[9], "level 9 valid file \"RES\\LEVELS\\W6M1.SCC\"");
    // In the csequence line the last number of each item is its running end time: 80, then 80 + 80
    // = 160, and still 160 for the closing item of length 0, which is also the total.
    const std::string expected[] = {
        "  name \"FIRST CONTACT, PART 1\"",
        "  mission 1 \"CLEAR THE SCOUTS\"",
        "  time 180 endtime 2500 background 0 restoreshield 0",
        "  bonusesprob 0.6 enemyattack 1 enemydefence 1",
        "  enemysubst 3 1001",
        "  path 2 origin 412 700 points 4 fire: 0 0, 160 0, 160 120.00001, 0 120.00001",
        "  csequence 1 slot 1 items 3 total 160: 1 2 80 80, 1 3 80 160, 0 0 0 160",
        "  command 3 ADDUNIT 3: 2 1 0 572 700 0 0 0 0.25 2",
        "  command 5 ADDUNIT 3: 3 2 0 439 339 0 0 0 0 -1",
        "  command 17 MOVEPATH 6: 9 1 0 0 0 1.2 1.2 1 0 -1",
        "  command 32 ENDLEVEL 0: 0 0 0 0 0 0 0 0 0 -1",
    };
    // The added newline makes each text match up to the end of its line, so a longer last value
    // would not pass.
    for (const std::string& line : expected) EXPECT_NE(tree.out.find(line + "\n"), std::string::npos) << line;
}

TEST_F(LevelDumpTest, OneSlotOrOneLevelFile) {
    const ToolRun all = Zdat({"level", "dump", "tree"});
    const ToolRun two = Zdat({"level", "dump", "plain.dat", "--level", "2"});
    ASSERT_EQ(two.code, 0) << two.err;
    // The part of the full dump from one slot header to the next must equal the dump of that slot
    // alone. The space after the number keeps "level 2 " from matching a header such as "level 20
    // ".
    const auto begin = all.out.find("level 2 ");
    const auto end = all.out.find("level 3 ");
    ASSERT_NE(begin, std::string::npos);
    EXPECT_EQ(two.out, all.out.substr(begin, end - begin));

    // Asking for an empty slot is no error: it exits with 0 and prints the slot as invalid.
    const ToolRun empty = Zdat({"level", "dump", "tree", "--level", "50"});
    ASSERT_EQ(empty.code, 0);
    EXPECT_EQ(LinesStartingWith(empty.out, "level ")[0], "level 50 invalid file \"\"");

    // One file alone: the same commands as its slot, without the master
    // script's settings.
    const ToolRun file = Zdat({"level", "dump", "wrapped.dat", "--file", "RES\\LEVELS\\W1M2.SCT"});
    ASSERT_EQ(file.code, 0) << file.err;
    EXPECT_EQ(LinesStartingWith(file.out, "level ")[0], "level -1 invalid file \"RES\\LEVELS\\W1M2.SCC\"");
    EXPECT_EQ(LinesStartingWith(file.out, "  command "), LinesStartingWith(two.out, "  command "));
    EXPECT_NE(file.out.find("  time -1 endtime 2000 background -1 restoreshield 0\n"), std::string::npos);
}

// Exit code 1 means that the data could not be opened or lacks the file asked for. Code 2 means
// that the command line itself is wrong: no data path, an unknown option, or slot 128 when the
// last one is 127.
TEST_F(LevelDumpTest, FailuresGiveAOneLineReason) {
    ASSERT_TRUE(zdat::WriteBytesToFile("junk.dat", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'a', 'r', 'c'}));
    levelfix::fs::create_directory("emptydir");
    struct Case {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{"level", "dump", "junk.dat"}, 1},
        {{"level", "dump", "missing.dat"}, 1},
        {{"level", "dump", "emptydir"}, 1},
        {{"level", "dump", "tree", "--file", "RES\\LEVELS\\NOFILE.SCT"}, 1},
        {{"level", "dump"}, 2},
        {{"level", "dump", "tree", "--level", "128"}, 2},
        {{"level", "dump", "tree", "--bogus"}, 2},
    };
    for (const Case& c : cases) {
        const ToolRun r = Zdat(c.args);
        EXPECT_EQ(r.code, c.code) << c.args.back();
        EXPECT_EQ(r.out, "") << c.args.back();
        // Has to come before the next check. For an empty text find gives npos, and size() - 1
        // wraps to the same value, so the comparison would pass with no message at all.
        ASSERT_FALSE(r.err.empty()) << c.args.back();
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    }
}
