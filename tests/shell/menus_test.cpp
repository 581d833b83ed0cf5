// The sprite menus driven by messages through the main window's queue: the
// navigation, the press and release rules, the mouse, the frame each item
// shows in a composed frame, and the continue screen.
#include "shell/menus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/sound_slots.h"
#include "graphics/composition.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/true_color_sprites.h"
#include "platform/backend.h"
#include "platform/display.h"
#include "platform/headless/headless_input.h"
#include "platform/keys.h"
#include "platform/messages.h"
#include "resources/program_state.h"
#include "resources/score_file.h"
#include "shell/commands.h"
#include "shell/shell_script.h"
#include "shell/startup.h"
#include "support/headless_platform.h"
#include "support/menu_fixture.h"
#include "support/shell_fixture.h"

namespace {

// Scan codes for the headless keyboard. The menus see virtual keys instead: Enter goes in as 28
// and is remembered by the menu as 13.
constexpr uint8_t kReturn = 28, kSpace = 57, kEscape = 1, kUp = 200, kDown = 208, kTab = 15, kShift = 42;
// Indexes into MainMenu.Items. The commands seen in these tests are 100 plus the index: Options,
// 3, sends 103 and Quit, 7, sends 107.
constexpr int32_t kContinue = 0, kNewGame = 1, kOptions = 3, kHighScores = 4, kQuit = 7;

// A key message with both parameters kept, so that the Enter pair posted by a click can be checked
// in full, including its lParam of -1.
struct Seen {
    uint32_t message;
    plat::WParam wParam;
    plat::LParam lParam;
};
std::vector<int32_t> g_commands;
std::vector<Seen> g_keys;

// The window procedure's menu-first gate, then a journal of what got past it.
plat::LResult RecordingProc(plat::WindowId w, uint32_t message, plat::WParam wParam, plat::LParam lParam) {
    // Keys are noted before the gate, so the journal also holds those a menu consumes. Commands
    // are noted after it and appear only if no menu took the message.
    if (message == plat::WM_KEYDOWN || message == plat::WM_KEYUP) g_keys.push_back({message, wParam, lParam});
    if (DispatchMenuMessage(w, message, wParam, lParam)) return 0;
    if (message == plat::WM_COMMAND) g_commands.push_back(static_cast<int32_t>(wParam & 0xFFFF));
    return 0;
}

// Runs until the queue is empty, which includes messages that handlers post meanwhile. A posted
// Enter pair is therefore delivered within the same call.
void Pump() {
    plat::Message m;
    while (plat::PeekMessage(&m)) plat::DispatchMessage(m);
}

// Queues both halves of the keystroke before either is dispatched. Tests that change something
// between press and release use KeyDown and KeyUp with their own Pump.
void Key(uint8_t scan) {
    plat::headless::KeyDown(scan);
    plat::headless::KeyUp(scan);
    Pump();
}

// Starts each test on the main menu at difficulty 1, with empty journals and sound counts at zero.
// Tests choose the screen by setting the shell's flags directly and read the result from the menu
// structures, the journals or the front buffer.
class MenusTest : public zeph_test::ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        g_commands.clear();
        g_keys.clear();
        ASSERT_TRUE(Start());
        // What the window's first activation posted (the palette command) goes first.
        Pump();
        // Installed only after the queue has been emptied, so the palette command of the
        // activation never reaches the journal.
        plat::SetWindowProcedure(MainWindow, RecordingProc);
        SplashShown = 0;
        MainMenuShown = 1;
        CurrentSettings.Difficulty = 1;
        ClearSoundRequests();
    }

    // Virtual so that a derived fixture can start the display with a different set of images while
    // the rest of SetUp stays the same.
    virtual bool Start() {
        return zeph_test::StartMenuDisplay(dir_.path(), zeph_test::MenuFixtureMembers(), 1024,
                                           kDisplayFormat32Bit);
    }

    // Goes through the item's current slot, because an item can change its image: the slot of main
    // menu item 2 follows the difficulty.
    static void Centre(const SpriteMenu& menu, int32_t item, int32_t* x, int32_t* y) {
        zeph_test::SlotCentre(menu.Items[item].Slot, x, y);
    }
    static void MouseTo(const SpriteMenu& menu, int32_t item) {
        int32_t x, y;
        Centre(menu, item, &x, &y);
        plat::headless::MouseMove(x, y);
        Pump();
    }
    // Sends one half of a click. Press and release are separate calls so that a test can let go
    // over another item than the one it pressed.
    static void Button(bool down, const SpriteMenu& menu, int32_t item) {
        int32_t x, y;
        Centre(menu, item, &x, &y);
        plat::headless::MouseButton(false, down, x, y);
        Pump();
    }
    // Changes only the saved game held in memory and zeroes every other field. Whether Continue
    // shows then depends on this difficulty matching the current setting.
    static void SaveGameOfDifficulty(int32_t difficulty) {
        LoadedSavedGame = SavedGame{};
        LoadedSavedGame.Present = 1;
        LoadedSavedGame.Difficulty = difficulty;
    }
    // Counts play requests for the menu's sound slot since SetUp cleared them, so a test can tell
    // how often a menu asked for its sound.
    static int64_t MenuSounds() { return SoundPlayRequests[MenuSoundSlot]; }

    zeph_test::TempWorkDir dir_;
};

