#include "game/bonus_pickups.h"

float BonusChance = 0.0f;
