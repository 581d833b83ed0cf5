#pragma once
// The balls: their records (the main balls and the rolling fireballs) and
// their sprites.

#include <cstdint>

#include "graphics/ball_texture_overlay.h"

// The state of one ball (also of a rolling fireball). Velocities are table
// pixels per physics step; angles are radians, direction a = (cos a, -sin a).
struct BallRecord {
    float X;
    float Y;
    float Z;
    float PrevX;
    float PrevY;
    float VelX;
    float VelY;
    float VelZ;
    float MaxSpeed;       // BALLMAXSPEED
    int32_t Radius;       // 13
    float PlaneFriction;  // PLANEMU
    float PlaneGravity;   // PLANEG, along +y
    float PushX;          // ball-ball push applied at the next step
    float PushY;
    float RestSlope;  // normals this close to straight up count as level
    int32_t Layer;    // 0 table level, 1 raised level
    int32_t Surface;  // surface code the last step touched
    int32_t Active;
    int32_t HoldSteps;
    int32_t FlipperContact;  // carrying flipper (0/1; 6/7 mirrored), -1 none
    int32_t ContactPhase;
    int32_t CarrySteps;
    float ContactX;
    float ContactY;
    int32_t Rolling;
    float RollNormal;
    float TextureRates[3];  // forward roll, sideways roll, spin
    uint32_t DrainTime;
    int32_t InLaunchLane;
    BallTextureOverlay TextureOverlay;
    int32_t LinkedShot;
    int32_t FireballTime;
};

extern BallRecord Balls[3];
extern BallRecord RollingFireballs[4];

// Copies the ball values of the latest tuning read (PLANEMU, PLANEG,
// BALLMAXSPEED, where the text set them) into the three Balls. Called right
// after every ReadTuningConstants.
void ApplyTuningToBalls();

void UpdateBallSprites();
void HideBallSprites();
