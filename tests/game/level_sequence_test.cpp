/*
 * Runs the level sequence interpreter against small levels compiled from text and checks in which
 * frame each command runs. The fixture loads a level, a trace callback stores an event whenever
 * the sequence runs a command or pauses, and the tests compare those events and the unit state
 * with frame numbers worked out by hand. One second of flight is 64 frames of 15.625 ms, while
 * waits and the level time count 16 ms a frame, so the two clocks drift apart on purpose. Tests
 * that load several levels must set the frame counter back to 0 and reset the units between them.
 * The boss count that the level-end test sees comes from a replaced function at the end.
 */
#include "game/level_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "game/level_script.h"
#include "level_fixture.h"
#include "unit_fixture.h"

class EstimateTest : public levelfix::LevelTest {};
using WorkDir = levelfix::WorkDir;

// The estimate is taken from the command table alone, with no units and no frames, so a flagged
// WAIT 0 that play may skip is still counted with its path time.
TEST_F(EstimateTest, LevelTimeOfCommandLists) {
    struct Case {
        // In the PATHTIME 2 case, the four waits give 2000, 5000, 2000 and 4000 ms, 13000 in all.
        // With LOOP 3, WAIT 1 and a path time of 1 s, it is 3 x 2000 = 6000, and the WAIT 50
        // behind the ENDLOOP adds nothing.
        const char* commands;
        int32_t ms;
    } cases[] = {
        // Each WAIT counts its seconds plus one path time (1 ms before the first PATHTIME).
        {"WAIT 2\nPATHTIME 3\nWAIT 1\nENDLEVEL", 2001 + 4000},
        {"PATHTIME 0.5\nWAIT 0.25\nENDLEVEL", 750},
        {"PATHTIME 2\nADDUNIT 0 1 400 400\nWAIT 0\nWAIT 3 1\nWAIT 0 1\nWAIT 2\nENDLEVEL", 13000},
        // Up to the first ENDLOOP, the loop's waits once per planned pass.
        {"PATHTIME 1\nFIRE 1\nLOOP 3\nWAIT 1\nENDLOOP\nWAIT 50\nENDLEVEL", 6000},
        {"LOOP 0\nWAIT 5\nENDLOOP", 0},
        {"LOOP 1000\nWAIT 1\nENDLOOP", 1001000},
        {"WAIT 1\nENDLEVEL\nWAIT 7\nENDLEVEL", 1001},
        {"ENDLEVEL", 0},
        // No limit: more than 1000 passes (as unsigned).
        {"WAIT 1\nLOOP 1001\nWAIT 3\nENDLOOP", 100000000},
        {"LOOP -1\nWAIT 3\nENDLOOP", 100000000},
        // Slots the block does not fill hold opcode 0, an ENDLEVEL.
        {"WAIT 1\nFIRE 1", 1001},
        // Held to 0..100000000.
        {"LOOP 1000\nWAIT 4294967\nENDLOOP", 100000000},
        {"WAIT -5\nENDLEVEL", 0},
        {"PATHTIME 1E9\nWAIT 0\nENDLEVEL", 100000000},
        {"PATHTIME 1E30\nLOOP 1000\nWAIT 1E30\nWAIT 1E30\nENDLOOP", 100000000},
    };
    for (const Case& c : cases) {
        const LevelRecord& rec = CompileLevel(std::string("ACTIONS\n") + c.commands + "\n");
        // The estimate takes no argument and reads the current level, so the compiled record has
        // to be copied there first.
        CurrentLevel = rec;
        EXPECT_EQ(EstimateSequenceDuration(), c.ms) << c.commands;
    }
    // No end in all 256 commands: no limit.
    std::string full = "ACTIONS\n";
    // The 256 waits fill the whole table, leaving no empty slot to act as an ENDLEVEL. Their sum
    // would be only 256 x 1001 = 256256 ms, so the result shows that a missing end counts as no
    // limit.
    for (int i = 0; i < 256; ++i) full += "WAIT 1\n";
    CurrentLevel = CompileLevel(full);
    EXPECT_EQ(EstimateSequenceDuration(), 100000000);
}

namespace {

using unitfix::g_record;

// What the sequence did in one frame.
struct Event {
    int frame;
    int32_t kind;  // SequenceTraceEvent
    uint32_t index;
    int32_t opcode;  // -1 for the events that run no command
    uint32_t levelTimeLeft;
};
std::vector<Event> g_events;
// Returned by the replaced boss count at the end of the file; the level can end only while it is
// 0.
int g_bosses = 0;
// Number of the frame under way, raised by RunTo before the update, so events of the first frame
// carry 1.
int g_frame = 0;

// Installed as the trace callback. It stores the level time as the sequence sees it, before the
// same frame's 16 ms are taken off: in frame n, n - 1 frames have been subtracted.
void Record(int32_t kind, uint32_t index, const SequenceCommand* cmd) {
    g_events.push_back({g_frame, kind, index, cmd ? cmd->Opcode : -1, LevelTimeLeft});
}

// Real units on in-memory sprites, a level compiled from text and made
// current, and frames of 15.625 ms counted as 16.
class Sequence : public unitfix::UnitTest {
  protected:
    void SetUp() override {
        UnitTest::SetUp();
        ASSERT_EQ(AllocFrameSequenceBuffer(), 1);
        g_events.clear();
        g_frame = 0;
        // Set again for each test, because HostileScriptsStayBounded swaps in a callback that only
        // counts.
        SequenceTrace = Record;
        g_bosses = 0;
        // 15.625 ms is exact in binary and goes 64 times into a second, so flights end on whole
        // frames. The integer 16 beside it drives waits and timers: one second takes 1000 / 16 =
        // 62.5, thus 63 frames.
        FrameDelta = 15.625;
        FrameDeltaMs = 16;
    }

