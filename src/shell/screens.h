#pragma once
// The loading indicator, the quick tips, the menus and the pause menu's opening and closing.

#include <cstdint>

// A menu item's image set: its true-colour sprite slot, file and the shift of
// its art position (the main menu's images sit 52 px left of their files).
struct MenuImage {
    int32_t Slot;
    const char* File;
    int32_t Shift;
};
constexpr int32_t MenuImageCount = 15;
extern const MenuImage MenuImages[MenuImageCount];

// The full-screen sprites, loaded at start-up without a shift.
struct ScreenSprite {
    int32_t Slot;
    const char* File;
};
constexpr int32_t LoadingSpriteSlot = 251;
constexpr int32_t QuickTipsSpriteSlot = 253;
constexpr int32_t LoadGameSpriteSlot = 254;
constexpr int32_t ScreenSpriteCount = 3;
extern const ScreenSprite ScreenSprites[ScreenSpriteCount];

// A menu of true-colour sprite items, 40 words as stored.
constexpr int32_t MenuItemCount = 16;
struct MenuItem {
    int32_t Slot;     // 256 or more ends drawing
    int32_t Command;  // 0 or -1 sends nothing
};
struct SpriteMenu {
    int32_t ItemCount;
    int32_t FirstSelectable;
    int32_t HideUnselectable;
    MenuItem Items[MenuItemCount];
    int32_t Selected;
    int32_t Pressed;
    int32_t Hovered;
    int32_t KeyItem;
    int32_t KeyCode;
};
extern SpriteMenu MainMenu;
extern SpriteMenu PauseMenu;

// The tip shown, and the multimedia time of the last loading blink.
extern int32_t CurrentTip;
extern uint32_t LoadingBlinkTime;
// Blinks at most this often.
constexpr uint32_t LoadingBlinkPeriodMs = 300;

// The frame step's Present, set by start-up (the screens sit below the frame
// step, which reaches the table loading that blinks them).
extern int32_t (*PresentFunction)();

void LoadScreenImages();
// Steps the loading indicator when more than 300 ms passed since the last blink.
void BlinkLoading();
// The loading indicator at rest.
void FinishLoadingAnimation();
// The frame the loading indicator shows.
int32_t LoadingIndicatorFrame();
// 1 when the image loaded into the slot; its x moves by shift art pixels.
int32_t LoadMenuItemImage(const char* path, int32_t slot, int32_t shift);
// Every menu image in slot order; 1 only if all loaded.
int32_t LoadMenuImages();
void ResetMenuState(SpriteMenu* menu);
void OpenPauseMenu(int32_t unused);
void ClosePauseMenu();
// The quick tips: a random one of the four, the next one (3 wraps to 0), and
// whether a point lies on the tips' picture.
void ShowQuickTips();
void ShowNextQuickTip();
int32_t IsOnQuickTips(int32_t x, int32_t y);

// The menus as stored and the screens' values (tests).
void ResetScreens();
