// Effects: the pool, the depth row, the frames shown and the end of an effect.

#include <cmath>

#include "graphics/sprite_loading.h"
#include "shot_fixture.h"

namespace {

using shotfix::g_record;

class EffectsTest : public shotfix::ShooterTest {
  protected:
    static float WorldY(float tableY) {
        float wx, wy, wz;
        TableToWorld(0, 512.0f, tableY, 0.0f, &wx, &wy, &wz);
        return wy;
    }
    // Spawns one effect and updates until it ends: the frames shown (the
    // first included) and the number of updates.
    struct Run {
        std::vector<int> frames;
        int updates = 0;
    };
    static Run PlayOut(int type, float y, int limit = 1000) {
        Run r;
        EXPECT_EQ(SpawnEffect(type, 512.0f, y, 0.0f, 0, 0), 1);
        const Effect& e = Effects[0];
        const SpriteInstance& s = SpriteInstances[e.SpriteInstance];
        r.frames.push_back(s.Frame);
        while (e.Active && r.updates < limit) {
            UpdateEffects();
            ++r.updates;
            if (e.Active && s.Frame != r.frames.back()) r.frames.push_back(s.Frame);
        }
        return r;
    }
    static std::vector<int> Range(int first, int last) {
        std::vector<int> v;
        for (int f = first; f <= last; ++f) v.push_back(f);
        return v;
    }
};

TEST_F(EffectsTest, ExplosionShowsTheRowOfItsPlaceAndEndsAfterIt) {
    // Far end of the table: row 0; 15 frames of 30 ms at 16 ms frames end at
    // the 30th update (two updates per frame).
    ASSERT_GE(WorldY(257.0f), 2612.782f);
    Run far = PlayOut(0, 257.0f);
    EXPECT_EQ(far.frames, Range(0, 14));
    EXPECT_EQ(far.updates, 30);
    EXPECT_EQ(SpriteInstances[100].Depth, -1);

    ASSERT_LE(WorldY(1574.0f), 156.172f);
    Run nearRun = PlayOut(0, 1574.0f);
    EXPECT_EQ(nearRun.frames, Range(75, 89));
    EXPECT_EQ(nearRun.updates, 30);
}

TEST_F(EffectsTest, RowsBetweenTheEndsFollowTheWorldY) {
    for (float ty : {-400.0f, 0.0f, 257.0f, 258.0f, 400.0f, 700.0f, 900.0f, 1000.0f, 1200.5f, 1400.0f,
                     1573.0f, 1574.0f, 1800.0f, 2100.0f}) {
        for (int type : {0, 1}) {
            InitEffects();
            ASSERT_EQ(SpawnEffect(type, 300.0f, ty, 0.0f, 0, 0), 1);
            // Rows counted back from the near end: the last row is whole
            // steps from the near line, the first only at the far line.
            const double wy = WorldY(ty);
            const int rows = 6;
            const double stepsFromNear = (wy - 156.172) / (2612.782 - 156.172) * (rows - 1);
            int row = rows - 1 - static_cast<int>(std::trunc(stepsFromNear));
            row = std::max(0, std::min(rows - 1, row));
            const int perRow = type == 0 ? 15 : 13;
            EXPECT_EQ(Effects[0].StartFrame, row * perRow) << "table y " << ty << " type " << type;
            EXPECT_EQ(Effects[0].EndFrame, row * perRow + perRow);
            EXPECT_EQ(SpriteInstances[100].Frame, row * perRow);
        }
    }
}

TEST_F(EffectsTest, OneRowSparkleEndsOnTheWrap) {
    Run r = PlayOut(10, 900.0f);
    EXPECT_EQ(r.frames, Range(0, 6));
    // Seven frames of 60 ms: four updates each, the wrap at the 28th.
    EXPECT_EQ(r.updates, 28);
    EXPECT_EQ(Effects[0].EndFrame, 0);
}

TEST_F(EffectsTest, AtMostOneFramePerUpdate) {
    // Frame time against updates to the end of a 15-frame row of 30 ms: a
    // frame's time left equal to the frame time is used up by it.
    const struct {
        double frameMs;
        int updates;
    } cases[] = {{100, 15}, {30, 15}, {16, 30}, {15, 30}, {10, 45}};
    for (const auto& c : cases) {
        InitEffects();
        SetFrame(c.frameMs);
        Run r = PlayOut(0, 257.0f);
        EXPECT_EQ(r.frames, Range(0, 14)) << c.frameMs;
        EXPECT_EQ(r.updates, c.updates) << c.frameMs;
    }
}

TEST_F(EffectsTest, FullPoolRefusesWithoutReplacing) {
    for (int i = 0; i < kEffectCount; ++i) ASSERT_EQ(SpawnEffect(0, 100.0f + i, 500.0f, 0.0f, 0, 0), 1);
    EXPECT_EQ(SpawnEffect(10, 700.0f, 700.0f, 0.0f, 0, 0), 0);
    for (int i = 0; i < kEffectCount; ++i) {
        EXPECT_EQ(Effects[i].TypeIndex, 0);
        EXPECT_FLOAT_EQ(Effects[i].X, 100.0f + i);
    }
    UpdateEffects();
    UpdateEffects();
    // A slot freed by an ending effect serves again.
    for (int k = 0; k < 40; ++k) UpdateEffects();
    EXPECT_EQ(ActiveEffects(), 0);
    EXPECT_EQ(SpawnEffect(10, 700.0f, 700.0f, 0.0f, 0, 0), 1);
}

TEST_F(EffectsTest, UnavailableTypesStartNothing) {
    for (int type : {4, 9, 16, 49, 50, -1, 1000}) {
        EXPECT_EQ(SpawnEffect(type, 500.0f, 500.0f, 0.0f, 0, 1), 0) << type;
    }
    // A type whose file did not load.
    ShooterSpriteFiles[10].Loaded = 0;  // EXPLOS_1
    InitEffects();
    EXPECT_EQ(SpawnEffect(0, 500.0f, 500.0f, 0.0f, 0, 1), 0);
    EXPECT_EQ(ActiveEffects(), 0);
    EXPECT_TRUE(g_record.sounds.empty());
}

TEST_F(EffectsTest, DepthMapOnlyLowOnTheTable) {
    ASSERT_EQ(SpawnEffect(0, 500.0f, 1600.0f, 0.0f, 0, 0), 1);
    ASSERT_EQ(SpawnEffect(0, 500.0f, 1600.5f, 0.0f, 0, 0), 1);
    EXPECT_EQ(SpriteInstances[100].DepthMap, nullptr);
    EXPECT_EQ(SpriteInstances[101].DepthMap, TableDepthMap.pixels);
}

TEST_F(EffectsTest, SoundOnlyWithTheFlagAndProjectionOnce) {
    ASSERT_EQ(SpawnEffect(1, 420.0f, 800.0f, 0.0f, 0, 0), 1);
    EXPECT_TRUE(g_record.sounds.empty());
    ASSERT_EQ(SpawnEffect(1, 420.0f, 800.0f, 0.0f, 0, 1), 1);
    ASSERT_EQ(g_record.sounds.size(), 1u);
    EXPECT_EQ(g_record.sounds[0].slot, 71);
    EXPECT_FLOAT_EQ(g_record.sounds[0].x, 420.0f);
    EXPECT_FLOAT_EQ(g_record.sounds[0].y, 800.0f);
    // The sprite stands where the camera projects the point.
    float wx, wy, wz;
    TableToWorld(0, 420.0f, 800.0f, 0.0f, &wx, &wy, &wz);
    int32_t sx, sy, sd;
    ProjectPoint(wx, wy, wz, &TableDepthMap, &sx, &sy, &sd);
    EXPECT_EQ(Effects[1].ScreenX, sx);
    EXPECT_EQ(Effects[1].ScreenY, sy);
    EXPECT_EQ(SpriteInstances[101].Depth, sd);
    EXPECT_GT(sd, 0);
}

TEST_F(EffectsTest, PickupAtTheEndButNotOnClear) {
    ASSERT_EQ(SpawnEffect(0, 333.0f, 444.0f, 0.0f, 1, 0), 1);
    ASSERT_EQ(SpawnEffect(0, 111.0f, 222.0f, 0.0f, 0, 0), 1);
    for (int k = 0; k < 30; ++k) UpdateEffects();
    EXPECT_EQ(ActiveEffects(), 0);
    ASSERT_EQ(g_record.pickups.size(), 1u);
    EXPECT_FLOAT_EQ(g_record.pickups[0].x, 333.0f);
    EXPECT_FLOAT_EQ(g_record.pickups[0].y, 444.0f);

    g_record.pickups.clear();
    for (int i = 0; i < 5; ++i) ASSERT_EQ(SpawnEffect(0, 300.0f, 500.0f, 0.0f, 1, 0), 1);
    ClearEffects();
    EXPECT_EQ(ActiveEffects(), 0);
    for (int i = 0; i < kEffectCount; ++i) EXPECT_EQ(SpriteInstances[100 + i].Depth, -1);
    for (int k = 0; k < 40; ++k) UpdateEffects();
    EXPECT_TRUE(g_record.pickups.empty());
}

TEST_F(EffectsTest, EffectWhoseAnimationWasFreedEndsAndItsSlotServesAgain) {
    ASSERT_EQ(SpawnEffect(0, 500.0f, 500.0f, 0.0f, 0, 0), 1);
    UpdateEffects();
    UpdateEffects();
    SpriteInstances[100].Animation = nullptr;  // what freeing the animation leaves
    UpdateEffects();
    EXPECT_EQ(Effects[0].Active, 1);  // its frame time is not over yet
    UpdateEffects();
    EXPECT_EQ(Effects[0].Active, 0);
    EXPECT_EQ(SpriteInstances[100].Depth, -1);
    // The slot is taken again by the next effect.
    ASSERT_EQ(SpawnEffect(10, 600.0f, 600.0f, 0.0f, 0, 0), 1);
    EXPECT_EQ(Effects[0].TypeIndex, 10);
    EXPECT_EQ(SpriteInstances[100].Animation, &SpriteAnimations[110]);
}

}  // namespace
