#pragma once
// The main loop and the frame step: fixed 6.6 ms physics steps, one to six per
// displayed frame, the balls drawn between the last two steps, and the present.

#include <cstdint>

#include "resources/program_state.h"
#include "table/balls.h"

// The frame clocks are program-wide state (resources/program_state.h).

constexpr double PhysicsStepMs = 6.6;
constexpr double MaxFrameDeltaMs = 33.0;
constexpr int32_t FlipperStepMs = 7;

extern int32_t LastPresentOk;
extern int32_t FirstIdleStep;
extern int32_t FirstPresentPending;
extern int32_t LastSparkTime[3];
extern int32_t PerformanceCounterAvailable;

// The balls as they were before the latest physics step (the start of the
// interpolation).
extern BallRecord PreviousBalls[3];

// Physics steps run since start (the frame driver's own count, for tests and
// benchmarks).
extern int64_t PhysicsStepsRun;
// Steps run and interpolation factor of the latest game frame.
extern int32_t LastFrameSteps;
extern double LastFrameInterpolation;

double ReadMillisecondClock();
// 1: the loop waits for the next message; 0: it polls again.
int32_t OnIdle();
void RunFrame();
int32_t Present();
// One physics step of flippers, fireballs, balls and game logic.
void RunPhysicsStep();
// The rolling fireballs' step of it: each one moved, and returned by a
// flipper, burst on it or burst elsewhere (zdat level run --table runs it too).
void StepRollingFireballs();
// Runs the message loop until the quit message and returns its value.
int32_t RunMessageLoop();

// The frame driver's values back to their start (tests).
void ResetFrameStep();
