/*
 * Runs the main and pause menus: window messages change a menu's selection, hover and press state,
 * and drawing turns that state into a sprite frame for each item shown. DispatchMenuMessage picks
 * the menu on show, and a result of 1 tells the window procedure that the message is used up.
 * Keyboard and mouse share one path, since a click posts an Enter press and release, and the
 * release sends the item's command to the main window. UpdateMainMenu has to run before the main
 * menu is read, because the selectable range follows the saved game and the difficulty.
 */
#include "shell/menus.h"

#include "audio/sound_slots.h"
#include "graphics/display.h"
#include "graphics/true_color_sprite_surface.h"
#include "graphics/true_color_sprites.h"
#include "platform/keys.h"
#include "platform/window.h"
#include "resources/program_state.h"
#include "resources/score_file.h"
#include "shell/commands.h"
#include "shell/shell_calls.h"
#include "shell/startup.h"

namespace {

constexpr int32_t kMainMenuItems = 8;
constexpr int32_t kSkillItem = 2;
constexpr int32_t kSkillSlots[3] = {180, 181, 182};
constexpr int32_t kEnter = 13;
constexpr int32_t kSpace = 32;
constexpr int32_t kEscape = 27;
constexpr int32_t kReturnToGame = 110;

void PlayMenuSound() { PlaySoundAt(MenuSoundSlot, TableCentreX, TableTopY, 0.0f, 0, 0); }

// A slot that ends the item list (the unused items hold 256).
bool EndsItems(int32_t slot) { return slot < 0 || slot >= kTrueColorSpriteSlots; }

int32_t ItemLimit(const SpriteMenu* menu) {
    return menu->ItemCount < MenuItemCount ? menu->ItemCount : MenuItemCount;
}

// -1 matches no item and no key, so a release without a recorded press sends nothing.
void ClearKeyState(SpriteMenu* menu) {
    menu->KeyItem = -1;
    menu->KeyCode = -1;
}

// Mouse messages carry signed 16-bit coordinates.
int32_t MouseX(plat::LParam lParam) {
    // The cast keeps the sign: a low word of 0xFFFF becomes -1, not 65535.
    return static_cast<int16_t>(plat::LowWord(static_cast<uintptr_t>(lParam)));
}
int32_t MouseY(plat::LParam lParam) {
    return static_cast<int16_t>(plat::HighWord(static_cast<uintptr_t>(lParam)));
}

void OnKeyDown(SpriteMenu* menu, uint32_t key) {
    // A key press cancels a mouse press in progress, so the later button release matches no item.
    menu->Pressed = -1;
    ClearKeyState(menu);
    if (key == plat::VK_TAB) key = plat::ShiftHeld() ? plat::VK_UP : plat::VK_DOWN;
    switch (key) {
        case kEnter:
        case kSpace:
            // The press only records the item; its command goes out on release.
            menu->KeyItem = menu->Selected;
            menu->KeyCode = static_cast<int32_t>(key);
            PlayMenuSound();
            break;
        case kEscape:
            menu->KeyCode = kEscape;
            PlayMenuSound();
            break;
        case plat::VK_UP:
            // The selection wraps within the selectable range: with FirstSelectable 1 and 8 items,
            // Up from 1 goes to 7 and Down from 7 goes to 1.
            if (--menu->Selected < menu->FirstSelectable) menu->Selected = menu->ItemCount - 1;
            PlayMenuSound();
            break;
        case plat::VK_DOWN:
            if (++menu->Selected >= menu->ItemCount) menu->Selected = menu->FirstSelectable;
            PlayMenuSound();
            break;
        default:
            break;
    }
}

int32_t OnKeyUp(SpriteMenu* menu, uint32_t key) {
    if (key == kEnter || key == kSpace) {
        // Only the item the key went down on, still selected, is sent.
        const bool sends = menu->KeyCode == static_cast<int32_t>(key) && menu->KeyItem == menu->Selected;
        // Clearing must follow the test above, which reads these fields.
        ClearKeyState(menu);
        if (sends && IsMenuItemSelectable(menu, menu->Selected)) {
            const int32_t command = menu->Items[menu->Selected].Command;
            // Items holding 0 or -1 have no command, so Enter on them is silent on release.
            if (command != 0 && command != -1) {
                PlayMenuSound();
                plat::SendMessage(MainWindow, plat::WM_COMMAND, static_cast<plat::WParam>(command), 0);
            }
        }
        return 1;
    }
    if (key == kEscape && menu->KeyCode == kEscape) {
        PaletteRealizePending = 1;
        // With no pause menu open, the release is used up without a command.
        if (PauseMenuOpen) plat::SendMessage(MainWindow, plat::WM_COMMAND, kReturnToGame, 0);
        return 1;
    }
    ClearKeyState(menu);
    return 0;
}

}  // namespace

