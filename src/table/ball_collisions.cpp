/*
 * Resolves contacts between the three balls in two stages: the pair loop of CollideBalls reads the
 * end-of-step positions and changes only velocities and pushes, and the later passes move the
 * balls. The pair loop also lowers one shared back-step count, so overlapping balls go back by the
 * same fraction of their last move. A trial move with the new velocity follows, then a pixel
 * search in SeparateBalls for pairs that still overlap. The pushes stay in the records, where
 * StepBall adds them to the velocity at the next step.
 */
#include "table/ball_collisions.h"

#include <cmath>

#include "audio/sound_slots.h"
#include "game/effects.h"
#include "resources/helpers.h"
#include "resources/program_state.h"
#include "table/surface_map.h"
#include "table/wall_contact.h"

uint32_t LastCollisionSparkTime = 0;

namespace {

constexpr int kBallCount = 3;
constexpr float kContactMargin = 0.1f;
constexpr float kPushFrictionFactor = 3.0f;
constexpr float kWedgedDamping = 0.6f;
constexpr float kWedgedStopSpeed = 0.1f;
// This fraction times kBackStepLimit must stay 1, since 20 steps of 0.05 cover exactly one whole
// move.
constexpr float kBackStepFraction = 0.05f;
constexpr int kBackStepLimit = 20;
constexpr float kRestitution = 0.9f;
constexpr float kClickSpeedFactor = 0.05f;  // of MaxSpeed
constexpr float kSparkSpeed = 1.0f;
constexpr uint32_t kSparkSpacingMs = 100;
constexpr int kSparkEffect = 15;
constexpr int32_t kClickSound = 4;
constexpr float kExchangeMinSpeed = 0.1f;
constexpr int kPathPoints = 20;
constexpr int kRingReach = 10;

// The eight neighbours in the order the separation tries them.
constexpr int kRingDx[8] = {1, -1, 0, 0, -1, 1, 1, -1};
// The four straight neighbours must stay in front: SeparateBalls first tries entries 0 to 3 alone,
// and only its last search uses all eight.
constexpr int kRingDy[8] = {0, 0, 1, -1, -1, -1, 1, 1};

// Fills the pushes that ball i and ball j get from touching each other.
void PushApart(BallRecord& bi, BallRecord& bj) {
    const float dy = bj.Y - bi.Y;
    const float dx = bi.X - bj.X;
    const float a = std::atan2(dy, dx);
    // Only the sizes of the components are kept; the signs of dx and dy below choose the
    // directions. Coinciding centres give an angle of 0, so the push is then purely horizontal,
    // ball i to the left.
    const float c = std::fabs(std::cos(a));
    const float s = std::fabs(std::sin(a));
    const float p = kPushFrictionFactor * bi.PlaneFriction;
    if (dx > 0.0f) {  // ball i to the right
        // Pushes add up over the pairs, so a ball touched from both sides gets opposing shares.
        bi.PushX += c * bi.PlaneGravity + p;
        bj.PushX -= c * bj.PlaneGravity + p;
    } else {
        bi.PushX -= c * bi.PlaneGravity + p;
        bj.PushX += c * bj.PlaneGravity + p;
    }
    if (dy > 0.0f) {  // ball j below
        bi.PushY -= s * bi.PlaneGravity;
        bj.PushY += s * bj.PlaneGravity;
    } else {
        bi.PushY += s * bi.PlaneGravity;
        bj.PushY -= s * bj.PlaneGravity;
    }
}

// Two balls pressed against walls with room just above them lose speed.
void DampIfWedged(BallRecord& bi, BallRecord& bj) {
    const float mx = (bi.X + bj.X) * 0.5f;
    const float my = (bi.Y + bj.Y) * 0.5f;
    if (!TouchesWall(bi.Layer, LookupCoord(bi.X), LookupCoord(bi.Y)) ||
        !TouchesWall(bj.Layer, LookupCoord(bj.X), LookupCoord(bj.Y)) ||
        TouchesWall(0, LookupCoord(mx), LookupCoord(my - 1.0f))) {
        return;
    }
    // The push is dropped too, or it would feed back the speed taken here. Velocity (0.1, 0.05)
    // becomes (0.06, 0.03), whose sum 0.09 is under the stop speed, so the ball halts.
    for (BallRecord* b : {&bi, &bj}) {
        b->VelX *= kWedgedDamping;
        b->VelY *= kWedgedDamping;
        b->PushX = b->PushY = 0.0f;
        if (std::fabs(b->VelX) + std::fabs(b->VelY) < kWedgedStopSpeed) b->VelX = b->VelY = 0.0f;
    }
}

// Sound and spark of an overlapping pair.
void ClickAndSpark(const BallRecord& bi, const BallRecord& bj) {
    const float rel = std::fabs(bi.VelX - bj.VelX) + std::fabs(bi.VelY - bj.VelY);
    if (rel > kClickSpeedFactor * bi.MaxSpeed) {
        PlaySoundAtSpeed(kClickSound, bi.X, bi.Y, bi.Z, rel - bi.MaxSpeed, 1, 0);
    }
    // The unsigned difference stays right when the millisecond counter wraps. The spacing is
    // strict: after a spark at 1000 the next can come at 1101, not at 1100.
    if (rel > kSparkSpeed && static_cast<uint32_t>(NowMs) - LastCollisionSparkTime > kSparkSpacingMs) {
        LastCollisionSparkTime = static_cast<uint32_t>(NowMs);
        SpawnEffect(kSparkEffect, (bi.X + bj.X) * 0.5f, (bi.Y + bj.Y) * 0.5f, bi.Z, 0, 0);
    }
}

// Equal masses: each ball takes the other's velocity component along the
// line of centres and keeps its own across it; then both lose a tenth of
// their velocity relative to the pair's mean.
void Exchange(BallRecord& bi, BallRecord& bj, float pix, float piy, float pjx, float pjy) {
    // The mean must be taken before the velocities are overwritten; the exchange leaves it
    // unchanged.
    const float mx = (bi.VelX + bj.VelX) * 0.5f;
    const float my = (bi.VelY + bj.VelY) * 0.5f;
    const float a = std::atan2(piy - pjy, pjx - pix);
    // (ux, uy) is the unit vector from ball i to ball j; the sine is negated because the angle was
    // taken with y pointing up.
    const float ux = std::cos(a);
    const float uy = -std::sin(a);
    const float ni = bi.VelX * ux + bi.VelY * uy;
    const float nj = bj.VelX * ux + bj.VelY * uy;
    const float vix = nj * ux + bi.VelX - ni * ux;
    const float viy = nj * uy + bi.VelY - ni * uy;
    const float vjx = ni * ux + bj.VelX - nj * ux;
    const float vjy = ni * uy + bj.VelY - nj * uy;
    // With ball i moving right at 2 into a resting ball j, the swap gives 0 and 2 around a mean of
    // 1, and the loss turns that into 0.1 and 1.9.
    bi.VelX = mx + kRestitution * (vix - mx);
    bi.VelY = my + kRestitution * (viy - my);
    bj.VelX = mx + kRestitution * (vjx - mx);
    bj.VelY = my + kRestitution * (vjy - my);
}

bool Accepts(const BallRecord& ball, int x, int y, float ox, float oy, float lim) {
    return IsPassable(ball.Layer, x, y) &&
           SquaredDistance(static_cast<float>(x), static_cast<float>(y), ox, oy) > lim;
}

}  // namespace

