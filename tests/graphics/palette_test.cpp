// The palette file, the colour-to-index tables and their lookup. The tables
// are checked against tools/check_inverse.py, a brute-force search written
// from the metric alone, over the output of `zdat inverse`.
#include "graphics/palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "raster_test_util.h"
#include "resources/file_layer.h"
#include "support/engine_state.h"
#include "support/headless_platform.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The headless platform is set up before the engine state is reset and taken down after it, so
// both resets run while the platform is still there.
class PaletteTest : public zeph_test::HeadlessPlatformTest {
  protected:
    void SetUp() override {
        HeadlessPlatformTest::SetUp();
        zeph_test::ResetEngineState();
    }
    void TearDown() override {
        zeph_test::ResetEngineState();
        HeadlessPlatformTest::TearDown();
    }
};

Bytes RandomPalette(unsigned seed) {
    std::mt19937 rng(seed);
    Bytes p(768);
    for (auto& b : p) b = static_cast<uint8_t>(rng());
    return p;
}

// Entry i takes bytes 3 * i to 3 * i + 2 in the order red, green, blue. The index is not checked,
// so it must be 0 to 255 for a palette of 768 bytes.
void SetEntry(Bytes& p, int i, uint8_t r, uint8_t g, uint8_t b) {
    p[3 * i] = r;
    p[3 * i + 1] = g;
    p[3 * i + 2] = b;
}

int Shell(const std::string& command) { return WEXITSTATUS(std::system(command.c_str())); }

Bytes ReadAll(const std::string& path) {
    Bytes b;
    zdat::ReadBytesFromFile(path, &b);
    return b;
}

// Looks for a journal line that begins with the text; rfind with position 0 can match only at the
// start. An expected text may therefore stop before the end of the line.
bool Journaled(const std::string& start) {
    for (const std::string& l : plat::headless::Journal())
        if (l.rfind(start, 0) == 0) return true;
    return false;
}

// Each palette is judged twice: the script checks the tool's output by its own search, then the
// engine's table must equal that output byte for byte. A mistake shared by tool and engine is thus
// still caught by the script.
TEST_F(PaletteTest, InverseTablesEqualTheBruteForceSearch) {
    ScratchDir dir;
    struct Case {
        const char* name;
        Bytes palette;
    };
    std::vector<Case> cases;
    cases.push_back({"random", RandomPalette(19)});

    // Every game entry the same colour; the system entries hold exact matches
    // of many colours, which must never be chosen.
    Bytes uniform = RandomPalette(7);
    for (int i = kGamePaletteFirst; i < kGamePaletteFirst + kGamePaletteCount; ++i)
        SetEntry(uniform, i, 90, 160, 20);
    cases.push_back({"uniform", uniform});

    // White only at 255 (and near-whites among the other system entries); the
    // game's colours stay below 200.
    Bytes white = RandomPalette(23);
    // The remainder keeps the game's channels at 199 or less, so the system entries set below are
    // much closer to white than any game entry.
    for (int i = kGamePaletteFirst; i < kGamePaletteFirst + kGamePaletteCount; ++i)
        SetEntry(white, i, white[3 * i] % 200, white[3 * i + 1] % 200, white[3 * i + 2] % 200);
    for (int i = 246; i < 255; ++i) SetEntry(white, i, 250, 252, 249);
    SetEntry(white, 255, 255, 255, 255);
    SetEntry(white, 0, 0, 0, 0);
    cases.push_back({"white", white});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string pal = std::string(c.name) + ".pal", out = std::string(c.name) + ".inv";
        dir.Put(pal, c.palette);
        ASSERT_EQ(Shell(std::string(ZDAT_PATH) + " inverse " + pal + " " + out), 0);
        EXPECT_EQ(Shell("python3 " ZEPH_SOURCE_DIR "/tools/check_inverse.py " + pal + " " + out), 0);

        const Bytes dumped = ReadAll(out);
        Bytes built(kInverseColourMapSize, 0);
        BuildInverseColourTable(c.palette.data(), built.data());
        EXPECT_EQ(dumped, built) << "the tool writes the engine's table";
        // Holds for all three palettes: a table may name only game entries, even where a system
        // entry matches the colour exactly.
        for (uint8_t index : built) {
            ASSERT_GE(index, kGamePaletteFirst);
            ASSERT_LT(index, kGamePaletteFirst + kGamePaletteCount);
        }
        if (c.palette == uniform) {
            // All game entries are equally far from any colour here, so each cell is a tie, and
            // index 10 has to win it.
            for (uint8_t index : built) ASSERT_EQ(index, 10);
        }
        if (c.palette == white) {
            // Cell 32767 has all three five-bit channels at 31, which is white. Entry 255 would
            // match it exactly but belongs to the system.
            EXPECT_NE(built[32767], 255);
        }
    }
}

TEST_F(PaletteTest, ToolRefusesAPaletteFileThatIsNot768Bytes) {
    ScratchDir dir;
    // Tries an empty file, one a byte short and one a byte too long. The tool must exit with 1 and
    // write a single line to its error output.
    for (size_t size : {0, 767, 769}) {
        SCOPED_TRACE(size);
        dir.Put("p.pal", Bytes(size, 7));
        EXPECT_EQ(Shell(std::string(ZDAT_PATH) + " inverse p.pal p.inv 2> err.txt"), 1);
        const Bytes err = ReadAll("err.txt");
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line of reason";
    }
    EXPECT_EQ(Shell(std::string(ZDAT_PATH) + " inverse missing.pal p.inv 2> err.txt"), 1);
}

