// Each way a flipper acts on the ball, shown on its own on a table with both
// flippers: strike, carry, catch, cradle, knock-back, side bounce, broken
// flipper; and a scripted press sequence whose state hash every build shares.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>

#include "resources/helpers.h"
#include "resources/tuning.h"
#include "support/synthetic_table.h"
#include "table/ball_step.h"
#include "table/flippers.h"
#include "table/surface_map.h"

namespace {

constexpr int kFlipperStepMs = 7;

float Speed(const BallRecord& b) { return std::sqrt(b.VelX * b.VelX + b.VelY * b.VelY); }

class FlipperContactTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResetTableState(99);
        map = std::make_unique<SyntheticMap>(MakeFlipperTable());
        map->Install();
        left = std::make_unique<SyntheticMask>(MakeFlipperMask(0));
        right = std::make_unique<SyntheticMask>(MakeFlipperMask(1));
        left->Attach(&Flippers[0]);
        right->Attach(&Flippers[1]);
    }

    // Puts the left flipper at a phase as if it had been held (or released) there.
    void SetLeft(int phase, int pressed) {
        FlipperRecord& f = Flippers[0];
        f.Phase = f.PreviousPhase = phase;
        f.Pressed = f.PreviousPressed = pressed;
        FlipperInputLatch[0] = pressed;
    }

    // One physics step as the frame step runs it; returns the ball's result.
    int Step(BallRecord* b, int leftPressed, int rightPressed = 0) {
        StepFlipper(0, leftPressed, kFlipperStepMs);
        StepFlipper(1, rightPressed, kFlipperStepMs);
        CurrentBall = 0;
        const int r = StepBall(b, 1.0f);
        PlayFlipperSounds();
        return r;
    }

    // A ball lying on the resting left flipper at x.
    BallRecord OnLeftFlipper(float x) {
        int y = 1800;
        while (IsPassable(0, static_cast<int>(x), y + 1)) ++y;
        EXPECT_EQ(SurfaceAt(0, static_cast<int>(x), y + 1), SurfaceFlipper);
        return MakeBall(x, y + 0.5f);
    }

    std::unique_ptr<SyntheticMap> map;
    std::unique_ptr<SyntheticMask> left, right;
};

TEST_F(FlipperContactTest, FullStrokeSendsARestingBallUpTheTable) {
    BallRecord b = OnLeftFlipper(490.0f);
    const float y0 = b.Y;
    EXPECT_EQ(Step(&b, 1), 5);  // struck in the press step
    EXPECT_LT(b.VelY, -3.0f);
    float top = b.Y;
    for (int s = 0; s < 200; ++s) {
        Step(&b, 1);
        top = std::fmin(top, b.Y);
    }
    EXPECT_LT(top, y0 - 200.0f);
    // The strike paused the flipper for MAXFLIPPERCOUNTER steps of its hold factor.
    ResetTableState(99);
    map->Install();
    left->Attach(&Flippers[0]);
    right->Attach(&Flippers[1]);
    b = OnLeftFlipper(490.0f);
    Step(&b, 1);
    EXPECT_EQ(Flippers[0].Delay, MaxFlipperCounter * Flippers[0].HoldFactor);
    EXPECT_EQ(Flippers[0].Phase, 2);
    // A closer contact gets less lever: a weaker shot.
    BallRecord near = OnLeftFlipper(450.0f);
    SetLeft(0, 0);
    Step(&near, 1);
    EXPECT_LT(Speed(near), 0.5f * Speed(b));
}

TEST_F(FlipperContactTest, RisingFlipperCarriesTheBall) {
    // With the default strike pause the flipper stops for three steps, so the
    // carry ends at once; without the pause the ball rides the rising flipper.
    BallRecord b = OnLeftFlipper(470.0f);
    EXPECT_EQ(Step(&b, 1), 5);
    EXPECT_EQ(b.FlipperContact, 0);
    Step(&b, 1);
    EXPECT_EQ(b.FlipperContact, -1);

    ResetTableState(99);
    map->Install();
    left->Attach(&Flippers[0]);
    right->Attach(&Flippers[1]);
    MaxFlipperCounter = 0;
    b = OnLeftFlipper(470.0f);
    int carried = 0;
    for (int s = 0; s < 20; ++s) {
        const int phaseBefore = Flippers[0].Phase;
        const int r = Step(&b, 1);
        if (b.FlipperContact == 0) {
            EXPECT_EQ(r, 5);
            EXPECT_EQ(b.CarrySteps, carried);  // counts the steps of the carry
            EXPECT_GT(Flippers[0].Phase, phaseBefore);
            EXPECT_EQ(b.ContactPhase, Flippers[0].Phase);
            ++carried;
        }
    }
    EXPECT_GE(carried, 5);
    EXPECT_LT(b.VelY, -8.0f);  // a stronger shot than a single strike
    EXPECT_EQ(b.FlipperContact, -1);
}

