// Hostile level scripts: every file of tests/data/levels/hostile compiled as
// a level file and as a master script, plain and in a container, must give
// records inside their ranges.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/game_flow.h"
#include "game/level_script.h"
#include "level_fixture.h"

namespace {

using levelfix::LevelTest;

// Checks the whole compiled state, not just the slots a script filled, so it holds for any input.
// A failed ASSERT leaves only this function; the caller goes on with its next file.
void ExpectRecordsInRange(const std::string& what) {
    for (int32_t s = 0; s < kFrameSequenceCount; ++s) {
        const FrameSequence& f = FrameSequences[s];
        ASSERT_TRUE(f.ItemCount >= 0 && f.ItemCount <= kFrameSequenceMaxItems) << what;
        // An empty sequence has no item pointer and a filled one must have it, so either field
        // alone tells whether there are items.
        ASSERT_EQ(f.ItemCount == 0, f.Items == nullptr) << what;
        float last = 0.0f;
        for (int32_t i = 0; i < f.ItemCount; ++i) {
            ASSERT_LE(f.Items[i].Kind, 2) << what;
            // End times are running sums and may repeat but not fall.
            ASSERT_GE(f.Items[i].EndTimeMs, last) << what;
            last = f.Items[i].EndTimeMs;
        }
    }
    for (int32_t n = 0; n < kLevelCount; ++n) {
        const LevelRecord& rec = LevelRecords[n];
        ASSERT_TRUE(rec.EndTimeMs >= 0 && rec.EndTimeMs <= 5000) << what;
        // The comparison already fails for a NaN; isfinite also rules out infinity.
        ASSERT_TRUE(rec.EnemyAttack >= 0.0f && std::isfinite(rec.EnemyAttack)) << what;
        // A terminator must lie inside the array itself, or reading the name as a string would run
        // past its end.
        ASSERT_TRUE(std::memchr(rec.LevelName, 0, sizeof rec.LevelName)) << what;
        ASSERT_TRUE(std::memchr(rec.FileName, 0, sizeof rec.FileName)) << what;
        for (int32_t t = 0; t < kEnemyTypeCount; ++t) {
            const int32_t b = rec.EnemySubst[t];
            // An entry is either an enemy type index or one of the ten codes 1000 to 1009;
            // anything between or beyond could index outside the type table.
            ASSERT_TRUE((b >= 0 && b < kEnemyTypeCount) || (b >= 1000 && b <= 1009)) << what;
        }
        for (int32_t m : rec.SequenceMap) ASSERT_TRUE(m >= -1 && m < kFrameSequenceCount) << what;
        for (const PathRecord& p : rec.PointSets)
            ASSERT_TRUE(p.PointCount >= 0 && p.PointCount <= 53) << what;
        for (const PathRecord& p : rec.LevelPaths)
            ASSERT_TRUE(p.PointCount >= 0 && p.PointCount <= 53) << what;
        if (MakeLevelCurrent(n)) {
            ASSERT_LE(LevelTimeLeft, 100000000u) << what;
        }
    }
}

class HostileScriptTest : public LevelTest {
  protected:
    // Each compile gets a directory of its own, so no file of an earlier case is found by mistake.
    // The script state is reset before the buffer is allocated and the script loaded. The result
    // of LoadLevelScript is not checked, since a broken master script may fail to load, but the
    // records must be in range either way.
    void Compile(const std::vector<zdat::ScriptFile>& files, bool wrap, const std::string& what) {
        levelfix::WorkDir dir;
        levelfix::WriteFiles(files, wrap);
        ResetLevelScript();
        ASSERT_EQ(AllocFrameSequenceBuffer(), 1);
        LoadLevelScript();
        ExpectRecordsInRange(what);
    }
};

}  // namespace

TEST_F(HostileScriptTest, EveryCorpusFileAsLevelFileAndAsMasterScript) {
    const auto corpus = levelfix::ReadTree(std::string(ZEPH_SOURCE_DIR) + "/tests/data/levels/hostile");
    // Guards against a missing or empty corpus folder, with which the loop would pass without
    // testing anything.
    ASSERT_GE(corpus.size(), 10u);
    // Four compiles per file: in the level role a small master script names it three times, and in
    // the other role the same text serves as both master script and level file.
    for (const zdat::ScriptFile& f : corpus) {
        for (bool wrap : {false, true}) {
            const std::string what = f.name + (wrap ? " (container)" : "");
            Compile({{"RES\\SA_LEVEL.SCC", "LEVEL H.SCT\nLEVEL H.SCT\nLEVEL H.SCT\n"}, {"H.SCC", f.text}},
                    wrap, what + " as level file");
            Compile({{"RES\\SA_LEVEL.SCC", f.text}, {"H.SCC", f.text}}, wrap, what + " as master script");
        }
    }
}

