#pragma once
// Score, lives and the game's course: the per-frame timers and lost balls.

#include <cstdint>

// The side gates' and the centre saver's times, which the game flow writes.
#include "table/rebound_kick.h"
#include "table/surface_map.h"

// Milliseconds during which the ball physics is held after a new game.
extern uint32_t StartDelay;

void UpdateGameTimers();
void HandleBallLost(int ball);
void ResetToFirstLevel();