TEST_F(FlipperContactTest, FallingFlipperCatchesAFastBall) {
    SetLeft(28, 1);
    BallRecord b = MakeBall(480.0f, 1880.0f, 0.0f, 5.0f);
    int r = 0;
    float before = 0.0f;
    for (int s = 0; s < 10 && r == 0; ++s) {
        before = Speed(b);
        r = Step(&b, 0);  // released: the flipper falls
    }
    EXPECT_EQ(r, 5);
    EXPECT_GT(before, 5.0f);
    EXPECT_LT(Speed(b), 0.1f);
    EXPECT_LT(Flippers[0].Phase, 28);
}

TEST_F(FlipperContactTest, HeldFlipperCradlesTheBall) {
    SetLeft(28, 1);
    BallRecord b = MakeBall(432.0f, 1900.0f);
    for (int s = 0; s < 200; ++s) Step(&b, 1);
    const float x = b.X, y = b.Y;
    for (int s = 0; s < 100; ++s) Step(&b, 1);
    EXPECT_NEAR(b.X, x, 0.5f);
    EXPECT_NEAR(b.Y, y, 0.5f);
    EXPECT_LT(Speed(b), 0.01f);
    EXPECT_EQ(IsOnFlipperCatchPoint(b.X, b.Y), 1);
}

TEST_F(FlipperContactTest, HardHitKnocksAHeldFlipperBack) {
    SetLeft(28, 1);
    BallRecord b = MakeBall(480.0f, 1860.0f, 0.0f, 10.0f);
    int r = 0;
    for (int s = 0; s < 6 && r == 0; ++s) r = Step(&b, 1);
    EXPECT_EQ(r, 2);  // an ordinary contact for the ball
    EXPECT_EQ(Flippers[0].Phase, 27);
    EXPECT_EQ(Flippers[0].Delay, FlipReturnCounter * Flippers[0].HoldFactor);
    // The held button raises it again once the delay has run out.
    for (int s = 0; s < 3; ++s) Step(&b, 1);
    EXPECT_EQ(Flippers[0].Phase, 27);
    Step(&b, 1);
    EXPECT_EQ(Flippers[0].Phase, 29);
    // A gentle hit does not.
    SetLeft(28, 1);
    Flippers[0].Delay = 0;
    b = MakeBall(480.0f, 1880.0f, 0.0f, 3.0f);
    r = 0;
    for (int s = 0; s < 8 && r == 0; ++s) r = Step(&b, 1);
    EXPECT_EQ(r, 2);
    EXPECT_EQ(Flippers[0].Phase, 28);
}

TEST_F(FlipperContactTest, UndersideOfARisingFlipperIsAWall) {
    SetLeft(6, 1);
    BallRecord b = MakeBall(470.0f, 1995.0f, 0.0f, -6.0f);
    int r = 0;
    for (int s = 0; s < 12 && r == 0; ++s) r = Step(&b, 1);
    EXPECT_EQ(r, 2);
    EXPECT_GT(b.VelY, 0.0f);  // bounced back down, not struck up
}

TEST_F(FlipperContactTest, RestingFlipperIsAnOrdinaryContact) {
    BallRecord b = MakeBall(480.0f, 1900.0f, 0.0f, 2.0f);
    int r = 0;
    for (int s = 0; s < 20 && r == 0; ++s) r = Step(&b, 0);
    EXPECT_EQ(r, 2);
    EXPECT_EQ(b.Surface, SurfaceFlipper);
    EXPECT_EQ(Flippers[0].Phase, 0);
}

TEST_F(FlipperContactTest, BrokenFlipperLetsTheBallThrough) {
    Flippers[0].DamageState = 2;
    BallRecord b = MakeBall(480.0f, 1880.0f, 0.0f, 2.0f);
    for (int s = 0; s < 60; ++s) EXPECT_EQ(Step(&b, 0), 0);
    EXPECT_GT(b.Y, 2040.0f);
    // A damaged flipper keeps its inner part but loses its tip.
    Flippers[0].DamageState = 1;
    EXPECT_EQ(SurfaceAt(0, 440, 1931), SurfaceFlipper);
    EXPECT_EQ(SurfaceAt(0, 500, 1968), 0);
    Flippers[0].DamageState = 0;
    EXPECT_EQ(SurfaceAt(0, 500, 1968), SurfaceFlipper);
}