float SquaredDistance(float ax, float ay, float bx, float by) {
    const float dx = bx - ax;
    const float dy = by - ay;
    return dx * dx + dy * dy;
}

int IsPathPassable(int layer, float x0, float y0, float x1, float y1) {
    // The start is left out so that a ball already standing on a blocked pixel can still move off
    // it; the end point is tested at i = 20.
    for (int i = 1; i <= kPathPoints; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(kPathPoints);
        const float x = x0 + t * (x1 - x0);
        const float y = y0 + t * (y1 - y0);
        if (!IsPassable(layer, LookupCoord(x), LookupCoord(y))) return 0;
    }
    return 1;
}

int IsNearOtherBall(BallRecord* balls, float x, float y, int k) {
    // Despite its name r2 is a diameter, squared only in the comparison. A distance of exactly two
    // radii does not count as near.
    const float r2 = 2.0f * static_cast<float>(balls[k].Radius);
    for (int j = 0; j < kBallCount; ++j) {
        if (j == k || !balls[j].Active) continue;
        if (SquaredDistance(x, y, balls[j].X, balls[j].Y) < r2 * r2) return 1;
    }
    return 0;
}

int IsWedgedBetweenBalls(BallRecord* balls, int i) {
    const BallRecord& b = balls[i];
    const float reach = 2.0f * (static_cast<float>(b.Radius) + kContactMargin);
    bool left = false, right = false;
    for (int j = 0; j < kBallCount; ++j) {
        if (j == i || !balls[j].Active) continue;
        if (SquaredDistance(b.X, b.Y, balls[j].X, balls[j].Y) > reach * reach) continue;
        // A ball with exactly the same X counts for neither side.
        if (balls[j].X < b.X) left = true;
        if (balls[j].X > b.X) right = true;
    }
    return left && right ? 1 : 0;
}