TEST_F(MenusTest, WithoutASavedGameContinueIsHiddenAndTheArrowsWrapOverTheOtherItems) {
    UpdateMainMenu();
    EXPECT_EQ(MainMenu.FirstSelectable, 1);
    EXPECT_EQ(MainMenu.HideUnselectable, 1);
    EXPECT_EQ(MainMenu.Selected, kNewGame);
    // With Continue hidden the selectable range is 1 to 7, so Up from New game lands on Quit and
    // Down from Quit comes back to 1.
    Key(kUp);
    EXPECT_EQ(MainMenu.Selected, kQuit);
    Key(kDown);
    EXPECT_EQ(MainMenu.Selected, kNewGame);
    Key(kDown);
    EXPECT_EQ(MainMenu.Selected, 2);
    Key(kTab);
    EXPECT_EQ(MainMenu.Selected, kOptions) << "Tab counts as Down";
    // Shift stays down over three Tabs, which walk 3, 2, 1 and then wrap to 7.
    plat::headless::KeyDown(kShift);
    Key(kTab);
    Key(kTab);
    Key(kTab);
    plat::headless::KeyUp(kShift);
    Pump();
    EXPECT_EQ(MainMenu.Selected, kQuit) << "Shift+Tab counts as Up and wraps the same way";
    // One sound for each change of selection: Up, two Downs, Tab and three Shift+Tabs make seven.
    // Pressing Shift itself adds none.
    EXPECT_EQ(MenuSounds(), 7);
    EXPECT_TRUE(g_commands.empty());

    // Continue's place answers no click and is not drawn.
    Button(true, MainMenu, kContinue);
    Button(false, MainMenu, kContinue);
    EXPECT_EQ(MainMenu.Selected, kQuit);
    EXPECT_EQ(MainMenu.Pressed, -1);
    FullRedrawsPending = 3;
    ASSERT_EQ(ComposeFrame(), 1);
    int32_t x, y;
    Centre(MainMenu, kContinue, &x, &y);
    EXPECT_EQ(zeph_test::FrontPixel(x, y), 0u);
    Centre(MainMenu, kNewGame, &x, &y);
    // Slot 161 is New game's image. Quit holds the selection, so New game shows frame 0, the plain
    // one, while Continue's place stays at pixel value 0.
    EXPECT_EQ(zeph_test::FrontPixel(x, y), zeph_test::SlotFramePixel(161, 0));
    Pump();
    EXPECT_TRUE(g_commands.empty());
}

