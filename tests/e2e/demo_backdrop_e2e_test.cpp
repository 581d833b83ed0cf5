// The backdrop on the demo archive, checked from outside: zdat render-table's
// parts of the playfield blend against ImageMagick's sum and mask, and a
// headless run that loads a backdrop from its script.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/oracle.h"
#include "support/run_command.h"
#include "support/shell_fixture.h"

namespace fs = std::filesystem;

namespace {

const std::string kDemoArchive = std::string(ZEPH_BINARY_DIR) + "/demo/ZEPHRANT.DAT";

bool HaveImageMagick() {
    int code = -1;
    const std::string out = zeph_test::RunCommand("convert -version 2>/dev/null", &code);
    return code == 0 && out.find("ImageMagick") != std::string::npos;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class DemoBackdropE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("ZEPHRANT_INSTALL_PATH");
        unsetenv("ZEPHRANT_SCORE_DIR");
        unsetenv("ZEPHRANT_LOCK_DIR");
        ASSERT_TRUE(fs::exists(kDemoArchive));
    }
    zeph_test::TempWorkDir dir_;
};

// The result is the playfield plus the backdrop where the mask is white, and
// the playfield elsewhere, to the last byte.
TEST_F(DemoBackdropE2e, RenderTablePartsAreImageMagicksMaskedSum) {
    ZEPH_NEED_ORACLE(HaveImageMagick(), "ImageMagick's convert and compare");
    for (const char* format : {"4", "3"}) {
        SCOPED_TRACE(std::string("format ") + format);
        int code = -1;
        zeph_test::RunCommand(std::string(ZDAT_PATH) + " render-table " + kDemoArchive + " --format " +
                                  format + " --backdrop 2 --parts D t.png 2>err.txt",
                              &code);
        ASSERT_EQ(code, 0) << Slurp("err.txt");
        for (const char* part : {"playfield", "backdrop", "mask", "result"})
            ASSERT_TRUE(fs::exists(std::string("D/") + part + ".png")) << part;
        zeph_test::RunCommand(
            "convert D/playfield.png D/backdrop.png -compose plus -composite ref.png && "
            "convert D/playfield.png ref.png D/mask.png -composite want.png",
            &code);
        ASSERT_EQ(code, 0);
        const std::string differ =
            zeph_test::RunCommand("compare -metric AE D/result.png want.png null: 2>&1", &code);
        EXPECT_EQ(differ, "0");
        // The blend did something: most of the demo table is see-through.
        const std::string blended =
            zeph_test::RunCommand("compare -metric AE D/result.png D/playfield.png null: 2>&1", &code);
        EXPECT_GT(std::atol(blended.c_str()), 100000) << blended;
        fs::remove_all("D");
    }
}

// A backdrop load from a headless script: the run waits out the loading
// screen's 3000 ms and goes on.
TEST_F(DemoBackdropE2e, AScriptLoadHoldsTheLoadingScreenAndClearsTheFlag) {
    fs::copy_file(kDemoArchive, "ZEPHRANT.DAT");
    std::ofstream("run.zs") << "until game LevelCounter 1 500\nexpect phase MainMenu\n"
                               "load-backdrop 3; frames 1; expect flag LoadingInProgress 0\n"
                               "expect game BackgroundIndex 3\nexpect phase MainMenu\nclose\n";
    const std::string cmd = std::string("timeout 120 ") + ZEPHRANT_PATH +
                            " --headless --script run.zs /R --trace=loader 2> err.txt > /dev/null";
    const int status = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << Slurp("err.txt");
    EXPECT_NE(Slurp("err.txt").find("trace loader: backdrop 3 loaded in 0 ms, held 3000 ms\n"),
              std::string::npos)
        << Slurp("err.txt");
}

}  // namespace
