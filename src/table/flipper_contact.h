#pragma once

#include "table/ball_step.h"

// What a flipper does to a ball blocked by its surface (code 11).
struct FlipperContactResult {
    int FlipHit;      // a moving flipper struck the ball; (VelX, VelY) replace the reflection
    int ForceBounce;  // handle the contact as a wall bounce
    float VelX;
    float VelY;
};

// Flipper i, contact normal n, normal speed vn, the ball's working copy and
// the record's speed limit. May set the ball's carry fields and act on the flipper.
FlipperContactResult ResolveFlipperContact(int i, float normal, float normalSpeed, BallRecord* ball,
                                           float maxSpeed);
