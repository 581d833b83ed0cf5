#include "table/ball_collisions.h"

int CollideBalls(BallRecord* balls) {
    (void)balls;
    return 0;
}
