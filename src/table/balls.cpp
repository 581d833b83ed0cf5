#include "table/balls.h"

#include "resources/tuning.h"

BallRecord Balls[3];
BallRecord RollingFireballs[4];

void ApplyTuningToBalls() {
    for (BallRecord& b : Balls) {
        if (BallFrictionSet) b.PlaneFriction = BallFriction;
        if (BallGravitySet) b.PlaneGravity = BallGravity;
        if (BallMaxSpeedSet) b.MaxSpeed = BallMaxSpeed;
    }
}

// The ball sprites are not built yet.
void UpdateBallSprites() {}
void HideBallSprites() {}
