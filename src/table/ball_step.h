#pragma once
#include <cstdint>

#include "table/balls.h"

// Set by the frame step while a ball above the table's top edge is stepped as
// its mirror image.
extern int32_t MirrorModeActive;

// Index of the main ball being stepped (slide-direction cache, gate rule).
extern int32_t CurrentBall;

// StepBall results.
constexpr int kStepNone = 0;
constexpr int kStepWall = 2;
constexpr int kStepFlipper = 5;
constexpr int kStepKick = 6;

// A ball above the table's top edge is stepped as the mirror image of the
// upper half: y, previous y, y velocity and contact y negated, a flipper index
// 0..5 moved to 6..11 and back. Applying it twice gives the ball back.
void MirrorBall(BallRecord* b);

// Advances one ball by one physics step; returns 0, 2, 5 or 6.
int StepBall(BallRecord* ball, float dt);
