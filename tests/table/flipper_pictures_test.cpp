// The flippers' pictures: image sets written by the project's writer, loaded
// with the flipper assets and stamped into the background picture as the
// phase crosses its thresholds, the centre-saver overlay over them, and the
// reload the loader thread does.
#include "support/flipper_pictures.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/blitters.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/sprite_loading.h"
#include "graphics/true_color_sprites.h"
#include "lib/archive_writer.h"
#include "lib/raster_writers.h"
#include "lib/sprite_writer.h"
#include "support/synthetic_table.h"
#include "table/flippers.h"
#include "table/rebound_kick.h"

namespace {

class FlipperPictureTest : public FlipperPicturesTest {
  protected:
    FlipperPictureTest() : FlipperPicturesTest(3) {}
    void SetUp() override {
        FlipperPicturesTest::SetUp();
        if (HasFatalFailure()) return;
        zdat::SpriteArtFrame mask;
        mask.width = mask.height = 2;
        mask.pixels = {0, 11, 11, 28};
        zdat::SpriteFileParts parts;
        parts.palettes.assign(768, 0);
        ASSERT_EQ(std::system("mkdir -p RES/MASK"), 0);
        for (const char* name : {"RES/MASK/F_L.IMG", "RES/MASK/F_R.IMG"})
            ASSERT_TRUE(zdat::WriteBytesToFile(name, zdat::WriteSpriteFile({mask}, 0, parts)));
        background.assign(static_cast<size_t>(Display.frameSize), 0);
        Display.backgroundBuffer = background.data();
        ScreenClip = ClipRect{0, 0, 1023, 767};
        FlipBufferCount = 3;
        for (FlipperRecord& f : Flippers) f.DepthFramesFile[0] = 0;
    }
    void TearDown() override {
        FlipperPicturesTest::TearDown();
        CentreSaverTime = 0;
    }
    uint32_t At(int x, int y) const {
        uint32_t v;
        std::memcpy(&v, &background[(static_cast<size_t>(y) * 1024 + x) * 4], 4);
        return v;
    }
    // The flipper picture frame shown at flipper i's place.
    int ShownFrame(int i) const {
        const uint32_t v = At(i ? 512 : 436, 652) & 0xFFFFFF;
        for (int k = 0; k < 24; ++k)
            if (v == FlipperFixtureColour(i, k)) return k;
        return -1;
    }
    std::vector<uint8_t> Frames(int slot) const {
        const TrueColorSprite& s = TrueColorSprites[slot];
        std::vector<uint8_t> out;
        for (int k = 0; k < s.frameCount; ++k) {
            const auto* p = static_cast<const uint8_t*>(s.frames[k]);
            out.insert(out.end(), p, p + size_t(s.frameWidth) * s.frameHeight * 4);
        }
        return out;
    }
    bool OverlayShows(int frame) const {
        const TrueColorSprite& s = TrueColorSprites[FlipperOverlaySlot];
        const auto* p = static_cast<const uint32_t*>(s.frames[frame]);
        // Columns 444..451 are covered by the overlay only.
        for (int y = 0; y < 6; ++y)
            for (int x = 8; x < 16; ++x)
                if (At(436 + x, 652 + y) != p[y * 16 + x]) return false;
        return true;
    }
    std::vector<uint8_t> background;
};

TEST_F(FlipperPictureTest, APressDrawsTheFrameOfEachThresholdCount) {
    ASSERT_EQ(LoadFlipperAssets(), 1);
    EXPECT_EQ(TrueColorSprites[0].frameCount, 24);
    EXPECT_EQ(TrueColorSprites[1].frameCount, 24);
    EXPECT_EQ(TrueColorSprites[FlipperOverlaySlot].frameCount, 97);
    ResetFlippers();
    EXPECT_EQ(ShownFrame(0), 0);
    EXPECT_EQ(ShownFrame(1), 0);
    for (int damage : {0, 1, 2}) {
        Flippers[0].DamageState = damage;
        // Redrawn only as the phase reaches a threshold (or the input
        // changes), with the frame of the threshold count at that moment.
        int want = -1, redraws = 0;
        for (int step = 0; step < 20; ++step) {
            StepFlipper(0, 1, 7);
            PlayFlipperSounds();
            if (UpdateFlipperFrames(0)) {
                ++redraws;
                const int n = FlipperThresholdCount(Flippers[0]);
                want = damage == 2 ? 16 : n + 8 * damage;
            }
            ASSERT_EQ(ShownFrame(0), want) << "damage " << damage << " phase " << Flippers[0].Phase;
        }
        EXPECT_EQ(redraws, 8);  // the press, 5, 11, 17, 22, 26, 28 -> 29, back to 28
        EXPECT_EQ(Flippers[0].Phase, 28);
        for (int step = 0; step < 30; ++step) {
            StepFlipper(0, 0, 7);
            PlayFlipperSounds();
            UpdateFlipperFrames(0);
        }
        EXPECT_EQ(Flippers[0].Phase, 0);
        EXPECT_EQ(ShownFrame(0), damage == 2 ? 16 : 8 * damage);
    }
    // Drawn frames are copied into every flip buffer.
    EXPECT_EQ(TrueColorSpriteRedraws[0], 3);
}

TEST_F(FlipperPictureTest, OverlayWithTheSaverOffShowsFrame96ThenBothFlippersAgain) {
    ASSERT_EQ(LoadFlipperAssets(), 1);
    ResetFlippers();
    CentreSaverTime = 1000;
    UpdateFlipperOverlay(0, 1);
    EXPECT_EQ(FlipperOverlayFrame, 0);
    EXPECT_TRUE(OverlayShows(0));
    EXPECT_EQ(ShownFrame(0), -1);  // the overlay covers the flipper
    UpdateFlipperOverlay(30, 0);
    EXPECT_EQ(FlipperOverlayFrame, 1);
    EXPECT_TRUE(OverlayShows(1));
    CentreSaverTime = 0;
    UpdateFlipperOverlay(30, 0);
    EXPECT_EQ(FlipperOverlayFrame, 96);
    EXPECT_TRUE(OverlayShows(96));
    EXPECT_EQ(ShownFrame(0), 0);
    EXPECT_EQ(ShownFrame(1), 0);
}

TEST_F(FlipperPictureTest, ReloadGivesTheSamePicturesAndMissingSetsFailTheLoad) {
    ASSERT_EQ(LoadFlipperAssets(), 1);
    const auto left = Frames(0), right = Frames(1), overlay = Frames(FlipperOverlaySlot);
    ASSERT_EQ(ReloadFlipperAnimations(), 1);
    EXPECT_EQ(Frames(0), left);
    EXPECT_EQ(Frames(1), right);
    EXPECT_EQ(Frames(FlipperOverlaySlot), overlay);
    ASSERT_EQ(std::system("rm RES/ANIM/FLIT.J24"), 0);
    EXPECT_EQ(ReloadFlipperAnimations(), 0);
    // A set that no longer loads keeps its frames: the flippers stay visible.
    EXPECT_EQ(Frames(FlipperOverlaySlot), overlay);
    EXPECT_EQ(TrueColorSprites[0].frameCount, 24);
    EXPECT_EQ(LoadFlipperAssets(), 0);
}

TEST_F(FlipperPictureTest, ImageMaskAndExtraImages) {
    // A mask given with the image set: its transparent pixels are not drawn.
    std::vector<uint8_t> mask(48, 1);
    mask[0] = 0;
    ASSERT_TRUE(
        zdat::WriteBytesToFile("RES/ANIM/FLM.IMS", zdat::WriteByteMaskFile(8, 6, mask.data(), false)));
    std::strcpy(Flippers[0].ImageMaskFile, "RES\\ANIM\\FLM.IMS");
    std::strcpy(Flippers[0].ExtraImages[0].File, "RES\\ANIM\\FR.J24");
    Flippers[0].ExtraImages[0].Slot = 40;
    std::strcpy(Flippers[0].ExtraImages[1].File, "RES\\ANIM\\FL.J24");
    Flippers[0].ExtraImages[1].Slot = 256;  // ends the list
    std::strcpy(Flippers[0].ExtraImages[2].File, "RES\\ANIM\\FL.J24");
    Flippers[0].ExtraImages[2].Slot = 41;
    ASSERT_EQ(LoadFlipperAssets(), 1);
    EXPECT_EQ(TrueColorSprites[40].frameCount, 24);
    EXPECT_EQ(TrueColorSprites[41].frameCount, 0);
    std::fill(background.begin(), background.end(), 0x11);
    SetFlipperFrame(0);
    EXPECT_EQ(At(436, 652), 0x11111111u);
    EXPECT_EQ(At(437, 652) & 0xFFFFFF, FlipperFixtureColour(0, 0));
    Flippers[0].ImageSlot = 256;  // no image set: nothing drawn
    std::fill(background.begin(), background.end(), 0x11);
    SetFlipperFrame(0);
    EXPECT_EQ(At(437, 652), 0x11111111u);
}

}  // namespace
