#pragma once
// Level sequence: runs the current level's commands (the interpreter comes
// with the enemy units); here the estimate of the level time.

#include <cstdint>

// Seconds of every straight move and every path (PATHTIME), and of a revived
// unit's glide (RESTORETIME); 8.0 and 2.0 at each level start.
extern float PathTime;
extern float RestoreTime;

// Runs the current level's commands for one frame of `ms` milliseconds.
void RunLevelSequence(uint32_t ms);

// The level time in ms for LevelTimeLeft, from CurrentLevel's commands up to
// the first ENDLOOP or ENDLEVEL; 100000000 (no limit) when none comes or a
// loop runs more than 1000 times.
int32_t EstimateSequenceDuration();
