/*
 * Feeds small level and master scripts to the level script compiler and checks the records,
 * command tables, paths and frame sequences that come out. The helpers compare one compiled
 * command or one stored sequence with a hand-written list; the fixtures compile a single level
 * text, or write a tree of files and load it through the master script. Results land in shared
 * globals (level records, sequence slots, the current level), so a test that loads twice resets
 * them first and then allocates the sequence work buffer again, without which no sequence block is
 * stored. The last tests run a whole demo campaign and require the same result from plain files,
 * wrapped files and archives.
 */
#include "game/level_script.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/bonus_pickups.h"
#include "game/game_flow.h"
#include "level_fixture.h"
#include "lib/container_writer.h"
#include "resources/container.h"

namespace {

using levelfix::LevelTest;

using Args = std::array<double, 10>;

// Compares all ten arguments, so a value written to an argument the keyword does not use fails
// too. Arguments are numbered from 1, while the array starts at 0. The table holds doubles so that
// one row can mix integer and float arguments; IsFloatArgument decides from the opcode and the
// number which reading of the argument applies.
void ExpectCommand(const SequenceCommand& c, int32_t op, const Args& args, const std::string& what) {
    EXPECT_EQ(c.Opcode, op) << what;
    for (int32_t k = 1; k <= 10; ++k) {
        if (IsFloatArgument(op, k)) {
            // The narrowing matters: a double 1.2 differs from the float 1.2 that the command
            // holds, so an uncast comparison would fail.
            EXPECT_EQ(CommandFloat(c, k), static_cast<float>(args[k - 1])) << what << " arg " << k;
        } else {
            EXPECT_EQ(CommandInt(c, k), static_cast<int32_t>(args[k - 1])) << what << " arg " << k;
        }
    }
}

// One expected sequence item. Kind 1 holds a frame for ms milliseconds, kind 2 is a FIRE, and kind
// 0 is the item that ENDCSEQUENCE puts at the end.
struct Item {
    int kind, frame, ms;
};

// Checks a stored sequence item by item, together with the running end times: lengths 10, 20, 0
// and 0 must give end times 10, 30, 30 and 30. A slot of -1, which means that no block was stored,
// stops here before it can index the table. A failed ASSERT leaves this helper but not the test
// that called it.
void ExpectItems(int32_t slot, const std::vector<Item>& items, const std::string& what) {
    ASSERT_GE(slot, 0) << what;
    const FrameSequence& s = FrameSequences[slot];
    ASSERT_EQ(s.ItemCount, static_cast<int32_t>(items.size())) << what;
    double total = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(s.Items[i].Kind, items[i].kind) << what << " item " << i;
        EXPECT_EQ(s.Items[i].Frame, items[i].frame) << what << " item " << i;
        EXPECT_EQ(s.Items[i].LengthMs, items[i].ms) << what << " item " << i;
        total += items[i].ms;
        EXPECT_EQ(s.Items[i].EndTimeMs, static_cast<float>(total)) << what << " item " << i;
    }
    // TotalMs is compared without a cast to float, unlike the end times. A full sequence can last
    // 8191 * 65535 = 536797185 ms, which a float cannot hold exactly.
    EXPECT_EQ(s.TotalMs, total) << what;
}

// Counts a slot as used if it has either a count or an items pointer, so a half-cleared slot shows
// up as well.
int32_t UsedSequenceSlots() {
    int32_t used = 0;
    for (const FrameSequence& s : FrameSequences) used += s.ItemCount != 0 || s.Items != nullptr;
    return used;
}

}  // namespace

// ---- commands ---------------------------------------------------------------------

class CommandTest : public LevelTest {};

