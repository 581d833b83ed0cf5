// The palette and the colour tables in the real start-up: the palette file
// from the archive, the tables built on every display, a missing palette said
// through the trace hook, and a failed table allocation ending the start-up.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "graphics/display.h"
#include "graphics/palette.h"
#include "lib/archive_writer.h"
#include "platform/backend.h"
#include "platform/display.h"
#include "platform/instance.h"
#include "platform/window.h"
#include "resources/helpers.h"
#include "resources/score_file.h"
#include "shell/startup.h"
#include "support/headless_platform.h"
#include "support/shell_fixture.h"
#include "support/table_fixture.h"

namespace {

class PaletteStartupTest : public zeph_test::ShellTest {
  protected:
    // One start of the program that closes at once, in display format
    // `format`; the exit code.
    int32_t Run(int32_t format) {
        CurrentSettings.ResolutionSetting = 0;
        CurrentSettings.ColourDepthSetting = format;
        EXPECT_EQ(SaveScoreFile(), 1);
        ResetScoreFile();
        zeph_test::LoadScript("close");
        return WinMain(1, 0, "", 1);
    }
    // The state a new process would have, in the same working directory.
    void Restart() {
        TearDown();
        SetUp();
    }
    static bool Journaled(const std::string& line) {
        for (const std::string& l : plat::headless::Journal())
            if (l == line) return true;
        return false;
    }

    zeph_test::TempWorkDir dir_;
};

std::vector<uint8_t> TestPalette() {
    std::mt19937 rng(31);
    std::vector<uint8_t> p(768);
    for (uint8_t& b : p) b = static_cast<uint8_t>(rng());
    return p;
}

// The fixture table (start-up needs it) with this test's palette or none.
void WriteArchive(const std::string& dir, bool withPalette) {
    zeph_test::TableMembers members = zeph_test::FixtureTableMembers();
    members.erase("RES\\TABLES\\P_FIELD.PAL");
    if (withPalette) members["RES\\TABLES\\P_FIELD.PAL"] = TestPalette();
    ASSERT_TRUE(zeph_test::WriteTableArchive(members, dir + "/ZEPHRANT.DAT"));
}

TEST_F(PaletteStartupTest, TheTablesAreBuiltFromThePaletteFileOnEveryDisplay) {
    WriteArchive(dir_.path(), true);
    const std::vector<uint8_t> palette = TestPalette();
    std::vector<uint8_t> expected(kInverseColourMapSize);
    BuildInverseColourTable(palette.data(), expected.data());
    for (int32_t format : {0, 2, 4}) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        Restart();
        EXPECT_EQ(Run(format), 0);
        ASSERT_TRUE(Journaled("trace startup: running"));
        EXPECT_EQ(std::memcmp(GamePalette, palette.data(), 768), 0);
        ASSERT_NE(InverseColourMap, nullptr);
        ASSERT_NE(GameInverseColourMap, nullptr);
        EXPECT_EQ(std::memcmp(GameInverseColourMap, expected.data(), expected.size()), 0);
        EXPECT_EQ(std::memcmp(InverseColourMap, expected.data(), expected.size()), 0);
        EXPECT_TRUE(zeph_test::JournalLinesWith("trace palette").empty());
    }
}

TEST_F(PaletteStartupTest, AMissingPaletteIsSaidAndTheGameGoesOnWithBlack) {
    WriteArchive(dir_.path(), false);
    EXPECT_EQ(Run(0), 0);
    EXPECT_TRUE(Journaled("trace startup: running"));
    EXPECT_EQ(zeph_test::JournalLinesWith("trace palette"),
              std::vector<std::string>{
                  "trace palette: RES\\TABLES\\P_FIELD.PAL: missing, the colours stay as they were"});
    // All black: every colour goes to the first game index.
    ASSERT_NE(InverseColourMap, nullptr);
    for (int k = 0; k < kInverseColourMapSize; ++k) ASSERT_EQ(InverseColourMap[k], 10) << k;
}

TEST_F(PaletteStartupTest, AFailedTableAllocationEndsTheStartUpWithNoWindowLeft) {
    WriteArchive(dir_.path(), true);
    // The allocations of a whole start-up bound the search for the two of
    // the tables, which must both end it.
    const int64_t before = AllocationCallCount();
    EXPECT_EQ(Run(4), 0);
    ASSERT_TRUE(Journaled("trace startup: running"));
    const int64_t total = AllocationCallCount() - before;

    std::vector<int32_t> ending;
    for (int32_t n = 1; n <= total && ending.size() < 3; ++n) {
        Restart();
        FailAllocationAfter(n);
        EXPECT_EQ(Run(4), 0);
        if (!Journaled("trace startup: ended: colour tables")) {
            if (!ending.empty()) break;
            continue;
        }
        ending.push_back(n);
        SCOPED_TRACE(testing::Message() << "allocation " << n);
        EXPECT_EQ(plat::MainWindow(), 0) << "no window is left behind";
        EXPECT_FALSE(plat::HoldsNamedLock());
        EXPECT_FALSE(plat::GetDisplayChainInfo().deviceExists);
        EXPECT_FALSE(Journaled("trace startup: running"));
    }
    ASSERT_EQ(ending.size(), 2u) << "one failure for each of the two tables";
    EXPECT_EQ(ending[1], ending[0] + 1);
}

}  // namespace