TEST_F(MenusTest, ASavedGameOfTheDifficultyShowsContinueUntilTheDifficultyChanges) {
    SaveGameOfDifficulty(1);
    // UpdateMainMenu is not called first: handling the key must by itself bring the selectable
    // range in line with the saved game.
    Key(kDown);
    EXPECT_EQ(MainMenu.FirstSelectable, 0);
    EXPECT_EQ(MainMenu.HideUnselectable, 0);
    EXPECT_EQ(MainMenu.Selected, kNewGame);
    Key(kUp);
    EXPECT_EQ(MainMenu.Selected, kContinue);
    Key(kUp);
    EXPECT_EQ(MainMenu.Selected, kQuit);
    Key(kDown);
    EXPECT_EQ(MainMenu.Selected, kContinue) << "Down from Quit wraps to Continue";
    FullRedrawsPending = 3;
    ASSERT_EQ(ComposeFrame(), 1);
    int32_t x, y;
    Centre(MainMenu, kContinue, &x, &y);
    EXPECT_EQ(zeph_test::FrontPixel(x, y), zeph_test::SlotFramePixel(160, 3)) << "drawn and selected";
    // The slot of item 2 is 180 plus the difficulty, so 1 gives 181. The checks below cover 182
    // and 180.
    EXPECT_EQ(MainMenu.Items[2].Slot, 181);

    // Another difficulty hides it again and moves the selection to New game.
    CurrentSettings.Difficulty = 2;
    FullRedrawsPending = 3;
    // Composing a frame is enough to refresh the menu here, with no message and no call to
    // UpdateMainMenu. The point x, y is still the centre of Continue.
    ASSERT_EQ(ComposeFrame(), 1);
    EXPECT_EQ(MainMenu.Selected, kNewGame);
    EXPECT_EQ(MainMenu.Items[2].Slot, 182);
    EXPECT_EQ(zeph_test::FrontPixel(x, y), 0u);
    CurrentSettings.Difficulty = 0;
    UpdateMainMenu();
    EXPECT_EQ(MainMenu.Items[2].Slot, 180);

    // A saved game of another difficulty keeps Continue hidden until the
    // difficulty reaches it.
    SaveGameOfDifficulty(2);
    // The key press in each round makes the menu look at the difficulty again. Rounds 0 and 1 keep
    // item 1 as the first selectable one, and round 2 matches the saved game and opens item 0.
    for (int32_t d : {0, 1, 2}) {
        CurrentSettings.Difficulty = d;
        Key(kDown);
        EXPECT_EQ(MainMenu.FirstSelectable, d == 2 ? 0 : 1) << d;
    }
}

// A key-down stores the selected item in KeyItem and the virtual key in KeyCode, with -1 meaning
// none. The key-up sends the command only if the stored press still fits the selection, and it
// clears both fields either way.
TEST_F(MenusTest, KeysSendTheSelectedItemOnlyWhenTheyGoUpWhereTheyWentDown) {
    UpdateMainMenu();
    // Enter down on New game, Up, Enter up: nothing.
    plat::headless::KeyDown(kReturn);
    Pump();
    EXPECT_EQ(MainMenu.KeyItem, kNewGame);
    EXPECT_EQ(MainMenu.KeyCode, 13);
    // Up wraps the selection from New game to Quit and cancels the pending Enter, so the release
    // that follows has nothing to send.
    Key(kUp);
    plat::headless::KeyUp(kReturn);
    Pump();
    EXPECT_TRUE(g_commands.empty());
    EXPECT_EQ(MainMenu.KeyItem, -1);
    EXPECT_EQ(MainMenu.KeyCode, -1);
    // The arrow's key-down already dropped the press; a key item that is no
    // longer the selection sends nothing either.
    MainMenu.KeyItem = kNewGame;
    MainMenu.KeyCode = 13;
    EXPECT_EQ(HandleMenuMessage(&MainMenu, MainWindow, plat::WM_KEYUP, plat::VK_RETURN, 0), 1);
    EXPECT_TRUE(g_commands.empty());
    EXPECT_EQ(MainMenu.KeyCode, -1);

    // Space on Quit sends 107, sent at once, not posted.
    EXPECT_EQ(MainMenu.Selected, kQuit);
    plat::headless::KeyDown(kSpace);
    Pump();
    const int64_t sounds = MenuSounds();
    // The handler is called directly and no Pump follows, so 107 can be in the journal only if the
    // command was sent and not posted.
    HandleMenuMessage(&MainMenu, MainWindow, plat::WM_KEYUP, plat::VK_SPACE, 0);
    EXPECT_EQ(g_commands, (std::vector<int32_t>{107}));
    EXPECT_EQ(MenuSounds(), sounds + 1);

    // Escape in the main menu does nothing; the pause menu goes back to the game.
    g_commands.clear();
    Key(kEscape);
    EXPECT_TRUE(g_commands.empty());
    MainMenuShown = 0;
    PauseMenuOpen = 1;
    // Cleared first so that the 1 expected below can only come from leaving the pause menu.
    PaletteRealizePending = 0;
    Key(kEscape);
    EXPECT_EQ(g_commands, (std::vector<int32_t>{110}));
    EXPECT_EQ(PaletteRealizePending, 1);
}