// Compiles single lines outside any ACTIONS block. The table also fixes the fallbacks: one
// unreadable number among the four optional MOVEPATH values puts all four back to 1, 1, 1, 0, even
// where another was good (the 1.5 is lost). Phases wrap into 0 to 1, so 1.25 becomes 0.25 and
// -0.25 becomes 0.75. Argument 10 is -1 unless the line ties the unit to a level path.
TEST_F(CommandTest, EveryKeywordCompilesToItsOpcodeAndArguments) {
    struct Case {
        const char* line;
        // ENDLEVEL has opcode 0, so zero cannot stand for a line that yields no command.
        int32_t op;  // -1: no command
        Args args;
    } cases[] = {
        {"ENDLEVEL", 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, -1}},
        {"LOOP 3", 1, {3, 0, 0, 0, 0, 0, 0, 0, 0, -1}},
        {"ENDLOOP", 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, -1}},
        {"ADDUNIT 7 2 100 -50", 3, {2, 7, 0, 100, -50, 0, 0, 0, 0, -1}},
        {"ADDUNIT 7", 3, {0, 7, 0, 0, 0, 0, 0, 0, 0, -1}},
        {"ADDCUNIT 1 4 10 20 3", 3, {4, 1, 0, 10, 20, 0, 0, 0, 0, 3}},
        {"HIDDENADDCUNIT 1 4 10 20 3", 4, {4, 1, 0, 10, 20, 0, 0, 0, 0, 3}},
        {"MOVE 2 -30 40", 5, {2, 0, 0, -30, 40, 0, 0, 0, 0, -1}},
        {"MOVEPATH 2 10", 6, {2, 10, 0, 0, 0, 1, 1, 1, 0, -1}},
        {"MOVEPATH 2 10 X Y 1.5 Z", 6, {2, 10, 0, 0, 0, 1, 1, 1, 0, -1}},
        {"MOVEPATH 2 10 0.5 2 3 1.25", 6, {2, 10, 0, 0, 0, 0.5, 2, 3, 0.25, -1}},
        {"MOVEPATH 1 3 1 1 2 -0.25", 6, {1, 3, 0, 0, 0, 1, 1, 2, 0.75, -1}},
        {"SETPASSIVEPATH 3 15 2 1 1 0", 8, {3, 15, 0, 0, 0, 2, 1, 1, 0, -1}},
        {"MOVECPATH 6", 7, {6, 0, 0, 0, 0, 0, 0, 0, 0, -1}},
        {"WAIT 0.5", 9, {0.5, 0, 0, 0, 0, 0, 0, 0, 0, -1}},
        {"WAIT 2 1", 9, {2, 1, 0, 0, 0, 0, 0, 0, 0, -1}},
        {"FIRE 3", 10, {3, 0, 0, 0, 0, 0, 0, 0, 0, -1}},
        {"RETURN 3", 11, {3, 0, 0, 0, 0, 0, 0, 0, 0, -1}},
        {"RESTORE 4 -1 X 0 0", 12, {4, -1, -1, 0, 0, 0, 0, 0, 0, -1}},
        {"RESTORE 1 0 2 5 6", 12, {1, 0, 2, 5, 6, 0, 0, 0, 0, -1}},
        {"DELETE 5", 13, {5, 0, 0, 0, 0, 0, 0, 0, 0, -1}},
        {"DELETEALL", 13, {-1, 0, 0, 0, 0, 0, 0, 0, 0, -1}},
        {"PATHTIME 2.5", 14, {0, 0, 0, 0, 0, 2.5, 0, 0, 0, -1}},
        {"PATHTIME X", 14, {0, 0, 0, 0, 0, 0, 0, 0, 0, -1}},
        {"PATHTIME -1", -1, {}},
        {"RESTORETIME 1.5", 15, {0, 0, 0, 0, 0, 1.5, 0, 0, 0, -1}},
        {"RESTORETIME Q", 15, {0, 0, 0, 0, 0, 0, 0, 0, 0, -1}},
        {"RESTORETIME -0.5", -1, {}},
        {"STARTPOS 100 -60", 16, {0, 0, 0, 100, -60, 0, 0, 0, 0, -1}},
        {"SETCSEQ 1 4", 17, {1, 4, 0, 0, 0, 0, 0, 0, 0, -1}},
        {"RESETCSEQ 1", 17, {1, -1, 0, 0, 0, 0, 0, 0, 0, -1}},
        // The built-in path must exist and have 2 points or more.
        {"ADDUNITPATH 1 1 22 0 0 1 1 0", -1, {}},
        {"ADDUNITPATH 1 1 64 0 0 1 1 0", -1, {}},
        {"ADDUNITPATH 1 1 -1 0 0 1 1 0", -1, {}},
        // Phase 0 of path 1 is its point 0, whatever the scale: the home is (x, y).
        {"ADDUNITPATH 4 6 1 300 200 3 3 0", 3, {6, 4, 0, 300, 200, 0, 0, 0, 0, -1}},
        // The level path must hold 2 to 255 points (path 5 holds none, path 1 one).
        {"ADDUNITCPATH 1 2 5 0.5", -1, {}},
        {"ADDUNITCPATH 1 2 1 0.5", -1, {}},
        {"ADDUNITCPATH 1 2 16 0.5", -1, {}},
        {"ADDUNITCPATH 1 2 0 -0.75", 3, {2, 1, 0, 110, 200, 0, 0, 0, 0.25, 0}},
        {"CPATH 0 0 1 1 1 1", -1, {}},
        {"BOGUS 1 2", -1, {}},
        {"", -1, {}},
    };
    // Level path 0: a square of side 10 at (100, 200); at phase 0.25 the
    // curve stands on its point 1.
    LevelRecord& rec = record_;
    // The ADDUNITCPATH rows read the paths from this record. Phase -0.75 wraps to 0.25, which is
    // point 1 of the square: (100, 200) + (10, 0) gives the expected home (110, 200).
    ClearLevelRecord(&rec);
    rec.LevelPaths[0].PointCount = 4;
    rec.LevelPaths[0].Points[1] = {10, 0};
    rec.LevelPaths[0].Points[2] = {10, 10};
    rec.LevelPaths[0].Points[3] = {0, 10};
    rec.PathOrigins[0] = {100, 200};
    // One point is a legal level path but too short to place a unit on, which covers the lower
    // limit from just below; path 5 stays empty.
    rec.LevelPaths[1].PointCount = 1;
    for (const Case& c : cases) {
        static ScriptReader reader;
        const std::string text = c.line;
        // The text is opened, read and split before it is compiled, since CompileSequenceCommand
        // works on the words of the reader's current line. The string outlives the reader's use of
        // it within the pass.
        ASSERT_EQ(OpenScriptReaderText(&reader, reinterpret_cast<const uint8_t*>(text.data()),
                                       static_cast<uint32_t>(text.size())),
                  1);
        ReadScriptLine(&reader, 1);
        SplitScriptLine(&reader);
        // A fresh zeroed table and a count of 0 for each case, so the command is expected in slot
        // 0 and nothing carries over from the line before.
        SequenceCommand commands[kLevelCommandCount] = {};
        int32_t count = 0;
        const int32_t result = CompileSequenceCommand(&reader, &rec, commands, &count);
        CloseScriptReader(&reader);
        // The result tells whether the block goes on, not whether the line was good: ENDLEVEL
        // gives 0, while a rejected line gives 1 just like a compiled one. A rejected line can be
        // told only by the count that stays at 0.
        EXPECT_EQ(result, c.op == 0 ? 0 : 1) << c.line;
        if (c.op < 0) {
            EXPECT_EQ(count, 0) << c.line;
            continue;
        }
        ASSERT_EQ(count, 1) << c.line;
        ExpectCommand(commands[0], c.op, c.args, c.line);
    }
}

// A second block writes from slot 0 again without clearing the table. The first block fills slots
// 0 to 3, the second overwrites 0 and 1, and WAIT 3 and the old ENDLEVEL stay behind the new
// ENDLEVEL. FIRE 9 stands after the first ENDLEVEL, outside both blocks, and leaves no command.
TEST_F(CommandTest, ActionsBlocksEndAtEndlevelOrAFullTableAndASecondBlockStartsOver) {
    const LevelRecord& two = CompileLevel(
        "ACTIONS\nWAIT 1\nWAIT 2\nWAIT 3\nENDLEVEL\nFIRE 9\n"
        "ACTIONS\nFIRE 1\nENDLEVEL\n");
    ExpectCommand(two.Commands[0], kOpFire, {1, 0, 0, 0, 0, 0, 0, 0, 0, -1}, "second block");
    ExpectCommand(two.Commands[1], kOpEndLevel, {0, 0, 0, 0, 0, 0, 0, 0, 0, -1}, "second block");
    ExpectCommand(two.Commands[2], kOpWait, {3, 0, 0, 0, 0, 0, 0, 0, 0, -1}, "first block's rest");
    ExpectCommand(two.Commands[3], kOpEndLevel, {0, 0, 0, 0, 0, 0, 0, 0, 0, -1}, "first block's rest");
    EXPECT_EQ(two.Commands[4].Opcode, 0);
    // ENDLEVEL and an unfilled slot both have opcode 0. Argument 10 tells them apart: -1 in a
    // compiled command, 0 in a slot that was not written.
    EXPECT_EQ(CommandInt(two.Commands[4], 10), 0) << "an unfilled slot is all zero";

    // 256 commands fill the table; the next line is lost and the lines after
    // it are read as top-level lines.
    std::string text = "ACTIONS\n";
    // FIRE 0 to FIRE 255 take all slots, and the number in each shows that none was skipped or
    // moved. STARTPOS 5 6 is the line that gets lost, so the start position must come from
    // STARTPOS 7 8.
    for (int i = 0; i < 256; ++i) text += "FIRE " + std::to_string(i) + "\n";
    text += "STARTPOS 5 6\nSTARTPOS 7 8\nFIRE 999\n";
    const LevelRecord& full = CompileLevel(text);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(full.Commands[i].Opcode, kOpFire) << i;
        ASSERT_EQ(CommandInt(full.Commands[i], 1), i) << i;
    }
    EXPECT_EQ(full.StartPosX, 7);
    EXPECT_EQ(full.StartPosY, 8);

    // An ACTIONS block left open at the end of the file keeps its commands.
    const LevelRecord& open = CompileLevel("ACTIONS\nFIRE 4\n");
    ExpectCommand(open.Commands[0], kOpFire, {4, 0, 0, 0, 0, 0, 0, 0, 0, -1}, "open block");
}

