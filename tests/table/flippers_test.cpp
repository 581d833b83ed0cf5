// The flipper phase machine with its delays and timers, picture frames, the
// overlay, damage and health, and the queries the physics reads.
#include "table/flippers.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/game_flow.h"
#include "graphics/depth_maps.h"
#include "graphics/display_descriptor.h"
#include "graphics/sprite_loading.h"
#include "graphics/true_color_sprites.h"
#include "lib/archive_writer.h"
#include "lib/raster_writers.h"
#include "lib/sprite_writer.h"
#include "resources/score_file.h"
#include "resources/script_reader.h"
#include "resources/tuning.h"
#include "support/flipper_pictures.h"
#include "support/synthetic_table.h"
#include "table/ball_step.h"

namespace {

constexpr int kFlipperStepMs = 7;  // what the frame step passes

class FlipperTest : public ::testing::Test {
  protected:
    void SetUp() override { ResetTableState(); }

    // One physics step of the left flipper as the frame step runs it; returns
    // whether the frame after it redrew the picture.
    bool Step(int pressed) {
        StepFlipper(0, pressed, kFlipperStepMs);
        PlayFlipperSounds();
        return UpdateFlipperFrames(0) != 0;
    }

    // Depth frames of 1 x 1 pixel whose value is the frame number, pasted at
    // x = flipper index into a 2 x 1 table depth map: shows the frame drawn.
    void UseFrameProbes() {
        depth.assign(2, -1);
        TableDepthMap.pixels = depth.data();
        TableDepthMap.width = 2;
        TableDepthMap.height = 1;
        TableDepthMap.byteSize = 4;
        for (int i = 0; i < 2; ++i) {
            DepthLayerSet& set = Flippers[i].DepthFrames;
            set = DepthLayerSet{};
            set.width = set.height = 1;
            set.layerByteSize = 2;
            set.layerCount = 24;
            set.camera.offsetX = i;
            for (int k = 0; k < 24; ++k) {
                layers[i][k] = static_cast<int16_t>(k);
                set.layers[k] = &layers[i][k];
            }
        }
    }
    int DrawnFrame(int i) const { return depth[i]; }

    std::vector<int16_t> depth;
    int16_t layers[2][24];
};

TEST_F(FlipperTest, LongPressTrace) {
    const std::vector<int> phases = {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 29, 29, 29, 29, 28, 28};
    const std::vector<int> delays = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 15, 8, 1, -6, -6, -6};
    const std::vector<bool> redraws = {1, 0, 1, 0, 0, 1, 0, 0, 1, 0, 1, 0, 1, 1, 0, 0, 0, 1, 0};
    for (size_t s = 0; s < phases.size(); ++s) {
        const bool drawn = Step(1);
        EXPECT_EQ(Flippers[0].Phase, phases[s]) << "step " << s + 1;
        EXPECT_EQ(Flippers[0].Delay, delays[s]) << "step " << s + 1;
        EXPECT_EQ(drawn, redraws[s]) << "step " << s + 1;
        EXPECT_EQ(Flippers[0].ButtonTime, 7u * (s + 1));
    }
    // The right flipper has its own input and did not move.
    EXPECT_EQ(Flippers[1].Phase, 0);
}

TEST_F(FlipperTest, ReleaseAfterALongHold) {
    for (int s = 0; s < 30; ++s) Step(1);
    ASSERT_EQ(Flippers[0].Phase, 28);
    ASSERT_EQ(Flippers[0].Delay, -6);
    std::vector<int> phases = {28};  // the release delay runs out first
    for (int p = 27; p >= 14; --p) phases.push_back(p);
    for (int p = 12; p >= 0; p -= 2) phases.push_back(p);
    phases.push_back(0);
    for (size_t s = 0; s < phases.size(); ++s) {
        Step(0);
        EXPECT_EQ(Flippers[0].Phase, phases[s]) << "released step " << s + 1;
        if (s == 0) {
            EXPECT_EQ(Flippers[0].Delay, -3);
        }
        // Zero while coming down, counting once it rests.
        EXPECT_EQ(Flippers[0].ButtonTime, s + 1 < phases.size() ? 0u : 7u) << s + 1;
    }
}

