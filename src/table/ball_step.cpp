#include "table/ball_step.h"

BallRecord Balls[3];
BallRecord RollingFireballs[4];
int32_t MirrorModeActive = 0;
int32_t CurrentBall = 0;

int StepBall(BallRecord* ball, float dt) {
    (void)ball;
    (void)dt;
    return 0;
}