// At top level STARTPOS sets the record's start position, whereas inside ACTIONS it compiles to a
// command. If either number is missing or unreadable, both fall back, so STARTPOS 300 gives 510,
// 200 and not 300, 200. A level without the line keeps 0, 0.
TEST_F(CommandTest, StartPositionAndComments) {
    struct Case {
        const char* text;
        int32_t x, y;
    } cases[] = {
        {"STARTPOS 7 -8\n", 7, -8},
        {"STARTPOS 300\n", 510, 200},
        {"STARTPOS 300 X\n", 510, 200},
        {"STARTPOS\n", 510, 200},
        {"ACTIONS\nWAIT 1\nENDLEVEL\n", 0, 0},
        // Brackets nest, hide lines in blocks too, and a stray end is ignored.
        {"COMMENTBEGIN\nCOMMENTBEGIN\nSTARTPOS 1 1\nCOMMENTEND\nSTARTPOS 2 2\nCOMMENTEND\nCOMMENTEND\n"
         "STARTPOS 3 3\n",
         3, 3},
        {"ACTIONS\nCOMMENTBEGIN\nENDLEVEL\nCOMMENTEND\nWAIT 1\nENDLEVEL\nSTARTPOS 4 4\n", 4, 4},
        {"startpos 9, 10 # lower case\n", 9, 10},
    };
    for (const Case& c : cases) {
        const LevelRecord& rec = CompileLevel(c.text);
        EXPECT_EQ(rec.StartPosX, c.x) << c.text;
        EXPECT_EQ(rec.StartPosY, c.y) << c.text;
    }
    // The start position alone cannot show that the bracket hid ENDLEVEL: STARTPOS 4 4 would be a
    // top-level line either way. WAIT in slot 0 proves it, because a visible ENDLEVEL would have
    // ended the block with opcode 0 there.
    const LevelRecord& rec = CompileLevel("ACTIONS\nCOMMENTBEGIN\nENDLEVEL\nCOMMENTEND\nWAIT 1\nENDLEVEL\n");
    EXPECT_EQ(rec.Commands[0].Opcode, kOpWait);
}

// ---- paths ------------------------------------------------------------------------

TEST_F(CommandTest, PointSetsAndLevelPaths) {
    // CPATHPOINTS stores a set of points followed by fire point numbers, and CPATH copies a set
    // into a level path with an origin and a scale for x and y. Sets therefore have to stand
    // before the CPATH lines that use them. Paths 3, 4 and 5 are refused for an unreadable scale,
    // a set number that is not accepted and a missing scale.
    const LevelRecord& rec = CompileLevel(
        "CPATHPOINTS 0 -5 1 2 3 4\n"            // negative count: ignored
        "CPATHPOINTS 1 54 1 2\n"                // 54 points: ignored
        "CPATHPOINTS 2 3 0 0 10 0 10 10 1 2\n"  // three points, fire points 1 and 2
        "CPATHPOINTS 3 2 0 0 X 5 7 Z 9\n"       // a bad pair: no points; fire 7, 9
        "CPATHPOINTS 4 1 5 5\n"
        "CPATHPOINTS 5 0 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18\n"
        "CPATHPOINTS 8 1 0 0\n"
        "CPATH 0 2 100 200 2 0.5\n"
        "CPATH 1 3 0 0 1 1\n"   // empty set: ignored
        "CPATH 2 4 -5 6 1 1\n"  // one point is enough for a level path
        "CPATH 16 2 0 0 1 1\n"
        "CPATH 3 2 1 1 X 1\n"
        "CPATH 4 8 1 1 1 1\n"
        "CPATH 5 2 1 1 1\n");
    EXPECT_EQ(rec.PointSets[0].PointCount, 0);
    // -1 ends the list of fire points, so an untouched set has it in the first place.
    EXPECT_EQ(rec.PointSets[0].FirePoints[0], -1);
    EXPECT_EQ(rec.PointSets[1].PointCount, 0);
    const PathRecord& set2 = rec.PointSets[2];
    ASSERT_EQ(set2.PointCount, 3);
    EXPECT_EQ(set2.Points[1].X, 10.0f);
    EXPECT_EQ(set2.Points[2].Y, 10.0f);
    EXPECT_EQ(set2.FirePoints[0], 1);
    EXPECT_EQ(set2.FirePoints[1], 2);
    EXPECT_EQ(set2.FirePoints[2], -1);
    // The bad pair costs the set its points, but the words after the two pairs are still read as
    // fire points. Z is skipped without leaving a gap, so 9 follows 7 directly.
    EXPECT_EQ(rec.PointSets[3].PointCount, 0);
    EXPECT_EQ(rec.PointSets[3].FirePoints[0], 7);
    EXPECT_EQ(rec.PointSets[3].FirePoints[1], 9);
    EXPECT_EQ(rec.PointSets[3].FirePoints[2], -1);
    // The line lists 19 numbers, 0 to 18, and the last three are dropped.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(rec.PointSets[5].FirePoints[i], i) << "at most 16 fire points";

    const PathRecord& p0 = rec.LevelPaths[0];
    ASSERT_EQ(p0.PointCount, 3);
    // Scale 2 for x and 0.5 for y: point (10, 0) becomes x = 20 and point (10, 10) becomes y = 5.
    // The origin is kept apart in PathOrigins and is not added to the points.
    EXPECT_EQ(p0.Points[1].X, 20.0f);
    EXPECT_EQ(p0.Points[2].Y, 5.0f);
    EXPECT_EQ(p0.FirePoints[0], 1);
    EXPECT_EQ(p0.FirePoints[1], 2);
    EXPECT_EQ(rec.PathOrigins[0].X, 100);
    EXPECT_EQ(rec.PathOrigins[0].Y, 200);
    EXPECT_EQ(rec.LevelPaths[1].PointCount, 0);
    EXPECT_EQ(rec.LevelPaths[2].PointCount, 1);
    EXPECT_EQ(rec.PathOrigins[2].X, -5);
    for (int i = 3; i < kLevelPathCount; ++i) EXPECT_EQ(rec.LevelPaths[i].PointCount, 0) << i;
    // A refused CPATH copies nothing at all; set 2 has fire point 1, which would show here if the
    // copy had begun before the scale was checked.
    EXPECT_EQ(rec.LevelPaths[3].FirePoints[0], -1);
}