TEST_F(FlipperTest, ReleaseWithoutDelayAndTap) {
    // A tap shorter than a step still lifts the flipper by two phases.
    Step(1);
    EXPECT_EQ(Flippers[0].Phase, 2);
    // Released with Delay 0: 10 - 7 = 3, then -4, and it moves in the third step.
    Step(0);
    EXPECT_EQ(Flippers[0].Delay, 3);
    EXPECT_EQ(Flippers[0].Phase, 2);
    Step(0);
    EXPECT_EQ(Flippers[0].Delay, -4);
    EXPECT_EQ(Flippers[0].Phase, 2);
    Step(0);
    EXPECT_EQ(Flippers[0].Phase, 0);
    // A press while a delay runs only spends the delay.
    Flippers[0].Delay = 10;
    Step(1);
    EXPECT_EQ(Flippers[0].Phase, 0);
    EXPECT_EQ(Flippers[0].Delay, 3);
}

TEST_F(FlipperTest, SpeedCounter) {
    // A fresh press starts at the minimum and grows by one per phase, capped by
    // the phases left; every input change starts it again.
    Step(1);
    EXPECT_EQ(Flippers[0].SpeedCounter, 5);
    Step(1);
    EXPECT_EQ(Flippers[0].SpeedCounter, 7);
    for (int s = 0; s < 11; ++s) Step(1);
    EXPECT_EQ(Flippers[0].Phase, 26);
    Step(1);  // 26 -> 27 -> 28: capped at 28 - 27 = 1, raised to the minimum
    EXPECT_EQ(Flippers[0].SpeedCounter, MinFlipperSpeedCounter);
    for (int s = 0; s < 5; ++s) Step(1);
    Step(0);
    Step(0);
    EXPECT_EQ(Flippers[0].Phase, 27);
    EXPECT_EQ(Flippers[0].SpeedCounter, 4);  // the release reset it
    EXPECT_EQ(FlipperInputLatch[0], 0);
}

TEST_F(FlipperTest, PictureFrames) {
    UseFrameProbes();
    struct Case {
        int phase, damage, frame;
    } cases[] = {
        {0, 0, 0},  {1, 0, 1},   {5, 0, 1},   {6, 0, 2},  {11, 0, 2},  {12, 0, 3},  {17, 0, 3},
        {18, 0, 4}, {22, 0, 4},  {23, 0, 5},  {26, 0, 5}, {27, 0, 6},  {28, 0, 6},  {29, 0, 7},
        {0, 1, 8},  {29, 1, 15}, {12, 1, 11}, {0, 2, 16}, {14, 2, 16}, {29, 2, 16},
    };
    for (const Case& c : cases) {
        Flippers[0].Phase = c.phase;
        Flippers[0].DamageState = c.damage;
        SetFlipperFrame(0);
        EXPECT_EQ(DrawnFrame(0), c.frame) << c.phase << " " << c.damage;
    }
    // A broken flipper keeps frame 16 while its phase moves; redraws only when dirty.
    Flippers[0].Phase = 0;
    for (int s = 0; s < 5; ++s) {
        Step(1);
        if (depth[0] != -1) {
            EXPECT_EQ(DrawnFrame(0), 16);
        }
    }
    depth[0] = -1;
    EXPECT_EQ(UpdateFlipperFrames(0), 0);
    EXPECT_EQ(depth[0], -1);
    EXPECT_EQ(UpdateFlipperFrames(1), 1);
    EXPECT_EQ(DrawnFrame(0), 16);
    EXPECT_EQ(DrawnFrame(1), 0);
}

