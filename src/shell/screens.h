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

void LoadScreenImages();
void BlinkLoading();
void FinishLoadingAnimation();
// The menus over the composed frame; nothing is drawn yet.
void DrawMenus();
void OpenPauseMenu(int32_t unused);
void ClosePauseMenu();
