#include "game/ball_game_logic.h"

int IsBallDrained(int k) {
    (void)k;
    return 0;
}

void UpdateBallGameLogic(BallRecord* balls) { (void)balls; }

void RefreshScorePanels() {}
