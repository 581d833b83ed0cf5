#include "table/ball_display.h"

// The ball sprites are not built yet.
void UpdateBallSprites() {}
void HideBallSprites() {}
