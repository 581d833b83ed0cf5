#pragma once
// The balls' sprites.

void UpdateBallSprites();
void HideBallSprites();