// ---- frame sequences ------------------------------------------------------------------

class FrameSequenceTest : public LevelTest {};

// DELAY and FIRE items carry 255 as their frame, a number that SHOWFRAME refuses. SHOWANIM 5 2 40
// 2 counts down through four frames twice and gives eight items. A range that reaches past 254 is
// dropped whole, so 250 to 300 does not even show 250. DELAY refuses values above 64 seconds or
// not above 0, while an overlong SHOWFRAME is cut to 65535 ms. ACTIONS inside a block is an
// unknown line and opens nothing.
TEST_F(FrameSequenceTest, BlockItems) {
    struct Case {
        const char* body;
        std::vector<Item> items;
    } cases[] = {
        {"DELAY 0.5\n", {{1, 255, 500}, {0, 0, 0}}},
        {"DELAY 64\n", {{1, 255, 64000}, {0, 0, 0}}},
        {"DELAY 65\nDELAY 0\nDELAY -1\nDELAY X\n", {{0, 0, 0}}},
        {"SHOWANIM 5 2 40 2\n",
         {{1, 5, 40},
          {1, 4, 40},
          {1, 3, 40},
          {1, 2, 40},
          {1, 5, 40},
          {1, 4, 40},
          {1, 3, 40},
          {1, 2, 40},
          {0, 0, 0}}},
        {"SHOWANIM 2 4 10 1\nSHOWANIM 7 7 5 2\nSHOWANIM 1 2 5 0\n",
         {{1, 2, 10}, {1, 3, 10}, {1, 4, 10}, {1, 7, 5}, {1, 7, 5}, {0, 0, 0}}},
        {"", {{0, 0, 0}}},
        {"SHOWFRAME 1 10\nSHOWFRAME 2 20\nFIRE\n", {{1, 1, 10}, {1, 2, 20}, {2, 255, 0}, {0, 0, 0}}},
        // A frame above 254 drops the line; lengths hold at 65535 ms.
        {"SHOWFRAME 255 10\nSHOWANIM 250 300 10 1\nSHOWFRAME 254 70000\n", {{1, 254, 65535}, {0, 0, 0}}},
        {"SHOWFRAME -3 X\nSHOWFRAME\n", {{1, 0, 0}, {1, 0, 0}, {0, 0, 0}}},
        {"BOGUS 1\nCOMMENTBEGIN\nSHOWFRAME 1 1\nCOMMENTEND\nACTIONS\nENDLEVEL\n", {{0, 0, 0}}},
    };
    for (const Case& c : cases) {
        // Frees the slots of the case before. The reset also drops the work buffer, so it has to
        // be allocated again before the next compile.
        ResetLevelScript();
        ASSERT_EQ(AllocFrameSequenceBuffer(), 1);
        const LevelRecord& rec = CompileLevel(std::string("CSEQUENCE 3\n") + c.body + "ENDCSEQUENCE\n");
        // SequenceMap leads from the number in the script to the slot that holds the items. Number
        // 3 is looked up instead of assuming that it equals the slot, and number 0, which no line
        // defines, must stay at -1.
        ExpectItems(rec.SequenceMap[3], c.items, c.body);
        EXPECT_EQ(rec.SequenceMap[0], -1);
    }
}

TEST_F(FrameSequenceTest, BlocksOpenInActionsTakeFreeSlotsAndAreDroppedWhenLeftOpen) {
    const LevelRecord& rec = CompileLevel(
        "CSEQUENCE 0\nSHOWFRAME 1 10\nENDCSEQUENCE\n"
        "CSEQUENCE 32\nSTARTPOS 4 4\n"  // not a block: the next line is a top-level line
        "ACTIONS\nFIRE 1\nCSEQUENCE 5\nSHOWFRAME 2 20\nENDCSEQUENCE\nSETCSEQ 1 5\nENDLEVEL\n"
        "CSEQUENCE 0\nSHOWFRAME 3 30\nENDCSEQUENCE\n"  // the same number again: a new slot
        "CSEQUENCE 7\nSHOWFRAME 9 9\n");               // open at the end: dropped
    EXPECT_EQ(rec.StartPosX, 4);
    // The blocks take slots 0, 1 and 2 in script order. The repeated number 0 now points to slot
    // 2, but slot 0 stays filled, so redefining a number uses up a slot.
    EXPECT_EQ(rec.SequenceMap[0], 2);
    EXPECT_EQ(rec.SequenceMap[5], 1);
    EXPECT_EQ(rec.SequenceMap[7], -1);
    ExpectItems(0, {{1, 1, 10}, {0, 0, 0}}, "slot 0");
    ExpectItems(1, {{1, 2, 20}, {0, 0, 0}}, "slot 1");
    ExpectItems(2, {{1, 3, 30}, {0, 0, 0}}, "slot 2");
    EXPECT_EQ(UsedSequenceSlots(), 3);
    ExpectCommand(rec.Commands[0], kOpFire, {1, 0, 0, 0, 0, 0, 0, 0, 0, -1}, "before the block");
    // The sequence block sits between two commands and takes no command slot: FIRE is in slot 0
    // and SETCSEQ goes on in slot 1.
    ExpectCommand(rec.Commands[1], kOpSetFrameSequence, {1, 5, 0, 0, 0, 0, 0, 0, 0, -1}, "after the block");
    ExpectCommand(rec.Commands[2], kOpEndLevel, {0, 0, 0, 0, 0, 0, 0, 0, 0, -1}, "after the block");

    // With all 256 slots used a block stores nothing and its number keeps its slot.
    std::string text;
    // One block more than there are slots. The count works whether or not the three slots from
    // above are still taken, since both ways the last block that fits lands in slot 255 and the
    // last one of all finds none.
    for (int i = 0; i < 257; ++i) text += "CSEQUENCE 1\nFIRE\nENDCSEQUENCE\n";
    const LevelRecord& many = CompileLevel(text);
    EXPECT_EQ(UsedSequenceSlots(), 256);
    EXPECT_EQ(many.SequenceMap[1], 255);
}

