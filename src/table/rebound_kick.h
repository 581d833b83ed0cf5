#pragma once
// The rebound and gate kicks, and the centre saver.

#include <cstdint>

#include "table/balls.h"

// Milliseconds left of the centre saver (the shield); the game flow writes it.
extern uint32_t CentreSaverTime;

// The centre saver's zone (inclusive, on the truncated ball position), the
// outer ends of its lines, how far above the tip points the lines run, and
// what it gives a saved ball.
constexpr int32_t SaverZoneLeft = 407;
constexpr int32_t SaverZoneRight = 619;
constexpr int32_t SaverZoneTop = 1870;
constexpr int32_t SaverZoneBottom = 2033;
constexpr int32_t SaverOuterY = 1932;
constexpr int32_t SaverTipRaise = 20;
constexpr float SaverThrowX = 2.0f;
constexpr float SaverThrowY = -6.0f;
constexpr float SaverSpread = 1.0f;
constexpr double SaverSlopeThreshold = 0.1;
constexpr int32_t SaverSoundSlot = 0;

// Replaces (x, y) by the centre of the nearest rebound or side-gate object
// among table objects 0..3 (object 0's centre when none is one).
void FindNearestKicker(int* x, int* y);

// The kick of a rebound (22) or a running gate (18) at contact position (x, y),
// for a ball that started the step at (fromX, fromY), along wall normal n.
void ComputeReboundKick(int surface, float x, float y, float fromX, float fromY, float normal, float* kickX,
                        float* kickY);

// Throws a ball that fell below the line through the flipper tips back up,
// while the saver's time runs and both flippers are whole.
void ApplyCentreSaver(BallRecord* ball);
