#include "table/ball_step.h"

#include <cmath>

#include "audio/sound_slots.h"
#include "resources/helpers.h"
#include "resources/tuning.h"
#include "table/flipper_contact.h"
#include "table/flippers.h"
#include "table/rebound_kick.h"
#include "table/surface_map.h"
#include "table/wall_contact.h"

int32_t MirrorModeActive = 0;
int32_t CurrentBall = 0;

namespace {

inline int T(float v) { return LookupCoord(v); }

inline float Normalised(float a) {
    NormaliseAngle(&a);
    return a;
}

inline float Length(float x, float y) { return std::sqrt(x * x + y * y); }

// Extra downward gravity, from the working copy's current vertical speed.
inline float GAdd(const BallRecord& w) { return w.VelY > -0.3f ? AddGDown : 0.0f; }

inline void Finite(float* v) {
    if (!std::isfinite(*v)) *v = 0.0f;
}

// No sane table comes near these; beyond them hostile tuning values (a bounce
// that grows, a huge kick) would throw the ball towards the float limits.
constexpr float kPositionLimit = 1.0e6f;
constexpr float kVelocityLimit = 1.0e5f;

inline void Clamp(float* v, float limit) {
    if (std::isnan(*v)) *v = 0.0f;
    if (*v > limit) *v = limit;
    if (*v < -limit) *v = -limit;
}

// The entry zones of the raised level.
inline bool InRaisedEntryZone(int ix, int ay) {
    return ((27 < ix && ix < 102) || (462 < ix && ix < 542)) && 216 < ay && ay < 316;
}

// What the phases of one step hand on to each other. The record keeps the
// values of the start of the step until the working copy w is written back.
struct StepState {
    BallRecord& rec;
    BallRecord w;
    float dt;
    float x0, y0;          // start position
    float startSpeed = 0;  // |record velocity|
    int s = 0;             // surface under the new position
    int sPrev = 0;         // surface at the start of the previous step
    int layer = 0;
    int atWall = 0;
    float savedVX = 0.0f, savedVY = 0.0f;  // velocity before gravity and friction
    float n = 0.0f;                        // wall normal, when at a wall
    float speed = 0.0f;
    float mu = 0.0f;  // friction of this step
    int onCatch = 0;
};

// What the contact decided, for its sounds and the result.
struct ContactOutcome {
    int flipHit = 0;
    int bumperHit = 0;
    int kick = 0;
    int audible = 0;
    float gAdd = 0.0f;  // of the working copy after the contact
    float e0 = 0.0f;    // energy reference of the record's start values
};

// Takes the ball-ball push into the velocity and starts the working copy's move.
void TakePushAndMove(StepState* st) {
    BallRecord& rec = st->rec;
    // A non-finite value can only come from outside (a push, a tuning value); it
    // must never reach a position.
    Finite(&rec.PushX);
    Finite(&rec.PushY);
    rec.VelX += rec.PushX;
    rec.VelY += rec.PushY;
    Finite(&rec.VelX);
    Finite(&rec.VelY);
    Clamp(&rec.VelX, kVelocityLimit);
    Clamp(&rec.VelY, kVelocityLimit);
    Clamp(&rec.X, kPositionLimit);
    Clamp(&rec.Y, kPositionLimit);

    st->x0 = rec.X;
    st->y0 = rec.Y;
    st->w = rec;
    st->w.X = rec.X + st->dt * rec.VelX;
    st->w.Y = rec.Y + st->dt * rec.VelY;
    Clamp(&st->w.X, kPositionLimit);
    Clamp(&st->w.Y, kPositionLimit);
}

// Texture rates for the overlay rolled after the step.
void RollTextureRates(StepState* st) {
    const BallRecord& rec = st->rec;
    BallRecord& w = st->w;
    const float dt = st->dt;
    if (std::fabs(rec.VelY) > 0.05f) w.TextureRates[0] += -rec.VelY * 0.002f * dt;
    if (std::fabs(rec.VelX) > 0.05f) w.TextureRates[2] += rec.VelX * 0.002f * dt;
    st->startSpeed = Length(rec.VelX, rec.VelY);
    if (rec.Rolling && st->startSpeed > 0.05f) {
        const bool plus =
            (rec.RollNormal <= kPi && rec.VelX > 0.0f) || (rec.RollNormal > kPi && rec.VelX <= 0.0f);
        w.TextureRates[1] += (plus ? 1.0f : -1.0f) * 2.0f * st->startSpeed * 0.002f * dt;
    }
    const float decay = dt == 1.0f ? 0.9f : std::pow(0.9f, dt);
    for (float& r : w.TextureRates) r *= decay;
}

// Riding a rising flipper: the carry goes on while every limit holds.
void CarryOnRisingFlipper(StepState* st) {
    const BallRecord& rec = st->rec;
    BallRecord& w = st->w;
    if (w.FlipperContact < 0) {
        w.CarrySteps = 0;
        return;
    }
    w.CarrySteps += 1;
    int px = 0, py = 0;
    bool go = GetFlipperPhase(w.FlipperContact) > w.ContactPhase && w.CarrySteps < MaxFlipperSpeedPhase &&
              st->startSpeed < MaxFlipperSpeed &&
              Length(rec.X - w.ContactX, rec.Y - w.ContactY) < MaxBallRange;
    if (go) {
        GetFlipperPivot(w.FlipperContact, &px, &py);
        go = Length(rec.X - static_cast<float>(px), rec.Y - static_cast<float>(py)) < MaxCbcfRange &&
             CarryBallWithFlipper(&w.X, &w.Y, rec.X, rec.Y);
    }
    if (!go) {
        w.FlipperContact = -1;
        w.CarrySteps = 0;
    }
}

// The surfaces under the new and the previous position, and the raised level's
// entry and exit.
void LookUpSurfaces(StepState* st) {
    BallRecord& rec = st->rec;
    BallRecord& w = st->w;
    st->s = SurfaceAt(w.Layer, T(w.X), T(w.Y));
    w.Surface = st->s;
    st->sPrev = SurfaceAt(w.Layer, T(w.PrevX), T(w.PrevY));

    if (st->s == 0 && w.Layer == 0) {
        const int ix = T(w.X);
        const int iy = T(w.Y);
        const int ay = iy < 0 ? -iy : iy;
        if (InRaisedEntryZone(ix, ay)) {
            const int up = SurfaceAt(1, ix, iy);
            if (up == 128 || up == 64) rec.Layer = w.Layer = 1;
        }
    } else if (st->s == 0 && w.Layer == 1) {
        rec.Layer = w.Layer = 0;
        st->s = SurfaceAt(0, T(w.X), T(w.Y));
    }
    st->layer = w.Layer;
}

// The wall normal at a wall: at the new position, else at the record's, else
// at the contact that a back-step finds.
float EstimateNormalNearWall(const StepState& st) {
    const BallRecord& rec = st.rec;
    const BallRecord& w = st.w;
    float n = 0.0f;
    if (!EstimateWallNormal(st.layer, st.s, T(w.X), T(w.Y), &n) &&
        !EstimateWallNormal(st.layer, st.s, T(rec.X), T(rec.Y), &n)) {
        float cx = w.X, cy = w.Y, bx = 0.0f, by = 0.0f;
        BackStepToContact(st.layer, rec.X, rec.Y, &cx, &cy, &bx, &by);
        if (!EstimateWallNormal(st.layer, st.s, T(bx), T(by), &n))
            EstimateWallNormal(st.layer, st.s, T(cx), T(cy), &n);
    }
    return n;
}

// A rolling ball follows the wall, or stops rolling.
void FollowWallWhileRolling(StepState* st) {
    BallRecord& rec = st->rec;
    BallRecord& w = st->w;
    const float n = st->n;
    if (st->speed < 0.1f) {
        w.Rolling = 0;
    } else if (!IsPassable(st->layer, T(w.X), T(w.Y))) {
        if (!RollAlongWall(&rec, &w, n)) {
            w.Rolling = 0;
        } else {
            ClampBallEnergy(&rec, &w);
        }
    } else {
        const float a = Normalised(std::atan2(-w.VelY, w.VelX));
        if (GetAngleDifference(a, n) > 2.35619f) {
            w.Rolling = 0;
        } else {
            const float t = ChooseWallTangent(a, n);
            w.VelX = st->speed * std::cos(t);
            w.VelY = -st->speed * std::sin(t);
            ClampBallEnergy(&rec, &w);
        }
    }
    if (w.Rolling) w.RollNormal = n;
}

// Gravity: straight down in open space, along the wall at a wall, none on a
// floor that counts as level.
void ApplyGravity(StepState* st) {
    BallRecord& w = st->w;
    const float dt = st->dt;
    const int s = st->s;
    st->atWall = TouchesWall(st->layer, T(w.X), T(w.Y));
    st->savedVX = w.VelX;
    st->savedVY = w.VelY;
    st->speed = Length(w.VelX, w.VelY);

    if (!st->atWall) {
        w.Rolling = 0;
        w.VelY += (w.PlaneGravity + GAdd(w) + GetPlaneGravity(s)) * dt;
        return;
    }
    st->n = EstimateNormalNearWall(*st);
    if (w.Rolling) FollowWallWhileRolling(st);
    const float n = st->n;
    if (n > kPi / 1000.0f && n < kPi - kPi / 1000.0f) {
        if (std::fabs(n - kPi / 2.0f) > w.RestSlope) {
            const float g = (GAdd(w) + w.PlaneGravity) + GetPlaneGravity(s);
            const float sn = std::sin(n), cn = std::cos(n);
            w.VelX += sn * cn * g * dt;
            w.VelY += cn * cn * g * dt;
        }
    } else {
        w.VelY += (GAdd(w) + w.PlaneGravity + GetPlaneGravity(s)) * dt;
    }
}

// Friction (more at a wall and on a flipper's catch point) and the speed limit.
void ApplyFrictionAndSpeedLimit(StepState* st) {
    BallRecord& w = st->w;
    const float speed0 = Length(w.VelX, w.VelY);
    st->onCatch = IsOnFlipperCatchPoint(w.X, w.Y);
    const float extra = st->onCatch ? PlaneAddMu : 0.0f;
    st->mu = (st->atWall && st->layer == 0) ? GetWallFriction(st->s) + w.PlaneFriction + extra
                                            : extra + w.PlaneFriction;
    st->speed = speed0 > st->mu ? speed0 - st->mu * st->dt : 0.0f;
    if (st->speed > st->rec.MaxSpeed) st->speed = st->rec.MaxSpeed;
    if (speed0 > 0.00001f) {
        w.VelX *= st->speed / speed0;
        w.VelY *= st->speed / speed0;
    } else {
        w.VelX = 0.0f;
        w.VelY = 0.0f;
    }
}

// Whether the peak slide may run: a resting ball on a level normal, off the
// catch point.
inline bool RestsOnLevel(const StepState& st) {
    return st.speed < 0.01f && std::fabs(st.n - kPi / 2.0f) < st.w.RestSlope && !st.onCatch;
}

// Writes the working copy back; the record remembers where the step began.
void WriteBack(StepState* st) {
    st->rec = st->w;
    st->rec.PrevX = st->x0;
    st->rec.PrevY = st->y0;
}

// The step ends on a free position (or rolling) without a contact.
int FinishFreeMove(StepState* st) {
    BallRecord& rec = st->rec;
    BallRecord& w = st->w;
    // Resting on a peak: slide off it.
    if (st->atWall && RestsOnLevel(*st)) {
        const int d = FindSlideDirection(st->layer, T(w.X), T(w.Y));
        if (d == 1) {
            w.X += 0.2f;
            w.VelX += 0.2f;
        } else if (d == -1) {
            w.X -= 0.2f;
            w.VelX -= 0.2f;
        } else {
            w.VelX = 0.0f;
            w.VelY = 0.0f;
        }
    }
    if (w.Rolling) {
        ClampBallEnergy(&rec, &w);
        // A rolling ball loses the speed of its turn.
        const float turn =
            Normalised(DirectionOf(rec.VelX, rec.VelY) - Normalised(std::atan2(-w.VelY, w.VelX)));
        const float k = std::fabs(std::cos(turn));
        w.VelX *= k;
        w.VelY *= k;
    }
    WriteBack(st);
    return kStepNone;
}

// The new position is blocked: back to the contact, reflect or roll, apply the
// flipper, bumper and kicker pushes, and move out of the wall.
ContactOutcome ReflectAtContact(StepState* st) {
    BallRecord& rec = st->rec;
    BallRecord& w = st->w;
    const int layer = st->layer;
    int& s = st->s;
    float& n = st->n;
    float& speed = st->speed;
    float& mu = st->mu;
    ContactOutcome out;

    int unstuck = 0;
    if (s == SurfaceFlipper && st->sPrev == SurfaceFlipper) {
        if (!FindFreeVertical(layer, rec.X, rec.Y, &w.X, &w.Y))
            FindFreeVertical(layer, rec.PrevX, rec.PrevY, &w.X, &w.Y);
    } else {
        float bx = 0.0f, by = 0.0f;
        BackStepToContact(layer, rec.X, rec.Y, &w.X, &w.Y, &bx, &by);
        s = w.Surface = SurfaceAt(layer, T(bx), T(by));
    }
    if (!EstimateWallNormal(layer, s, T(w.X), T(w.Y), &n)) {
        if (!IsPassable(layer, T(w.X), T(w.Y))) {
            UnstickBall(&rec, &w);
            unstuck = 1;
        }
        EstimateWallNormal(layer, s, T(w.X), T(w.Y), &n);
    }

    const float dIn = DirectionOf(rec.VelX, rec.VelY);
    float dRefl = Normalised(2.0f * n + kPi - dIn);
    const float inc = Normalised(dIn - dRefl);
    speed = Length(w.VelX, w.VelY);
    if (speed > rec.MaxSpeed) speed = rec.MaxSpeed;
    const float vn = std::fabs(std::sin(inc / 2.0f)) * speed;

    // A surface with a delay holds the ball after a hit.
    const int delay = GetSurfaceDelay(s);
    if (vn > 0.1f && delay > 0) {
        int hold = TruncToInt(10.0f * vn / w.MaxSpeed * static_cast<float>(delay));
        if (hold < 1) hold = 1;
        if (hold > delay) hold = delay;
        w.HoldSteps = hold;
    }

    FlipperContactResult flip{0, 0, 0.0f, 0.0f};
    if (s == SurfaceFlipper) flip = ResolveFlipperContact(LastFlipperIndex, n, vn, &w, rec.MaxSpeed);

    float bumpX = 0.0f, bumpY = 0.0f;
    if (s == SurfaceBumper) {
        bumpX = BumperSpeed * std::cos(n);
        bumpY = -BumperSpeed * std::sin(n);
        out.bumperHit = speed < MaxBumperSpeed;
    }

    int rollMove = 0;
    float kickX = 0.0f, kickY = 0.0f;
    if (flip.ForceBounce || (flip.FlipHit && w.FlipperContact >= 0) || GetMaxNormalSpeed(s) <= vn) {
        w.VelX = st->savedVX;
        w.VelY = st->savedVY;
        speed = Length(st->savedVX, st->savedVY);
        if (s == SurfaceGate && ((w.X < 510.0f && LeftGateTime == 0) || (w.X > 510.0f && RightGateTime == 0)))
            s = 0;
        if (s == SurfaceRebound || s == SurfaceGate) {
            ComputeReboundKick(s, w.X, w.Y, rec.X, rec.Y, n, &kickX, &kickY);
            out.kick = 1;
        }
        if (layer == 0) {
            // Only deviations from 0 up to the limit graze; those just below 2pi do not.
            const float dev = Normalised(dRefl - dIn);
            if (dev > ReflectionMinAngle) {
                speed *= GetNonlinearReflection(s, speed);
                out.audible = 1;
            } else {
                speed *= KReflectionRoll;
            }
            mu = GetAbsReflection(s) + w.PlaneFriction + mu;
        } else {
            mu = mu + w.PlaneFriction;
        }
        speed = speed > mu ? speed - mu : 0.0f;
    } else {
        rollMove = 1;
        const float t = GetMaxTangent(s);
        if (inc < t) {
            dRefl += inc / 2.0f;
            w.Rolling = 1;
            w.RollNormal = n;
            speed *= std::fabs(std::cos(inc / 2.0f));
        } else if (inc > kTwoPi - t) {
            dRefl += -(kTwoPi - inc) / 2.0f;
            w.Rolling = 1;
            w.RollNormal = n;
            speed *= std::fabs(std::cos(inc / 2.0f));
        } else {
            speed *= GetNonlinearReflection(s, speed);
            rollMove = 0;
            w.Rolling = 0;
        }
        mu = mu + w.PlaneFriction;
        speed = speed > mu ? speed - mu : 0.0f;
    }

    w.VelX = speed * std::cos(dRefl);
    w.VelY = -speed * std::sin(dRefl);
    out.flipHit = flip.FlipHit;
    if (flip.FlipHit) {
        w.VelX = flip.VelX;
        w.VelY = flip.VelY;
        if (w.FlipperContact >= 0) rollMove = 0;
    }
    if (out.bumperHit) {
        w.VelX += bumpX;
        w.VelY += bumpY;
        rollMove = 0;
        w.Rolling = 0;
    }
    if (out.kick) {
        w.VelX += kickX;
        w.VelY += kickY;
        rollMove = 0;
        w.Rolling = 0;
    } else if (w.Surface == SurfaceRebound || w.Surface == SurfaceLaunch) {
        w.Surface = 0;
    }

    if (!PushOutAlongNormal(&w, n)) {
        UnstickBall(&rec, &w);
        unstuck = 1;
    }
    if (unstuck) rollMove = 0;
    if (rollMove) {
        const float nx = speed < 2.0f ? w.X + w.VelX : rec.X + w.VelX;
        const float ny = speed < 2.0f ? w.Y + w.VelY : rec.Y + w.VelY;
        // A tangent estimated from the pixel contour can point slightly into the
        // wall; moving there would leave the ball inside it step after step.
        if (IsPassable(layer, T(nx), T(ny))) {
            w.X = nx;
            w.Y = ny;
        }
    }
    // Resting on a peak at the contact: slide off it (the velocity stays).
    if (RestsOnLevel(*st)) {
        const int d = FindSlideDirection(layer, T(w.X), T(w.Y));
        w.X += 0.2f * static_cast<float>(d);
    }

    out.gAdd = GAdd(w);
    out.e0 = 0.5f * (rec.VelX * rec.VelX + rec.VelY * rec.VelY) +
             (out.gAdd + rec.PlaneGravity) * (2000.0f - rec.Y);
    return out;
}

// An audible bounce on a running gate or a sound wall high on the table.
void PlayContactSounds(const StepState& st, const ContactOutcome& out) {
    const BallRecord& rec = st.rec;
    if (!out.audible || !(st.speed > 0.05f * rec.MaxSpeed)) return;
    if (st.s == SurfaceGate) {
        PlaySoundAt(2, rec.X, rec.Y, rec.Z, 1, 0);
    } else if (st.s == SurfaceSoundWall && rec.Y < 1680.0f) {
        PlaySoundAtSpeed(3, rec.X, TableTopY + 0.2f * (TableTopY - rec.Y), rec.Z,
                         st.speed - 0.5f * rec.MaxSpeed, 1, 0);
    }
}

// The result of a contact; a plain bounce that gained energy is slowed.
int GuardEnergy(StepState* st, const ContactOutcome& out) {
    if (out.flipHit) return kStepFlipper;
    if (out.bumperHit || out.kick) return kStepKick;
    BallRecord& rec = st->rec;
    // The energy guard, with its reference as the game has always used it.
    const float gAdd = out.gAdd;
    const float e1 =
        0.5f * (rec.VelX * rec.VelX + rec.VelY * rec.VelY) + (gAdd + rec.PlaneGravity) * (2000.0f - rec.Y);
    if (e1 > out.e0) DampBallSpeed(&rec.VelX, &rec.VelY, (gAdd + rec.PlaneGravity) * rec.Y + out.e0);
    return kStepWall;
}

}  // namespace

void MirrorBall(BallRecord* b) {
    b->Y = -b->Y;
    b->PrevY = -b->PrevY;
    b->VelY = -b->VelY;
    b->ContactY = -b->ContactY;
    if (b->FlipperContact >= 0) b->FlipperContact += b->FlipperContact < 6 ? 6 : -6;
}

int StepBall(BallRecord* ball, float dt) {
    BallRecord& rec = *ball;
    if (!rec.Active) return kStepNone;
    if (rec.HoldSteps > 0) {
        --rec.HoldSteps;
        return kStepNone;
    }
    StepState st{rec, rec, dt, 0.0f, 0.0f};
    TakePushAndMove(&st);
    RollTextureRates(&st);
    CarryOnRisingFlipper(&st);
    LookUpSurfaces(&st);
    ApplyGravity(&st);
    ApplyFrictionAndSpeedLimit(&st);
    if (st.w.Rolling || IsPassable(st.layer, T(st.w.X), T(st.w.Y))) return FinishFreeMove(&st);
    const ContactOutcome out = ReflectAtContact(&st);
    WriteBack(&st);
    PlayContactSounds(st, out);
    return GuardEnergy(&st, out);
}
