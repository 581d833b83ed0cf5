#pragma once
// Score, lives and the game's course: the per-frame timers and lost balls.

#include <cstdint>

// The side gates' and the centre saver's times, which the game flow writes.
#include "table/rebound_kick.h"
#include "table/surface_map.h"

// Milliseconds during which the ball physics is held after a new game.
extern uint32_t StartDelay;

// Milliseconds left of the level time; 1000000 or more is a level without a
// time limit.
extern uint32_t LevelTimeLeft;

// Milliseconds the enemies stay frozen (the freeze pickup).
extern uint32_t FreezeTimeLeft;

// Counts points; the tag takes no part. Returns 1.
int AddPoints(int points, int tag);
void UpdateGameTimers();
void HandleBallLost(int ball);
void ResetToFirstLevel();
