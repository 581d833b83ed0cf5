#include "game/game_flow.h"

uint32_t LeftGateTime = 0;
uint32_t RightGateTime = 0;
uint32_t CentreSaverTime = 0;