// The key that closed the tips or ended the attract game went down before a
// menu was there: its key-up sends nothing.
TEST_F(MenusTest, AKeyUpWhoseKeyDownTheMenuDidNotSeeSendsNothing) {
    // Road 0 presses the key while the quick tips cover the main menu, road 1 while an attract
    // game runs without a menu. Both release it over the main menu.
    for (int32_t road = 0; road < 2; ++road) {
        SCOPED_TRACE(road);
        for (uint8_t key : {kReturn, kSpace, kEscape}) {
            QuickTipsShown = road == 0;
            MainMenuShown = road == 0;
            AttractMode = road == 1;
            plat::headless::KeyDown(key);
            // The key-down has to be dispatched before the flags change. If both halves were
            // pumped together, the menu would see a complete keystroke and send a command.
            Pump();
            QuickTipsShown = 0;
            MainMenuShown = 1;
            plat::headless::KeyUp(key);
            Pump();
        }
        EXPECT_TRUE(g_commands.empty());
    }
}

TEST_F(MenusTest, TheMouseHoversPressesAndClicksThroughAPostedEnter) {
    UpdateMainMenu();
    MouseTo(MainMenu, kOptions);
    EXPECT_EQ(MainMenu.Hovered, kOptions);
    EXPECT_EQ(MenuSounds(), 1);
    int32_t x, y;
    Centre(MainMenu, kOptions, &x, &y);
    // Five pixels right and three down is still inside the item, so the hover does not change and
    // the sound count stays at 1.
    plat::headless::MouseMove(x + 5, y + 3);
    Pump();
    EXPECT_EQ(MainMenu.Hovered, kOptions);
    EXPECT_EQ(MenuSounds(), 1) << "moving within the item plays nothing";
    plat::headless::MouseMove(2, 2);
    Pump();
    EXPECT_EQ(MainMenu.Hovered, -1);

    // Down on Options, up on High scores: nothing.
    Button(true, MainMenu, kOptions);
    EXPECT_EQ(MainMenu.Selected, kOptions);
    EXPECT_EQ(MainMenu.Pressed, kOptions);
    // The press is tied to the item it began on. Letting go over another item clears it and sends
    // nothing.
    Button(false, MainMenu, kHighScores);
    EXPECT_EQ(MainMenu.Pressed, -1);
    EXPECT_TRUE(g_commands.empty());

    // Down and up on Options: an Enter pair is posted, then 103 is sent once.
    g_keys.clear();
    // Any value other than zero would do: it shows that a button press on the menu sets the idle
    // count back to 0.
    AttractIdleTicks = 150;
    Button(true, MainMenu, kOptions);
    EXPECT_EQ(AttractIdleTicks, 0);
    int32_t l, t;
    {
        // The release goes to the top left corner of the rectangle, which still counts as inside.
        // It need not hit the point of the press, only the same item.
        const ClipRect r = GetTrueColorSpriteRect(MainMenu.Items[kOptions].Slot);
        l = r.Left;
        t = r.Top;
    }
    // The release posts the pair: nothing is sent before the queue runs.
    HandleMenuMessage(&MainMenu, MainWindow, plat::WM_LBUTTONUP, 0, plat::MakeMouseLParam(l, t));
    EXPECT_TRUE(g_keys.empty());
    EXPECT_TRUE(g_commands.empty());
    Pump();
    ASSERT_EQ(g_keys.size(), 2u);
    EXPECT_EQ(g_keys[0].message, plat::WM_KEYDOWN);
    EXPECT_EQ(g_keys[1].message, plat::WM_KEYUP);
    for (const Seen& k : g_keys) {
        EXPECT_EQ(k.wParam, 13u);
        EXPECT_EQ(k.lParam, -1);
    }
    // The posted key-down marks Options as the key item and the posted key-up sends it, so two
    // messages give one command.
    EXPECT_EQ(g_commands, (std::vector<int32_t>{103}));
    EXPECT_EQ(MainMenu.Hovered, -1);
    EXPECT_EQ(MainMenu.Pressed, -1);
}

