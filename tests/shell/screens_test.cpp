// The loading indicator's blink on the virtual clock, the menus as stored and
// the menu images' refusals.

#include "shell/screens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/sprite_loading.h"
#include "graphics/true_color_sprites.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "resources/file_layer.h"
#include "support/shell_fixture.h"
#include "support/table_fixture.h"

namespace {

// The count lives outside the fixture because CountPresent is a free function with no object to
// reach. SetUp zeroes it, or the presents of one test would be counted in the next.
int32_t g_presents = 0;
int32_t CountPresent() {
    ++g_presents;
    return 1;
}

// BlinkLoading and FinishLoadingAnimation run against a counted present instead of a real one, so
// the tests can tell a blink from a call that did nothing.
class ScreensTest : public zeph_test::ShellTest {
  protected:
    // The fixture table's screen sprites on a 1024 x 768 x 32 display.
    void SetUp() override {
        zeph_test::ShellTest::SetUp();
        g_presents = 0;
        PresentFunction = CountPresent;
        zeph_test::TableMembers screens;
        // Just the files that ScreenSprites names go into the archive. A name the fixture table
        // lacks makes at() throw here, not later as an empty sprite slot.
        for (const ScreenSprite& s : ScreenSprites)
            screens[s.File] = zeph_test::FixtureTableMembers().at(s.File);
        const std::string path = dir_.path() + "/S.DAT";
        // A failed assertion in SetUp makes gtest skip the test body, so no test runs on sprites
        // that were not loaded.
        ASSERT_TRUE(zeph_test::WriteTableArchive(screens, path));
        ASSERT_EQ(MountArchive(path.c_str()), 1);
        Display.width = 1024;
        Display.height = 768;
        Display.format = kDisplayFormat32Bit;
        SetupDisplayDescriptor(&Display);
        LoadScreenImages();
    }

    // Built before SetUp and destroyed after TearDown, so the archive's folder outlasts every use
    // a test makes of it.
    zeph_test::TempWorkDir dir_;
};

// The loading sprite needs its 3 frames: frame 0 is the rest state, and the blink alternates
// between 1 and 2.
TEST_F(ScreensTest, TheScreenSpritesLoadIntoTheirSlots) {
    EXPECT_EQ(TrueColorSprites[LoadingSpriteSlot].frameCount, 3);
    EXPECT_EQ(TrueColorSprites[QuickTipsSpriteSlot].frameCount, 4);
    EXPECT_EQ(TrueColorSprites[LoadGameSpriteSlot].frameCount, 1);
    EXPECT_EQ(TrueColorSprites[LoadingSpriteSlot].x, 412);
    EXPECT_EQ(LoadingIndicatorFrame(), 0);
}

TEST_F(ScreensTest, TheIndicatorBlinksOnlyAfterMoreThan300Ms) {
    // The clock starts far past the zero of the last blink.
    BlinkLoading();
    EXPECT_EQ(LoadingIndicatorFrame(), 1);
    EXPECT_EQ(g_presents, 1);
    EXPECT_EQ(FullRedrawsPending, 3);
    EXPECT_EQ(LoadingBlinkTime, plat::MultimediaTimeMs());
    std::vector<int32_t> frames;
    for (int32_t round = 0; round < 3; ++round) {
        const int32_t before = g_presents;
        // Cleared by hand so that a 3 found later must come from a new blink.
        FullRedrawsPending = 0;
        // The refused call at 100 ms must not restart the interval. If it did, the call at 301 ms
        // would count just 201 ms and the blink would not come.
        plat::headless::AdvanceMs(100);
        BlinkLoading();
        plat::headless::AdvanceMs(200);  // 300 since the blink: not yet
        BlinkLoading();
        EXPECT_EQ(g_presents, before);
        EXPECT_EQ(FullRedrawsPending, 0);
        plat::headless::AdvanceMs(1);
        BlinkLoading();
        EXPECT_EQ(g_presents, before + 1);
        EXPECT_EQ(FullRedrawsPending, 3);
        frames.push_back(LoadingIndicatorFrame());
    }
    // The first blink showed frame 1, so three more give 2, 1, 2; frame 0 does not return while
    // the indicator blinks.
    EXPECT_EQ(frames, (std::vector<int32_t>{2, 1, 2}));
    FinishLoadingAnimation();
    EXPECT_EQ(LoadingIndicatorFrame(), 0);
    // One first blink, three in the loop and one present by FinishLoadingAnimation itself make 5.
    EXPECT_EQ(g_presents, 5);
    // From rest the next blink shows frame 1 again.
    plat::headless::AdvanceMs(301);
    BlinkLoading();
    EXPECT_EQ(LoadingIndicatorFrame(), 1);
}

// The difference is taken unsigned, so a clock that wrapped past the last
// blink still blinks once 300 ms are over.
TEST_F(ScreensTest, TheBlinkClockIsComparedUnsigned) {
    // Now minus (now + 100) is 4294967196 as an unsigned 32-bit number, far over 300, so it
    // blinks. A signed difference would be -100 and would not.
    LoadingBlinkTime = plat::MultimediaTimeMs() + 100;  // as if the clock had wrapped since
    BlinkLoading();
    EXPECT_EQ(g_presents, 1);
    // Exactly 300 ms is still too early, so the count stays at 1.
    LoadingBlinkTime = plat::MultimediaTimeMs() - 300;
    BlinkLoading();
    EXPECT_EQ(g_presents, 1);
}

TEST_F(ScreensTest, MenusAsStoredAndTheirResetState) {
    const int32_t mainSlots[] = {160, 161, 180, 162, 163, 164, 165, 166};
    const int32_t mainCommands[] = {125, 101, 102, 103, 104, 106, 109, 107};
    EXPECT_EQ(MainMenu.ItemCount, 8);
    EXPECT_EQ(MainMenu.FirstSelectable, 0);
    for (int32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(MainMenu.Items[i].Slot, mainSlots[i]) << i;
        EXPECT_EQ(MainMenu.Items[i].Command, mainCommands[i]) << i;
    }
    // The first pause item has the command -1 and FirstSelectable is 1, so the selection starts
    // below it.
    const int32_t pauseSlots[] = {170, 171, 172, 173, 174};
    const int32_t pauseCommands[] = {-1, 110, 111, 112, 113};
    EXPECT_EQ(PauseMenu.ItemCount, 5);
    EXPECT_EQ(PauseMenu.FirstSelectable, 1);
    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(PauseMenu.Items[i].Slot, pauseSlots[i]) << i;
        EXPECT_EQ(PauseMenu.Items[i].Command, pauseCommands[i]) << i;
    }
    // Entries past ItemCount carry slots from 256 up, outside the 0 to 255 range that
    // LoadMenuItemImage is asked to keep below.
    for (const SpriteMenu* m : {&MainMenu, &PauseMenu})
        for (int32_t i = m->ItemCount; i < MenuItemCount; ++i) EXPECT_GE(m->Items[i].Slot, 256) << i;

