/*
 * Runs the command table in CurrentLevel in stretches: RunLevelSequence works through commands
 * until a wait, a pause or ENDLEVEL, and CommandIndex keeps the place for the next call. The move,
 * path and delete commands pick their units from the shared EnemyUnits array by group number.
 * LOOP, ENDLOOP and ENDLEVEL leave flags in CurrentLevel that CheckLevelEnd reads; it sets
 * WaveCleared in turn, which stops further loop passes. ResetLevelSequence has to run before a
 * level's first command, because it marks the loop positions as unset. EstimateSequenceDuration
 * only reads the table and changes no state.
 */
#include "game/level_sequence.h"

#include <algorithm>
#include <cmath>

#include "audio/sound_slots.h"
#include "game/ball_game_logic.h"
#include "game/bosses.h"
#include "game/enemy_units.h"
#include "game/game_flow.h"
#include "game/level_script.h"
#include "game/unit_animation.h"
#include "game/unit_movement.h"
#include "resources/helpers.h"
#include "resources/program_state.h"

// In seconds, like RestoreTime. Both are changed by script commands and put back by
// ResetLevelSequence, so these initial values must match the defaults below.
float PathTime = 8.0f;
float RestoreTime = 2.0f;
// Latch set once CheckLevelEnd has reported the end; it stays set until ResetLevelSequence.
int32_t LevelEndReported = 0;
SequenceTraceFn SequenceTrace = nullptr;