TEST_F(FlipperTest, DamageAndHealth) {
    UseFrameProbes();
    struct Case {
        int difficulty;
        float cost;
    } cases[] = {{0, 2.5f}, {1, 5.0f}, {2, 10.0f}};
    for (const Case& c : cases) {
        FlipperHealth[1] = 100.0f;
        CurrentSettings.Difficulty = c.difficulty;
        DamageFlipper(10.0f, 1);
        EXPECT_FLOAT_EQ(FlipperHealth[1], 100.0f - c.cost);
    }
    CurrentSettings.Difficulty = 2;
    FlipperHealth[0] = 50.0f;
    DamageFlipper(10.0f, 0);  // 40: damaged
    EXPECT_EQ(Flippers[0].DamageState, 1);
    EXPECT_EQ(DrawnFrame(0), 8);
    DamageFlipper(100.0f, 0);  // never below 0: broken
    EXPECT_FLOAT_EQ(FlipperHealth[0], 0.0f);
    EXPECT_EQ(Flippers[0].DamageState, 2);
    EXPECT_EQ(DrawnFrame(0), 16);
    FlipperHealth[0] = 20.0f;  // a repair
    UpdateFlipperDamage();
    EXPECT_EQ(Flippers[0].DamageState, 1);
    FlipperHealth[0] = 45.0f;
    UpdateFlipperDamage();
    EXPECT_EQ(Flippers[0].DamageState, 1);
    FlipperHealth[0] = 45.5f;
    UpdateFlipperDamage();
    EXPECT_EQ(Flippers[0].DamageState, 0);
    DamageFlipper(5.0f, 2);  // no such flipper
    EXPECT_FLOAT_EQ(FlipperHealth[1], 90.0f);
    // A reset makes both whole, at rest and drawn again.
    Flippers[1].DamageState = 2;
    Flippers[1].Phase = 20;
    ResetFlippers();
    EXPECT_EQ(Flippers[1].DamageState, 0);
    EXPECT_EQ(Flippers[1].Phase, 0);
    EXPECT_EQ(DrawnFrame(1), 0);
}

TEST_F(FlipperTest, OverlayCycles) {
    UseFrameProbes();
    CentreSaverTime = 30000;
    // Both resting: frames 0, 1, 2 in turn, one per 30 ms of frame time.
    std::vector<int> frames;
    for (int f = 0; f < 12; ++f) {
        UpdateFlipperOverlay(16, 0);
        frames.push_back(FlipperOverlayFrame);
    }
    EXPECT_EQ(frames, (std::vector<int>{0, 0, 1, 1, 2, 2, 0, 0, 1, 1, 2, 2}));
    // Other positions: the table of frames; both raised: 80, 81, 82.
    Flippers[0].Phase = 12;  // threshold count 3
    Flippers[1].Phase = 1;   // 1
    UpdateFlipperOverlay(0, 1);
    EXPECT_EQ(FlipperOverlayFrame, 12 * 3 + 2 + 1);
    Flippers[1].Phase = 29;  // 7
    UpdateFlipperOverlay(0, 1);
    EXPECT_EQ(FlipperOverlayFrame, 12 * 3 + 11);
    Flippers[0].Phase = Flippers[1].Phase = 28;
    UpdateFlipperOverlay(0, 1);
    EXPECT_EQ(FlipperOverlayFrame, 80);
    UpdateFlipperOverlay(30, 0);
    EXPECT_EQ(FlipperOverlayFrame, 81);
    // Saver off: the empty frame 96, and both flippers drawn again over it, once.
    CentreSaverTime = 0;
    depth[0] = depth[1] = -1;
    UpdateFlipperOverlay(30, 0);
    EXPECT_EQ(FlipperOverlayFrame, 96);
    EXPECT_EQ(DrawnFrame(0), 6);
    EXPECT_EQ(DrawnFrame(1), 6);
    depth[0] = -1;
    UpdateFlipperOverlay(30, 0);
    EXPECT_EQ(depth[0], -1);
    // A damaged flipper also switches the overlay off.
    CentreSaverTime = 30000;
    Flippers[1].DamageState = 1;
    UpdateFlipperOverlay(0, 1);
    EXPECT_EQ(FlipperOverlayFrame, 96);
    EXPECT_EQ(FlipperOverlayFrames[0][0], 2);
    EXPECT_EQ(FlipperOverlayFrames[0][7], 11);
}