    PauseMenu.Selected = 4;
    PauseMenu.Pressed = PauseMenu.Hovered = PauseMenu.KeyItem = 2;
    ResetMenuState(&PauseMenu);
    // Selected goes back to the menu's FirstSelectable, here 1, and not to 0; the other three go
    // to -1, meaning no item.
    EXPECT_EQ(PauseMenu.Selected, 1);
    EXPECT_EQ(PauseMenu.Pressed, -1);
    EXPECT_EQ(PauseMenu.Hovered, -1);
    EXPECT_EQ(PauseMenu.KeyItem, -1);
}

TEST_F(ScreensTest, MenuImagesInSlotOrderAndTheRefusedArguments) {
    const int32_t slots[] = {160, 161, 162, 163, 164, 165, 166, 170, 171, 172, 173, 174, 180, 181, 182};
    for (int32_t i = 0; i < MenuImageCount; ++i) {
        EXPECT_EQ(MenuImages[i].Slot, slots[i]) << i;
        // The pause menu's slots, 170 to 174, are stored with shift 0 and the others with -52.
        EXPECT_EQ(MenuImages[i].Shift, slots[i] >= 170 && slots[i] <= 174 ? 0 : -52) << i;
    }
    EXPECT_STREQ(MenuImages[0].File, "RES\\UI\\MMCONT.J24");
    EXPECT_STREQ(MenuImages[14].File, "RES\\UI\\MMSK_E.J24");
    // A refusal is the return value 0. Slots 256 and -1 lie just outside the range, and a null
    // name has to be caught before it is read.
    EXPECT_EQ(LoadMenuItemImage("RES\\UI\\MMNEW.J24", 256, 0), 0);
    EXPECT_EQ(LoadMenuItemImage("RES\\UI\\MMNEW.J24", -1, 0), 0);
    EXPECT_EQ(LoadMenuItemImage(nullptr, 160, 0), 0);
    EXPECT_EQ(LoadMenuItemImage("", 160, 0), 0);
    EXPECT_EQ(LoadMenuItemImage(std::string(201, 'A').c_str(), 160, 0), 0);

    // Both values differ from the expected ones beforehand, so the checks show that LoadMenuImages
    // itself turns cropping on and resets the main menu.
    MainMenu.Selected = 5;
    CropLayeredSprites = 0;
    LoadMenuImages();
    EXPECT_EQ(CropLayeredSprites, 1);
    EXPECT_EQ(MainMenu.Selected, 0);
}

}  // namespace
