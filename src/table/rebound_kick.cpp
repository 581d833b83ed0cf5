#include "table/rebound_kick.h"

uint32_t CentreSaverTime = 0;

void FindNearestKicker(int*, int*) {}

void ComputeReboundKick(int, float, float, float, float, float, float* kickX, float* kickY) {
    *kickX = 0.0f;
    *kickY = 0.0f;
}
