// The table loading on the demo archive in all fifteen display modes.

#include <gtest/gtest.h>

#include <string>

#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/sprite_instance.h"
#include "graphics/sprite_loading.h"
#include "graphics/true_color_sprites.h"
#include "platform/backend.h"
#include "resources/file_layer.h"
#include "support/program_state_reset.h"
#include "support/shell_fixture.h"
#include "support/table_fixture.h"
#include "table/flippers.h"
#include "table/surface_map.h"
#include "table/table_loading.h"

namespace {

const std::string kDemoArchive = std::string(ZEPH_BINARY_DIR) + "/demo/ZEPHRANT.DAT";

using DemoTableLoadingTest = zeph_test::ShellTest;

TEST_F(DemoTableLoadingTest, TheDemoTableLoadsInEveryDisplayMode) {
    for (int32_t width : {1024, 800, 640}) {
        for (int32_t format = 0; format < 5; ++format) {
            SCOPED_TRACE(std::to_string(width) + " format " + std::to_string(format));
            // The display's set-up zeroes the animation slots, as the start-up
            // does once; the previous mode's loads are freed first.
            for (SpriteAnimation& a : SpriteAnimations) FreeAnimation(&a);
            zeph_test::ResetProgramState();
            plat::headless::ClearJournal();
            ASSERT_EQ(MountArchive(kDemoArchive.c_str()), 1);
            ASSERT_TRUE(zeph_test::PrepareDisplayForTable(width, format));
            ASSERT_EQ(LoadTable(), 1);
            EXPECT_TRUE(zeph_test::JournalLinesWith("trace table:").empty());
            EXPECT_EQ(CollisionMap.width, 1024);
            EXPECT_GE(CollisionMap.height, 2034);
            EXPECT_EQ(TableDepthMap.width, Display.width);
            EXPECT_EQ(SpriteAnimations[0].FrameCount, 50);
            for (const FlipperRecord& f : Flippers) EXPECT_EQ(f.MaskAnimation.FrameCount, 30);
            EXPECT_EQ(TrueColorSprites[FlipperOverlaySlot].frameCount, 97);
            for (int32_t slot = 30; slot < 40; ++slot)
                EXPECT_GE(TrueColorSprites[slot].frameCount, 4) << slot;
            // The radii are measured where the disc is, so no frame reads 0.
            for (int32_t i = 0; i < 50; ++i) EXPECT_GT(FrameEdgeDistances[i], 0) << i;
        }
    }
    for (SpriteAnimation& a : SpriteAnimations) FreeAnimation(&a);
}

}  // namespace