    // Compiles the level's text into slot 1, makes it current and resets the
    // sequence, as a level start does.
    void Load(const std::string& text) {
        // Only the .SCC text is written, while the record below carries the .SCT name.
        levelfix::WriteFiles({{"T.SCC", text}});
        LevelRecord& rec = LevelRecords[1];
        ClearLevelRecord(&rec);
        std::strcpy(rec.FileName, "T.SCT");
        // A failing ASSERT leaves only this helper, not the test that called it; the test is
        // marked as failed but its body runs on.
        ASSERT_EQ(ParseLevelFile(&rec), 1);
        rec.Valid = 1;
        ASSERT_EQ(MakeLevelCurrent(1), 1);
        ASSERT_EQ(ResetLevelSequence(), 1);
    }
    // Command numbers in the tests count from the line after ACTIONS, so the STARTPOS put in front
    // here has no number. Units that fly in start from (400, 0) unless a command changes it.
    void LoadActions(const std::string& commands) { Load("STARTPOS 400 0\nACTIONS\n" + commands); }

    // Runs frames up to `last`: the units' update (sequence, level time,
    // units), then the level-end test when asked.
    static void RunTo(int last, bool checkEnd = false, int* endFrame = nullptr) {
        // The target is an absolute frame number, so successive calls continue from each other and
        // a call for a frame already reached does nothing.
        while (g_frame < last) {
            ++g_frame;
            NowMs += FrameDeltaMs;
            UpdateEnemyUnits();
            if (checkEnd && CheckLevelEnd() && endFrame && *endFrame == 0) *endFrame = g_frame;
        }
    }

    // The frames in which command `index` ran (or the event of that kind came).
    static std::vector<int> FramesOf(uint32_t index, int32_t kind = kTraceCommand) {
        std::vector<int> frames;
        for (const Event& e : g_events) {
            // The index matters only for commands; for the other kinds it is ignored and callers
            // pass 0.
            if (e.kind == kind && (kind != kTraceCommand || e.index == index)) frames.push_back(e.frame);
        }
        // Events are stored in frame order, so equal frames are neighbours and unique is enough. A
        // command that runs several times in one frame is listed once.
        frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
        return frames;
    }
    // The pointer goes into the event vector, which may move when it grows, so read it before
    // running more frames.
    static const Event* FirstOf(int32_t kind) {
        for (const Event& e : g_events) {
            if (e.kind == kind) return &e;
        }
        return nullptr;
    }

