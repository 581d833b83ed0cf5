#pragma once
// Score, lives and the game's course: levels and worlds, the saved game, the
// shield timers, the per-frame timers and lost balls.

#include <cstdint>

// The side gates' and the centre saver's times, which the game flow writes.
#include "table/rebound_kick.h"
#include "table/surface_map.h"

// ---- progress ---------------------------------------------------------------

extern int32_t Score;
// The last AddPoints amount (after its multipliers and divisors) times World.
extern int32_t LastAwardTimesWorld;
// Lives left besides the ball in play.
extern int32_t Lives;
// Levels started in this game; 1 for the first level.
extern int32_t LevelCounter;
// 1 at a new game, +1 at each backdrop change; multiplies points.
extern int32_t World;
// +1 at each level start, 1 after a world change.
extern int32_t Mission;

// Milliseconds during which the ball physics is held after a new game.
extern uint32_t StartDelay;

// Milliseconds left of the level time; 1000000 or more is a level without a
// time limit.
extern uint32_t LevelTimeLeft;

// Milliseconds the enemies stay frozen (the freeze pickup).
extern uint32_t FreezeTimeLeft;

// Play the display sound at the next frame that is not loading.
extern int32_t DisplaySoundPending;
// Frame counter of the score-panel refresh, 0..5.
extern int32_t ScorePanelTicks;

constexpr int32_t LevelClearPoints = 10000;
constexpr int32_t PickupPoints = 500;
// After world 9 these nine levels repeat.
constexpr int32_t LateWorldFirstLevel = 48;
constexpr int32_t LateWorldLevelCount = 9;
// The end and world-change screens stay this long.
constexpr uint32_t GameScreenHoldMs = 1800;

constexpr uint32_t GateShieldMs = 60000;
constexpr uint32_t SaverShieldMs = 30000;

// The level slot of a level counter in a world: the late worlds repeat their
// nine levels; a count past the slots wraps onto slot 1 (slot 0 is never
// played).
int32_t LevelSlotFor(int32_t levelCounter, int32_t world);

// Counts points; the tag takes no part. Returns 1.
int AddPoints(int points, int tag);
void AddLives(int n);

void StartShieldTimers();
void ExtendShieldTimers();
void UpdateShieldTimers(uint32_t ms);

void StartNewGame();
void ResetToFirstLevel();
// record 1 copies the progress into the saved game (outside the attract game).
void AdvanceLevel(int record);
// 0 game over (and quitting to the main menu), 1 game won.
void EndGame(int won);
// The continued game's level; 0 when its slot holds no level.
int StartRestoredLevel();
void ResetTableToIdle();
void HandleBallLost(int ball);
void UpdateGameTimers();

// Every value of this topic at its start (tests).
void ResetGameFlowState();