TEST_F(HostileScriptTest, ValuesAreClampedWhereTheyWouldOverflow) {
    const auto corpus = levelfix::ReadTree(std::string(ZEPH_SOURCE_DIR) + "/tests/data/levels/hostile");
    std::string huge;
    for (const auto& f : corpus) {
        if (f.name == "HUGE_NUMBERS.SCC") huge = f.text;
    }
    ASSERT_FALSE(huge.empty());
    const LevelRecord& rec = CompileLevel(huge);
    // 1E999 is not a number: PATHTIME stores 0 and the point set holds no points.
    EXPECT_EQ(rec.PointSets[1].PointCount, 0);
    EXPECT_EQ(rec.Commands[0].Opcode, kOpPathTime);
    EXPECT_EQ(CommandFloat(rec.Commands[0], 6), 0.0f);
    // Counts the ADDUNIT commands whose value 10 is -1. The first must have its home at the top
    // end of the int range and the second at the bottom; the final count of 3 proves that these
    // checks were reached.
    int addUnitPath = 0;
    for (const SequenceCommand& c : rec.Commands) {
        if (c.Opcode != kOpAddUnit || CommandInt(c, 10) != -1) continue;
        // Homes far outside the int range hold at its ends.
        if (addUnitPath == 0) {
            EXPECT_EQ(CommandInt(c, 4), INT32_MAX);
        }
        if (addUnitPath == 1) {
            EXPECT_EQ(CommandInt(c, 4), INT32_MIN);
        }
        ++addUnitPath;
    }
    EXPECT_EQ(addUnitPath, 3);
}

TEST_F(HostileScriptTest, LevelNamesCannotLeaveTheDataFolder) {
    // The data folder is "inner"; a valid level file lies beside it.
    levelfix::WorkDir outer;
    // This text compiles to a valid level, so if one of the first three names got through, its
    // slot would show Valid 1. They try one step up, a step down followed by two up, and an
    // absolute path.
    const std::string ok = "ACTIONS\nWAIT 1\nENDLEVEL\n";
    levelfix::WriteFiles(
        {{"OUT.SCC", ok},
         {"INNER\\RES\\SA_LEVEL.SCC", "LEVEL ..\\OUT.SCT\nLEVEL INNER\\..\\..\\OUT.SCT\nLEVEL " +
                                          outer.path() + "/OUT.SCT\nLEVEL RES\\SA_LEVEL.SCT\n"}});
    levelfix::fs::current_path("INNER");
    ASSERT_EQ(LoadLevelScript(), 1);
    for (const LevelRecord& r : LevelRecords) ASSERT_EQ(r.Valid, 0);
    // The master script itself opened as a level file: read, but it holds no commands.
    EXPECT_STREQ(LevelRecords[0].FileName, "RES\\SA_LEVEL.SCC");
    // Leaves INNER before outer is destroyed, so the directory being removed does not hold the
    // working directory below its top.
    levelfix::fs::current_path(outer.path());
}

// Covers three limits: 10000 comment openings in a row, far more LEVEL lines than there are slots,
// and more sequences than the shared table can hold.
TEST_F(HostileScriptTest, ManyLinesStayBounded) {
    std::string master;
    for (int i = 0; i < 10000; ++i) master += "COMMENTBEGIN\n";
    master += "LEVEL H.SCT\n";
    for (int i = 0; i < 10000; ++i) master += "COMMENTEND\n";
    for (int i = 0; i < 10000; ++i) master += "LEVEL H.SCT\n";
    std::string level;
    // All 300 sequences carry number 1, so each one stored replaces the map entry of the one
    // before. The first level ends at 255, the last index of the table, and the levels after it
    // keep -1 for no sequence while still being valid.
    for (int i = 0; i < 300; ++i) level += "CSEQUENCE 1\nSHOWANIM 0 254 10 1\nENDCSEQUENCE\n";
    level += "ACTIONS\nWAIT 1\nENDLEVEL\n";
    levelfix::WriteFiles({{"RES\\SA_LEVEL.SCC", master}, {"H.SCC", level}});
    ASSERT_EQ(LoadLevelScript(), 1);
    for (int i = 0; i < kLevelCount; ++i) ASSERT_EQ(LevelRecords[i].Valid, 1) << i;
    EXPECT_EQ(LevelRecords[0].SequenceMap[1], 255) << "the first level took every slot";
    EXPECT_EQ(LevelRecords[1].SequenceMap[1], -1) << "no slot was left for the next ones";
    ExpectRecordsInRange("many lines");
}
