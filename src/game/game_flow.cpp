#include "game/game_flow.h"

uint32_t StartDelay = 0;
uint32_t LevelTimeLeft = 0;

uint32_t FreezeTimeLeft = 0;

int AddPoints(int points, int tag) {
    (void)points;
    (void)tag;
    return 1;
}

void UpdateGameTimers() {}
void HandleBallLost(int ball) { (void)ball; }
void ResetToFirstLevel() {}