TEST_F(FlipperTest, OverlayBlinkCyclesOfTheFourRestPositions) {
    // Each flipper down (0) or up (28): its three-frame cycle, one step per 30 ms,
    // starting at the cycle's first frame.
    UseFrameProbes();
    CentreSaverTime = 30000;
    struct Case {
        int left, right, base;
    } cases[] = {{0, 0, 0}, {0, 28, 8}, {28, 28, 80}, {28, 0, 72}};
    for (const Case& c : cases) {
        Flippers[0].Phase = c.left;
        Flippers[1].Phase = c.right;
        UpdateFlipperOverlay(0, 1);
        std::vector<int> frames{FlipperOverlayFrame};
        for (int k = 0; k < 5; ++k) {
            UpdateFlipperOverlay(30, 0);
            frames.push_back(FlipperOverlayFrame);
        }
        const int b = c.base;
        EXPECT_EQ(frames, (std::vector<int>{b, b + 1, b + 2, b, b + 1, b + 2})) << c.left << " " << c.right;
        // Less than the period since the last change: no step.
        UpdateFlipperOverlay(29, 0);
        EXPECT_EQ(FlipperOverlayFrame, b + 2);
    }
}

TEST_F(FlipperTest, Queries) {
    Flippers[0].Pressed = 1;
    Flippers[0].Phase = 10;
    EXPECT_EQ(IsFlipperMoving(0), 1);
    EXPECT_EQ(IsFlipperRising(0), 1);
    Flippers[0].Phase = 28;
    EXPECT_EQ(IsFlipperMoving(0), 0);
    EXPECT_FLOAT_EQ(GetFlipperHardness(0, 0), FlipperHardUpUpper);
    EXPECT_FLOAT_EQ(GetFlipperHardness(0, 1), FlipperHard);
    Flippers[0].Pressed = 0;
    EXPECT_EQ(IsFlipperMoving(0), 1);
    EXPECT_EQ(IsFlipperRising(0), 0);
    EXPECT_FLOAT_EQ(GetFlipperHardness(0, 0), FlipperHardDown);
    EXPECT_EQ(FlipperReturnsShot(0), 1);
    Flippers[0].Phase = 0;
    Flippers[0].ButtonTime = 100;
    EXPECT_EQ(FlipperReturnsShot(0), 0);  // difficulty 2
    CurrentSettings.Difficulty = 1;
    MaxReleaseTime1 = 150;
    EXPECT_EQ(FlipperReturnsShot(0), 1);
    CurrentSettings.Difficulty = 0;
    EXPECT_EQ(FlipperReturnsShot(0), 0);  // MAXRELEASETIME0 is 0

    SetFlipperDelay(1, 5);
    EXPECT_EQ(Flippers[1].Delay, 15);
    Flippers[1].HoldFactor = 0;
    SetFlipperDelay(1, 5);
    EXPECT_EQ(Flippers[1].Delay, 25);
    // A hostile MAXFLIPPERCOUNTER: the delay saturates instead of overflowing,
    // and the release and step sums on it stay in range too.
    Flippers[1].HoldFactor = 3;
    for (int steps : {1300000000, -1300000000, INT32_MAX, INT32_MIN}) {
        SetFlipperDelay(1, steps);
        EXPECT_EQ(Flippers[1].Delay, steps > 0 ? 1 << 30 : -(1 << 30)) << steps;
        StepFlipper(Flippers[1].InputIndex, 1, kFlipperStepMs);
        StepFlipper(Flippers[1].InputIndex, 0, kFlipperStepMs);
    }
    Flippers[1].SpeedCounter = 6;
    ReduceFlipperSpeed(1);
    EXPECT_EQ(Flippers[1].SpeedCounter, MinFlipperSpeedCounter);
    Flippers[1].SpeedCounter = 14;
    EXPECT_FLOAT_EQ(GetFlipperSpeedRatio(1), 0.5f);
    EXPECT_EQ(GetFlipperDirection(1), 1);
    EXPECT_EQ(IsLeftFlipper(1), 0);

    int x = 0, y = 0;
    GetFlipperPivot(1, &x, &y);
    EXPECT_EQ(x, 596);
    Flippers[1].ShareIndex = 0;  // shares the left flipper's geometry
    GetFlipperPivot(1, &x, &y);
    EXPECT_EQ(x, 428);
    GetFlipperPivot(2, &x, &y);
    EXPECT_EQ(x, 1000000);

    // Catch point: strictly inside, only at phase exactly 28.
    Flippers[0].Phase = 28;
    EXPECT_EQ(IsOnFlipperCatchPoint(430.0f, 1905.0f), 1);
    EXPECT_EQ(IsOnFlipperCatchPoint(429.0f, 1905.0f), 0);
    Flippers[0].Phase = 29;
    EXPECT_EQ(IsOnFlipperCatchPoint(430.0f, 1905.0f), 0);

    // Mirrored: no flippers at all.
    Flippers[0].Phase = 28;
    MirrorModeActive = 1;
    EXPECT_EQ(MapFlipperIndex(0), 6);
    EXPECT_EQ(MapFlipperIndex(3), 3);
    EXPECT_EQ(GetFlipperPhase(0), 0);
    EXPECT_EQ(IsOnFlipperCatchPoint(430.0f, 1905.0f), 0);
    SetFlipperPhase(0, 3);
    EXPECT_EQ(Flippers[0].Phase, 28);
    MirrorModeActive = 0;
}

}  // namespace