namespace {

constexpr float kDefaultPathTime = 8.0f;
constexpr float kDefaultRestoreTime = 2.0f;
// Unset loop position. As the largest uint32 it fails every "< kLevelCommandCount" test, so an
// ENDLOOP without a LOOP cannot jump.
constexpr uint32_t kNoIndex = 0xFFFFFFFFu;
// From this much time left upwards, ENDLOOP treats the level as having no limit and adds no extra
// passes, which would otherwise have no clock to stop them.
constexpr uint32_t kNoTimeLimitMs = 1000000;

bool IsPersistent(const EnemyUnit& u) { return u.Type.Persistent != 0; }

// Seconds to whole ms, held to what WaitMs holds (negative and NaN give 0).
uint32_t WaitMsOf(float seconds) {
    const double ms = static_cast<double>(seconds) * 1000.0;
    // Written as a negated test because NaN fails every comparison and must land here too.
    if (!(ms > 0.0)) return 0;
    // Converting a double beyond the uint32 range is undefined, so the cap comes before the cast.
    if (ms >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(ms);
}

// cmd is null for events that are not about a single command, so a trace function must accept
// that.
void Trace(int32_t event, uint32_t index, const SequenceCommand* cmd) {
    if (SequenceTrace) SequenceTrace(event, index, cmd);
}

// Ends the current stretch with the shortest wait: the next call of at least 1 ms goes on,
// provided no unit is moving.
void Pause(LevelRecord* level) {
    level->WaitActive = 1;
    level->WaitMs = 1;
}

// There is one set of loop fields, so a LOOP inside another replaces the outer start and count.
// LoopStart is the command after LOOP, which means a jump back does not reset the iteration.
void RunLoop(LevelRecord* level, const SequenceCommand& c) {
    level->LoopSeen = 1;
    level->LoopIteration = 0;
    level->LoopCount = CommandInt(c, 1);
    level->CommandIndex += 1;
    level->LoopStart = level->CommandIndex;
}

// Decides between another pass and falling through. With LOOP 3 the iteration becomes 1, 2, 3: the
// first two jump back, giving three passes. At 3 the body still repeats while live, engaged units
// remain and the time left is within bounds; the iteration then steps back to 2, so the next
// ENDLOOP meets the same choice.
void RunEndLoop(LevelRecord* level) {
    level->EndLoopSeen = 1;
    // The held count steps back at once, but a count near the top must not wrap.
    if (level->LoopIteration < INT32_MAX) level->LoopIteration += 1;
    level->CommandIndex += 1;
    // Assume the loop is left; the branches that jump back clear this again. LoopExit is kept for
    // the forced exit in RunLevelSequence.
    level->LoopLeft = 1;
    level->LoopExit = level->CommandIndex;
    if (CountEngagedUnits() <= 0 || CountLiveUnits() <= 0) return;
    if (level->LoopIteration < level->LoopCount) {
        // LoopStart can equal the table size when LOOP sits in the last slot, so the bound is
        // checked before jumping.
        if (!level->WaveCleared && level->LoopStart < kLevelCommandCount) {
            level->CommandIndex = level->LoopStart;
            level->LoopLeft = 0;
        }
    } else if (!level->WaveCleared && CountLiveUnits() > 0 && CountEngagedUnits() > 0 &&
               LevelTimeLeft > kLoopRepeatMinMs && LevelTimeLeft < kNoTimeLimitMs &&
               level->LoopStart < kLevelCommandCount) {
        level->CommandIndex = level->LoopStart;
        level->LoopLeft = 0;
        level->LoopIteration -= 1;
    }
}

// With LOOP 3, units are restored on iterations 0 and 1 but not on 2, nor on the extra passes that
// ENDLOOP holds at 2. Before any LOOP has run there is no last pass, so the restore is
// unconditional. The 64-bit compare keeps LoopCount - 1 from overflowing.
void RunRestore(const LevelRecord& level, const SequenceCommand& c) {
    if (level.LoopStart < kLevelCommandCount) {
        // Never on the last planned pass.
        if (static_cast<int64_t>(level.LoopIteration) < static_cast<int64_t>(level.LoopCount) - 1)
            RestoreEnemyUnits(&c, level.LoopIteration);
    } else {
        RestoreEnemyUnits(&c, level.LoopIteration);
    }
}

}  // namespace

// Arguments 4 and 5 are offsets from each unit's present position, not table coordinates, so a
// group keeps its formation.
void RunMoveCommand(const SequenceCommand* cmd) {
    const int32_t group = CommandInt(*cmd, 1);
    const float dx = static_cast<float>(CommandInt(*cmd, 4));
    const float dy = static_cast<float>(CommandInt(*cmd, 5));
    for (EnemyUnit& u : EnemyUnits) {
        if (IsUnitLive(u) && u.Group == group) StartUnitMoveTo(&u, u.X + dx, u.Y + dy);
    }
}

void RunMovePathCommand(const SequenceCommand* cmd) {
    const int32_t group = CommandInt(*cmd, 1);
    for (EnemyUnit& u : EnemyUnits) {
        if (!IsUnitLive(u) || u.Group != group) continue;
        u.Engaged = 1;
        StartUnitPath(&u, CommandInt(*cmd, 2), CommandFloat(*cmd, 6), CommandFloat(*cmd, 7),
                      CommandInt(*cmd, 8), CommandFloat(*cmd, 9));
    }
}

void RunMoveLevelPathCommand(const SequenceCommand* cmd) {
    const int32_t group = CommandInt(*cmd, 1);
    for (EnemyUnit& u : EnemyUnits) {
        if (!IsUnitLive(u) || u.Group != group) continue;
        u.Engaged = 1;
        StartUnitLevelPath(&u, 0);
    }
}

// Starts no movement; the whole command is copied into the unit for later use. The test is Active
// here, not IsUnitLive as in the other group commands.
void RunSetPassivePathCommand(const SequenceCommand* cmd) {
    const int32_t group = CommandInt(*cmd, 1);
    for (EnemyUnit& u : EnemyUnits) {
        if (u.Active && u.Group == group) u.PassiveCommand = *cmd;
    }
}

// Returns 1 when the sequence must stop for a wait, 0 to go on in the same call. A non-zero
// argument 2 starts the passive paths if units are moving; if none are, a time of 0 skips the wait
// altogether, while any other time is still waited out.
int32_t RunWaitCommand(const SequenceCommand* cmd) {
    const float seconds = CommandFloat(*cmd, 1);
    if (CommandInt(*cmd, 2) != 0) {
        if (CountMovingUnits() > 0) {
            StartPassivePaths();
        } else if (seconds == 0.0f) {
            return 0;
        }
    }
    CurrentLevel.WaitActive = 1;
    CurrentLevel.WaitMs = WaitMsOf(seconds);
    return 1;
}

void RunReturnCommand(const SequenceCommand* cmd) {
    const int32_t group = CommandInt(*cmd, 1);
    for (EnemyUnit& u : EnemyUnits) {
        if (IsUnitLive(u) && u.Group == group) StartUnitMoveTo(&u, u.HomeX, u.HomeY);
    }
}

// Removes nothing itself: units are sent to the level's start position and marked as leaving. A
// negative group means all groups, and persistent units stay. A STARTPOS command changes the
// target only for DELETE commands run after it.
void RunDeleteCommand(const SequenceCommand* cmd) {
    const int32_t group = CommandInt(*cmd, 1);
    const float x = static_cast<float>(CurrentLevel.StartPosX);
    const float y = static_cast<float>(CurrentLevel.StartPosY);
    for (EnemyUnit& u : EnemyUnits) {
        if (!IsUnitLive(u) || IsPersistent(u) || (group >= 0 && u.Group != group)) continue;
        StartUnitMoveTo(&u, x, y);
        u.Leaving = 1;
    }
}

// Turns the level's own sequence number into a slot of the shared table: if SequenceMap[3] is 40
// and slot 40 has items, number 3 binds slot 40. A number out of range, or one that leads to an
// empty slot, unbinds the group instead.
void RunSetFrameSequenceCommand(const SequenceCommand* cmd) {
    const int32_t group = CommandInt(*cmd, 1);
    const int32_t n = CommandInt(*cmd, 2);
    int32_t slot = -1;
    if (n >= 0 && n < kLevelSequenceNumbers) {
        const int32_t s = CurrentLevel.SequenceMap[n];
        if (s >= 0 && s < kFrameSequenceCount && FrameSequences[s].ItemCount > 0) slot = s;
    }
    for (EnemyUnit& u : EnemyUnits) {
        if (!IsUnitLive(u) || IsPersistent(u) || u.Group != group) continue;
        u.SequenceBound = slot >= 0 ? 1 : 0;
        u.SequenceSlot = slot;
    }
}

void RunLevelSequence(uint32_t ms) {
    LevelRecord& level = CurrentLevel;
    // When time runs short inside a repeating loop, drop the wait and jump past ENDLOOP. LoopLeft
    // makes this happen once per jump back. If no ENDLOOP has run yet, LoopExit is unset and only
    // the wait is dropped.
    if (LevelTimeLeft < kForcedLoopExitMs && !level.LoopLeft) {
        level.WaitActive = 0;
        level.LoopLeft = 1;
        if (level.LoopExit < kLevelCommandCount) level.CommandIndex = level.LoopExit;
        Trace(kTraceForcedExit, level.CommandIndex, nullptr);
    }
    if (level.WaitActive) {
        // The wait stands still while any unit moves, so its time counts from the end of the
        // movement.
        if (IsAnyUnitMoving()) return;
        // Time beyond the end of the wait is not carried over: 16 ms against a remaining 10 ms
        // simply ends it.
        if (ms < level.WaitMs) {
            level.WaitMs -= ms;
            return;
        }
        level.WaitActive = 0;
    }
    for (int32_t run = 0;; ++run) {
        if (level.CommandIndex >= kLevelCommandCount) {
            // The table ran out without ENDLEVEL: home first, then from the top.
            Trace(kTraceTableEnd, level.CommandIndex, nullptr);
            ReturnAllUnits();
            Pause(&level);
            level.CommandIndex = 0;
            return;
        }
        // Caps the commands run in one call, so a loop without a WAIT cannot hang the game.
        // CommandIndex has not advanced, so this same command runs next.
        if (run >= kSequenceCommandBudget) {
            Trace(kTraceBudgetPause, level.CommandIndex, nullptr);
            Pause(&level);
            return;
        }
        const SequenceCommand& c = level.Commands[level.CommandIndex];
        Trace(kTraceCommand, level.CommandIndex, &c);
        switch (c.Opcode) {
            case kOpEndLevel:
                // Step on before returning, or the next call would meet ENDLEVEL again.
                // EndLoopSeen is set as well so that CheckLevelEnd applies its after-loop tests in
                // scripts without a loop.
                level.CommandIndex += 1;
                level.EndLoopSeen = 1;
                level.EndLevelReached = 1;
                return;
            case kOpLoop:
                RunLoop(&level, c);
                continue;
            case kOpEndLoop:
                RunEndLoop(&level);
                continue;
            case kOpAddUnit:
                AddEnemyUnit(&c);
                break;
            case kOpHiddenAddUnit:
                // Only a game continued from the saved game gets these.
                if (ResumedGame) AddEnemyUnit(&c);
                break;
            case kOpMove:
                RunMoveCommand(&c);
                break;
            case kOpMovePath:
                RunMovePathCommand(&c);
                break;
            case kOpMoveLevelPath:
                RunMoveLevelPathCommand(&c);
                break;
            case kOpSetPassivePath:
                RunSetPassivePathCommand(&c);
                break;
            case kOpWait:
                // Advance first: RunWaitCommand may end this call, and the sequence must resume
                // after the WAIT, not on it.
                level.CommandIndex += 1;
                if (RunWaitCommand(&c)) return;
                continue;
            case kOpFire:
                FireFromGroup(CommandInt(c, 1));
                break;
            case kOpReturn:
                RunReturnCommand(&c);
                break;
            case kOpRestore:
                RunRestore(level, c);
                break;
            case kOpDelete:
                RunDeleteCommand(&c);
                break;
            case kOpPathTime:
                PathTime = CommandFloat(c, 6);
                break;
            case kOpRestoreTime:
                RestoreTime = CommandFloat(c, 6);
                break;
            case kOpStartPos:
                // Changes only the current copy; the stored level record keeps its own start
                // position.
                level.StartPosX = CommandInt(c, 4);
                level.StartPosY = CommandInt(c, 5);
                break;
            case kOpSetFrameSequence:
                RunSetFrameSequenceCommand(&c);
                break;
            default:
                // An unknown opcode is skipped at the cost of a short pause.
                level.CommandIndex += 1;
                Pause(&level);
                return;
        }
        level.CommandIndex += 1;
    }
}

// CommandIndex, the wait fields and the loop counters are not touched here; they keep what
// CurrentLevel already holds.
int ResetLevelSequence() {
    ResetEnemyUnits(0);
    LevelRecord& level = CurrentLevel;
    level.LoopStart = level.LoopExit = kNoIndex;
    level.LoopLeft = level.LoopSeen = level.EndLoopSeen = level.WaveCleared = level.EndLevelReached = 0;
    level.EscapedCount = level.EngagedEscapedCount = 0;
    level.EndTimerMs = 0;
    PathTime = kDefaultPathTime;
    RestoreTime = kDefaultRestoreTime;
    LevelEndReported = 0;
    return 1;
}

// Returns 1 once the level is over and its end delay has passed. The delay only advances on calls
// where an end condition holds, and it is not set back in between.
int CheckLevelEnd() {
    if (GameFinished) return 0;
    // Both callers may ask in one step; the bonus is paid once.
    if (LevelEndReported) return 1;
    LevelRecord& level = CurrentLevel;
    int32_t done = level.EndLevelReached;
    // An active boss holds the level open, even after ENDLEVEL, and the end delay stands still
    // meanwhile.
    if (CountActiveBosses() >= 1) return 0;
    if (level.LoopSeen && CountLiveUnits() == 0) {
        FreezeTimeLeft = 0;
        // Counts as an end only on the first call that finds the field empty; later calls rely on
        // EndLevelReached or EndLoopSeen.
        if (!level.WaveCleared) {
            level.WaveCleared = 1;
            done = 1;
        }
    }
    if (level.EndLoopSeen) {
        // Live but unengaged units do not end the level here, yet WaveCleared stops ENDLOOP from
        // starting another pass.
        if (CountEngagedUnits() == 0) {
            FreezeTimeLeft = 0;
            if (!level.WaveCleared) level.WaveCleared = 1;
        }
        if (CountLiveUnits() == 0) {
            FreezeTimeLeft = 0;
            done = 1;
        }
    }
    if (!done) return 0;
    FreezeTimeLeft = 0;
    const uint32_t step = static_cast<uint32_t>(std::max(FrameDeltaMs, 0));
    // Saturates so that a long delay cannot wrap back to a small value.
    level.EndTimerMs = level.EndTimerMs > 0xFFFFFFFFu - step ? 0xFFFFFFFFu : level.EndTimerMs + step;
    // Strictly greater: with EndTimeMs 3000 and steps of 16 ms, the level ends on step 188, at
    // 3008 ms.
    if (!(level.EndTimerMs > static_cast<uint32_t>(level.EndTimeMs))) return 0;
    // The bonus depends on no engaged unit having escaped.
    if (level.EngagedEscapedCount == 0) {
        AddPoints(kEndBonusPoints, 0);
        PlaySoundAt(kEndBonusSpeech, TableCentreX, TableTopY, 0.0f, 1, 0);
    }
    RefreshScorePanels();
    LevelEndReported = 1;
    return 1;
}

// Adds up the waits as far as the first ENDLOOP or ENDLEVEL, without running anything. Each WAIT
// also costs one path time, and waits after LOOP are multiplied by its count: PATHTIME 8, LOOP 3,
// WAIT 2 gives (2000 + 8000) * 3 = 30000 ms. A table with neither end command counts as unlimited.
int32_t EstimateSequenceDuration() {
    // 64-bit sums: 256 waits of 2^31 ms over 1000 passes stay far inside.
    int64_t total = 0;
    int64_t loops = 1;
    // Until a PATHTIME command appears, a path adds just 1 ms per wait, not the default of 8
    // seconds.
    int64_t pathMs = 1;
    const auto clamped = [&total] {
        return static_cast<int32_t>(std::clamp<int64_t>(total, 0, kUnlimitedLevelTime));
    };
    for (int32_t i = 0; i < kLevelCommandCount; ++i) {
        const SequenceCommand& c = CurrentLevel.Commands[i];
        switch (c.Opcode) {
            case kOpWait:
                total += (static_cast<int64_t>(TruncToInt(CommandFloat(c, 1) * 1000.0f)) + pathMs) * loops;
                break;
            case kOpPathTime:
                pathMs = TruncToInt(CommandFloat(c, 6) * 1000.0f);
                break;
            case kOpLoop:
                // The unsigned compare also catches negative counts, which become very large
                // values.
                if (c.Args[0] > 1000u) return static_cast<int32_t>(kUnlimitedLevelTime);
                loops = CommandInt(c, 1);
                break;
            case kOpEndLevel:
            case kOpEndLoop:
                return clamped();
            default:
                break;
        }
    }
    return static_cast<int32_t>(kUnlimitedLevelTime);
}