TEST_F(FrameSequenceTest, AFullWorkBufferStoresTheBlock) {
    // SHOWANIM stops at the first item that does not fit: a count of 10^9
    // ends with the buffer, and the block closes there.
    const LevelRecord& huge = CompileLevel("CSEQUENCE 0\nSHOWANIM 0 254 65535 1000000000\nSTARTPOS 1 2\n");
    ASSERT_EQ(huge.SequenceMap[0], 0);
    EXPECT_EQ(FrameSequences[0].ItemCount, kFrameSequenceMaxItems);
    // A full buffer has no room for the closing item of kind 0, so the last item is an ordinary
    // one. Code that walks a sequence must stop at ItemCount and cannot rely on a kind 0 item.
    EXPECT_EQ(FrameSequences[0].Items[kFrameSequenceMaxItems - 1].Kind, 1);
    // The range 0 to 254 has 255 frames, so item 255 is the first of the second pass.
    EXPECT_EQ(FrameSequences[0].Items[255].Frame, 0) << "frames 0..254 repeat";
    EXPECT_EQ(FrameSequences[0].TotalMs, 8191.0 * 65535.0);
    EXPECT_EQ(huge.StartPosX, 1) << "the line after the closed block is a top-level line";

    // Exactly full: the next line arrives with 8191 items and closes the
    // block without adding its item.
    ResetLevelScript();
    ASSERT_EQ(AllocFrameSequenceBuffer(), 1);
    const LevelRecord& exact = CompileLevel("CSEQUENCE 0\nSHOWANIM 4 4 1 8191\nENDCSEQUENCE\n");
    ASSERT_EQ(exact.SequenceMap[0], 0);
    EXPECT_EQ(FrameSequences[0].ItemCount, kFrameSequenceMaxItems);
    EXPECT_EQ(FrameSequences[0].Items[kFrameSequenceMaxItems - 1].Kind, 1);

    // Without the work buffer no block is stored.
    ResetLevelScript();
    // Resets without allocating. The block's lines must still be consumed up to ENDCSEQUENCE, and
    // STARTPOS after it must be read as usual.
    const LevelRecord& none = CompileLevel("CSEQUENCE 0\nSHOWFRAME 1 1\nENDCSEQUENCE\nSTARTPOS 3 3\n");
    EXPECT_EQ(none.SequenceMap[0], -1);
    EXPECT_EQ(UsedSequenceSlots(), 0);
    EXPECT_EQ(none.StartPosX, 3);
}

// ---- master script ---------------------------------------------------------------------

class MasterScriptTest : public LevelTest {
  protected:
    // Writes the master script together with the level files and loads them. Level lines name .SCT
    // files while the files on disk are .SCC; the loader changes the ending, as the FileName
    // checks show.
    void Load(const std::string& master, std::vector<zdat::ScriptFile> levels = {}) {
        levels.push_back({"RES\\SA_LEVEL.SCC", master});
        levelfix::WriteFiles(levels);
        ASSERT_EQ(LoadLevelScript(), 1);
    }
};

// A level gets to keep its slot only if its file can be read and yields a command before ENDLEVEL.
// A takes slot 0; MISSING, E and N each try slot 1 and give it up, so B ends there and the
// nameless LEVEL line gets slot 2. The settings of the failed levels must not leak: TIME 30
// belongs to MISSING, and B still has the default -1.
TEST_F(MasterScriptTest, UnreadableAndEmptyLevelsLeaveTheirSlotToTheNextLevel) {
    const std::string ok = "ACTIONS\nWAIT 1\nENDLEVEL\n";
    Load(
        "NAME EARLY\n"
        "LEVEL A.SCT\nNAME FIRST\n"
        "LEVEL MISSING.SCT\nNAME LOST\nTIME 30\n"
        "LEVEL E.SCT\nNAME EMPTY\n"
        "LEVEL N.SCT\n"  // no command block at all
        "LEVEL B.SCT\nNAME SECOND\n"
        "LEVEL\nNAME NONAME\n",  // no file name: no file read
        {{"A.SCC", ok},
         {"E.SCC", "ACTIONS\nENDLEVEL\nWAIT 3\n"},
         {"N.SCC", "STARTPOS 1 1\n"},
         {"B.SCC", ok}});
    EXPECT_STREQ(LevelRecords[0].FileName, "A.SCC");
    EXPECT_STREQ(LevelRecords[0].LevelName, "FIRST") << "settings before their LEVEL line are overwritten";
    EXPECT_EQ(LevelRecords[0].Valid, 1);
    EXPECT_STREQ(LevelRecords[1].FileName, "B.SCC");
    EXPECT_STREQ(LevelRecords[1].LevelName, "SECOND");
    EXPECT_EQ(LevelRecords[1].TimeLimitSeconds, -1) << "the reused slot holds B's record";
    EXPECT_EQ(LevelRecords[1].Valid, 1);
    for (int i = 2; i < kLevelCount; ++i) ASSERT_EQ(LevelRecords[i].Valid, 0) << i;
    // The nameless LEVEL line closed B's slot and read nothing into the next.
    EXPECT_EQ(LevelRecords[2].FileName[0], '\0');
    EXPECT_STREQ(LevelRecords[2].LevelName, "NONAME");
}

