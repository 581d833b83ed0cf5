#pragma once
// What the balls do to the game: drains, hits, table objects.

#include "table/ball_step.h"

int IsBallDrained(int k);
void UpdateBallGameLogic(BallRecord* balls);
// Redraws the information and score panels.
void RefreshScorePanels();
