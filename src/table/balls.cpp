/*
 * Keeps the records of the three balls and turns them into sprites. InitBall, PlaceBall and
 * LaunchBall write the records; once per frame UpdateBallSprites reads them, takes each active
 * ball's table position through TableToWorld and the table camera, and picks a size frame from its
 * world y. Sprite instance k belongs to Balls[k], so an index means the same ball in both arrays.
 * InitBall writes default friction, gravity and speed limit, so ApplyTuningToBalls has to run
 * after it for tuned values to count.
 */
#include "table/balls.h"

#include <algorithm>
#include <cmath>

#include "graphics/animation.h"
#include "graphics/depth_maps.h"
#include "graphics/display_descriptor.h"
#include "graphics/sprite_instance.h"
#include "graphics/sprite_loading.h"
#include "resources/helpers.h"
#include "resources/program_state.h"
#include "resources/tuning.h"
#include "table/surface_map.h"

BallRecord Balls[3];
BallRecord RollingFireballs[4];
int32_t BallAwaitingLaunch = 0;
int32_t BallTextureOverlayOn = 1;

namespace {

// Table to camera space: two calibration points per axis.
constexpr double kTableX0 = 24.0, kWorldX0 = -906.215;
constexpr double kTableX1 = 933.0, kWorldX1 = 788.68;
constexpr double kTableY0 = 31.0, kWorldY0 = 3034.822;
constexpr double kTableY1 = 1961.0, kWorldY1 = -566.636;
constexpr double kTableYScale = 1.0;
constexpr double kBaseHeight = 20.0;
constexpr double kHeightSlope = 0.0;  // along |world y|

// The raised level's height over |world y|, piecewise linear; 0 beyond the last knot.
struct ProfileKnot {
    double u;
    double height;
};
constexpr ProfileKnot kRaisedProfile[] = {
    {0.0, 70.0}, {151.0, 68.0}, {232.0, 57.0}, {336.0, 27.0}, {435.0, 0.0}};

// Interpolates between the two knots around u. For u = 191.5, halfway from 151 to 232, the result
// is 68 + (57 - 68) * 40.5 / 81 = 62.5. The search relies on the knots standing in ascending order
// of u.
double RaisedHeight(double u) {
    constexpr int n = sizeof(kRaisedProfile) / sizeof(kRaisedProfile[0]);
    for (int k = 0; k + 1 < n; ++k) {
        const ProfileKnot& a = kRaisedProfile[k];
        const ProfileKnot& b = kRaisedProfile[k + 1];
        if (a.u <= u && u < b.u) return a.height + (b.height - a.height) * (u - a.u) / (b.u - a.u);
    }
    return 0.0;
}

void ParkBallSprite(int32_t k) {
    SpriteSetPosition(&SpriteInstances[k], kParkedSpriteX, kParkedSpriteY, kParkedSpriteDepth);
}

// World y of the far and the near end of the ball-size frames.
constexpr double kFarWorldY = 2947.448;
constexpr double kNearWorldY = -573.885;

}  // namespace

// A value whose Set flag is zero leaves the ball's own value standing.
void ApplyTuningToBalls() {
    for (BallRecord& b : Balls) {
        if (BallFrictionSet) b.PlaneFriction = BallFriction;
        if (BallGravitySet) b.PlaneGravity = BallGravity;
        if (BallMaxSpeedSet) b.MaxSpeed = BallMaxSpeed;
    }
}

void InitBall(BallRecord* ball) {
    ball->X = ball->Y = ball->Z = 0.0f;
    // The previous position starts one pixel off on both axes, unlike in PlaceBall, which makes
    // the two positions equal.
    ball->PrevX = ball->X - 1.0f;
    ball->PrevY = ball->Y - 1.0f;
    ball->VelX = ball->VelY = ball->VelZ = 0.0f;
    ball->MaxSpeed = 20.0f;
    ball->Radius = 13;
    ball->PlaneFriction = 0.006f;
    ball->PlaneGravity = 0.03f;
    ball->PushX = ball->PushY = 0.0f;
    ball->RestSlope = 0.17453f;
    ball->Active = 1;
    ball->Rolling = 0;
    ball->HoldSteps = 0;
    for (float& r : ball->TextureRates) r = 0.0f;
    ball->DrainTime = 0;
    ball->FireballTime = 0;
    // A new or re-armed ball carries nothing over: no flipper carry, no raised level.
    ball->FlipperContact = -1;
    ball->CarrySteps = 0;
    ball->Layer = 0;
}

void InitBalls() {
    for (BallRecord& b : Balls) InitBall(&b);
    Balls[1].Active = 0;
    Balls[2].Active = 0;
}

void PlaceBall(BallRecord* ball, int32_t x, int32_t y) {
    ball->X = ball->PrevX = static_cast<float>(x);
    ball->Y = ball->PrevY = static_cast<float>(y);
    ball->Z = 0.0f;
    ball->VelZ = 0.0f;
    ball->Rolling = 0;
    for (float& r : ball->TextureRates) r = 0.0f;
    ball->DrainTime = 0;
    ball->FireballTime = 0;
}