// Left and top belong to the item, right and bottom do not. The last pixel inside is therefore
// Right - 1, Bottom - 1.
TEST_F(MenusTest, TheHitAreaEndsBeforeTheRectanglesRightAndBottom) {
    const ClipRect r = GetTrueColorSpriteRect(MainMenu.Items[kOptions].Slot);
    UpdateMainMenu();
    EXPECT_EQ(FindMenuItemAt(&MainMenu, r.Right - 1, r.Bottom - 1), kOptions);
    EXPECT_EQ(FindMenuItemAt(&MainMenu, r.Right, r.Top), -1);
    EXPECT_EQ(FindMenuItemAt(&MainMenu, r.Left, r.Bottom), -1);
    EXPECT_EQ(FindMenuItemAt(&MainMenu, r.Left - 1, r.Top), -1);

    // An item past the count holding a real set (the left flipper's, slot 0)
    // is never found, so the pause menu never takes a click on the flipper.
    ASSERT_TRUE(LoadTrueColorSprite(0, "RES\\UI\\MMNEW.J24", nullptr, 300, 300));
    PauseMenu.Items[5].Slot = 0;
    MainMenuShown = 0;
    PauseMenuOpen = 1;
    int32_t x, y;
    zeph_test::SlotCentre(0, &x, &y);
    EXPECT_EQ(FindMenuItemAt(&PauseMenu, x, y), -1);
    // The pause menu has items 0 to 4. Item 5 is past the count, 4 is Quit, and 0 is the title,
    // which is drawn but cannot be chosen.
    EXPECT_EQ(IsMenuItemSelectable(&PauseMenu, 5), 0);
    EXPECT_EQ(IsMenuItemSelectable(&PauseMenu, 4), 1);
    EXPECT_EQ(IsMenuItemSelectable(&PauseMenu, 0), 0);
    const int32_t before = PauseMenu.Selected;
    // Repeats the check with a real click through the queue, so that the message path is shown to
    // respect the same limit as FindMenuItemAt.
    plat::headless::MouseButton(false, true, x, y);
    plat::headless::MouseButton(false, false, x, y);
    Pump();
    EXPECT_EQ(PauseMenu.Selected, before);
    EXPECT_EQ(PauseMenu.Hovered, -1);
    EXPECT_TRUE(g_commands.empty());
}

TEST_F(MenusTest, DeactivationClearsTheMouseAndKeyState) {
    UpdateMainMenu();
    Button(true, MainMenu, kOptions);
    plat::headless::KeyDown(kReturn);
    Pump();
    // Set again by hand, so the check that deactivation clears it does not depend on what the
    // Enter key-down left there.
    MainMenu.Pressed = kOptions;
    // Returns 0, where a handled key-up returns 1: the menu resets its own state but does not
    // claim the activation message. The selection survives.
    EXPECT_EQ(HandleMenuMessage(&MainMenu, MainWindow, plat::WM_ACTIVATEAPP, 0, 0), 0);
    EXPECT_EQ(MainMenu.Pressed, -1);
    EXPECT_EQ(MainMenu.Hovered, -1);
    EXPECT_EQ(MainMenu.KeyItem, -1);
    EXPECT_EQ(MainMenu.KeyCode, -1);
    EXPECT_EQ(MainMenu.Selected, kOptions);
}

TEST_F(MenusTest, ThePauseTitleIsDrawnButNeverHoveredOrSelected) {
    MainMenuShown = 0;
    PauseMenuOpen = 1;
    EXPECT_EQ(PauseMenu.Selected, 1) << "the images' load leaves it on Return";
    Key(kUp);
    EXPECT_EQ(PauseMenu.Selected, 4) << "Up from Return wraps to Quit";
    // Up has just left the selection on Quit, so finding 1 after the reopening shows that
    // OpenPauseMenu puts it back on Return.
    PauseMenuOpen = 0;
    OpenPauseMenu(1);
    EXPECT_EQ(PauseMenu.Selected, 1) << "it opens on Return";
    MouseTo(PauseMenu, 0);
    EXPECT_EQ(PauseMenu.Hovered, -1);
    Button(true, PauseMenu, 0);
    EXPECT_EQ(PauseMenu.Selected, 1);
    EXPECT_EQ(PauseMenu.Pressed, -1);
    Button(false, PauseMenu, 0);
    FullRedrawsPending = 3;
    ASSERT_EQ(ComposeFrame(), 1);
    int32_t x, y;
    Centre(PauseMenu, 0, &x, &y);
    // The title in slot 170 stays on frame 0 even after a click on it, while Return in slot 171
    // shows frame 3 as the selected item.
    EXPECT_EQ(zeph_test::FrontPixel(x, y), zeph_test::SlotFramePixel(170, 0));
    Centre(PauseMenu, 1, &x, &y);
    EXPECT_EQ(zeph_test::FrontPixel(x, y), zeph_test::SlotFramePixel(171, 3));
    EXPECT_TRUE(g_commands.empty());
}

