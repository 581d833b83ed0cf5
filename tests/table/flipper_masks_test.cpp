// The flippers' collision masks written as SPRITE files and loaded as the
// table loading does: the surface lookup over both hit boxes answers as with
// the capsule masks held in memory, on an unscaled and a scaled display.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/palette.h"
#include "graphics/sprite_loading.h"
#include "graphics/true_color_sprites.h"
#include "lib/archive_writer.h"
#include "lib/sprite_writer.h"
#include "support/flipper_pictures.h"
#include "support/synthetic_table.h"
#include "table/flippers.h"
#include "table/surface_map.h"

namespace {

// The flippers' pictures load with their masks.
class FlipperMaskTest : public FlipperPicturesTest {
  protected:
    FlipperMaskTest() : FlipperPicturesTest(7) {}
    void SetUp() override {
        FlipperPicturesTest::SetUp();
        if (HasFatalFailure()) return;
        map = std::make_unique<SyntheticMap>(MakeFlipperTable());
        map->Install();
    }
    void TearDown() override {
        FlipperPicturesTest::TearDown();
        RemapSpritesToPalette = 0;
        SpriteTargetPalette = nullptr;
        std::memset(GamePalette, 0, sizeof GamePalette);
        UseFileColourMaps = 0;
        ResetTableState(7);
    }

    // The capsule mask of flipper i as a SPRITE file in storage mode `mode`.
    static void WriteMask(int i, int mode) {
        const SyntheticMask mask = MakeFlipperMask(i);
        std::vector<zdat::SpriteArtFrame> frames;
        for (size_t p = 0; p < mask.frames.size(); ++p) {
            zdat::SpriteArtFrame f;
            f.width = mask.records[p].Width;
            f.height = mask.records[p].Height;
            f.pixels = mask.frames[p];
            frames.push_back(f);
        }
        std::string why;
        ASSERT_TRUE(zdat::CheckSpriteArtRules(frames, &why)) << why;
        zdat::SpriteFileParts parts;
        parts.palettes.assign(768, 0);
        for (int k = 0; k < 768; ++k) parts.palettes[k] = static_cast<uint8_t>(k * 5);
        const zdat::Bytes file = zdat::WriteSpriteFile(frames, mode, parts, &why);
        ASSERT_FALSE(file.empty()) << why;
        ASSERT_EQ(std::system("mkdir -p RES/MASK"), 0);
        ASSERT_TRUE(zdat::WriteBytesToFile(i == 0 ? "RES/MASK/F_L.IMG" : "RES/MASK/F_R.IMG", file));
    }

    // SurfaceAt over both hit boxes in every phase, flipper by flipper.
    static std::vector<int> Answers() {
        std::vector<int> out;
        for (int phase = 0; phase < FlipperPhaseCount; ++phase) {
            Flippers[0].Phase = Flippers[1].Phase = phase;
            for (const FlipperRecord& f : Flippers) {
                const FlipperBox& b = f.HitBox;
                for (int y = b.Y - 1; y <= b.Y + b.Height; ++y)
                    for (int x = b.X - 1; x <= b.X + b.Width; ++x) out.push_back(SurfaceAt(0, x, y));
            }
        }
        return out;
    }

    std::unique_ptr<SyntheticMap> map;
};

TEST_F(FlipperMaskTest, LoadedMasksAnswerAsTheCapsulesInMemory) {
    SyntheticMask left = MakeFlipperMask(0), right = MakeFlipperMask(1);
    left.Attach(&Flippers[0]);
    right.Attach(&Flippers[1]);
    const std::vector<int> want = Answers();
    int flipperCodes = 0;
    for (int v : want) flipperCodes += v == SurfaceFlipper;
    ASSERT_GT(flipperCodes, 1000);

    WriteMask(0, 1);
    WriteMask(1, 0);
    for (int width : {1024, 800}) {
        SCOPED_TRACE(width);
        Display = DisplayDescriptor{};
        Display.width = width;
        Display.height = width * 3 / 4;
        Display.format = kDisplayFormat565;
        SetupDisplayDescriptor(&Display);
        // The game's settings on a true-colour display, with the remap the
        // ball's load forces; the mask loads clear them.
        for (int k = 0; k < 768; ++k) GamePalette[k] = static_cast<uint8_t>(k * 7 + 3);
        SpriteTargetPalette = GamePalette;
        RemapSpritesToPalette = 1;
        UseFileColourMaps = 1;
        for (FlipperRecord& f : Flippers) f.DepthFramesFile[0] = 0;
        ASSERT_EQ(LoadFlipperAssets(), 1);
        EXPECT_EQ(RemapSpritesToPalette, 1);
        EXPECT_EQ(UseFileColourMaps, 1);
        EXPECT_EQ(Display.scaled, width != 1024 ? 1 : 0);
        for (const FlipperRecord& f : Flippers) {
            EXPECT_EQ(f.MaskInstance.Animation, &f.MaskAnimation);
            EXPECT_EQ(f.MaskAnimation.StorageMode, 0);
            EXPECT_EQ(f.MaskAnimation.FrameCount, FlipperPhaseCount);
            EXPECT_EQ(f.MaskAnimation.Frames[0].Width, f.HitBox.Width);
            EXPECT_LT(f.MaskInstance.Depth, 0);
        }
        EXPECT_EQ(Answers(), want);
        // Damage still reads the outer third's code 28.
        Flippers[0].DamageState = 1;
        EXPECT_NE(Answers(), want);
        Flippers[0].DamageState = 0;
    }
}

TEST_F(FlipperMaskTest, AMissingOrBrokenMaskFailsTheLoad) {
    WriteMask(0, 2);
    for (FlipperRecord& f : Flippers) f.DepthFramesFile[0] = 0;
    EXPECT_EQ(LoadFlipperAssets(), 0);  // no right mask
    EXPECT_EQ(Flippers[0].MaskAnimation.FrameCount, FlipperPhaseCount);
    EXPECT_EQ(Flippers[1].MaskAnimation.FrameCount, 0);
    ASSERT_TRUE(zdat::WriteBytesToFile("RES/MASK/F_R.IMG", zdat::Bytes(200, 1)));
    EXPECT_EQ(LoadFlipperAssets(), 0);
    EXPECT_EQ(SurfaceAt(0, Flippers[1].HitBox.X + 50, Flippers[1].HitBox.Y + 50),
              map->At(Flippers[1].HitBox.X + 50, Flippers[1].HitBox.Y + 50) & 63);
    // A flipper sharing the other's geometry loads no mask of its own.
    Flippers[1].ShareIndex = 0;
    EXPECT_EQ(LoadFlipperAssets(), 1);
    EXPECT_EQ(Flippers[1].HitBox.X, Flippers[0].HitBox.X);
}

}  // namespace
