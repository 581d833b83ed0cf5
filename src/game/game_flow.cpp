#include "game/game_flow.h"

uint32_t StartDelay = 0;
uint32_t LevelTimeLeft = 0;

void UpdateGameTimers() {}
void HandleBallLost(int ball) { (void)ball; }
void ResetToFirstLevel() {}