// Mixes good lines with bad ones after them, so each bad line would have to damage a value already
// set to go unnoticed. ENDTIME 9000 and -1 leave 2500 in place, and MISSION 0 and 5 fall outside
// the four texts. Text is stored in upper case, and a comma inside quotes belongs to it.
TEST_F(MasterScriptTest, Settings) {
    Load(
        "COMMENTEND\n"
        "level A.SCT # lower case reads the same\n"
        "NAME \"First Contact, part 1\"\n"
        "MISSION 1 \"Clear the scouts\"\nMISSION 4 D\nMISSION 0 X\nMISSION 5 Y\n"
        "TIME 180\nTIME X\n"
        "ENDTIME 2500\nENDTIME 9000\nENDTIME -1\n"
        "BACKGROUND -2\nRESTORESHIELD 1\n"
        "BONUSESPROB=0.6\nBONUSESPROB X\n"
        "ENEMYATTACK -5\nENEMYDEFENCE 1.2\n"
        "ENEMYSUBST 3 1000\nENEMYSUBST 4 1009\nENEMYSUBST 5 49\n"
        "ENEMYSUBST 3 60\nENEMYSUBST 6 1010\nENEMYSUBST 50 1\nENEMYSUBST -1 1\nENEMYSUBST 7 X\n"
        "COMMENTBEGIN\nCOMMENTBEGIN\nNAME HIDDEN\nCOMMENTEND\nTIME 1\nCOMMENTEND\n"
        "LEVEL B.SCT\nENDTIME 0\nENEMYATTACK 1.25\n",
        {{"A.SCC", "ACTIONS\nWAIT 1\nENDLEVEL\n"}, {"B.SCC", "ACTIONS\nWAIT 1\nENDLEVEL\n"}});
    const LevelRecord& a = LevelRecords[0];
    EXPECT_STREQ(a.LevelName, "FIRST CONTACT, PART 1");
    EXPECT_STREQ(a.MissionText[0], "CLEAR THE SCOUTS");
    EXPECT_STREQ(a.MissionText[1], "");
    EXPECT_STREQ(a.MissionText[3], "D");
    EXPECT_EQ(a.TimeLimitSeconds, 180);
    EXPECT_EQ(a.EndTimeMs, 2500);
    EXPECT_EQ(a.Background, -2);
    EXPECT_EQ(a.RestoreShield, 1);
    EXPECT_EQ(a.BonusesProb, 0.6f);
    EXPECT_EQ(a.EnemyAttack, 0.0f) << "negative shot damage would heal the flippers";
    EXPECT_EQ(a.EnemyDefence, 1.2f);
    // Types start out mapped to themselves. Targets up to 49 and from 1000 to 1009 are taken here;
    // 60 and 1010 are ignored, so type 3 keeps 1000 from the earlier line and type 6 stays 6.
    for (int t = 0; t < kEnemyTypeCount; ++t) {
        const int expected = t == 3 ? 1000 : t == 4 ? 1009 : t == 5 ? 49 : t;
        EXPECT_EQ(a.EnemySubst[t], expected) << t;
    }
    EXPECT_EQ(a.Valid, 1);
    // The second level must start from the defaults and not from the first level's values. Its
    // ENDTIME 0 is accepted, which puts the lower limit at 0, as -1 was refused above.
    const LevelRecord& b = LevelRecords[1];
    EXPECT_EQ(b.EndTimeMs, 0);
    EXPECT_EQ(b.EnemyAttack, 1.25f);
    EXPECT_EQ(b.EnemyDefence, 1.0f);
    EXPECT_EQ(b.Background, -1);
    EXPECT_EQ(b.Valid, 1);
}

TEST_F(MasterScriptTest, AtMost128LevelsAndTheRestIsNotRead) {
    // Twelve levels more than there are slots. Counting valid records cannot show whether the
    // surplus files were opened, so a sequence block is planted in the first of them.
    std::vector<zdat::ScriptFile> files = zdat::GenerateLevelScript(140);
    // Level 128 would leave a frame sequence behind if its file were read.
    files[129].text = "CSEQUENCE 0\nFIRE\nENDCSEQUENCE\n" + files[129].text;
    levelfix::WriteFiles(files);
    ASSERT_EQ(LoadLevelScript(), 1);
    for (int i = 0; i < kLevelCount; ++i) {
        ASSERT_EQ(LevelRecords[i].Valid, 1) << i;
        ASSERT_EQ(std::string(LevelRecords[i].LevelName), "LEVEL " + std::to_string(i)) << i;
    }
    EXPECT_EQ(UsedSequenceSlots(), 0);

    // Exactly 128: the last slot is closed at the end of the script.
    ResetLevelScript();
    ASSERT_EQ(AllocFrameSequenceBuffer(), 1);
    levelfix::WriteFiles(zdat::GenerateLevelScript(128));
    ASSERT_EQ(LoadLevelScript(), 1);
    EXPECT_EQ(LevelRecords[127].Valid, 1);
}

TEST_F(MasterScriptTest, AMissingScriptLeavesEveryLevelInvalid) {
    // Marks a slot valid beforehand, to show that a failed load clears old records instead of
    // leaving the last campaign in place.
    LevelRecords[5].Valid = 1;
    EXPECT_EQ(LoadLevelScript(), 0);
    for (const LevelRecord& rec : LevelRecords) ASSERT_EQ(rec.Valid, 0);
    EXPECT_EQ(LevelRecords[0].EndTimeMs, 2000) << "cleared to the defaults";
    // Set to another value first, so the check proves that the refused call itself wrote the
    // 100000000.
    LevelTimeLeft = 5;
    EXPECT_EQ(MakeLevelCurrent(1), 0);
    EXPECT_EQ(LevelTimeLeft, 100000000u);
}

// ---- making a level current ------------------------------------------------------------

TEST_F(MasterScriptTest, MakeLevelCurrentCopiesTheLevel) {
    Load(
        "LEVEL A.SCT\nNAME ZERO\nBONUSESPROB 0.25\nTIME 0\n"
        "LEVEL B.SCT\nNAME ONE\nMISSION 2 TWO\nTIME 180\nBONUSESPROB 0.5\n"
        "LEVEL C.SCT\nTIME 2147483647\n",
        {{"A.SCC", "ACTIONS\nWAIT 1\nENDLEVEL\n"},
         {"B.SCC", "STARTPOS 3 4\nACTIONS\nPATHTIME 2\nWAIT 3\nENDLEVEL\n"},
         {"C.SCC", "ACTIONS\nWAIT 1\nENDLEVEL\n"}});
    // Leaves the traces of a level in mid-run. The record copy must come with a restart of the
    // interpreter, or the new level would begin at command 9 in the middle of a wait.
    CurrentLevel.CommandIndex = 9;
    CurrentLevel.WaitActive = 1;
    CurrentLevel.WaitMs = 7;
    ASSERT_EQ(MakeLevelCurrent(1), 1);
    EXPECT_STREQ(CurrentLevelName, "ONE");
    EXPECT_STREQ(MissionTexts[1], "TWO");
    EXPECT_EQ(BonusChance, 0.5f);
    // The limit and the time left have different sources: TIME 180 gives 180 * 1000 ms, while the
    // time left comes from the commands, 2000 for PATHTIME 2 plus 3000 for WAIT 3.
    EXPECT_EQ(LevelTimeLimit, 180000);
    EXPECT_EQ(LevelTimeLeft, 5000u);
    EXPECT_EQ(CurrentLevel.StartPosX, 3);
    EXPECT_EQ(CurrentLevel.CommandIndex, 0u);
    EXPECT_EQ(CurrentLevel.WaitActive, 0);
    EXPECT_EQ(CurrentLevel.WaitMs, 0u);
    EXPECT_EQ(std::memcmp(CurrentLevel.Commands, LevelRecords[1].Commands, sizeof CurrentLevel.Commands), 0);

    // 128 and more, and negative numbers, count as level 0.
    for (int32_t n : {0, 128, 1000, -1, INT32_MIN}) {
        // TIME 0 in level 0 turns into -1, not into a limit of zero. INT32_MIN is in the list
        // because it has no positive counterpart.
        ASSERT_EQ(MakeLevelCurrent(n), 1) << n;
        EXPECT_STREQ(CurrentLevelName, "ZERO") << n;
        EXPECT_EQ(LevelTimeLimit, -1) << n;
        EXPECT_EQ(BonusChance, 0.25f) << n;
        EXPECT_EQ(LevelTimeLeft, 1001u) << n;
    }
    ASSERT_EQ(MakeLevelCurrent(2), 1);
    // 2147483647 seconds times 1000 does not fit in 32 bits, so the product has to be limited
    // instead of wrapping to a small or negative time.
    EXPECT_EQ(LevelTimeLimit, INT32_MAX) << "a huge TIME holds at the largest time";

    CurrentLevel.CommandIndex = 4;
    EXPECT_EQ(MakeLevelCurrent(3), 0);
    EXPECT_EQ(LevelTimeLeft, 100000000u);
    EXPECT_EQ(CurrentLevel.CommandIndex, 4u) << "an invalid slot changes nothing else";
}