namespace {

// Depth frames read through the real loader from files the project's writer made.
TEST_F(FlipperTest, LoadsDepthFramesAndThresholdSets) {
    char dir[] = "/tmp/zeph_flippers_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string root = dir;
    ASSERT_EQ(std::system(("mkdir -p " + root + "/RES/Z " + root + "/RES/MASK").c_str()), 0);
    // The collision masks load first; one small frame each will do here.
    zdat::SpriteArtFrame mask;
    mask.width = mask.height = 2;
    mask.pixels = {0, 11, 11, 28};
    zdat::SpriteFileParts maskParts;
    maskParts.palettes.assign(768, 0);
    for (const char* name : {"/RES/MASK/F_L.IMG", "/RES/MASK/F_R.IMG"})
        ASSERT_TRUE(zdat::WriteBytesToFile(root + name, zdat::WriteSpriteFile({mask}, 0, maskParts)));
    for (int i = 0; i < 2; ++i) {
        const int w = 3, h = 2, count = 24;
        std::vector<int16_t> layers(static_cast<size_t>(w) * h * count);
        for (size_t k = 0; k < layers.size(); ++k) layers[k] = static_cast<int16_t>(k / (w * h) + 100 * i);
        DepthCamera camera{};
        camera.offsetX = 4 * i;
        ASSERT_TRUE(zdat::WriteBytesToFile(root + (i == 0 ? "/RES/Z/FL.ZS2" : "/RES/Z/FR.ZS2"),
                                           zdat::WriteDepthLayersFile(w, h, count, layers.data(), camera)));
    }
    ASSERT_TRUE(WriteFlipperPictureFixtures(root));
    Display.format = kDisplayFormat32Bit;  // the pictures need a colour table on 8 bits
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    ASSERT_EQ(chdir(dir), 0);
    for (FlipperRecord& f : Flippers) ClearByteSet(&f.ThresholdSet);
    const int loaded = LoadFlipperAssets();
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_EQ(loaded, 1);
    EXPECT_EQ(Flippers[0].DepthFrames.layerCount, 24);
    for (int p : {0, 5, 11, 17, 22, 26, 28, 29}) EXPECT_EQ(IsInByteSet(&Flippers[1].ThresholdSet, p), 1) << p;
    EXPECT_EQ(IsInByteSet(&Flippers[1].ThresholdSet, 6), 0);
    // Frames land in the table depth map at each set's offset.
    std::vector<int16_t> table(8 * 2, -1);
    TableDepthMap.pixels = table.data();
    TableDepthMap.width = 8;
    TableDepthMap.height = 2;
    Flippers[0].Phase = 12;
    Flippers[1].DamageState = 1;
    UpdateFlipperFrames(1);
    EXPECT_EQ(table[0], 3);
    EXPECT_EQ(table[8 + 2], 3);
    EXPECT_EQ(table[4], 108);
    for (FlipperRecord& f : Flippers) {
        FreeDepthMapLayers(&f.DepthFrames);
        FreeAnimation(&f.MaskAnimation);
    }
    ResetTrueColorSprites();
    Display = DisplayDescriptor{};
    std::system(("rm -rf " + root).c_str());
}

}  // namespace