TEST_F(PaletteTest, LoadPaletteReadsExactly768Bytes) {
    ScratchDir dir;
    const Bytes source = RandomPalette(5);
    // Adds 232 bytes to make 1000. Each test file is a prefix of this run, so whatever its size,
    // its first bytes, up to 768, are those of the source palette.
    Bytes longer = source;
    for (int i = 0; i < 232; ++i) longer.push_back(static_cast<uint8_t>(i));
    struct Case {
        const char* name;
        int size;  // -1: no such file
        bool inArchive;
        int32_t result;
        size_t kept;  // leading bytes that come from the file
        const char* trace;
    } const cases[] = {
        {"A.PAL", 700, false, 0, 700, "trace palette: A.PAL: short, 700 of 768 bytes read"},
        {"B.PAL", 768, false, 1, 768, nullptr},
        {"C.PAL", 1000, false, 1, 768, nullptr},
        {"D.PAL", -1, false, 0, 0, "trace palette: D.PAL: missing"},
        {"RES\\TABLES\\E.PAL", 700, true, 0, 700, "trace palette: RES\\TABLES\\E.PAL: short, 700 of 768"},
        {"RES\\TABLES\\F.PAL", 1000, true, 1, 768, nullptr},
    };
    zdat::ArchiveWriter archive;
    for (const Case& c : cases) {
        // A size of -1 means that the file is never written, neither loose nor into the archive,
        // so the load has to report it missing.
        if (c.size < 0) continue;
        const Bytes bytes(longer.begin(), longer.begin() + c.size);
        if (c.inArchive)
            ASSERT_TRUE(archive.Add(c.name, bytes));
        else
            dir.Put(c.name, bytes);
    }
    ASSERT_TRUE(archive.WriteFile("P.DAT"));
    ASSERT_EQ(MountArchive("P.DAT"), 1);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each case, so that a trace left by an earlier one can neither satisfy this
        // case nor spoil one that expects silence.
        plat::headless::ClearJournal();
        uint8_t palette[768];
        std::memset(palette, 0xA5, sizeof palette);
        EXPECT_EQ(LoadPalette(c.name, palette), c.result);
        // The filler shows how far the load wrote. A file of 700 bytes makes it return 0, yet
        // those 700 bytes are in the palette and the last 68 are untouched, so a failed load does
        // not leave the caller's old palette whole.
        for (size_t i = 0; i < 768; ++i) ASSERT_EQ(palette[i], i < c.kept ? source[i] : 0xA5) << "byte " << i;
        if (c.trace)
            EXPECT_TRUE(Journaled(c.trace)) << "a missing or short palette is said";
        else
            EXPECT_FALSE(Journaled("trace palette"));
    }
}

TEST_F(PaletteTest, TablesAllocateOnceAndRestoreCopiesTheGameTable) {
    // Before any allocation both calls must cope with null tables: the restore reports 0 and the
    // lookup answers index 0.
    EXPECT_EQ(RestoreInverseColourTable(), 0) << "no tables yet";
    EXPECT_EQ(InverseColourLookup(255, 255, 255), 0) << "no live table";
    ASSERT_EQ(AllocInverseColourTables(), 1);
    ASSERT_NE(InverseColourMap, nullptr);
    ASSERT_NE(GameInverseColourMap, nullptr);
    uint8_t* const live = InverseColourMap;
    uint8_t* const game = GameInverseColourMap;
    ASSERT_EQ(AllocInverseColourTables(), 1);
    EXPECT_EQ(InverseColourMap, live) << "existing tables are kept";
    EXPECT_EQ(GameInverseColourMap, game);

    const Bytes palette = RandomPalette(11);
    BuildInverseColourTable(palette.data(), GameInverseColourMap);
    // Zeroed so that the comparison after the restore can only succeed if the game table was
    // really copied.
    std::memset(InverseColourMap, 0, kInverseColourMapSize);
    ASSERT_EQ(RestoreInverseColourTable(), 1);
    EXPECT_EQ(std::memcmp(InverseColourMap, GameInverseColourMap, kInverseColourMapSize), 0);

    FreeMemory(GameInverseColourMap);
    // The pointer has to be cleared after the free, both for the restore to see that the table is
    // gone and to keep a freed address out of the engine's state.
    GameInverseColourMap = nullptr;
    EXPECT_EQ(RestoreInverseColourTable(), 0) << "no game table";
}

TEST_F(PaletteTest, LookupKeepsTheTopFiveBitsOfEachChannel) {
    ASSERT_EQ(AllocInverseColourTables(), 1);
    // Every entry different in its low byte and along each channel.
    for (int k = 0; k < kInverseColourMapSize; ++k)
        InverseColourMap[k] = static_cast<uint8_t>((k >> 10) * 7 + ((k >> 5) & 31) * 3 + (k & 31));
    EXPECT_EQ(InverseColourLookup(7, 7, 7), InverseColourMap[0]);
    EXPECT_EQ(InverseColourLookup(0, 0, 0), InverseColourMap[0]);
    struct Case {
        int32_t r, g, b, entry;
    } const cases[] = {
        {8, 0, 0, 1 << 10},     {0, 8, 0, 1 << 5},          {0, 0, 8, 1},
        {255, 255, 255, 32767}, {248, 7, 15, 31 << 10 | 1}, {100, 200, 50, 12 << 10 | 25 << 5 | 6},
    };
    // Each channel loses its low three bits, then red moves up by ten and green by five. For (100,
    // 200, 50) that gives 12, 25 and 6, so entry 12288 + 800 + 6 = 13094. In (248, 7, 15) the
    // green 7 drops to 0 and the blue 15 to 1.
    for (const Case& c : cases)
        EXPECT_EQ(InverseColourLookup(c.r, c.g, c.b), InverseColourMap[c.entry])
            << c.r << ' ' << c.g << ' ' << c.b;
}

}  // namespace
