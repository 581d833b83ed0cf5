// zdat sim --table: frames of attract play on a table loaded as the game loads
// it, the demo table and the tests' fixture table: the soak's invariants hold
// (--check), the autoplayer strokes, the saver saves, drained balls come back,
// and one seed gives one state hash, from the archive and from its tree.
#include <gtest/gtest.h>

#include <string>

#include "support/mpeg_reference.h"
#include "support/run_command.h"
#include "support/table_fixture.h"

namespace {

const std::string kDemoDir = std::string(ZEPH_BINARY_DIR) + "/demo";

std::string RunSim(const std::string& args, int* exitCode) {
    return zeph_test::RunCommand(std::string(ZDAT_PATH) + " sim " + args + " 2>&1", exitCode);
}

// The value of `key=` in a summary line, or -1.
long long Field(const std::string& out, const std::string& key) {
    const size_t at = out.find(" " + key + "=");
    if (at == std::string::npos) return -1;
    return std::stoll(out.substr(at + key.size() + 2));
}

std::string Hash(const std::string& out) { return out.rfind("hash=", 0) == 0 ? out.substr(5, 16) : ""; }

constexpr const char* kSoak =
    " --balls 1 --frames 100000 --frame-ms 5-33 --autoplay --saver --check --seed 9";

void ExpectPlayed(const std::string& out) {
    EXPECT_EQ(Field(out, "frames"), 100000) << out;
    EXPECT_GT(Field(out, "strokes"), 20) << out;
    EXPECT_GT(Field(out, "saves"), 20) << out;
    EXPECT_GT(Field(out, "relaunches"), 0) << out;
    EXPECT_EQ(Field(out, "nonfinite"), 0) << out;
    EXPECT_LE(Field(out, "longest-inside"), 2) << out;
    EXPECT_EQ(Field(out, "escaped"), 0) << out;
    EXPECT_EQ(Field(out, "bad-phases"), 0) << out;
}

TEST(DemoTableSoak, TheDemoTablePlaysOnAndRepeats) {
    int first = -1, second = -1, packed = -1;
    const std::string a = RunSim("--table " + kDemoDir + "/tree" + kSoak, &first);
    const std::string b = RunSim("--table " + kDemoDir + "/tree" + kSoak, &second);
    const std::string c = RunSim("--table " + kDemoDir + "/ZEPHRANT.DAT" + kSoak, &packed);
    std::printf("%s", a.c_str());
    EXPECT_EQ(first, 0) << a;
    EXPECT_EQ(second, 0);
    EXPECT_EQ(packed, 0) << c;
    ExpectPlayed(a);
    EXPECT_EQ(a, b);
    ASSERT_FALSE(Hash(a).empty()) << a;
    EXPECT_EQ(Hash(a), Hash(c));
    // Another seed plays another game.
    int code = -1;
    const std::string other =
        RunSim("--table " + kDemoDir + "/tree --balls 1 --frames 2000 --autoplay --seed 10", &code);
    EXPECT_EQ(code, 0);
    EXPECT_NE(Hash(other), Hash(a));
}

// The fixture table through the table loading: its flat ledges may hold the
// ball (the frame-mode tests play its map with slopes), so only the invariants
// and the repeat are asked.
TEST(DemoTableSoak, TheFixtureTableKeepsTheInvariants) {
    mpegref::TempDir dir;
    const std::string archive = dir.File("ZEPHRANT.DAT");
    ASSERT_TRUE(zeph_test::WriteTableArchive(zeph_test::FixtureTableMembers(), archive));
    int first = -1, second = -1;
    const std::string a = RunSim("--table " + archive + kSoak, &first);
    const std::string b = RunSim("--table " + archive + kSoak, &second);
    EXPECT_EQ(first, 0) << a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(Field(a, "frames"), 100000) << a;
    EXPECT_EQ(Field(a, "nonfinite"), 0) << a;
    EXPECT_LE(Field(a, "longest-inside"), 2) << a;
}

TEST(DemoTableSoak, ATableThatDoesNotLoadIsAnError) {
    mpegref::TempDir dir;
    int code = -1;
    const std::string none = RunSim("--table " + dir.File("NOTHING.DAT") + " --balls 1 --steps 10", &code);
    EXPECT_EQ(code, 1) << none;
    EXPECT_NE(none.find("zdat sim: "), std::string::npos) << none;
    // An empty folder has no surface map: the table loading refuses it.
    const std::string empty = RunSim("--table " + dir.Path() + " --balls 1 --steps 10", &code);
    EXPECT_EQ(code, 1) << empty;
    // A map file and a table at once, or neither.
    RunSim("MAP.LSC --table " + dir.Path() + " --balls 1 --steps 10", &code);
    EXPECT_EQ(code, 2);
    RunSim("--balls 1 --steps 10", &code);
    EXPECT_EQ(code, 2);
}

}  // namespace
