// Enemy shots through the frame step's real physics on the flipper fixture
// table: a shot rolls onto the resting flipper and bursts, a flipper swinging
// down sends it back and the next stroke rolls it up the table, and the
// autoplayer answers a shot on its side. Then a seeded soak.

#include <cmath>

#include "game/level_script.h"
#include "resources/helpers.h"
#include "resources/score_file.h"
#include "resources/tuning.h"
#include "shell/frame_step.h"
#include "shell/input.h"
#include "shot_fixture.h"
#include "support/synthetic_table.h"
#include "table/autoplayer.h"
#include "table/flippers.h"

namespace {

class ShotPhysicsTest : public shotfix::ShooterTest {
  protected:
    void SetUp() override {
        ShooterTest::SetUp();
        map_.Install();
        left_.Attach(&Flippers[0]);
        right_.Attach(&Flippers[1]);
    }
    // One 16 ms frame as the game runs it: its physics steps (the flippers,
    // the fireballs, and through the ball game logic the shots' collisions
    // and rolling hits), then the effects, the shots and the units.
    void Frame() {
        ++frame_;
        const double now = 10000.0 + 16.0 * frame_;
        FrameNow = now;
        NowMs = TruncToInt(now + 0.5);
        while (PhysicsTime + PhysicsStepMs <= now) {
            PhysicsTime += PhysicsStepMs;
            RunPhysicsStep();
        }
        UpdateEffects();
        UpdateEnemyShots();
        if (withUnits_) UpdateEnemyUnits();
    }
    // A type-0 shot from above aimed at the left flipper's blade.
    static int AimAtLeftFlipper() {
        return SpawnEnemyShot(0, 470.0f, 900.0f, 470.0f, 1950.0f, 1, 0) ? 0 : -1;
    }