int SeparateBalls(BallRecord* ball, float ox, float oy, float r) {
    const float lim = (2.0f * r) * (2.0f * r);
    const int cx = LookupCoord(ball->X);
    const int cy = LookupCoord(ball->Y);
    if (IsPassable(ball->Layer, cx, cy) && SquaredDistance(ball->X, ball->Y, ox, oy) > lim) return 1;
    const int reach = TruncToInt(2.0f * r);
    // Moves the ball to the first pixel that passes, not the nearest one, and stores the old
    // position as the previous one. Coordinates become whole numbers.
    auto take = [&](int x, int y) {
        if (!Accepts(*ball, x, y, ox, oy, lim)) return false;
        ball->PrevX = ball->X;
        ball->PrevY = ball->Y;
        ball->X = static_cast<float>(x);
        ball->Y = static_cast<float>(y);
        return true;
    };
    for (int k = 0; k < 4; ++k) {
        if (take(cx + kRingDx[k], cy + kRingDy[k])) return 1;
    }
    // Sideways along the row first, then the points below it on either side.
    for (int s = 1; s <= reach; ++s) {
        // With r = 5, the other ball at x = 10 and this one at 13 in the same row, s = 7 reaches
        // 20, whose squared distance 100 is not above the limit; s = 8 gives 21 and is taken if
        // passable.
        if (take(cx + s, cy) || take(cx - s, cy)) return 1;
    }
    // Each column s is searched only down to depth s, the right side before the left.
    for (int s = 1; s <= reach; ++s) {
        for (int m = 1; m <= s; ++m) {
            if (take(cx + s, cy + m)) return 1;
        }
        for (int m = 1; m <= s; ++m) {
            if (take(cx - s, cy + m)) return 1;
        }
    }
    for (int s = 1; s <= kRingReach; ++s) {
        for (int k = 0; k < 8; ++k) {
            if (take(cx + s * kRingDx[k], cy + s * kRingDy[k])) return 1;
        }
    }
    return 0;
}

