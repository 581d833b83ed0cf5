/*
 * Computes the kick a rebound or gate gives a ball, and throws balls back up when the centre saver
 * catches them. ComputeReboundKick gets the kicker's centre from FindNearestKicker and hands the
 * kick to its caller, while ApplyCentreSaver changes the ball record directly. The saver takes its
 * line from the tip points of the flippers' current phases, so it follows them as they move.
 */
#include "table/rebound_kick.h"

#include <cmath>

#include "audio/sound_slots.h"
#include "resources/helpers.h"
#include "resources/tuning.h"
#include "table/flippers.h"
#include "table/surface_map.h"
#include "table/table_objects.h"

uint32_t CentreSaverTime = 0;

namespace {

constexpr int32_t kKickerCandidates = 4;
constexpr float kGateKickFactor = 0.5f;

// The y of the line from (x1, y1) to (x2, y2) at x.
double LineY(int32_t x, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    return static_cast<double>(x - x1) * (y2 - y1) / static_cast<double>(x2 - x1) + y1;
}

void Throw(BallRecord* ball) { PlaySoundAt(SaverSoundSlot, ball->X, ball->Y, 0.0f, 1, 0); }

void PutAt(BallRecord* ball, const FlipperPoint& p, float velX) {
    // Sets the previous position too, so that the jump to the tip does not look like movement.
    ball->X = ball->PrevX = static_cast<float>(p.X);
    ball->Y = ball->PrevY = static_cast<float>(p.Y);
    ball->VelX = velX;
    ball->VelY = SaverThrowY;
    Throw(ball);
}

}  // namespace

void FindNearestKicker(int* x, int* y) {
    double best = 1e10;
    int k = 0;
    for (int i = 0; i < kKickerCandidates; ++i) {
        const TableObject& o = TableObjects[i];
        if (o.ObjectType != TableObjectRebound && o.ObjectType != TableObjectSideGate) continue;
        const double dx = static_cast<double>(*x) - o.CentreX, dy = static_cast<double>(*y) - o.CentreY;
        const double d = std::sqrt(dx * dx + dy * dy);
        if (d < best) {
            best = d;
            k = i;
        }
    }
    *x = TableObjects[k].CentreX;
    *y = TableObjects[k].CentreY;
}

void ComputeReboundKick(int surface, float x, float y, float fromX, float fromY, float normal, float* kickX,
                        float* kickY) {
    int kx = TruncToInt(x), ky = TruncToInt(y);
    FindNearestKicker(&kx, &ky);
    const float floor = ReboundSpeed * ReboundForceDecay;
    float force = floor;
    // A distance limit of 0 or below would divide by zero: the kick is then
    // the floor, the formula's limit as the distance shrinks to 0.
    if (MaxReboundDistance > 0.0f) {
        // The contact point chose the kicker, but the distance runs from where the ball started
        // the step. Half of MaxReboundDistance gives 0.5 * ReboundSpeed, or 0.25 for a gate. The
        // floor is applied after the gate's factor, so it holds for gates too.
        const float dx = fromX - static_cast<float>(kx), dy = fromY - static_cast<float>(ky);
        float d = std::sqrt(dx * dx + dy * dy);
        if (d > MaxReboundDistance) d = MaxReboundDistance;
        force = std::fabs(MaxReboundDistance - d) * ReboundSpeed / MaxReboundDistance;
        if (surface == SurfaceGate) force *= kGateKickFactor;
        if (force < floor) force = floor;
    }
    *kickX = force * std::cos(normal);
    *kickY = -force * std::sin(normal);
}

void ApplyCentreSaver(BallRecord* ball) {
    if (CentreSaverTime == 0 || Flippers[0].DamageState != 0 || Flippers[1].DamageState != 0) return;
    const int32_t ix = TruncToInt(ball->X), iy = TruncToInt(ball->Y);
    if (ix < SaverZoneLeft || ix > SaverZoneRight || iy < SaverZoneTop || iy > SaverZoneBottom) return;
    const int pl = GetFlipperPhase(0), pr = GetFlipperPhase(1);
    if (pl < 0 || pr < 0 || pl >= FlipperPhaseCount || pr >= FlipperPhaseCount) return;
    FlipperPoint l = Flippers[0].TipPoints[pl];
    FlipperPoint r = Flippers[1].TipPoints[pr];
    l.Y -= SaverTipRaise;
    r.Y -= SaverTipRaise;
    // Left of the left tip or right of the right one, the ball is moved onto that tip and thrown
    // inward. The zone test keeps LineY's divisor above 0 there: ix is at least 407, so l.X is
    // greater.
    if (ix < l.X) {
        if (iy > LineY(ix, SaverZoneLeft, SaverOuterY, l.X, l.Y)) PutAt(ball, l, SaverThrowX);
    } else if (ix > r.X) {
        if (iy > LineY(ix, r.X, r.Y, SaverZoneRight, SaverOuterY)) PutAt(ball, r, -SaverThrowX);
    } else if (iy > LineY(ix, l.X, l.Y, r.X, r.Y)) {
        // y grows downward, so a positive slope means the right tip is lower and the ball goes
        // right: tips 80 apart in x and 12 in y give 0.15, above 0.1. A flatter line leaves VelX
        // as it was.
        const double k = static_cast<double>(r.Y - l.Y) / static_cast<double>(r.X - l.X);
        ball->VelY = SaverThrowY;
        if (k > SaverSlopeThreshold) {
            ball->VelX = SaverThrowX + RandomSigned(SaverSpread);
        } else if (k < -SaverSlopeThreshold) {
            ball->VelX = -SaverThrowX - RandomSigned(SaverSpread);
        }
        Throw(ball);
    }
}