void UpdateMainMenu() {
    SpriteMenu& m = MainMenu;
    const int32_t difficulty = CurrentSettings.Difficulty;
    // Item 0 needs a saved game of the current difficulty. Otherwise it is hidden and a selection
    // resting on it moves to item 1.
    if (LoadedSavedGame.Present && LoadedSavedGame.Difficulty == difficulty) {
        m.FirstSelectable = 0;
        m.HideUnselectable = 0;
    } else {
        m.FirstSelectable = 1;
        if (m.Selected < 1) m.Selected = 1;
        m.HideUnselectable = 1;
    }
    // Any difficulty other than 0 or 1 takes the third sprite, so an odd value cannot index past
    // the table.
    m.Items[kSkillItem].Slot = difficulty == 0   ? kSkillSlots[0]
                               : difficulty == 1 ? kSkillSlots[1]
                                                 : kSkillSlots[2];
    m.ItemCount = kMainMenuItems;
    // A selection past the items falls back to the first selectable one.
    if (m.Selected >= m.ItemCount) m.Selected = m.FirstSelectable;
}

// The test for i >= 0 lets callers pass on the -1 that FindMenuItemAt returns for a miss.
int32_t IsMenuItemSelectable(const SpriteMenu* menu, int32_t i) {
    return menu && i >= menu->FirstSelectable && i >= 0 && i < ItemLimit(menu) ? 1 : 0;
}

// The first match in list order wins. Hidden or unselectable items can be returned too, so callers
// check with IsMenuItemSelectable.
int32_t FindMenuItemAt(const SpriteMenu* menu, int32_t x, int32_t y) {
    if (!menu) return -1;
    const int32_t n = ItemLimit(menu);
    for (int32_t i = 0; i < n; ++i) {
        const int32_t slot = menu->Items[i].Slot;
        if (EndsItems(slot)) break;
        // Right and bottom are one past the last pixel.
        const ClipRect r = GetTrueColorSpriteRect(slot);
        if (x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom) return i;
    }
    return -1;
}