    SyntheticMap map_ = MakeFlipperTable();
    SyntheticMask left_ = MakeFlipperMask(0), right_ = MakeFlipperMask(1);
    int frame_ = 0;
    bool withUnits_ = false;
};

TEST_F(ShotPhysicsTest, AShotRollsOntoTheRestingFlipperAndBurstsByDifficulty) {
    const float expected[3] = {97.5f, 95.0f, 90.0f};
    for (int d = 0; d < 3; ++d) {
        SCOPED_TRACE("difficulty " + std::to_string(d));
        CurrentSettings.Difficulty = d;
        FlipperHealth[0] = 100.0f;
        InitEffects();
        InitEnemyShots();
        const int i = AimAtLeftFlipper();
        ASSERT_EQ(i, 0);
        bool rolled = false;
        for (int f = 0; f < 300 && EnemyShots[i].Active; ++f) {
            Frame();
            rolled = rolled || EnemyShots[i].FireballIndex >= 0;
        }
        EXPECT_TRUE(rolled);
        EXPECT_EQ(EnemyShots[i].Active, 0);
        EXPECT_EQ(EnemyShots[i].Returned, 0);
        EXPECT_FLOAT_EQ(FlipperHealth[0], expected[d]);
        EXPECT_EQ(ActiveEffects(), 1);
        EXPECT_EQ(Effects[0].TypeIndex, 2);
        for (const BallRecord& fb : RollingFireballs) EXPECT_EQ(fb.Active, 0);
    }
}

TEST_F(ShotPhysicsTest, AFlipperSwingingDownReturnsTheShotAndTheNextStrokeRollsItUp) {
    // Hold the flipper up, let it go at some frame after the shot took its
    // fireball; one of those meets the fireball while it swings down.
    int found = -1;
    for (int release = 0; release < 20 && found < 0; ++release) {
        SetUp();
        LeftFlipperInput = 1;
        const int i = AimAtLeftFlipper();
        int armedAt = -1;
        for (int f = 0; f < 300 && EnemyShots[i].Active && !EnemyShots[i].Returned; ++f) {
            Frame();
            if (armedAt < 0 && EnemyShots[i].FireballIndex >= 0) armedAt = frame_;
            if (armedAt >= 0 && frame_ == armedAt + release) LeftFlipperInput = 0;
        }
        if (!EnemyShots[i].Returned) continue;
        found = release;
        EXPECT_EQ(EnemyShots[i].Active, 1);
        EXPECT_FLOAT_EQ(FlipperHealth[0], 100.0f);
        // The next stroke sends it up the table.
        for (int f = 0; f < 4; ++f) Frame();
        LeftFlipperInput = 1;
        const float struckAt = EnemyShots[i].Y;
        float highest = struckAt;
        for (int f = 0; f < 60 && EnemyShots[i].Active; ++f) {
            Frame();
            highest = std::min(highest, EnemyShots[i].Y);
        }
        // Up against the table's slope, then back down.
        EXPECT_LT(highest, struckAt - 100.0f);
        EXPECT_EQ(EnemyShots[i].Active, 1);
        EXPECT_FLOAT_EQ(FlipperHealth[0], 100.0f);
    }
    EXPECT_GE(found, 0) << "no release timing returned the shot";
}

TEST_F(ShotPhysicsTest, TheAutoplayerAnswersARealShotOnItsSide) {
    AiShotPressY = 1750;
    AttractMode = 1;
    ASSERT_EQ(SpawnEnemyShot(0, 470.0f, 900.0f, 470.0f, 1950.0f, 1, 0), 1);
    int pressedAt = -1;
    float yAtPress = 0.0f;
    for (int f = 0; f < 200 && pressedAt < 0; ++f) {
        AutoPlay(0);
        if (LeftFlipperInput) {
            pressedAt = f;
            yAtPress = EnemyShots[0].Y;
        }
        Frame();
    }
    ASSERT_GE(pressedAt, 0);
    EXPECT_GT(yAtPress, 1750.0f);
    EXPECT_EQ(RightFlipperInput, 0);
}

// A seeded soak: units of the fixture's kind fire at random, the flippers are
// pressed at random; the pools stay within bounds and consistent.
TEST_F(ShotPhysicsTest, SoakKeepsThePoolsAndTheFireballLinksConsistent) {
    uint32_t lcg = 4242;
    const auto next = [&lcg](uint32_t n) {
        lcg = lcg * 1664525u + 1013904223u;
        return (lcg >> 8) % n;
    };
    int spawned = 0, returned = 0, maxShots = 0, maxEffects = 0;
    withUnits_ = true;
    CurrentLevel.StartPosX = 512;
    CurrentLevel.StartPosY = -400;
    for (int f = 0; f < 100000; ++f) {
        if (f % 2000 == 0) {
            // A fresh wave of the fixture's kinds over the upper field.
            ResetEnemyUnits(1);
            for (int u = 0; u < 6; ++u) {
                SequenceCommand c{};
                c.Opcode = kOpAddUnit;
                SetCommandInt(&c, 1, 1);
                SetCommandInt(&c, 2, static_cast<int32_t>(next(4)));
                SetCommandInt(&c, 4, 150 + static_cast<int32_t>(next(700)));
                SetCommandInt(&c, 5, (u < 3 ? 300 : 1500) + static_cast<int32_t>(next(u < 3 ? 1000 : 350)));
                SetCommandFloat(&c, 9, 0.0f);
                SetCommandInt(&c, 10, -1);
                AddEnemyUnit(&c);
            }
        }
        if (next(8) == 0) {
            const float x = 100.0f + static_cast<float>(next(800));
            const float y = 200.0f + static_cast<float>(next(900));
            const int side = static_cast<int>(next(2));
            const float tx = 510.0f + (side ? 1.0f : -1.0f) * (30.0f + static_cast<float>(next(25)));
            spawned += SpawnEnemyShot(static_cast<int>(next(6)), x, y, tx, 1950.0f, 1, side);
        }
        if (next(10) == 0)
            SpawnEffect(static_cast<int>(next(17)), 100.0f + next(800), 100.0f + next(1900), 0, 1, 1);
        if (next(6) == 0) LeftFlipperInput = static_cast<int32_t>(next(2));
        if (next(6) == 0) RightFlipperInput = static_cast<int32_t>(next(2));
        if (f % 5000 == 0) FlipperHealth[0] = FlipperHealth[1] = 100.0f;
        Frame();

        maxShots = std::max(maxShots, ActiveShots());
        maxEffects = std::max(maxEffects, ActiveEffects());
        for (int k = 0; k < 4; ++k) {
            const BallRecord& fb = RollingFireballs[k];
            if (!fb.Active) continue;
            ASSERT_GE(fb.LinkedShot, 0) << "frame " << f;
            ASSERT_LT(fb.LinkedShot, EnemyShotCount);
            ASSERT_EQ(EnemyShots[fb.LinkedShot].Active, 1) << "frame " << f;
            ASSERT_EQ(EnemyShots[fb.LinkedShot].FireballIndex, k) << "frame " << f;
        }
        for (int i = 0; i < EnemyShotCount; ++i) {
            const EnemyShot& s = EnemyShots[i];
            if (!s.Active) ASSERT_EQ(s.FireballIndex, -1);
            if (s.Active && s.FireballIndex >= 0) {
                ASSERT_LT(s.FireballIndex, 4);
                ASSERT_EQ(RollingFireballs[s.FireballIndex].Active, 1) << "frame " << f;
                ASSERT_EQ(RollingFireballs[s.FireballIndex].LinkedShot, i) << "frame " << f;
            }
            returned += s.Active && s.Returned ? 1 : 0;
        }
        for (float h : FlipperHealth) {
            ASSERT_GE(h, 0.0f);
            ASSERT_LE(h, 100.0f);
        }
    }
    EXPECT_LE(maxShots, 50);
    EXPECT_LE(maxEffects, 50);
    EXPECT_GT(spawned, 1000);
    EXPECT_GT(returned, 0);
    EXPECT_FALSE(shotfix::g_record.points.empty());  // returned shots killed units
    ClearEffects();
    ClearEnemyShots();
    EXPECT_EQ(ActiveEffects(), 0);
    EXPECT_EQ(ActiveShots(), 0);
    for (const EnemyShot& s : EnemyShots) EXPECT_EQ(s.FireballIndex, -1);
    for (const BallRecord& fb : RollingFireballs) EXPECT_EQ(fb.Active, 0);
}

}  // namespace
