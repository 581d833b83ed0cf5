#pragma once
// Level sequence: runs the current level's commands once a frame, the group
// commands they give the units, the level-end test with its end bonus, and
// the estimate of the level time.

#include <cstdint>

struct SequenceCommand;

// Seconds of every straight move and every path (PATHTIME), and of a revived
// unit's glide (RESTORETIME); 8.0 and 2.0 at each level start.
extern float PathTime;
extern float RestoreTime;

// Commands one call of RunLevelSequence runs at most; then it pauses as for
// an unknown opcode, so a LOOP body without a WAIT cannot hang the frame.
constexpr int32_t kSequenceCommandBudget = 1024;
constexpr int32_t kEndBonusPoints = 50000;
constexpr int32_t kEndBonusSpeech = 56;
// Level time below which a running loop is left.
constexpr uint32_t kForcedLoopExitMs = 1000;
// A finished loop keeps repeating while more than this is left.
constexpr uint32_t kLoopRepeatMinMs = 1099;

// 1 once CheckLevelEnd has reported the level's end (and paid its bonus);
// later calls report it again without paying until ResetLevelSequence.
extern int32_t LevelEndReported;

// What RunLevelSequence tells a tracer (zdat level run): a command about to
// run, the forced loop exit, the pause of the command budget, the return
// home at the table's end.
enum SequenceTraceEvent : int32_t {
    kTraceCommand = 0,
    kTraceForcedExit = 1,
    kTraceBudgetPause = 2,
    kTraceTableEnd = 3,
};
using SequenceTraceFn = void (*)(int32_t event, uint32_t index, const SequenceCommand* cmd);
// Null: no tracing.
extern SequenceTraceFn SequenceTrace;

// Runs the current level's commands for one frame of `ms` milliseconds.
void RunLevelSequence(uint32_t ms);
// At each level start: the units but the persistent ones, the loop, wave and
// escape state, the end timer and the timings. Always 1.
int ResetLevelSequence();
// 1 when the level is finished (the end bonus then paid); each call advances
// the end timer by FrameDeltaMs.
int CheckLevelEnd();

// The group commands, each taking its command.
void RunMoveCommand(const SequenceCommand* cmd);
void RunMovePathCommand(const SequenceCommand* cmd);
void RunMoveLevelPathCommand(const SequenceCommand* cmd);
void RunSetPassivePathCommand(const SequenceCommand* cmd);
// 1 when the wait starts.
int32_t RunWaitCommand(const SequenceCommand* cmd);
void RunReturnCommand(const SequenceCommand* cmd);
void RunDeleteCommand(const SequenceCommand* cmd);
void RunSetFrameSequenceCommand(const SequenceCommand* cmd);

// The level time in ms for LevelTimeLeft, from CurrentLevel's commands up to
// the first ENDLOOP or ENDLEVEL; 100000000 (no limit) when none comes or a
// loop runs more than 1000 times.
int32_t EstimateSequenceDuration();
