/*
 * Defines StartDelay as zero and three game steps that do nothing.
 */
#include "game/game_flow_steps.h"

uint32_t StartDelay = 0;

void UpdateGameTimers() {}
void HandleBallLost(int ball) { (void)ball; }
void ResetToFirstLevel() {}
