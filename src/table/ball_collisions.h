#pragma once
// Ball-against-ball collisions.

#include "table/ball_step.h"

// 1 when some pair overlapped.
int CollideBalls(BallRecord* balls);