// The main menu goes from 1 up to 7 and later down to 1. The pause menu goes 1, 2, 3 and later 4.
// The flags are set directly because OpenPauseMenu would put the pause selection back on 1.
TEST_F(MenusTest, EachMenuKeepsItsSelectionBetweenAppearances) {
    UpdateMainMenu();
    Key(kUp);
    MainMenuShown = 0;
    PauseMenuOpen = 1;
    Key(kDown);
    Key(kDown);
    PauseMenuOpen = 0;
    Key(kDown);  // in play: no menu takes it
    MainMenuShown = 1;
    Key(kDown);
    EXPECT_EQ(MainMenu.Selected, kNewGame);
    MainMenuShown = 0;
    PauseMenuOpen = 1;
    Key(kDown);
    EXPECT_EQ(PauseMenu.Selected, 4);
}

// The frame of an item in a composed frame, case by case.
TEST_F(MenusTest, EachItemShowsTheFrameOfItsState) {
    // One combination of menu state and the frame Options must show for it: 0 plain, 1 hovered, 2
    // held down, 3 selected. Hovering counts only while no other item is pressed by mouse or key.
    struct Case {
        const char* name;
        int32_t pressed, hovered, keyItem, selected;
        int32_t frame;  // of Options
    };
    const Case cases[] = {
        {"pressed and hovered", kOptions, kOptions, -1, kOptions, 2},
        {"pressed alone", kOptions, -1, -1, kOptions, 3},
        {"key item", -1, -1, kOptions, kOptions, 2},
        {"selected", -1, -1, -1, kOptions, 3},
        {"hovered, nothing pending", -1, kOptions, -1, kNewGame, 1},
        {"hovered while another is pressed", kHighScores, kOptions, -1, kHighScores, 0},
        {"hovered during a key press", -1, kOptions, kNewGame, kNewGame, 0},
        {"nothing", -1, -1, -1, kNewGame, 0},
    };
    int32_t x, y;
    Centre(MainMenu, kOptions, &x, &y);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The state is written straight into the menu, with no messages in between, so each case
        // is independent of the one before.
        MainMenu.Pressed = c.pressed;
        MainMenu.Hovered = c.hovered;
        MainMenu.KeyItem = c.keyItem;
        MainMenu.Selected = c.selected;
        ASSERT_EQ(ComposeFrame(), 1);
        EXPECT_EQ(zeph_test::FrontPixel(x, y), zeph_test::SlotFramePixel(162, c.frame));
        // Asks the rule directly as well, so a failure shows whether the choice of frame or the
        // drawing is wrong.
        EXPECT_EQ(MenuItemFrame(&MainMenu, kOptions), c.frame);
    }
}

TEST_F(MenusTest, MenusAreDrawnOnlyWhereTheirFlagsSaySo) {
    struct Case {
        int32_t splash, tips, mainMenu, pause;
        bool mainDrawn, pauseDrawn;
    };
    // The main menu wins when both menu flags are set, and the splash or the quick tips hide both
    // menus.
    const Case cases[] = {
        {0, 0, 1, 0, true, false},  {0, 0, 1, 1, true, false},  {0, 0, 0, 1, false, true},
        {0, 0, 0, 0, false, false}, {0, 1, 1, 0, false, false}, {1, 0, 1, 1, false, false},
    };
    // The last item of each menu serves as a probe: a pixel other than 0 at its centre means that
    // the menu was drawn.
    int32_t mx, my, px, py;
    Centre(MainMenu, kQuit, &mx, &my);
    Centre(PauseMenu, 4, &px, &py);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.splash << c.tips << c.mainMenu << c.pause);
        SplashShown = c.splash;
        QuickTipsShown = c.tips;
        MainMenuShown = c.mainMenu;
        PauseMenuOpen = c.pause;
        // Two frames, so both buffers of the chain were drawn under these flags.
        for (int32_t k = 0; k < 2; ++k) {
            FullRedrawsPending = 3;
            ASSERT_EQ(ComposeFrame(), 1);
        }
        EXPECT_EQ(zeph_test::FrontPixel(mx, my) != 0u, c.mainDrawn);
        EXPECT_EQ(zeph_test::FrontPixel(px, py) != 0u, c.pauseDrawn);
    }
}

