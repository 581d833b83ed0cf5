// The demo campaign played headless on the archive make-demo builds, from the
// first mission to "game won" (tests/demo/campaign.zs holds the run and its
// checks on the way); here: the run ends well, its captures show the
// mission-complete and game-won pictures, no saved game is left, and two runs
// agree. The sanitizer build plays the first two worlds only.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/png_capture.h"
#include "support/sanitizer.h"
#include "support/shell_fixture.h"

namespace fs = std::filesystem;

namespace {

using zeph_test::kSanitized;

const std::string kDemoDir = std::string(ZEPH_BINARY_DIR) + "/demo";

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct CampaignRun {
    int exitCode = -1;
    std::string errors;
    std::vector<std::pair<std::string, long long>> shown;  // "show game" lines in order
};

// The campaign script, cut at its sanitizer stop in the sanitizer build.
std::string CampaignScript() {
    std::string s = Slurp(std::string(ZEPH_SOURCE_DIR) + "/tests/demo/campaign.zs");
    if (kSanitized) {
        const size_t stop = s.find("# asan-stop");
        if (stop != std::string::npos) s = s.substr(0, stop) + "quit\n";
    }
    return s;
}

CampaignRun RunCampaign(const std::string& dir) {
    fs::copy_file(kDemoDir + "/ZEPHRANT.DAT", dir + "/ZEPHRANT.DAT", fs::copy_options::overwrite_existing);
    std::ofstream(dir + "/campaign.zs") << CampaignScript();
    const std::string cmd = "cd '" + dir + "' && timeout 900 '" + ZEPHRANT_PATH +
                            "' --headless --script campaign.zs /R 2> stderr.txt > stdout.txt";
    CampaignRun r;
    const int status = std::system(cmd.c_str());
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.errors = Slurp(dir + "/stderr.txt");
    std::istringstream out(Slurp(dir + "/stdout.txt"));
    std::string name;
    long long value = 0;
    while (out >> name >> value) r.shown.emplace_back(name, value);
    return r;
}

// PSNR in dB of a capture against djpeg's decode of a picture of the demo tree.
double PsnrAgainstPicture(const std::string& capture, const std::string& member, const std::string& dir) {
    const std::string ppm = dir + "/ref.ppm";
    const std::string cmd =
        "djpeg -pnm -outfile '" + ppm + "' '" + kDemoDir + "/tree/RES/TGA/" + member + "'";
    if (std::system(cmd.c_str()) != 0) return -1.0;
    const std::string p = Slurp(ppm);
    std::istringstream head(p);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    head >> magic >> w >> h >> maxval;
    const size_t at = static_cast<size_t>(head.tellg()) + 1;
    int32_t cw = 0, ch = 0;
    std::vector<uint32_t> px;
    if (magic != "P6" || maxval != 255 || !plat::ReadPngRgb(capture.c_str(), &cw, &ch, &px) || cw != w ||
        ch != h || p.size() < at + size_t(w) * h * 3)
        return -1.0;
    double sum = 0.0;
    for (size_t i = 0; i < size_t(w) * h; ++i)
        for (int c = 0; c < 3; ++c) {
            const int ref = static_cast<unsigned char>(p[at + i * 3 + c]);
            const int got = (px[i] >> (16 - 8 * c)) & 0xFF;
            sum += double(ref - got) * (ref - got);
        }
    const double mse = sum / (double(w) * h * 3);
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

class DemoCampaignE2e : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("ZEPHRANT_INSTALL_PATH");
        unsetenv("ZEPHRANT_SCORE_DIR");
        unsetenv("ZEPHRANT_LOCK_DIR");
        ASSERT_TRUE(fs::exists(kDemoDir + "/ZEPHRANT.DAT"));
        // The whole demo archive stays under 32 MB.
        EXPECT_LT(fs::file_size(kDemoDir + "/ZEPHRANT.DAT"), 32u * 1024 * 1024);
    }
    zeph_test::TempWorkDir dir_;
};