// ---- the demo campaign -----------------------------------------------------------------

class DemoCampaignTest : public LevelTest {
  protected:
    // A copy of everything a load produces, for comparing two loads byte by byte. The records can
    // be taken as raw memory, because they refer to sequences by slot number. The sequences hold
    // pointers that may differ between loads, so their items are copied out.
    struct Snapshot {
        std::vector<uint8_t> records;
        std::vector<std::vector<uint8_t>> sequences;
    };
    static Snapshot Take() {
        Snapshot s;
        const auto* bytes = reinterpret_cast<const uint8_t*>(LevelRecords);
        s.records.assign(bytes, bytes + sizeof LevelRecords);
        for (const FrameSequence& f : FrameSequences) {
            std::vector<uint8_t> items;
            if (f.Items) {
                const auto* b = reinterpret_cast<const uint8_t*>(f.Items);
                items.assign(b, b + sizeof(FrameSequenceItem) * f.ItemCount);
            }
            // Empty slots add an empty list, which keeps the list index equal to the slot number;
            // a sequence stored in another slot then counts as a difference.
            s.sequences.push_back(items);
        }
        return s;
    }
    // Order matters: the reset drops the work buffer, so it is allocated in between and not
    // before. It asserts that loading reports success, which says nothing yet about any level
    // being valid.
    void Reload() {
        ResetLevelScript();
        ASSERT_EQ(AllocFrameSequenceBuffer(), 1);
        ASSERT_EQ(LoadLevelScript(), 1);
    }
};