int32_t HandleMenuMessage(SpriteMenu* menu, plat::WindowId window, uint32_t message, plat::WParam wParam,
                          plat::LParam lParam) {
    (void)window;
    if (!menu) return 0;
    switch (message) {
        case plat::WM_ACTIVATEAPP:
            menu->Pressed = -1;
            menu->Hovered = -1;
            ClearKeyState(menu);
            return 0;
        case plat::WM_KEYDOWN:
            // Input restarts the countdown to the attract game.
            AttractIdleTicks = 0;
            OnKeyDown(menu, static_cast<uint32_t>(wParam));
            return 0;
        case plat::WM_KEYUP:
            AttractIdleTicks = 0;
            return OnKeyUp(menu, static_cast<uint32_t>(wParam));
        case plat::WM_MOUSEMOVE: {
            AttractIdleTicks = 0;
            const int32_t i = FindMenuItemAt(menu, MouseX(lParam), MouseY(lParam));
            if (!IsMenuItemSelectable(menu, i)) {
                // Leaving an item is silent, and moving within one does not repeat the sound.
                menu->Hovered = -1;
            } else if (i != menu->Hovered) {
                menu->Hovered = i;
                PlayMenuSound();
            }
            return 1;
        }
        case plat::WM_LBUTTONDOWN: {
            AttractIdleTicks = 0;
            const int32_t i = FindMenuItemAt(menu, MouseX(lParam), MouseY(lParam));
            if (IsMenuItemSelectable(menu, i)) {
                // Selected must move too, because the Enter posted on release acts on the
                // selection and not on the pointer's place.
                menu->Selected = menu->Pressed = menu->Hovered = i;
                PlayMenuSound();
            }
            ClearKeyState(menu);
            return 1;
        }
        case plat::WM_LBUTTONUP: {
            AttractIdleTicks = 0;
            const int32_t i = FindMenuItemAt(menu, MouseX(lParam), MouseY(lParam));
            if (IsMenuItemSelectable(menu, i) && i == menu->Pressed) {
                // A click acts through the same path as the Enter key.
                plat::PostMessage(MainWindow, plat::WM_KEYDOWN, kEnter, -1);
                // Both messages are posted, so they arrive after the state is cleared below; the
                // press then records the item and this release sends it.
                plat::PostMessage(MainWindow, plat::WM_KEYUP, kEnter, -1);
                PlayMenuSound();
            }
            menu->Pressed = -1;
            menu->Hovered = -1;
            ClearKeyState(menu);
            return 1;
        }
        default:
            return 0;
    }
}

int32_t DispatchMenuMessage(plat::WindowId window, uint32_t message, plat::WParam wParam,
                            plat::LParam lParam) {
    if (SplashShown || QuickTipsShown) return 0;
    if (MainMenuShown) {
        UpdateMainMenu();
        return HandleMenuMessage(&MainMenu, window, message, wParam, lParam);
    }
    // Any other nonzero value leaves the message to the main window.
    if (PauseMenuOpen == 1) return HandleMenuMessage(&PauseMenu, window, message, wParam, lParam);
    return 0;
}

// The order of the tests sets the priority: an item both selected and hovered gets 3, not 1. A
// pressed item drops from 2 to 3 while the pointer is off it.
int32_t MenuItemFrame(const SpriteMenu* menu, int32_t i) {
    if (i == menu->Pressed) return i == menu->Hovered ? 2 : 3;
    if (i == menu->KeyItem) return 2;
    if (i == menu->Selected) return 3;
    if (i == menu->Hovered && menu->Pressed == -1 && menu->KeyItem == -1) return 1;
    return 0;
}

void DrawMenu(SpriteMenu* menu, int32_t visible) {
    if (!menu || !visible) return;
    const int32_t n = ItemLimit(menu);
    for (int32_t i = 0; i < n; ++i) {
        // Skipping keeps the later items drawn, whereas an unused slot ends the list.
        if (menu->HideUnselectable && i < menu->FirstSelectable) continue;
        const int32_t slot = menu->Items[i].Slot;
        if (EndsItems(slot)) break;
        // A set with fewer frames keeps the frame it has.
        SetTrueColorSpriteFrame(slot, MenuItemFrame(menu, i));
        DrawTrueColorSpriteToSurface(slot);
    }
}

void DrawMenus() {
    if (SplashShown || QuickTipsShown) return;
    UpdateMainMenu();
    DrawMenu(&MainMenu, MainMenuShown);
    // The main menu wins when both flags are set.
    DrawMenu(&PauseMenu, !MainMenuShown && PauseMenuOpen == 1);
}

void ShowLoadGameScreen() {
    DrawTrueColorSprite(LoadGameSpriteSlot);
    FullRedrawsPending = 3;
    for (int32_t i = 0; i < 3; ++i) Present();
}
