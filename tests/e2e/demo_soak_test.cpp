// The soak: the real program headless on the demo archive at 640 x 480 x 8,
// frames of random length (5 to 33 ms, seeded), alternating attract games of
// 60 s and real games worked by the autoplayer (with a ball sent at the
// nearest enemy after 10 s without a hit) for 9000 frames or to their end, with "check on"
// testing the invariants after every frame and physics step, resident memory
// growing by at most 1 MB after the first 10^4 frames among them (reported
// only in the sanitizer build). 10^5 frames (2 x 10^4 in the sanitizer
// build; ZEPH_SOAK_FRAMES sets another count, as ./test --long does for
// 10^6), and a second run ends in the same state, its hash included.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "support/shell_fixture.h"

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr long long kDefaultFrames = 20000;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr long long kDefaultFrames = 20000;
#else
constexpr long long kDefaultFrames = 100000;
#endif
#else
constexpr long long kDefaultFrames = 100000;
#endif

const std::string kDemoDir = std::string(ZEPH_BINARY_DIR) + "/demo";

long long SoakFrames() {
    const char* v = std::getenv("ZEPH_SOAK_FRAMES");
    if (v && *v) return std::atoll(v);
    return kDefaultFrames;
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A cycle is an attract game of 60 s (about 3200 frames of 19 ms) and a real
// game of 9000 frames (or to its end, when sooner); each ends with a quit to the
// main menu.
std::string SoakScript(long long frames, int seed) {
    std::ostringstream s;
    s << "frame-ms random 5 33 " << seed << "\n"
      << "until flag MainMenuShown 1 2000\ncheck on\n";
    const long long cycles = frames / 11000 + 1;
    for (long long c = 0; c < cycles; ++c) {
        s << "command 116\nuntil flag AttractMode 1 10\nframes 3200\n"
          << "command 112\nuntil flag MainMenuShown 1 400\n"
          << "command 101\nautoplay on\ntarget 0 idle 10000\n"
          << "frames 9000\n"
          << "autoplay off\ntarget off\ncommand 112\nuntil flag MainMenuShown 1 400\n"
          << "check summary\n";
    }
    s << "show game Score LevelCounter Lives Kills NowMs\nquit\n";
    return s.str();
}

struct SoakRun {
    int exitCode = -1;
    std::string out, errors;
};

SoakRun RunSoak(const std::string& dir, long long frames, int seed) {
    fs::create_directories(dir);
    fs::copy_file(kDemoDir + "/ZEPHRANT.DAT", dir + "/ZEPHRANT.DAT", fs::copy_options::overwrite_existing);
    std::ofstream(dir + "/soak.zs") << SoakScript(frames, seed);
    const std::string cmd = "cd '" + dir + "' && timeout 1800 '" + ZEPHRANT_PATH +
                            "' --headless --script soak.zs /R /0 2> stderr.txt > stdout.txt";
    SoakRun r;
    const int status = std::system(cmd.c_str());
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = Slurp(dir + "/stdout.txt");
    r.errors = Slurp(dir + "/stderr.txt");
    return r;
}

class DemoSoak : public ::testing::Test {
  protected:
    void SetUp() override {
        unsetenv("ZEPHRANT_INSTALL_PATH");
        unsetenv("ZEPHRANT_SCORE_DIR");
        unsetenv("ZEPHRANT_LOCK_DIR");
        ASSERT_TRUE(fs::exists(kDemoDir + "/ZEPHRANT.DAT"));
    }
    zeph_test::TempWorkDir dir_;
};

TEST_F(DemoSoak, NoInvariantBreaksAndTwoRunsAgree) {
    const long long frames = SoakFrames();
    SoakRun a, b;
    std::thread second([&] { b = RunSoak(dir_.path() + "/b", frames, 41); });
    a = RunSoak(dir_.path() + "/a", frames, 41);
    second.join();
    ASSERT_EQ(a.exitCode, 0) << a.errors;
    ASSERT_EQ(b.exitCode, 0) << b.errors;
    EXPECT_EQ(a.out, b.out);

    // The last summary: the frames checked, and games of both kinds played.
    std::smatch m;
    const std::regex summary(
        "check frames (\\d+) steps (\\d+) games (\\d+) attract (\\d+) loads (\\d+) longest-load-ms (\\d+) "
        ".* levels (\\d+) kills (\\d+) strokes (\\d+) state-hash [0-9a-f]{16}");
    std::string last;
    for (auto it = std::sregex_iterator(a.out.begin(), a.out.end(), summary); it != std::sregex_iterator();
         ++it)
        last = it->str();
    ASSERT_TRUE(std::regex_search(last, m, summary)) << a.out;
    EXPECT_GE(std::stoll(m[1]), frames);
    EXPECT_GE(std::stoll(m[3]), 2);
    EXPECT_GE(std::stoll(m[4]), 2);
    EXPECT_GE(std::stoll(m[5]), 4);
    EXPECT_GE(std::stoll(m[7]), 2);
    EXPECT_GE(std::stoll(m[8]), 1);
    EXPECT_GE(std::stoll(m[9]), 100);
    // The whole line, and each run's memory line (stderr: it differs between runs).
    const size_t at = a.out.rfind("check frames");
    std::printf("%s", a.out.substr(at, a.out.find('\n', at) - at + 1).c_str());
    for (const SoakRun* r : {&a, &b}) {
        const size_t mem = r->errors.rfind("check memory");
        ASSERT_NE(mem, std::string::npos) << r->errors;
        std::printf("%s", r->errors.substr(mem).c_str());
    }
}

}  // namespace