    WorkDir dir_;
};

using FrameList = std::vector<int>;

// The 2 s flight ends in frame 128 and the held WAIT 0 lets go in frame 129. WAIT 3 then takes 188
// frames (3000 / 16 = 187.5), up to 317, and WAIT 2 takes 125, up to 442.
TEST_F(Sequence, WaitsHeldWhileUnitsMoveAndFlaggedZeroSkipped) {
    // 0 PATHTIME, 1 ADDUNIT, 2 WAIT 0, 3 WAIT 3 1, 4 WAIT 0 1, 5 WAIT 2, 6 ENDLEVEL.
    LoadActions("PATHTIME 2\nADDUNIT 0 1 400 400\nWAIT 0\nWAIT 3 1\nWAIT 0 1\nWAIT 2\nENDLEVEL\n");
    EXPECT_EQ(LevelTimeLeft, 13000u);
    int arrival = 0;
    while (g_frame < 200 && !arrival) {
        RunTo(g_frame + 1);
        if (EnemyUnits[0].State == kUnitIdle) arrival = g_frame;
    }
    EXPECT_EQ(arrival, 128);
    RunTo(500);
    EXPECT_EQ(FramesOf(2), FrameList{1});
    EXPECT_EQ(FramesOf(3), FrameList{129});
    // Nothing moves: the flagged WAIT 0 is skipped in the frame WAIT 2 starts.
    EXPECT_EQ(FramesOf(4), FrameList{317});
    EXPECT_EQ(FramesOf(5), FrameList{317});
    ASSERT_FALSE(FramesOf(6).empty());
    EXPECT_EQ(FramesOf(6)[0], 442);
    EXPECT_EQ(FirstOf(kTraceForcedExit), nullptr);
}

// The wait would be held until the unit lands in frame 128, but the level time drops below 1000
// one frame earlier. In frame 127 it is 3000 - 126 x 16 = 984, so the wait is dropped and ENDLEVEL
// runs with the unit in the air.
TEST_F(Sequence, ForcedExitDropsTheWaitWhileUnitsStillFly) {
    LoadActions("PATHTIME 2\nADDUNIT 0 1 400 400\nWAIT 1\nENDLEVEL\n");
    EXPECT_EQ(LevelTimeLeft, 3000u);
    RunTo(127);
    const Event* forced = FirstOf(kTraceForcedExit);
    ASSERT_NE(forced, nullptr);
    EXPECT_EQ(forced->frame, 127);
    EXPECT_EQ(forced->levelTimeLeft, 984u);
    EXPECT_EQ(EnemyUnits[0].State, kUnitMovingTo);
    EXPECT_EQ(FramesOf(3), FrameList{127});
    EXPECT_EQ(CurrentLevel.EndLevelReached, 1);
    // Once only: the time stays below 1000 but nothing is dropped again.
    RunTo(400);
    EXPECT_EQ(FramesOf(0, kTraceForcedExit), FrameList{127});
}

// FIRE engages the unit, which makes ENDLOOP repeat. The flight takes 64 frames and each wait 63,
// giving passes that end in frames 127, 190 and 253.
TEST_F(Sequence, LoopRepeatsWhileEngagedThenInTheTimeWindow) {
    // 0 PATHTIME, 1 ADDUNIT, 2 FIRE, 3 LOOP, 4 WAIT, 5 ENDLOOP, 6 ENDLEVEL.
    LoadActions("PATHTIME 1\nADDUNIT 0 1 400 400\nFIRE 1\nLOOP 3\nWAIT 1\nENDLOOP\nENDLEVEL\n");
    EXPECT_EQ(LevelTimeLeft, 6000u);
    RunTo(252);
    EXPECT_EQ(FramesOf(4), (FrameList{1, 127, 190}));
    EXPECT_EQ(CurrentLevel.LoopIteration, 2);
    RunTo(253);
    // The planned passes are done: the count is held while time is left.
    EXPECT_EQ(FramesOf(4), (FrameList{1, 127, 190, 253}));
    // 6000 - 252 x 16 = 1968 ms are left, so the loop goes round a fourth time although three
    // passes were planned.
    EXPECT_EQ(g_events.back().levelTimeLeft, 1968u);
    EXPECT_EQ(CurrentLevel.LoopIteration, 2);
    RunTo(400);
    const Event* forced = FirstOf(kTraceForcedExit);
    ASSERT_NE(forced, nullptr);
    // Frame 313 still sees 6000 - 312 x 16 = 1008 ms; frame 314 sees 992, which is below 1000, and
    // the running wait is dropped.
    EXPECT_EQ(forced->frame, 314);
    EXPECT_EQ(FramesOf(5), (FrameList{127, 190, 253}));
    ASSERT_FALSE(FramesOf(6).empty());
    EXPECT_EQ(FramesOf(6)[0], 314);
}

// The same level without FIRE: with no engaged unit the ENDLOOP in frame 127 falls through at once
// to ENDLEVEL, whatever count LOOP gives.
TEST_F(Sequence, LoopWithoutEngagedUnitsRunsOnce) {
    LoadActions("PATHTIME 1\nADDUNIT 0 1 400 400\nLOOP 3\nWAIT 1\nENDLOOP\nENDLEVEL\n");
    RunTo(200);
    EXPECT_EQ(FramesOf(3), FrameList{1});
    EXPECT_EQ(FramesOf(4), FrameList{127});
    ASSERT_FALSE(FramesOf(5).empty());
    EXPECT_EQ(FramesOf(5)[0], 127);
}

// The second loop holds no WAIT, so once FIRE has engaged the unit it would spin within one frame.
// The budget breaks it off, and the loop goes on in the next frame until the level time runs low.
TEST_F(Sequence, CommandBudgetStopsALoopWithoutAWait) {
    // 0 ADDUNIT, 1 LOOP, 2 WAIT, 3 ENDLOOP, 4 LOOP, 5 FIRE, 6 ENDLOOP, 7 ENDLEVEL.
    LoadActions("ADDUNIT 0 1 500 500\nLOOP 2\nWAIT 10\nENDLOOP\nLOOP 2\nFIRE 1\nENDLOOP\nENDLEVEL\n");
    // Two planned passes of 10 s plus 1 ms, as no PATHTIME is given. Only the first loop is
    // counted.
    EXPECT_EQ(LevelTimeLeft, 20002u);
    RunTo(1300);
    FrameList expected;
    // WAIT 10 takes 10000 / 16 = 625 frames, so a start in frame 1137 leaves 512 frames for the
    // flight before it. The last pause comes with 20002 - 1181 x 16 = 1106 ms left.
    for (int f = 1137; f <= 1182; ++f) expected.push_back(f);
    EXPECT_EQ(FramesOf(0, kTraceBudgetPause), expected);
    ASSERT_FALSE(FramesOf(7).empty());
    EXPECT_EQ(FramesOf(7)[0], 1183);
    // Every call stayed inside the budget.
    std::vector<int> perFrame(1301, 0);
    // Indexed by frame number, so the vector needs one more entry than the last frame run above.
    // Pauses are events too but are not commands, hence the test of the kind.
    for (const Event& e : g_events) perFrame[e.frame] += e.kind == kTraceCommand ? 1 : 0;
    EXPECT_LE(*std::max_element(perFrame.begin(), perFrame.end()), kSequenceCommandBudget);
}

// Units that are live after a kill through the ball-free damage path.
void Kill(int32_t unit) {
    // Uses ASSERT, so this works only in a function returning void, and the unit must be live when
    // it is called or the test fails.
    ASSERT_EQ(DamageUnit(unit, -1, EnemyUnits[unit].X, EnemyUnits[unit].Y, 1.0e9f, nullptr, nullptr, nullptr),
              1);
}

TEST_F(Sequence, GroupCommands) {
    struct Case {
        const char* name;
        const char* level;
        // Runs while the sequence is held in a wait, to change units before the later commands
        // reach them; null when nothing has to happen in between.
        void (*between)();  // after frame 1
        int frames;
        void (*check)();
    };
    const Case cases[] = {
        {"MOVE is relative to the present position, persistent units too",
         "STARTPOS 400 0\nACTIONS\nADDUNIT 0 1 300 300\nADDUNIT 20 1 300 300\nMOVE 1 50 -20\nWAIT 100\n",
         nullptr, 1,
         [] {
             // The unit has only just appeared at (400, 0), so 50 and -20 are added to that and
             // not to its goal (300, 300). The persistent unit already stands at (300, 300).
             EXPECT_EQ(EnemyUnits[0].TargetX, 450.0f);
             EXPECT_EQ(EnemyUnits[0].TargetY, -20.0f);
             EXPECT_EQ(EnemyUnits[1].State, kUnitMovingTo);
             EXPECT_EQ(EnemyUnits[1].TargetX, 350.0f);
             EXPECT_EQ(EnemyUnits[1].TargetY, 280.0f);
         }},
        {"MOVECPATH and MOVEPATH engage and move persistent units",
         "CPATHPOINTS 0 4 0 0 120 0 120 120 0 120 1 3\nCPATH 0 0 300 500 1 1\nACTIONS\nPATHTIME 0.5\n"
         "ADDCUNIT 20 2 300 300 0\nADDUNIT 0 2 500 300\nMOVECPATH 2\nWAIT 0\nMOVEPATH 2 1 1 1 1 0\nWAIT "
         "100\n",
         [] {
             EXPECT_EQ(EnemyUnits[0].Engaged, 1);
             EXPECT_EQ(EnemyUnits[0].State, kUnitOnPath);
             EXPECT_EQ(EnemyUnits[1].Engaged, 1);
             EXPECT_EQ(EnemyUnits[1].State, kUnitMovingTo);  // no level path: it flies on
             // Cleared so that the check below can tell that MOVEPATH engages the units itself and
             // does not merely find them engaged by MOVECPATH.
             EnemyUnits[0].Engaged = EnemyUnits[1].Engaged = 0;
         },
         40,
         [] {
             // The persistent unit runs MOVEPATH on the path copy it holds.
             EXPECT_EQ(EnemyUnits[0].Engaged, 1);
             EXPECT_EQ(EnemyUnits[0].State, kUnitOnPath);
             EXPECT_EQ(EnemyUnits[1].Engaged, 1);
             EXPECT_EQ(EnemyUnits[1].State, kUnitOnPath);
         }},
        {"SETPASSIVEPATH reaches dead and persistent units",
         "ACTIONS\nADDUNIT 0 4 300 300\nADDUNIT 20 4 500 300\nADDUNIT 0 5 500 300\nWAIT 0\n"
         "SETPASSIVEPATH 4 10 1 1 2 0\nWAIT 100\n",
         [] {
             Kill(0);
             // Both flying units have to die here, because either one still in the air would hold
             // the WAIT 0 and the command under test would not run in frame 2.
             Kill(2);
         },
         2,
         [] {
             EXPECT_EQ(EnemyUnits[0].PassiveCommand.Opcode, kOpSetPassivePath);
             EXPECT_EQ(CommandInt(EnemyUnits[0].PassiveCommand, 2), 10);
             EXPECT_EQ(EnemyUnits[1].PassiveCommand.Opcode, kOpSetPassivePath);
             // Group 5 was not addressed. Its stored command is still the empty one, and opcode 0
             // reads as ENDLEVEL.
             EXPECT_EQ(EnemyUnits[2].PassiveCommand.Opcode, kOpEndLevel);
         }},
        {"a flagged WAIT while units move starts the idle units' passive paths",
         "CPATHPOINTS 0 4 0 0 120 0 120 120 0 120 1 3\nCPATH 0 0 300 500 1 1\nACTIONS\nPATHTIME 0.5\n"
         "ADDUNIT 0 3 600 300\nSETPASSIVEPATH 3 1 1 1 1 0\nWAIT 0\nADDUNIT 0 1 400 400\n"
         "ADDCUNIT 20 2 300 300 0\nWAIT 1 1\n",
         nullptr, 33,
         [] {
             // The first unit's 0.5 s flight ends in frame 32, so frame 33 adds the other two and
             // starts the flagged wait. The unit still flying in keeps that wait held while the
             // idle ones set off.
             EXPECT_EQ(EnemyUnits[1].State, kUnitMovingTo);
             EXPECT_EQ(EnemyUnits[2].State, kUnitOnPassivePath);  // its level path
             EXPECT_EQ(EnemyUnits[0].State, kUnitOnPath);         // the stored command
             EXPECT_EQ(CurrentLevel.WaitMs, 1000u);
         }},
        {"RETURN flies home",
         "ACTIONS\nADDUNIT 0 1 300 300\nADDUNIT 20 1 500 200\nWAIT 0\nMOVE 1 100 0\nRETURN 1\nWAIT 100\n",
         nullptr, 1000,
         [] {
             EXPECT_EQ(EnemyUnits[0].State, kUnitMovingTo);
             // MOVE and RETURN run in the same frame, so the target must be the home position and
             // not the place 100 to the right that MOVE had set.
             EXPECT_EQ(EnemyUnits[0].TargetX, 300.0f);
             EXPECT_EQ(EnemyUnits[0].TargetY, 300.0f);
             EXPECT_EQ(EnemyUnits[1].TargetX, 500.0f);
             EXPECT_EQ(EnemyUnits[1].TargetY, 200.0f);
         }},
        {"DELETE and DELETEALL leave persistent units alone; STARTPOS moves where they leave",
         "STARTPOS 400 0\nACTIONS\nADDUNIT 0 1 300 300\nADDUNIT 20 1 500 300\nADDUNIT 0 2 600 300\n"
         "DELETE 1\nWAIT 0.1\nSTARTPOS 100 -60\nDELETEALL\nWAIT 100\n",
         [] {
             EXPECT_EQ(EnemyUnits[0].Leaving, 1);
             // The target was fixed when DELETE ran, so the later STARTPOS does not touch it;
             // group 2, deleted after that command, heads for (100, -60).
             EXPECT_EQ(EnemyUnits[0].TargetX, 400.0f);
             EXPECT_EQ(EnemyUnits[1].Leaving, 0);
             EXPECT_EQ(EnemyUnits[2].Leaving, 0);
         },
         520,
         [] {
             EXPECT_EQ(EnemyUnits[0].Active, 0);  // it left at (400, 0)
             EXPECT_EQ(EnemyUnits[1].Active, 1);
             EXPECT_EQ(EnemyUnits[1].Leaving, 0);
             EXPECT_EQ(EnemyUnits[1].State, kUnitIdle);
             EXPECT_EQ(EnemyUnits[2].Leaving, 1);
             EXPECT_EQ(EnemyUnits[2].TargetX, 100.0f);
             EXPECT_EQ(EnemyUnits[2].TargetY, -60.0f);
         }},
        {"STARTPOS moves where units appear",
         "STARTPOS 400 0\nACTIONS\nSTARTPOS 100 -60\nADDUNIT 0 1 300 300\nWAIT 100\n", nullptr, 1,
         [] {
             EXPECT_EQ(EnemyUnits[0].StartX, 100.0f);
             EXPECT_EQ(EnemyUnits[0].StartY, -60.0f);
         }},
        {"PATHTIME and RESTORETIME set the next moves and glides",
         "ACTIONS\nPATHTIME 3\nADDUNIT 0 1 300 300\nWAIT 0\nRESTORETIME 0.5\nRESTORE 1\nPATHTIME 0.25\n"
         "MOVE 1 0 0\nWAIT 100\n",
         [] {
             // Killing the unit ends the hold of WAIT 0, and RESTORE needs a dead unit to revive.
             EXPECT_EQ(EnemyUnits[0].MoveDuration, 3.0f);
             Kill(0);
         },
         2,
         [] {
             EXPECT_EQ(EnemyUnits[0].GlideTotal, 0.5f);
             EXPECT_EQ(EnemyUnits[0].MoveDuration, 0.25f);
             EXPECT_EQ(RestoreTime, 0.5f);
         }},
        {"SETCSEQ binds only a valid sequence and no persistent unit; RESETCSEQ unbinds",
         "CSEQUENCE 0\nSHOWANIM 0 5 40 1\nENDCSEQUENCE\nACTIONS\nADDUNIT 0 1 300 300\nADDUNIT 20 1 500 300\n"
         "ADDUNIT 0 2 300 300\nADDUNIT 0 3 300 300\nSETCSEQ 1 0\nSETCSEQ 2 0\nSETCSEQ 2 5\nSETCSEQ 3 0\n"
         "RESETCSEQ 3\nWAIT 100\n",
         nullptr, 1,
         [] {
             EXPECT_EQ(EnemyUnits[0].SequenceBound, 1);
             EXPECT_EQ(EnemyUnits[0].SequenceSlot, CurrentLevel.SequenceMap[0]);
             EXPECT_EQ(EnemyUnits[1].SequenceBound, 0);
             // SETCSEQ 2 0 had bound it before, so a number without a sequence also undoes an
             // earlier binding.
             EXPECT_EQ(EnemyUnits[2].SequenceBound, 0);  // 5 names no sequence
             EXPECT_EQ(EnemyUnits[2].SequenceSlot, -1);
             EXPECT_EQ(EnemyUnits[3].SequenceBound, 0);
             EXPECT_EQ(EnemyUnits[3].SequenceSlot, -1);
         }},
        {"HIDDENADDCUNIT adds nothing in a new game", "ACTIONS\nHIDDENADDCUNIT 1 0 300 300 0\nWAIT 100\n",
         nullptr, 1, [] { EXPECT_EQ(EnemyUnits[0].Active, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_frame = 0;
        Load(c.level);
        RunTo(1);
        if (c.between) c.between();
        RunTo(c.frames);
        c.check();
        // Clears the persistent units as well, since the checks of the next case count slots from
        // 0.
        ResetEnemyUnits(1);
    }
    // The same command as in the last case, now in a resumed game, where it does add its unit.
    ResumedGame = 1;
    g_frame = 0;
    Load("ACTIONS\nHIDDENADDCUNIT 1 0 300 300 0\nWAIT 100\n");
    RunTo(1);
    EXPECT_EQ(EnemyUnits[0].Active, 1);
    EXPECT_EQ(EnemyUnits[0].LevelPath, 0);
}

// The unit follows its path for 1 s, 64 frames, and the WAIT 0 behind it must not let go before
// frame 65, although a persistent unit is the only one moving.
TEST_F(Sequence, PersistentUnitOnAPathHoldsAWait) {
    Load(
        "CPATHPOINTS 0 4 0 0 120 0 120 120 0 120 1 3\nCPATH 0 0 300 500 1 1\nACTIONS\nPATHTIME 1\n"
        "ADDCUNIT 20 2 300 300 0\nMOVECPATH 2\nWAIT 0\nWAIT 5\nENDLEVEL\n");
    RunTo(100);
    EXPECT_EQ(FramesOf(4), FrameList{65});
}

// Group 1 is killed ten frames before each pass ends, and the RESTORE at the end of the pass
// decides whether it lives again. Group 2 is the engaged one that keeps the loop repeating.
TEST_F(Sequence, RestoreInsideALoopSkipsTheLastPlannedPass) {
    struct Case {
        // The second number picks the pass, counted from 0, with -1 for every planned pass but the
        // last; RESTORE 1 1 therefore revives only in frame 190. The optional third number names a
        // group that has to be there.
        const char* restore;
        bool revived[3];  // after the passes ending in frames 127, 190, 253
    } cases[] = {
        {"RESTORE 1 -1", {true, true, false}},
        {"RESTORE 1 1", {false, true, false}},
        {"RESTORE 1 -1 3", {false, false, false}},  // group 3 is not there
        {"RESTORE 1 -1 2", {true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.restore);
        g_frame = 0;
        LoadActions(
            std::string("PATHTIME 1\nADDUNIT 0 1 300 300\nADDUNIT 0 2 500 300\nFIRE 2\nLOOP 3\nWAIT 1\n") +
            c.restore + "\nENDLOOP\nWAIT 100\n");
        const int passEnds[3] = {127, 190, 253};
        for (int k = 0; k < 3; ++k) {
            RunTo(passEnds[k] - 10);
            // A unit that was not revived in the previous pass is still dead, and Kill would fail
            // on it.
            if (IsUnitLive(EnemyUnits[0])) Kill(0);
            RunTo(passEnds[k]);
            EXPECT_EQ(IsUnitLive(EnemyUnits[0]), c.revived[k]) << "pass " << k;
        }
        ResetEnemyUnits(1);
    }
    // Outside a loop it always revives.
    g_frame = 0;
    LoadActions("ADDUNIT 0 1 300 300\nWAIT 0.5\nRESTORE 1\nWAIT 100\n");
    RunTo(2);
    Kill(0);
    RunTo(40);
    EXPECT_TRUE(IsUnitLive(EnemyUnits[0]));
}

TEST_F(Sequence, UnknownOpcodePausesOneFrame) {
    LoadActions("ADDUNIT 20 1 300 300\nFIRE 0\nADDUNIT 20 1 500 300\nWAIT 100\n");
    // Patched after loading, over a harmless FIRE that keeps the slot. The index has moved past
    // the bad command by the end of the frame, so it is not run again, and a wait of 1 ms is over
    // by the next frame.
    CurrentLevel.Commands[1].Opcode = 99;
    RunTo(1);
    EXPECT_EQ(CurrentLevel.CommandIndex, 2u);
    EXPECT_EQ(CurrentLevel.WaitActive, 1);
    EXPECT_EQ(CurrentLevel.WaitMs, 1u);
    EXPECT_EQ(EnemyUnits[1].Active, 0);
    RunTo(2);
    EXPECT_EQ(FramesOf(2), FrameList{2});
    EXPECT_EQ(EnemyUnits[1].Active, 1);
}

// The 256 commands all fit in the first frame. At the end of the table the sequence sends the
// units home and waits for them: 0.5 s is 32 frames, so command 0 runs again in frame 33 and the
// second ADDUNIT fills slot 1.
TEST_F(Sequence, TableWithoutEndLevelReturnsHomeAndStartsOver) {
    std::string text = "PATHTIME 0.5\nADDUNIT 0 1 300 300\n";
    for (int i = 2; i < 256; ++i) text += "FIRE 5\n";
    LoadActions(text);
    RunTo(1);
    EXPECT_EQ(FramesOf(0, kTraceTableEnd), FrameList{1});
    EXPECT_EQ(CurrentLevel.CommandIndex, 0u);
    EXPECT_EQ(EnemyUnits[0].State, kUnitMovingTo);
    EXPECT_EQ(EnemyUnits[0].TargetX, 300.0f);
    RunTo(40);
    // Home in frame 32 (the return starts over with the fly-in's 0.5 s).
    EXPECT_EQ(FramesOf(0), (FrameList{1, 33}));
    EXPECT_EQ(EnemyUnits[1].Active, 1);
}

// The empty slots behind ENDLEVEL are ENDLEVELs too, and each ends its frame. Command n runs in
// frame n + 1, so command 255 runs in frame 256 and the end of the table comes in 257.
TEST_F(Sequence, AfterEndLevelOneCommandAFrameThenTheTableStartsOver) {
    LoadActions("ENDLEVEL\n");
    RunTo(256);
    EXPECT_EQ(FramesOf(255), FrameList{256});
    EXPECT_TRUE(FramesOf(0, kTraceTableEnd).empty());
    RunTo(257);
    EXPECT_EQ(FramesOf(0, kTraceTableEnd), FrameList{257});
}

// The value for no limit is not counted down: 2000 frames would otherwise have taken 32000 ms off
// it. FIRE keeps the loop engaged, so ENDLEVEL is not reached either.
TEST_F(Sequence, UnlimitedLevelTimeNeverForcesTheExit) {
    LoadActions("PATHTIME 0.1\nADDUNIT 0 1 300 300\nFIRE 1\nLOOP 1001\nWAIT 0.1\nENDLOOP\nENDLEVEL\n");
    EXPECT_EQ(LevelTimeLeft, 100000000u);
    RunTo(2000);
    EXPECT_EQ(FirstOf(kTraceForcedExit), nullptr);
    EXPECT_EQ(LevelTimeLeft, 100000000u);
    EXPECT_EQ(CurrentLevel.EndLevelReached, 0);
}

int SpeechCount() {
    return static_cast<int>(
        std::count_if(g_record.sounds.begin(), g_record.sounds.end(),
                      [](const unitfix::SoundCall& c) { return c.slot == kEndBonusSpeech; }));
}
int BonusCount() {
    return static_cast<int>(
        std::count_if(g_record.points.begin(), g_record.points.end(),
                      [](const unitfix::PointsCall& c) { return c.points == kEndBonusPoints; }));
}

// The number of calls of CheckLevelEnd up to the first that reports the end (0: none in `limit`).
int CallsToEnd(int limit) {
    // Calls the test without running frames, because the end timer advances by 16 ms per call and
    // not per update.
    for (int k = 1; k <= limit; ++k) {
        if (CheckLevelEnd()) return k;
    }
    return 0;
}

TEST_F(Sequence, LevelEndTimerBonusAndLatch) {
    LoadActions("ENDLEVEL\n");
    RunTo(1);
    ASSERT_EQ(CurrentLevel.EndLevelReached, 1);
    // A freeze still running is cut short by the first call that finds the level at its end, well
    // before the end is reported.
    FreezeTimeLeft = 3000;
    EXPECT_EQ(CheckLevelEnd(), 0);
    EXPECT_EQ(FreezeTimeLeft, 0u);
    // The timer counts the calls: 125 x 16 does not exceed 2000, 126 x 16 does.
    EXPECT_EQ(CallsToEnd(200), 125);
    EXPECT_EQ(CurrentLevel.EndTimerMs, 2016u);
    EXPECT_EQ(BonusCount(), 1);
    ASSERT_EQ(SpeechCount(), 1);
    EXPECT_EQ(g_record.sounds.back().x, TableCentreX);
    EXPECT_EQ(g_record.sounds.back().y, TableTopY);
    // Reported again without a second bonus, until the next level start.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(CheckLevelEnd(), 1);
    EXPECT_EQ(BonusCount(), 1);
    EXPECT_EQ(SpeechCount(), 1);
    // A finished game silences even an end already reported; resetting the sequence then clears
    // both the latch and the timer.
    GameFinished = 1;
    EXPECT_EQ(CheckLevelEnd(), 0);
    GameFinished = 0;
    ResetLevelSequence();
    EXPECT_EQ(CheckLevelEnd(), 0);
    EXPECT_EQ(CurrentLevel.EndTimerMs, 0u);
}

TEST_F(Sequence, NoLevelEndWhileABossLivesOrTheGameIsOver) {
    LoadActions("ENDLEVEL\n");
    RunTo(1);
    g_bosses = 1;
    EXPECT_EQ(CallsToEnd(300), 0);
    // The timer does not start while a boss lives, so after the boss is gone and the game is
    // running the full 126 calls are needed.
    EXPECT_EQ(CurrentLevel.EndTimerMs, 0u);
    g_bosses = 0;
    GameFinished = 1;
    EXPECT_EQ(CallsToEnd(300), 0);
    GameFinished = 0;
    EXPECT_EQ(CallsToEnd(300), 126);
}

// DELETE sends the unit away in frame 1, it is gone after 0.5 s, and ENDLEVEL follows. Only a unit
// that was engaged and can be destroyed costs the bonus when it escapes.
TEST_F(Sequence, EscapeesAndTheBonus) {
    struct Case {
        int type;
        bool fire;
        int bonuses;
    } cases[] = {
        {0, false, 1},  // not engaged
        {0, true, 0},   // engaged: denies it
        {10, true, 1},  // indestructible: does not count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type * 10 + c.fire);
        g_frame = 0;
        // The fixture's record keeps growing through a test, so it is emptied to count the bonus
        // of each case alone.
        g_record = unitfix::Record{};
        LoadActions("PATHTIME 0.5\nADDUNIT " + std::to_string(c.type) + " 1 300 300\n" +
                    (c.fire ? "FIRE 1\n" : "") + "DELETE 1\nWAIT 0\nENDLEVEL\n");
        RunTo(40);
        ASSERT_EQ(CurrentLevel.EndLevelReached, 1);
        EXPECT_EQ(EnemyUnits[0].Active, 0);
        EXPECT_EQ(CallsToEnd(200), 126);
        EXPECT_EQ(BonusCount(), c.bonuses);
        EXPECT_EQ(SpeechCount(), c.bonuses);
        ResetEnemyUnits(1);
    }
}

TEST_F(Sequence, LoopedWaveClearedEndsTheLevel) {
    // The ENDLOOP runs in frame 127; ENDLEVEL comes only 100 s later.
    LoadActions("PATHTIME 1\nADDUNIT 0 1 400 400\nFIRE 1\nLOOP 3\nWAIT 1\nENDLOOP\nWAIT 100\nENDLEVEL\n");
    RunTo(130);
    ASSERT_EQ(CurrentLevel.EndLoopSeen, 1);
    EXPECT_EQ(CheckLevelEnd(), 0);
    EXPECT_EQ(CurrentLevel.WaveCleared, 0);
    // The last engaged unit is dead after an ENDLOOP has run, which is enough to start the end
    // timer. ENDLEVEL itself is still far off, as the check of EndLevelReached shows.
    Kill(0);
    FreezeTimeLeft = 5000;
    EXPECT_EQ(CallsToEnd(200), 126);
    EXPECT_EQ(CurrentLevel.WaveCleared, 1);
    EXPECT_EQ(FreezeTimeLeft, 0u);
    EXPECT_EQ(CurrentLevel.EndLevelReached, 0);
    EXPECT_EQ(BonusCount(), 1);
}

// Commands run by the call of RunLevelSequence under way.
int g_callCommands = 0;
void CountCommands(int32_t kind, uint32_t, const SequenceCommand*) {
    if (kind == kTraceCommand) ++g_callCommands;
}

// Review's hostile scripts for the interpreter: each runs 10^4 frames with
// every call inside the budget and the sequence state in range.
TEST_F(Sequence, HostileScriptsStayBounded) {
    std::string addUnits;
    for (int i = 0; i < 256; ++i) addUnits += "ADDUNIT 0 " + std::to_string(i % 7) + " 500 500\n";
    const std::string cases[] = {
        "ADDUNIT -7 1 500 500\nADDUNIT 2147483647 1 1 1\nWAIT 1\n",
        "ADDUNIT 0 1 500 500\nMOVEPATH 1 -1\nSETPASSIVEPATH 1 -3\nWAIT 1 1\nMOVEPATH 1 3 1 1 "
        "2147483647\nWAIT 0\n",
        "PATHTIME 1E999\nADDUNIT 0 1 500 500\nPATHTIME 1e30\nADDUNIT 0 1 500 500\nMOVE 1 2147483647 "
        "-2147483647\n"
        "WAIT 0\nRESTORETIME 1e38\nRESTORE 1\n",
        "ADDUNIT 0 1 500 500\nWAIT -1\nWAIT 9999999\nWAIT 1e30 1\nENDLEVEL\n",
        "ADDUNIT 0 1 500 500\nLOOP 2\nWAIT 10\nENDLOOP\nLOOP 2\nFIRE 1\nENDLOOP\nENDLEVEL\n",
        "ADDUNIT 0 1 500 500\nFIRE 1\nLOOP 2147483647\nFIRE 1\nRESTORE 1 -1\nENDLOOP\nENDLEVEL\n",
        "ADDUNIT 0 1 500 500\nFIRE 1\nLOOP -2147483648\nRESTORE 1 -1\nWAIT 0\nENDLOOP\n",
        addUnits,
        "CPATHPOINTS 0 0\nCPATHPOINTS 1 1 5 5\nCPATH 0 1 100 100 1 1\nACTIONS\nADDUNITCPATH 0 1 0 0.5\n"
        "ADDCUNIT 0 1 300 300 0\nADDCUNIT 0 1 300 300 -5\nMOVECPATH 1\nSETCSEQ 1 31\nSETCSEQ 1 -2147483648\n"
        "WAIT 0 1\nDELETEALL\n",
        "ADDUNIT 1000 1 0 0\nADDUNIT 20 1 300 300\nMOVEPATH 1 2 1e30 1e30 1000000000 1e30\nWAIT 0.5\n",
    };
    std::vector<std::string> scripts(std::begin(cases), std::end(cases));
    // And the committed hostile corpus, each file read as a level.
    for (const auto& e :
         std::filesystem::directory_iterator(std::string(ZEPH_SOURCE_DIR) + "/tests/data/levels/hostile")) {
        std::ifstream in(e.path(), std::ios::binary);
        scripts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Counting keeps the event vector from growing over 10000 frames of each script.
    SequenceTrace = CountCommands;
    for (const std::string& script : scripts) {
        SCOPED_TRACE(script.substr(0, 200));
        // Scripts that bring their own ACTIONS line also define paths ahead of it; the others are
        // bare commands and get the line put in front.
        Load(script.find("ACTIONS") == std::string::npos ? "ACTIONS\n" + script : script);
        int most = 0;
        for (int f = 0; f < 10000; ++f) {
            g_callCommands = 0;
            NowMs += FrameDeltaMs;
            UpdateEnemyUnits();
            CheckLevelEnd();
            most = std::max(most, g_callCommands);
            // 256 is allowed because the index may rest one past the last command before the table
            // starts over.
            ASSERT_LE(CurrentLevel.CommandIndex, 256u);
        }
        EXPECT_LE(most, kSequenceCommandBudget);
        ResetEnemyUnits(1);
    }
}

// Seconds are turned into an unsigned count of ms, which must neither wrap nor go negative.
// 4294967 s gives 4294967000, still below the limit of 4294967295, while 9999999 s is held at that
// limit.
TEST_F(Sequence, WaitSecondsSaturate) {
    LoadActions("WAIT 100\n");
    struct Case {
        float seconds;
        uint32_t ms;
    } cases[] = {{-1.0f, 0u},          {0.25f, 250u}, {4294967.0f, 4294967000u}, {9999999.0f, 0xFFFFFFFFu},
                 {1e30f, 0xFFFFFFFFu}, {-1e30f, 0u}};
    for (const Case& c : cases) {
        SequenceCommand w{};
        w.Opcode = kOpWait;
        SetCommandFloat(&w, 1, c.seconds);
        ASSERT_EQ(RunWaitCommand(&w), 1);
        EXPECT_EQ(CurrentLevel.WaitMs, c.ms) << c.seconds;
    }
}

// The unit is killed during the second pass, and the level-end test marks the wave as cleared.
// RESTORE revives the unit in frame 190, but the ENDLOOP of that frame falls through to ENDLEVEL
// instead of starting the third planned pass.
TEST_F(Sequence, ClearedWaveStopsTheLoop) {
    // 0 PATHTIME, 1 ADDUNIT, 2 FIRE, 3 LOOP, 4 WAIT, 5 RESTORE, 6 ENDLOOP, 7 ENDLEVEL.
    LoadActions("PATHTIME 1\nADDUNIT 0 1 400 400\nFIRE 1\nLOOP 3\nWAIT 1\nRESTORE 1 -1\nENDLOOP\nENDLEVEL\n");
    RunTo(130);
    EXPECT_EQ(FramesOf(6), FrameList{127});
    Kill(0);
    // This call is needed for its effect: it sets WaveCleared, which ENDLOOP looks at later.
    EXPECT_EQ(CheckLevelEnd(), 0);
    EXPECT_EQ(CurrentLevel.WaveCleared, 1);
    // The revived unit is engaged still, but the wave is over: no repeat.
    RunTo(200);
    EXPECT_TRUE(IsUnitLive(EnemyUnits[0]));
    EXPECT_EQ(FramesOf(6), (FrameList{127, 190}));
    EXPECT_EQ(FramesOf(7), FrameList{190});
}

TEST_F(Sequence, FrameSequenceMustHoldItems) {
    Load("CSEQUENCE 0\nSHOWFRAME 1 10\nENDCSEQUENCE\nACTIONS\nADDUNIT 0 1 300 300\nWAIT 100\n");
    RunTo(1);
    CurrentLevel.SequenceMap[5] = 200;  // mapped to a slot without items
    CurrentLevel.SequenceMap[6] = 256;
    for (int32_t n : {5, 6, 32, -1}) {
        // Bound by hand before each number, so that the checks see the command undo a binding and
        // not just leave an unbound unit alone.
        EnemyUnits[0].SequenceBound = 1;
        EnemyUnits[0].SequenceSlot = 0;
        SequenceCommand c{};
        c.Opcode = kOpSetFrameSequence;
        SetCommandInt(&c, 1, 1);
        SetCommandInt(&c, 2, n);
        RunSetFrameSequenceCommand(&c);
        EXPECT_EQ(EnemyUnits[0].SequenceBound, 0) << n;
        EXPECT_EQ(EnemyUnits[0].SequenceSlot, -1) << n;
    }
}

}  // namespace

// The bosses the level-end test sees.
extern "C++" {
// The asm label gives the function the symbol that the linker's wrap option looks for: __wrap_
// followed by the mangled name of CountActiveBosses(). A change to that function's name or
// parameters changes the mangled name, and this label must follow. It stands outside the unnamed
// namespace so that other object files can link to it.
int WrappedCountActiveBosses() asm("__wrap__Z17CountActiveBossesv");
int WrappedCountActiveBosses() { return g_bosses; }
}