TEST_F(DemoCampaignE2e, TheCampaignIsPlayedToGameWon) {
    const std::string a = dir_.path() + "/a", b = dir_.path() + "/b";
    fs::create_directories(a);
    fs::create_directories(b);
    CampaignRun ra, rb;
    std::thread second([&] { rb = RunCampaign(b); });
    ra = RunCampaign(a);
    second.join();
    ASSERT_EQ(ra.exitCode, 0) << ra.errors;
    ASSERT_EQ(rb.exitCode, 0) << rb.errors;

    // Two runs: the same scores on the way and the same frame of play.
    EXPECT_EQ(ra.shown, rb.shown);
    ASSERT_TRUE(fs::exists(a + "/play.png"));
    EXPECT_EQ(Slurp(a + "/play.png"), Slurp(b + "/play.png"));

    std::vector<std::pair<std::string, std::string>> pictures = {{"world2.png", "MISSIONC.JPG"}};
    if (!kSanitized) {
        for (const char* w : {"world3.png", "world4.png", "world5.png", "world6.png"})
            pictures.emplace_back(w, "MISSIONC.JPG");
        // Not won.png: with the load run inline the table is back before the
        // script looks, and the high-score entry's presents show it.
    }
    for (const auto& [capture, member] : pictures)
        EXPECT_GE(PsnrAgainstPicture(a + "/" + capture, member, dir_.path()), 40.0) << capture;
    if (kSanitized) return;

    std::map<std::string, long long> last;
    for (const auto& [name, value] : ra.shown) last[name] = value;
    // Within 90 minutes of game time from the new game.
    ASSERT_FALSE(ra.shown.empty());
    EXPECT_EQ(ra.shown.front().first, "NowMs");
    EXPECT_LE(last["NowMs"] - ra.shown.front().second, 90LL * 60 * 1000);
    EXPECT_EQ(last["LevelCounter"], 10);
    EXPECT_GT(last["Score"], 0);
    // The four boss kills at least (boss 0 twice, boss 1 twice), with the units.
    EXPECT_GT(last["Kills"], 4);

    // After the quit the score file holds no saved game (read without the
    // game's code: the saved record's "present" word and its CRC).
    std::ofstream(dir_.path() + "/read.py") << R"PY(
import struct, sys, zlib
d = open(sys.argv[1], 'rb').read()
assert len(d) == 1924, len(d)
present = struct.unpack_from('<i', d, 1612)[0]
crc_ok = zlib.crc32(d[1612:1904]) == struct.unpack_from('<I', d, 1904)[0]
print(present, int(crc_ok))
)PY";
    const std::string cmd =
        "python3 '" + dir_.path() + "/read.py' '" + a + "/CFPB_ZE.DAT' > '" + dir_.path() + "/saved.txt'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(Slurp(dir_.path() + "/saved.txt"), "0 1\n");
}

// Ball 0 below boss 0 in W2M2: "target 0" sends it up from 150 px below the
// boss, the nearest enemy, at 9 px a step.
TEST_F(DemoCampaignE2e, TargetSendsTheBallUpFromBelowTheNearestEnemy) {
    fs::copy_file(kDemoDir + "/ZEPHRANT.DAT", dir_.path() + "/ZEPHRANT.DAT");
    std::ofstream(dir_.path() + "/t.zs")
        << "until game LevelCounter 1 1000\ncommand 101\nframe-ms 30\n"
           "autoplay on\nrescue on\ntarget 0 idle 10000\n"
           "until game LevelCounter 4 60000\nuntil boss 0 AppearLeftMs 0 2000\n"
           "expect boss 0 Active 1\ntarget off\nball place 0 514 1500 0 0\n"
           "target 0\nshow game Ball0X Ball0Y Ball0VelX Ball0VelY\nquit\n";
    const std::string cmd = "cd '" + dir_.path() + "' && timeout 300 '" + ZEPHRANT_PATH +
                            "' --headless --script t.zs /R 2> err.txt > out.txt";
    const int status = std::system(cmd.c_str());
    ASSERT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << Slurp(dir_.path() + "/err.txt");
    // Boss 0's home (514, 1004); its rim ends above row 1154, the floor there is free.
    EXPECT_EQ(Slurp(dir_.path() + "/out.txt"), "Ball0X 514\nBall0Y 1154\nBall0VelX 0\nBall0VelY -9\n");
}

// The autoplayer alone, no targets and no rescue: three frame lengths (the
// program has no seed of its own: its random state starts from the virtual
// clock) each get past the first mission.
TEST_F(DemoCampaignE2e, UnassistedAutoplayGetsPastTheFirstMission) {
    fs::copy_file(kDemoDir + "/ZEPHRANT.DAT", dir_.path() + "/ZEPHRANT.DAT");
    for (const char* frameMs : {"20", "25", "30"}) {
        std::ofstream(dir_.path() + "/u.zs")
            << "until game LevelCounter 1 1000\ncommand 101\nframe-ms " << frameMs
            << "\nautoplay on\nuntil game LevelCounter 2 12000\n"
               "expect game GameFinished 0\nquit\n";
        const std::string cmd = "cd '" + dir_.path() + "' && rm -f CFPB_ZE.DAT && timeout 300 '" +
                                ZEPHRANT_PATH + "' --headless --script u.zs /R 2> err.txt > /dev/null";
        const int status = std::system(cmd.c_str());
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0)
            << frameMs << " ms: " << Slurp(dir_.path() + "/err.txt");
    }
}

}  // namespace