// Checks the loaded campaign against values worked out by hand, with level 2 (W1M2) compared
// command by command.
TEST_F(DemoCampaignTest, CompilesAsIntended) {
    levelfix::WriteFiles(levelfix::DemoCampaign());
    ASSERT_EQ(LoadLevelScript(), 1);
    const char* files[] = {"L00", "W1M1", "W1M2", "W2M1", "W2M2", "W3M1", "W3M2", "W4M1", "W5M1", "W6M1"};
    for (int i = 0; i < kLevelCount; ++i) {
        if (i < 10) {
            EXPECT_EQ(std::string(LevelRecords[i].FileName),
                      std::string("RES\\LEVELS\\") + files[i] + ".SCC");
            EXPECT_EQ(LevelRecords[i].Valid, 1) << i;
        } else {
            ASSERT_EQ(LevelRecords[i].Valid, 0) << i;
        }
    }
    const LevelRecord& w1m1 = LevelRecords[1];
    EXPECT_STREQ(w1m1.LevelName, "FIRST CONTACT, PART 1");
    EXPECT_STREQ(w1m1.MissionText[0], "CLEAR THE SCOUTS");
    EXPECT_EQ(w1m1.TimeLimitSeconds, 180);
    EXPECT_EQ(w1m1.EndTimeMs, 2500);
    EXPECT_EQ(w1m1.Background, 0);
    EXPECT_EQ(w1m1.BonusesProb, 0.6f);
    ASSERT_EQ(MakeLevelCurrent(1), 1);
    EXPECT_EQ(LevelTimeLeft, 61000u);

    const LevelRecord& w2m1 = LevelRecords[3];
    EXPECT_EQ(w2m1.EnemySubst[2], 3);
    // Type 3 keeps its own number, so the 3 that type 2 is changed to is the plain type 3.
    EXPECT_EQ(w2m1.EnemySubst[3], 3) << "ENEMYSUBST 3,60 is ignored";
    EXPECT_EQ(w2m1.EnemyAttack, 1.25f);
    EXPECT_EQ(w2m1.RestoreShield, 1);
    EXPECT_EQ(LevelRecords[4].EndTimeMs, 4000);
    EXPECT_EQ(LevelRecords[6].EnemySubst[3], 1001);
    EXPECT_EQ(LevelRecords[8].StartPosX, 510);
    EXPECT_EQ(LevelRecords[8].StartPosY, 200);
    ASSERT_EQ(MakeLevelCurrent(4), 1);
    EXPECT_EQ(LevelTimeLeft, 100000000u) << "LOOP 1001: no time limit";

    // W1M2 as listed.
    const LevelRecord& w = LevelRecords[2];
    EXPECT_EQ(w.Background, 8);
    EXPECT_EQ(w.EnemyDefence, 1.2f);
    EXPECT_EQ(w.StartPosX, 512);
    EXPECT_EQ(w.StartPosY, -400);
    EXPECT_EQ(w.PointSets[0].PointCount, 6);
    EXPECT_EQ(w.PointSets[0].FirePoints[0], 1);
    EXPECT_EQ(w.PointSets[0].FirePoints[1], 4);
    EXPECT_EQ(w.PointSets[0].FirePoints[2], -1);
    EXPECT_EQ(w.PointSets[1].PointCount, 4);
    EXPECT_EQ(w.LevelPaths[1].Points[1].X, -120.0f);
    EXPECT_EQ(w.LevelPaths[1].Points[1].Y, -40.0f);
    EXPECT_EQ(w.PathOrigins[1].X, 600);
    // The expected value is multiplied in float, as a double product of 200 and 0.8 need not equal
    // the stored float.
    EXPECT_EQ(w.LevelPaths[2].Points[2].X, 200 * 0.8f);
    EXPECT_EQ(w.LevelPaths[2].Points[2].Y, 200 * 0.6f);
    // Two passes over frames 0 to 5 give 12 items of 60 ms, and four more follow: 16 items and 720
    // + 300 + 120 = 1140 ms in total.
    std::vector<Item> seq0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int f = 0; f <= 5; ++f) seq0.push_back({1, f, 60});
    }
    seq0.insert(seq0.end(), {{1, 255, 300}, {1, 4, 120}, {2, 255, 0}, {0, 0, 0}});
    ASSERT_EQ(w.SequenceMap[0], 0);
    ExpectItems(0, seq0, "W1M2 sequence 0");
    ASSERT_EQ(w.SequenceMap[1], 1);
    ExpectItems(1, {{1, 2, 80}, {1, 3, 80}, {0, 0, 0}}, "W1M2 sequence 1");
    EXPECT_EQ(w.SequenceMap[2], -1);

    // The expected table is in script order, so the position of a row is the command index used in
    // messages. There are 33 rows, 0 to 32, with ENDLEVEL last.
    struct Expected {
        int32_t op;
        Args args;
    } commands[] = {
        {14, {0, 0, 0, 0, 0, 5, 0, 0, 0, -1}},       {3, {1, 0, 0, 260, 420, 0, 0, 0, 0, 0}},
        {3, {1, 0, 0, 760, 420, 0, 0, 0, 0, 1}},     {3, {2, 1, 0, 572, 700, 0, 0, 0, 0.25, 2}},
        {3, {2, 1, 0, 412, 820, 0, 0, 0, 0.75, 2}},  {3, {3, 2, 0, 439, 339, 0, 0, 0, 0, -1}},
        {4, {4, 3, 0, 512, 300, 0, 0, 0, 0, 2}},     {3, {5, 10, 0, 512, 500, 0, 0, 0, 0, -1}},
        {8, {3, 15, 0, 0, 0, 2, 1, 1, 0, -1}},       {9, {0, 0, 0, 0, 0, 0, 0, 0, 0, -1}},
        {17, {1, 0, 0, 0, 0, 0, 0, 0, 0, -1}},       {1, {2, 0, 0, 0, 0, 0, 0, 0, 0, -1}},
        {7, {1, 0, 0, 0, 0, 0, 0, 0, 0, -1}},        {7, {2, 0, 0, 0, 0, 0, 0, 0, 0, -1}},
        {9, {0, 1, 0, 0, 0, 0, 0, 0, 0, -1}},        {10, {3, 0, 0, 0, 0, 0, 0, 0, 0, -1}},
        {5, {5, 0, 0, 120, 0, 0, 0, 0, 0, -1}},      {6, {9, 1, 0, 0, 0, 1.2, 1.2, 1, 0, -1}},
        {9, {1, 0, 0, 0, 0, 0, 0, 0, 0, -1}},        {5, {5, 0, 0, -120, 0, 0, 0, 0, 0, -1}},
        {11, {1, 0, 0, 0, 0, 0, 0, 0, 0, -1}},       {12, {1, 0, 2, 0, 0, 0, 0, 0, 0, -1}},
        {12, {2, -1, -1, 900, 200, 0, 0, 0, 0, -1}}, {9, {1, 0, 0, 0, 0, 0, 0, 0, 0, -1}},
        {2, {0, 0, 0, 0, 0, 0, 0, 0, 0, -1}},        {17, {1, -1, 0, 0, 0, 0, 0, 0, 0, -1}},
        {17, {2, 1, 0, 0, 0, 0, 0, 0, 0, -1}},       {16, {0, 0, 0, 1600, 300, 0, 0, 0, 0, -1}},
        {13, {5, 0, 0, 0, 0, 0, 0, 0, 0, -1}},       {9, {0, 0, 0, 0, 0, 0, 0, 0, 0, -1}},
        {13, {-1, 0, 0, 0, 0, 0, 0, 0, 0, -1}},      {9, {0, 0, 0, 0, 0, 0, 0, 0, 0, -1}},
        {0, {0, 0, 0, 0, 0, 0, 0, 0, 0, -1}},
    };
    for (size_t i = 0; i < std::size(commands); ++i) {
        ExpectCommand(w.Commands[i], commands[i].op, commands[i].args, "W1M2 command " + std::to_string(i));
    }
    const SequenceCommand zero{};
    // The slot after ENDLEVEL must be zero in all bytes. Comparing the opcode would not be enough,
    // since a second ENDLEVEL also has opcode 0.
    EXPECT_EQ(std::memcmp(&w.Commands[std::size(commands)], &zero, sizeof zero), 0);
    ASSERT_EQ(MakeLevelCurrent(2), 1);
    EXPECT_EQ(LevelTimeLeft, 39000u);
}

TEST_F(DemoCampaignTest, ContainersAndArchivesCompileToTheSameRecords) {
    const auto files = levelfix::DemoCampaign();
    levelfix::WriteFiles(files);
    ASSERT_EQ(LoadLevelScript(), 1);
    const Snapshot plain = Take();
    // Guards the comparisons below: if the plain load had stopped early, equal but incomplete
    // snapshots would pass.
    EXPECT_EQ(LevelRecords[9].Valid, 1);

    for (bool wrap : {false, true}) {
        // Each pass works in a directory of its own, where the campaign is mounted as an archive
        // and no loose files are written by the test.
        levelfix::WorkDir dir;
        levelfix::MountFiles(files, wrap, "levels.dat");
        Reload();
        const Snapshot s = Take();
        // Compared inside EXPECT_TRUE, so a difference prints the message and not the bytes of all
        // records.
        EXPECT_TRUE(s.records == plain.records) << "archive, wrapped " << wrap;
        EXPECT_TRUE(s.sequences == plain.sequences) << "archive, wrapped " << wrap;
        // Unmounts before the next source is set up; an archive still mounted could otherwise
        // supply the files and hide a failure there.
        UnmountAllArchives();
    }
    {
        levelfix::WorkDir dir;
        levelfix::WriteFiles(files, true);
        Reload();
        const Snapshot s = Take();
        EXPECT_TRUE(s.records == plain.records) << "wrapped tree";
        EXPECT_TRUE(s.sequences == plain.sequences) << "wrapped tree";

        // One flipped byte: the container fails its check and is read as
        // plain text, which holds no LEVEL line.
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(zdat::ReadBytesFromFile("RES/SA_LEVEL.SCC", &bytes));
        // The changed bit lies past the header, so the file still begins like a container and the
        // damage is in what follows.
        bytes[kCdataHeaderSize + 3] ^= 0x01;
        ASSERT_TRUE(zdat::WriteBytesToFile("RES/SA_LEVEL.SCC", bytes));
        // The load still reports success here, because the file exists and can be read. That
        // differs from a missing script, which gives 0, and it is why the records are checked one
        // by one.
        Reload();
        for (const LevelRecord& rec : LevelRecords) ASSERT_EQ(rec.Valid, 0);
    }
}