void LaunchBall(int32_t leftLane, int32_t k) {
    // A bad index returns before BallAwaitingLaunch is cleared, so the game keeps waiting for a
    // launch.
    if (k < 0 || k >= 3) return;
    BallRecord* b = &Balls[k];
    b->Active = 1;
    b->DrainTime = 0;
    b->Surface = SurfaceLaunch;
    b->InLaunchLane = 1;
    BallAwaitingLaunch = 0;
    // PlaceBall clears VelZ but leaves VelX and VelY alone, so both are set below.
    PlaceBall(b, leftLane ? kLeftLaneX : kRightLaneX, kLaneY);
    // x first: the order of the two draws must not be left to the compiler.
    const float dx = RandomSigned(BallStartDxRand);
    const float dy = RandomSigned(BallStartDyRand);
    b->VelX = BallStartDx + dx;
    b->VelY = BallStartDy + dy;
    // A relaunched ball starts free: no hold, push, carry or raised level left over.
    b->HoldSteps = 0;
    b->PushX = b->PushY = 0.0f;
    b->FlipperContact = -1;
    b->ContactPhase = 0;
    b->CarrySteps = 0;
    b->ContactX = b->ContactY = 0.0f;
    b->Layer = 0;
    ParkBallSprite(k);
}

// Maps x and y linearly through their calibration points: x = 24 gives -906.215 and x = 933 gives
// 788.68. World y falls as table y grows, from 3034.822 at 31 to -566.636 at 1961.
void TableToWorld(int32_t withProfile, float x, float y, float z, float* x3, float* y3, float* z3) {
    const double ty = y * kTableYScale;
    const double wx = (x - kTableX0) * (kWorldX1 - kWorldX0) / (kTableX1 - kTableX0) + kWorldX0;
    const double wy = (ty - kTableY0) * (kWorldY1 - kWorldY0) / (kTableY1 - kTableY0) + kWorldY0;
    double wz = std::fabs(wy) * kHeightSlope + kBaseHeight + z;
    if (withProfile) wz += RaisedHeight(std::fabs(wy));
    *x3 = static_cast<float>(wx);
    *y3 = static_cast<float>(wy);
    *z3 = static_cast<float>(wz);
}

BallSpritePlacement PlaceBallSprite(const BallRecord& ball, const DepthMap* camera) {
    float wx, wy, wz;
    TableToWorld(ball.Layer, ball.X, ball.Y, ball.Z, &wx, &wy, &wz);
    // The sprite stands on the ball's lower edge.
    float ex, ey, ez;
    TableToWorld(ball.Layer, ball.X, ball.Y + static_cast<float>(ball.Radius), ball.Z, &ex, &ey, &ez);
    BallSpritePlacement p{};
    // The position comes from the ball's centre, but the height from its lower edge. The two
    // heights can differ only on the raised profile, because kHeightSlope is 0.
    ProjectPoint(wx, wy, ez, camera, &p.X, &p.Y, &p.Depth);
    p.X -= kBallFrameCentre;
    p.Y -= kBallFrameCentre;
    // Far to near spans 49 frame steps, counted from the near end.
    int32_t f = TruncToInt((kNearWorldY - wy) * 49.0 / (kNearWorldY - kFarWorldY));
    // At the near end the quotient is 0 and the frame 49 - 0 - 1 = 48; halfway 24.5 is cut to 24
    // and gives 24; at the far end 49 gives -1, which is raised to 0. Frame 49 needs a ball at
    // least one step beyond the near end.
    f = 49 - f;
    f = f - 1;
    if (f < 0) f = 0;
    if (f > kBallSpriteFrames - 1) f = kBallSpriteFrames - 1;
    p.Frame = f;
    return p;
}

void UpdateBallSprites() {
    if (MainMenuShown) return;
    // The texture colours cycle faster the faster the main ball runs.
    const float speed = std::fabs(Balls[0].VelX) + std::fabs(Balls[0].VelY);
    // A speed of 4 gives a rate of 0.6; from about 6.67 upward the rate stays at 1.
    const double rate = std::min(3.0 * speed * 0.05, 1.0);
    const float seconds = static_cast<float>(FrameDelta * 0.001 * rate);
    CycleBallTextureColours(0, seconds);
    CycleBallTextureColours(1, seconds);
    for (int32_t i = 0; i < 3; ++i) {
        const BallRecord& ball = Balls[i];
        SpriteInstance* sprite = &SpriteInstances[i];
        if (!ball.Active) {
            ParkBallSprite(i);
            continue;
        }
        SpriteSetAnimation(&SpriteAnimations[0], sprite);
        const BallSpritePlacement p = PlaceBallSprite(ball, &TableDepthMap);
        SpriteSetPosition(sprite, p.X, p.Y, p.Depth);
        SpriteSetFrame(sprite, p.Frame);
        BallTextureOverlay overlay{};
        if (BallTextureOverlayOn) {
            overlay = ball.TextureOverlay;
            overlay.TextureMap = ball.FireballTime > 0 ? 1u : 0u;
            // Read after SpriteSetFrame, so that the radius fits the frame now shown.
            const int32_t frame = sprite->Frame;
            overlay.Radius = (frame >= 0 && frame < kMeasuredFrames ? FrameEdgeDistances[frame] : 0) + 8;
            // At scale 1 this is 63 - 1 = 62.
            const int32_t centre = TruncToInt(kBallFrameCentre * Display.scale) - 1;
            overlay.CentreX = centre;
            overlay.CentreY = centre;
        }
        // With the overlay switched off, the zeroed struct is still handed over.
        SpriteSetTextureOverlay(sprite, &overlay);
    }
}

// Active is not changed, so the next UpdateBallSprites outside the main menu places the active
// balls again.
void HideBallSprites() {
    for (int32_t k = 0; k < 3; ++k) ParkBallSprite(k);
}
