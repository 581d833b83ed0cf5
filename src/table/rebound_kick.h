#pragma once
// The rebound and gate kicks, and the centre saver's time.

#include <cstdint>

// Milliseconds left of the centre saver (the shield); the game flow writes it.
extern uint32_t CentreSaverTime;

// Replaces (x, y) by the centre of the nearest rebound or side-gate object.
void FindNearestKicker(int* x, int* y);

// The kick of a rebound (22) or a running gate (18) at contact position (x, y),
// for a ball that started the step at (fromX, fromY), along wall normal n.
void ComputeReboundKick(int surface, float x, float y, float fromX, float fromY, float normal, float* kickX,
                        float* kickY);