TEST_F(FlipperContactTest, MirroredBallSeesNoFlipper) {
    SetLeft(10, 1);
    BallRecord b = OnLeftFlipper(490.0f);
    MirrorModeActive = 1;  // as for a ball stepped as its mirror image
    int r = StepBall(&b, 1.0f);
    MirrorModeActive = 0;
    EXPECT_EQ(r, 0);  // the flipper mask is not there
}

TEST_F(FlipperContactTest, RandomPlayStaysContained) {
    // Balls thrown around the flippers while both are worked at random: no ball
    // sits in a wall or flipper two steps running, leaves the table other than
    // through the drain, or gets a non-finite value.
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> ux(380.0f, 640.0f), uy(1700.0f, 1900.0f), uv(-6.0f, 6.0f);
    long steps = 0, insideTwice = 0, escaped = 0, nonFinite = 0, strikes = 0;
    int lp = 0, rp = 0;
    while (steps < 300000) {
        float x, y;
        do {
            x = ux(gen);
            y = uy(gen);
        } while (!IsPassable(0, TruncToInt(x), TruncToInt(y)));
        BallRecord b = MakeBall(x, y, uv(gen), uv(gen));
        int inside = 0;
        for (int i = 0; i < 3000 && steps < 300000; ++i, ++steps) {
            if (gen() % 40 == 0) lp = !lp;
            if (gen() % 40 == 0) rp = !rp;
            if (Step(&b, lp, rp) == 5) ++strikes;
            if (!std::isfinite(b.X) || !std::isfinite(b.Y) || !std::isfinite(b.VelX) ||
                !std::isfinite(b.VelY)) {
                ++nonFinite;
                break;
            }
            if (b.Y >= 2048.0f) break;  // drained
            if (b.X < 0.0f || b.X >= 1024.0f || b.Y < 0.0f) {
                ++escaped;
                break;
            }
            inside = IsPassable(0, TruncToInt(b.X), TruncToInt(b.Y)) ? 0 : inside + 1;
            if (inside >= 2) ++insideTwice;
        }
    }
    EXPECT_EQ(insideTwice, 0);
    EXPECT_EQ(escaped, 0);
    EXPECT_EQ(nonFinite, 0);
    EXPECT_GT(strikes, 50);
}

// Both flippers worked by a fixed script while two balls play; every record
// hashed after every step.
uint64_t PressScriptHash(SyntheticMap* map, SyntheticMask* l, SyntheticMask* r) {
    ResetTableState(0xC0FFEEu);
    map->Install();
    l->Attach(&Flippers[0]);
    r->Attach(&Flippers[1]);
    SurfaceMaterials.RANDOMMULT[11] = 6;
    Balls[0] = MakeBall(470.0f, 1850.0f, 0.5f, 1.0f);
    Balls[1] = MakeBall(560.0f, 1800.0f, -0.5f, 0.0f);
    uint64_t h = HashBytes(nullptr, 0);
    for (int s = 0; s < 6000; ++s) {
        const int lp = (s / 37) % 3 == 0;
        const int rp = (s / 53) % 2 == 1;
        StepFlipper(0, lp, kFlipperStepMs);
        StepFlipper(1, rp, kFlipperStepMs);
        for (int k = 0; k < 2; ++k) {
            CurrentBall = k;
            StepBall(&Balls[k], 1.0f);
            if (Balls[k].Y > 2040.0f || Balls[k].Y < 1000.0f) {
                Balls[k] = MakeBall(480.0f + 60.0f * k, 1800.0f, 1.0f - 2.0f * k, 0.0f);
            }
        }
        PlayFlipperSounds();
        h = HashBytes(Balls, 2 * sizeof(BallRecord), h);
        for (const FlipperRecord& f : Flippers) {
            const int32_t live[] = {f.Phase,
                                    f.PreviousPhase,
                                    f.Delay,
                                    f.SpeedCounter,
                                    f.Pressed,
                                    f.PreviousPressed,
                                    static_cast<int32_t>(f.ButtonTime),
                                    f.Dirty};
            h = HashBytes(live, sizeof(live), h);
        }
        h = HashBytes(&RandomSeed, sizeof(RandomSeed), h);
    }
    return h;
}

constexpr uint64_t kPressScriptHash = 0x9aa91add198480e6ull;

TEST_F(FlipperContactTest, PressScriptHashIsTheSameEverywhere) {
    const uint64_t first = PressScriptHash(map.get(), left.get(), right.get());
    EXPECT_EQ(PressScriptHash(map.get(), left.get(), right.get()), first);
    char hex[32];
    std::snprintf(hex, sizeof(hex), "%016" PRIx64, first);
    EXPECT_EQ(first, kPressScriptHash) << "this build gives " << hex;
}

}  // namespace
