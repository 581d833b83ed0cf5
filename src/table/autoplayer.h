#pragma once
// The autoplayer of the attract game, and the flipper-zone tests.

#include <cstdint>

// One side's stroke: a ball stroke (press, release) or the double stroke
// against an enemy shot (press, release, press, release).
struct AutoplayerSide {
    int32_t Active;
    int32_t Target;      // -1 a ball, else the index of the EnemyShot answered
    uint32_t PressTime;  // ms run of each phase
    uint32_t ReleaseTime;
    uint32_t Press2Time;
    uint32_t Release2Time;
};

// Both sides (0 left, 1 right) of one row. Row 0 drives LeftFlipperInput and
// RightFlipperInput; row 1 drives AutoplayerSecondInputs, which nothing reads.
struct AutoplayerState {
    AutoplayerSide Sides[2];
};
constexpr int32_t AutoplayerRowCount = 2;
extern AutoplayerState AutoplayerRows[AutoplayerRowCount];
extern int32_t AutoplayerSecondInputs[2];

// How far FlipperZoneNear widens a flipper's hit box on each side.
constexpr int32_t ZoneMarginX = 4;
constexpr int32_t ZoneMarginY = 20;

// Once per frame of the attract game: works the flippers of that row.
void AutoPlay(int row);
// t plus up to AIRANDOMK percent of it (unsigned arithmetic).
uint32_t JitterAutoplayerTime(uint32_t t);
// The flipper whose hit box holds the point, or -1.
int FlipperZoneAt(float x, float y);
// The same with the box widened by ZoneMarginX and ZoneMarginY.
int FlipperZoneNear(float x, float y);
// Both rows idle (tests and a new game).
void ResetAutoplayer();
