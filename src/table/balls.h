#pragma once
// The balls: their records (the main balls and the rolling fireballs) and
// their sprites.

#include <cstdint>

#include "graphics/ball_texture_overlay.h"

struct DepthMap;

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

// 1 while the game waits for the player to launch the next ball (the game flow
// writes it; a launch clears it).
extern int32_t BallAwaitingLaunch;

// 1: the ball texture is rolled over the ball sprites.
extern int32_t BallTextureOverlayOn;

// Where a new ball starts in each launch lane, and where a ball sprite that is
// not drawn is parked.
constexpr int32_t kLeftLaneX = 277;
constexpr int32_t kRightLaneX = 748;
constexpr int32_t kLaneY = 2030;
constexpr int32_t kParkedSpriteX = -3392;
constexpr int32_t kParkedSpriteY = -3218;
constexpr int32_t kParkedSpriteDepth = -15500;
// The ball animation's frames grow with the ball's nearness; its centre lies
// this far from the frame's corner on both axes (art pixels).
constexpr int32_t kBallSpriteFrames = 50;
constexpr int32_t kBallFrameCentre = 63;

// Copies the ball values of the latest tuning read (PLANEMU, PLANEG,
// BALLMAXSPEED, where the text set them) into the three Balls. Called right
// after every ReadTuningConstants.
void ApplyTuningToBalls();

// A fresh ball record: at rest at (0, 0), active, with the compiled-in ball
// values (the tuning read may change them afterwards) and no history.
void InitBall(BallRecord* ball);
// InitBall on the three Balls; only ball 0 stays active.
void InitBalls();
// Puts the ball at (x, y) with no previous move, texture movement, drain or
// fireball time; the velocity is the caller's.
void PlaceBall(BallRecord* ball, int32_t x, int32_t y);
// Ball k (0..2) into the left lane (leftLane != 0) or the right one, with the
// start velocity and its random parts; its sprite is parked until drawn.
void LaunchBall(int32_t leftLane, int32_t k);

// A table point (table pixels, z the height above the table) as the 3-D point
// that the table camera projects; withProfile lifts it onto the raised level's
// height profile.
void TableToWorld(int32_t withProfile, float x, float y, float z, float* x3, float* y3, float* z3);

// Where the ball display puts a ball: the sprite position in art pixels (the
// frame's corner, not scaled to the display), its depth and the size frame.
struct BallSpritePlacement {
    int32_t X;
    int32_t Y;
    int32_t Depth;
    int32_t Frame;
};
BallSpritePlacement PlaceBallSprite(const BallRecord& ball, const DepthMap* camera);

// Draws every active ball as its sprite (instances 0..2) at its current
// position, once per frame; nothing while the main menu is shown.
void UpdateBallSprites();
// Parks the three ball sprites.
void HideBallSprites();
