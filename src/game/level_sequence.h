#pragma once
// Level sequence: runs the current level's commands (the interpreter comes
// with the enemy units); here the estimate of the level time.

#include <cstdint>

// The level time in ms for LevelTimeLeft, from CurrentLevel's commands up to
// the first ENDLOOP or ENDLEVEL; 100000000 (no limit) when none comes or a
// loop runs more than 1000 times.
int32_t EstimateSequenceDuration();
