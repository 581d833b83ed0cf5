// The game on the demo archive: start-up passes the table loading with the
// real table, and the archive repacked without its surface map ends at once.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/shell_fixture.h"

namespace fs = std::filesystem;

namespace {

// The build's demo folder holds the packed ZEPHRANT.DAT and, under tree, the same kind of content
// as loose files; tests change only copies of it.
const std::string kDemoDir = std::string(ZEPH_BINARY_DIR) + "/demo";

// A file that cannot be opened reads as empty text. A check that a trace line is absent would then
// pass, so the start-up tests pair it with one that another line is present.
std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The game in the working directory with a script that waits on the splash
// and closes; its exit code, stderr in err.txt.
int RunGame() {
    // Script, archive and err.txt are all relative paths, so the archive must be in the working
    // directory before the call.
    std::ofstream("run.zs") << "advance 500\nexpect phase Splash\nclose\n";
    // A hung game is ended after 120 s and timeout then returns 124, which fails the callers'
    // check for 0.
    const std::string cmd = std::string("timeout 120 ") + ZEPHRANT_PATH +
                            " --headless --script run.zs --trace=startup,table 2> err.txt";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class DemoTableE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        // The game inherits this process's environment, so values set in the caller's shell are
        // dropped before it starts.
        unsetenv("ZEPHRANT_INSTALL_PATH");
        unsetenv("ZEPHRANT_SCORE_DIR");
        unsetenv("ZEPHRANT_LOCK_DIR");
        ASSERT_TRUE(fs::exists(kDemoDir + "/ZEPHRANT.DAT"));
    }
    zeph_test::TempWorkDir dir_;
};

TEST_F(DemoTableE2e, StartUpPassesTheTableLoadingAndStaysOnTheSplash) {
    fs::copy_file(kDemoDir + "/ZEPHRANT.DAT", dir_.path() + "/ZEPHRANT.DAT");
    EXPECT_EQ(RunGame(), 0) << Slurp("err.txt");
    const std::string err = Slurp("err.txt");
    EXPECT_NE(err.find("trace startup: running"), std::string::npos) << err;
    // RunGame turns the table trace on, so silence here means that no table file was refused.
    EXPECT_EQ(err.find("trace table:"), std::string::npos) << err;
}

TEST_F(DemoTableE2e, WithoutTheSurfaceMapTheGameEndsAtOnceNamingTheMap) {
    fs::copy(kDemoDir + "/tree", dir_.path() + "/tree", fs::copy_options::recursive);
    // remove returns false for a file that was not there, so this also proves that the tree had
    // the map.
    ASSERT_TRUE(fs::remove(dir_.path() + "/tree/RES/MASK/P_MASK2.LSC"));
    const std::string pack = std::string(ZDAT_PATH) + " pack ZEPHRANT.DAT tree > pack.txt 2>&1";
    ASSERT_EQ(std::system(pack.c_str()), 0) << Slurp("pack.txt");
    // The exit code is 0 as after a good start; only the traces tell the two apart.
    EXPECT_EQ(RunGame(), 0);
    const std::string err = Slurp("err.txt");
    EXPECT_NE(err.find("trace table: refused RES\\MASK\\P_MASK2.LSC: load failed"), std::string::npos) << err;
    EXPECT_NE(err.find("trace startup: ended: table loading"), std::string::npos) << err;
    EXPECT_EQ(err.find("trace startup: running"), std::string::npos) << err;
}

// The tool composes the table once through start-up's own loading steps.
TEST_F(DemoTableE2e, RenderTableDrawsTheLoadedTableAndSumsItUp) {
    const std::string cmd = std::string(ZDAT_PATH) + " render-table " + kDemoDir +
                            "/ZEPHRANT.DAT --format 4 --resolution 2 t.png > out.txt 2> err.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << Slurp("err.txt");
    EXPECT_EQ(Slurp("out.txt"),
              "map 1024x2048 depth 1024x768 masks 30/30 sets 24/24 overlay 97 ball 50 point 62\n");
    EXPECT_GT(fs::file_size("t.png"), 1000u);
    // The tool also takes an unpacked tree in place of an archive. Resolution 1 gives a depth of
    // 800x600 where 2 gave 1024x768.
    const std::string small = std::string(ZDAT_PATH) + " render-table " + kDemoDir +
                              "/tree --format 2 --resolution 1 s.png > out.txt 2> err.txt";
    ASSERT_EQ(std::system(small.c_str()), 0) << Slurp("err.txt");
    EXPECT_NE(Slurp("out.txt").find("depth 800x600"), std::string::npos);
    EXPECT_NE(Slurp("out.txt").find("point 48"), std::string::npos);

    fs::copy(kDemoDir + "/tree", dir_.path() + "/tree", fs::copy_options::recursive);
    ASSERT_TRUE(fs::remove(dir_.path() + "/tree/RES/ANIM/BALL.IMG"));
    const std::string refused = std::string(ZDAT_PATH) + " render-table tree r.png > out.txt 2> err.txt";
    const int status = std::system(refused.c_str());
    // Exactly 1 is the refusal; a shell that cannot find the tool would give 127.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    EXPECT_NE(Slurp("err.txt").find("refused RES\\ANIM\\BALL.IMG: load failed"), std::string::npos)
        << Slurp("err.txt");
    EXPECT_FALSE(fs::exists("r.png"));
}

}  // namespace
