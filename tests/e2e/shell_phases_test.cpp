// The shell's phases from outside: the real program, headless, runs
// tests/e2e/shell_phases.zs on the demo archive when it is built (else on the
// fixture table) and its phase trace must equal the checked-in one; and with
// every save refused by a file-size limit the program runs on and quits with
// code 0, leaving the old score file as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/shell_fixture.h"

namespace fs = std::filesystem;

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> LinesStarting(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    return out;
}

struct ProgramRun {
    int exitCode = -1;
    std::string errors;
};

// The program in dir with the script and switches. With a limit, a shell
// file-size limit (ulimit -f) holds for the program alone: its trace and exit
// code come out through a pipe.
ProgramRun RunProgram(const std::string& dir, const std::string& script, const std::string& switches,
                      const std::string& limit = "") {
    const std::string program =
        "'" + std::string(ZEPHRANT_PATH) + "' --headless " + switches + " --script '" + script + "'";
    const std::string cmd =
        limit.empty() ? "cd '" + dir + "' && " + program + " 2> stderr.txt > /dev/null; echo $? > code.txt"
                      : "cd '" + dir + "' && (ulimit -f " + limit + "; " + program +
                            " 2>&1 > /dev/null; echo \"exit $?\") | cat > stderr.txt";
    ProgramRun r;
    if (std::system(cmd.c_str()) != 0) return r;
    r.errors = Slurp(dir + "/stderr.txt");
    if (limit.empty()) {
        r.exitCode = std::atoi(Slurp(dir + "/code.txt").c_str());
    } else {
        const size_t at = r.errors.rfind("exit ");
        if (at != std::string::npos) r.exitCode = std::atoi(r.errors.c_str() + at + 5);
    }
    return r;
}

class ShellPhasesE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("ZEPHRANT_INSTALL_PATH");
        unsetenv("ZEPHRANT_SCORE_DIR");
        unsetenv("ZEPHRANT_LOCK_DIR");
        const std::string demo = std::string(ZEPH_BINARY_DIR) + "/demo/ZEPHRANT.DAT";
        if (fs::exists(demo)) {
            fs::copy_file(demo, dir_.path() + "/ZEPHRANT.DAT");
        } else {
            zeph_test::WriteMinimalArchive(dir_.path());
        }
    }
    zeph_test::TempWorkDir dir_;
};

TEST_F(ShellPhasesE2e, ThePhaseTraceOfSplashTipsMenuAttractGameAndPauseIsTheCheckedInOne) {
    const std::string source = ZEPH_SOURCE_DIR;
    const ProgramRun r = RunProgram(dir_.path(), source + "/tests/e2e/shell_phases.zs",
                                    "--trace=phases,commands,controls,scorefile");
    ASSERT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(LinesStarting(r.errors, "trace phases:"),
              LinesStarting(Slurp(source + "/tests/e2e/shell_phases.expected"), "trace phases:"));
    EXPECT_EQ(LinesStarting(r.errors, "trace commands:"),
              (std::vector<std::string>{"trace commands: 120", "trace commands: 116", "trace commands: 101",
                                        "trace commands: 110", "trace commands: 113"}));
    // The left flipper only while left Shift was held.
    const std::vector<std::string> controls = LinesStarting(r.errors, "trace controls:");
    int held = 0;
    for (const std::string& l : controls) held += l.find("left 1 ") != std::string::npos ? 1 : 0;
    EXPECT_EQ(held, 3);
    EXPECT_GT(controls.size(), 3u);
    // The tips for people to look at.
    EXPECT_EQ(Slurp(dir_.path() + "/tips.png").substr(0, 4), "\x89PNG");
    // The score file as a reader of its layout sees it.
    std::ofstream(dir_.path() + "/read.py") << R"PY(
import struct, sys, zlib
d = open(sys.argv[1], 'rb').read()
assert len(d) == 1924, len(d)
for o in (0, 1596, 1908):
    assert d[o:o+13] == b'CFPB_ZEPHRANT', o
assert zlib.crc32(d[1612:1904]) == struct.unpack_from('<I', d, 1904)[0]
print(struct.unpack_from('<i', d, 1612)[0])
)PY";
    const std::string cmd = "python3 '" + dir_.path() + "/read.py' '" + dir_.path() + "/CFPB_ZE.DAT' > '" +
                            dir_.path() + "/read.txt'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(Slurp(dir_.path() + "/read.txt"), "0\n") << "no saved game after a quit from the first level";
}

TEST_F(ShellPhasesE2e, RefusedSavesLeaveTheOldFileAndTheProgramRunsOn) {
    // A first run leaves a score file.
    std::ofstream(dir_.path() + "/first.zs") << "advance 50\nframes 1\nclose\n";
    ASSERT_EQ(RunProgram(dir_.path(), "first.zs", "").exitCode, 0);
    const std::string before = Slurp(dir_.path() + "/CFPB_ZE.DAT");
    ASSERT_EQ(before.size(), 1924u);

    struct Case {
        const char* what;
        const char* script;
        int saves;
    } const cases[] = {
        {"skill thrice, then quit",
         "command 102\ncommand 102\ncommand 102\nframes 1\ncommand 107\nframes 5\n", 4},
        {"a high score that does not place, then quit from the pause",
         "command 101\nframes 2\ncommand 108\nframes 1\nkey Escape\nframes 1\nexpect phase Paused\n"
         "command 113\nframes 5\n",
         1},
    };
    for (const Case& c : cases) {
        std::ofstream(dir_.path() + "/refused.zs")
            << "advance 50\nframes 1\nkey Space\nframes 1\nexpect phase MainMenu\n"
            << c.script;
        const ProgramRun r = RunProgram(dir_.path(), "refused.zs", "--trace=scorefile", "0");
        EXPECT_EQ(r.exitCode, 0) << c.what << "\n" << r.errors;
        EXPECT_EQ(Slurp(dir_.path() + "/CFPB_ZE.DAT"), before) << c.what;
        const std::vector<std::string> saves = LinesStarting(r.errors, "trace scorefile: save");
        // The quit's own save and the shut-down's.
        EXPECT_EQ(int(saves.size()), c.saves + 1) << c.what << "\n" << r.errors;
        for (const std::string& l : saves) EXPECT_NE(l.find(" failed"), std::string::npos) << l;
    }
}

}  // namespace
