/*
 * Works out the new velocity of a ball that touches a flipper, and what the contact does to the
 * flipper. A flipper at rest yields no velocity, though a hard hit can knock it back. For a moving
 * one the ball's velocity is damped, split along the contact normal, combined with the flipper's
 * own motion and put together again. Side tests then decide whether this result stands or the
 * caller has to bounce the ball as off a wall; the ball's carry fields change only when it stands.
 */
#include "table/flipper_contact.h"

#include <cmath>

#include "resources/helpers.h"
#include "resources/tuning.h"
#include "table/flippers.h"
#include "table/surface_map.h"
#include "table/wall_contact.h"

namespace {

inline float Normalised(float a) {
    NormaliseAngle(&a);
    return a;
}

}  // namespace

FlipperContactResult ResolveFlipperContact(int i, float normal, float normalSpeed, BallRecord* ball,
                                           float maxSpeed) {
    FlipperContactResult out{0, 0, 0.0f, 0.0f};
    BallRecord& w = *ball;
    const int layer = w.Layer;
    const int tx = LookupCoord(w.X), ty = LookupCoord(w.Y);
    const float cn = std::cos(normal), sn = std::sin(normal);
    int pivotX = 0, pivotY = 0;
    GetFlipperPivot(i, &pivotX, &pivotY);
    const float px = static_cast<float>(pivotX), py = static_cast<float>(pivotY);

    if (!IsFlipperMoving(i)) {
        // A raised flipper hit hard from above is knocked back one phase.
        if (GetFlipperPhase(i) == FlipperFullStroke && IsPassable(layer, tx, ty - 5)) {
            // Speed times distance from the pivot acts like a turning moment, so the same hit
            // counts for more near the tip.
            const float d = std::sqrt((w.X - px) * (w.X - px) + (w.Y - py) * (w.Y - py));
            if (normalSpeed * d > MinFlipReturnSpeed) {
                SetFlipperPhase(i, 27);
                SetFlipperDelay(i, FlipReturnCounter);
            }
        }
        return out;
    }

    const int pressed = IsFlipperPressed(i);
    // The point of the ball's rim against the flipper, and its lever arm.
    const float radius = static_cast<float>(w.Radius);
    // Table y grows downward, so the normal is (cn, -sn); one radius back against it lies the rim.
    const float cx = w.X - radius * cn, cy = w.Y + radius * sn;
    const float lever = std::sqrt((cx - px) * (cx - px) + (cy - py) * (cy - py));
    float leverR = lever - MinFlipperRadius;
    if (leverR <= 0.0f) leverR = 0.0f;
    if (leverR > MaxFlipperRadius) leverR = MaxFlipperRadius;
    // k falls towards the tip: leverR at a quarter of MaxFlipperRadius gives 0.75, unless the
    // floor is higher. The floor also stands in where the division would be by zero.
    float k = MaxFlipperRadius > 0.0f ? 1.0f - leverR / MaxFlipperRadius : MinFlipperRadiusK;
    if (k < MinFlipperRadiusK) k = MinFlipperRadiusK;
    const float ca = std::atan2(py - cy, cx - px);

    float vx = w.VelX, vy = w.VelY;
    float catchK = 1.0f;
    int caught = 0;
    if (pressed) {
        // A first strike keeps its incoming velocity whole; a ball that is already carried is
        // damped.
        if (w.FlipperContact >= 0) {
            vx *= FlipperUpReflection * k;
            vy *= FlipperUpReflection * k;
        }
    } else {
        vx *= FlipperDownReflection * k;
        vy *= FlipperDownReflection * k;
        // Dropping fast onto the falling flipper: caught, most speed gone.
        if (IsPassable(layer, tx, ty - 5) && w.VelY > BallCatchSpeedY) {
            caught = 1;
            catchK = FlipperCatchDecay;
            vx *= BallCatchDecay;
            vy *= BallCatchDecay;
        }
    }

    const float raw = vx * cn - vy * sn;
    float vnIn = -std::fabs(raw);  // always toward the flipper
    float kS = 1.0f;
    if (-raw > MaxBallNormalSpeed) {
        float kk = maxSpeed > 0.0f ? 1.0f - std::fabs(vnIn) / maxSpeed : BallSpeedDecay;
        if (kk < BallSpeedDecay) kk = BallSpeedDecay;
        vx *= kk;
        vy *= kk;
        // Taken anew because vx and vy were just scaled. The flipper's counter is lowered before
        // GetFlipperSpeedRatio reads it below, so the strike weakens too.
        vnIn = -std::fabs(vx * cn - vy * sn);
        ReduceFlipperSpeed(i);
        kS = kk < FlipperSpeedDecay ? FlipperSpeedDecay : kk;
    }
    const float vt = -vx * sn - vy * cn;

    const float fs = GetFlipperSpeedRatio(i) * (IsFlipperRising(i) ? FlipperSpeedUp : FlipperSpeedDown);
    // (sin ca, cos ca) stands at right angles to the arm and points the way a right flipper rises;
    // the sign changes below cover the left flipper and the fall.
    float fx = std::sin(ca) * (leverR * fs) * kS * catchK;
    float fy = std::cos(ca) * (leverR * fs) * kS * catchK;
    if (IsLeftFlipper(i)) {
        fx = -fx;
        fy = -fy;
    }
    if (!pressed) {
        fx = -fx;
        fy = -fy;
    }
    float fvn = fx * cn - fy * sn;
    // A surface moving away adds nothing, and the closing speed is capped: with a limit of 10,
    // vnIn = -4 and fvn = 9 add up to 13, so fvn becomes 6.
    if (fvn < 0.0f) fvn = 0.0f;
    if (fvn - vnIn > MaxFlipperNormalSpeed) fvn = MaxFlipperNormalSpeed + vnIn;

    const float h = GetFlipperHardness(i, w.CarrySteps);
    // Bouncing off a moving wall adds twice the wall's speed: vnIn = -4 and fvn = 3 give 10.
    // Hardness scales this normal part alone.
    const float outN = -vnIn + 2.0f * fvn;
    const float outT = vt;
    out.VelX = outN * cn * h - outT * sn;
    out.VelY = -(outN * sn * h + outT * cn);
    out.FlipHit = 1;

    // Which side was hit.
    const int dir = GetFlipperDirection(i);
    if (!pressed) {
        if (IsPassable(layer, tx, ty - dir) && !caught) {
            out.FlipHit = 0;  // not under the falling flipper
            out.ForceBounce = 1;
        }
    } else {
        if (IsPassable(layer, tx, ty + dir)) {
            out.FlipHit = 0;  // not on top of the rising flipper
            out.ForceBounce = 1;
        } else if ((dir == 1 && normal > kPi) || (dir != 1 && normal < kPi)) {
            out.FlipHit = 0;
            out.ForceBounce = 1;
        }
    }
    if (!out.FlipHit) return out;

    SetFlipperDelay(i, MaxFlipperCounter);
    const float a1 = Normalised(normal - ca);
    const float a2 = Normalised(ca - std::atan2(-out.VelY, out.VelX));
    const bool qualifies = IsLeftFlipper(i) ? (MaxFlipperNormalAngle < normal && normal < kPi)
                                            : (normal < kPi - MaxFlipperNormalAngle);
    // A small negative difference is expected just below kTwoPi after normalising, hence the
    // two-sided tests.
    if (qualifies && (a2 < MaxDeltaFlipANewBallA || a2 > kTwoPi - MaxDeltaFlipANewBallA) &&
        (a1 < MaxDeltaNormaFlipA || a1 > kTwoPi - MaxDeltaNormaFlipA)) {
        // The start point of a carry is kept from its first contact.
        if (w.FlipperContact < 0) {
            w.ContactX = w.X;
            w.ContactY = w.Y;
        }
        w.FlipperContact = i;
    } else {
        w.FlipperContact = -1;
    }
    w.ContactPhase = GetFlipperPhase(i);

    // A strike low in the stroke near the tip flicks the ball sideways.
    if (pressed && leverR > MinFcFlipperRadius && GetFlipperPhase(i) < 14 &&
        std::fabs(w.VelY) < MaxFcBallSpeed) {
        float t = MaxFcFlipperRadius > 0.0f ? (lever - MinFcFlipperRadius) / MaxFcFlipperRadius : 1.0f;
        if (t > 1.0f) t = 1.0f;
        // With a positive MaxFcFlipperDx, a left flipper pushes to the right and a right one to
        // the left.
        float push = -MaxFcFlipperDx * GetFlipperSpeedRatio(i) * t;
        if (IsLeftFlipper(i)) push = -push;
        out.VelX += push;
    }
    return out;
}