TEST_F(MenusTest, TheContinueScreenIsDrawnAndPresentedThreeTimes) {
    MainMenuShown = 0;
    const int64_t flips = plat::GetDisplayChainInfo().flips;
    // With no redraw pending beforehand, the three flips counted below have to come from
    // ShowLoadGameScreen itself.
    FullRedrawsPending = 0;
    ShowLoadGameScreen();
    EXPECT_EQ(plat::GetDisplayChainInfo().flips, flips + 3);
    int32_t x, y;
    zeph_test::SlotCentre(LoadGameSpriteSlot, &x, &y);
    EXPECT_EQ(zeph_test::FrontPixel(x, y), zeph_test::SlotFramePixel(LoadGameSpriteSlot, 0));
}

TEST_F(MenusTest, ScriptsClickItemsAndCheckTheMenuShown) {
    // A script, the exit code of the message loop and the commands it must leave in the journal.
    // Code 0 is a script that ran through, 2 one that failed.
    struct Case {
        const char* script;
        int code;
        std::vector<int32_t> commands;
    };
    // The failing scripts cover a wrong value, an unknown property, an item past the last one, 7,
    // an unknown verb, and checks or clicks after command 1 has taken the menu away.
    const Case cases[] = {
        {"menu click 3; frames 1; expect menu selected 3; expect menu pressed -1; expect menu hovered -1",
         0,
         {103}},
        {"menu click 7; frames 1; expect menu keyitem -1", 0, {107}},
        {"mouse move 0 0; mouse move 512 230; frames 1; expect menu hovered 1", 0, {}},
        {"expect menu selected 2", 2, {}},
        {"expect menu colour 1", 2, {}},
        {"menu click 8", 2, {}},
        {"menu press 3", 2, {}},
        {"command 1; frames 1; trace no menu; expect menu selected 1", 2, {1}},
        {"command 1; frames 1; menu click 1", 2, {1}},
    };
    RegisterShellScriptCommands();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        MainMenuShown = 1;
        PauseMenuOpen = 0;
        // Scripts leave selection, hover and press behind, so each case begins from the reset
        // state.
        ResetMenuState(&MainMenu);
        g_commands.clear();
        // Command 1 stands for a game starting: no menu is left.
        plat::SetWindowProcedure(MainWindow,
                                 [](plat::WindowId w, uint32_t m, plat::WParam wp, plat::LParam lp) {
                                     // The flag drops before the message is passed on, so the gate
                                     // in RecordingProc already finds no menu and the command is
                                     // journaled.
                                     if (m == plat::WM_COMMAND && wp == 1) MainMenuShown = 0;
                                     return RecordingProc(w, m, wp, lp);
                                 });
        zeph_test::LoadScript(c.script);
        EXPECT_EQ(zeph_test::RunMessageLoop(), c.code);
        EXPECT_EQ(g_commands, c.commands);
    }
}

// Repeats the fixture with slot 162, the image of Options, passed to MenuFixtureMembers so that
// this set has a single frame.
class OneFrameMenuTest : public MenusTest {
  protected:
    bool Start() override {
        return zeph_test::StartMenuDisplay(dir_.path(), zeph_test::MenuFixtureMembers(162), 1024,
                                           kDisplayFormat32Bit);
    }
};

TEST_F(OneFrameMenuTest, AOneFrameSetKeepsFrameZeroWhateverTheStateAsks) {
    int32_t x, y;
    Centre(MainMenu, kOptions, &x, &y);
    // Options is first both selected and hovered, then only hovered. With the full set the second
    // state shows frame 1; here both must stay on frame 0.
    for (int32_t selected : {kOptions, kNewGame}) {
        MainMenu.Selected = selected;
        MainMenu.Hovered = kOptions;
        ASSERT_EQ(ComposeFrame(), 1);
        EXPECT_EQ(zeph_test::FrontPixel(x, y), zeph_test::SlotFramePixel(162, 0));
        EXPECT_EQ(TrueColorSprites[162].currentFrame, 0);
    }
}

}  // namespace