int CollideBalls(BallRecord* balls) {
    int result = 0;
    bool hit[kBallCount] = {};
    int limit = kBackStepLimit;  // shared by every pair of this call
    // StepBall adds the pushes without clearing them, so without this reset an old push would
    // accelerate the ball again at each step.
    for (int i = 0; i < kBallCount; ++i) balls[i].PushX = balls[i].PushY = 0.0f;

    for (int i = 0; i < kBallCount; ++i) {
        for (int j = i + 1; j < kBallCount; ++j) {
            BallRecord& bi = balls[i];
            BallRecord& bj = balls[j];
            if (!bi.Active || !bj.Active || bi.Layer != bj.Layer) continue;
            // Only ball i's radius is used, so the pair is treated as equal in size.
            const float ri = static_cast<float>(bi.Radius);
            const float d2 = SquaredDistance(bi.X, bi.Y, bj.X, bj.Y);
            const float touch = 2.0f * (ri + kContactMargin);
            // Touching reaches 0.2 beyond overlap: with radius 10, centres 20.1 apart get pushes
            // but no exchange, and do not set the result.
            if (d2 < touch * touch) {
                PushApart(bi, bj);
                DampIfWedged(bi, bj);
            }
            const float contact2 = (2.0f * ri) * (2.0f * ri);
            if (!(d2 < contact2)) continue;
            result = 1;
            hit[i] = hit[j] = true;
            const float bix = kBackStepFraction * (bi.X - bi.PrevX),
                        biy = kBackStepFraction * (bi.Y - bi.PrevY);
            const float bjx = kBackStepFraction * (bj.X - bj.PrevX),
                        bjy = kBackStepFraction * (bj.Y - bj.PrevY);
            float pix = bi.PrevX, piy = bi.PrevY, pjx = bj.PrevX, pjy = bj.PrevY;
            // Must come before Exchange, because loudness and spark depend on the speeds at
            // impact.
            ClickAndSpark(bi, bj);
            // Back along the last moves to the last sub-position before contact.
            for (int k = 1; k < limit; ++k) {
                // The next sub-position is tested before it is entered, so pix to pjy hold the
                // last one without overlap and give Exchange its line of centres.
                if (SquaredDistance(pix + bix, piy + biy, pjx + bjx, pjy + bjy) >= contact2) {
                    pix += bix;
                    piy += biy;
                    pjx += bjx;
                    pjy += bjy;
                } else {
                    // The count can only shrink, so the earliest contact decides for all pairs.
                    // Contact at the first step gives 0, the previous position; if no tried step
                    // touches, the count stays as it was.
                    limit = k - 1;
                    break;
                }
            }
            // Nearly resting balls skip the exchange and are only moved apart.
            if (std::fabs(bi.VelX) + std::fabs(bi.VelY) + std::fabs(bj.VelX) + std::fabs(bj.VelY) >
                kExchangeMinSpeed) {
                Exchange(bi, bj, pix, piy, pjx, pjy);
            }
        }
    }

    for (int i = 0; i < kBallCount; ++i) {
        // Needs the complete pushes of all pairs, and runs before any position changes.
        if (balls[i].Active && IsWedgedBetweenBalls(balls, i)) balls[i].PushX = balls[i].PushY = 0.0f;
    }
    // If step 8 would touch, limit is 7 and back 0.35: a ball that went from 100 to 104 returns to
    // 101.4.
    const float back = static_cast<float>(limit) * kBackStepFraction;
    for (int i = 0; i < kBallCount; ++i) {
        if (!hit[i]) continue;
        BallRecord& b = balls[i];
        const float x = b.PrevX + back * (b.X - b.PrevX);
        const float y = b.PrevY + back * (b.Y - b.PrevY);
        // A move that cut the corner of a wall pixel has points inside the
        // wall between its ends: the ball must not be put back onto one.
        if (!IsPassable(b.Layer, LookupCoord(x), LookupCoord(y)) &&
            IsPassable(b.Layer, LookupCoord(b.X), LookupCoord(b.Y)))
            continue;
        b.X = x;
        b.Y = y;
    }
    for (int i = 0; i < kBallCount; ++i) {
        if (!hit[i]) continue;
        BallRecord& b = balls[i];
        // Candidates from boldest to most cautious: velocity with push, push alone, sideways push
        // alone. If all are blocked the ball stays put.
        const float tx[3] = {b.X + b.VelX + b.PushX, b.X + b.PushX, b.X + b.PushX};
        const float ty[3] = {b.Y + b.VelY + b.PushY, b.Y + b.PushY, b.Y};
        for (int t = 0; t < 3; ++t) {
            // Balls moved earlier in this loop are already seen at their new places.
            if (IsPathPassable(b.Layer, b.X, b.Y, tx[t], ty[t]) && !IsNearOtherBall(balls, tx[t], ty[t], i)) {
                b.X = tx[t];
                b.Y = ty[t];
                break;
            }
        }
    }
    for (int i = 0; i < kBallCount; ++i) {
        for (int j = i + 1; j < kBallCount; ++j) {
            BallRecord& bi = balls[i];
            BallRecord& bj = balls[j];
            if (!bi.Active || !bj.Active) continue;
            const float ri = static_cast<float>(bi.Radius);
            if (!(SquaredDistance(bi.X, bi.Y, bj.X, bj.Y) < (2.0f * ri) * (2.0f * ri))) continue;
            // Ball i is moved only when ball j finds no free pixel; if both searches fail, the
            // overlap remains for the next call.
            if (!SeparateBalls(&bj, bi.X, bi.Y, ri)) SeparateBalls(&bi, bj.X, bj.Y, ri);
        }
    }
    return result;
}
