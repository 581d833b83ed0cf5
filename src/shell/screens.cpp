/*
 * Loads the loading, quick tip, continue and menu pictures into true-colour sprite slots, shows
 * two of them outside the frame loop, and opens and closes the pause menu. The loading and quick
 * tip pictures go through one helper that picks a frame, draws it and calls PresentFunction when
 * start-up has set it. The menus live as mutable copies of constant templates, so a reset is a
 * plain assignment. Pictures must be loaded before they are shown, since showing one only changes
 * the frame of its slot.
 */
#include "shell/screens.h"

#include <cstring>

#include "graphics/composition.h"
#include "graphics/display.h"
#include "graphics/display_descriptor.h"
#include "graphics/sprite_loading.h"
#include "graphics/true_color_sprites.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "resources/helpers.h"
#include "shell/shell_state.h"

const MenuImage MenuImages[MenuImageCount] = {
    {160, "RES\\UI\\MMCONT.J24", -52}, {161, "RES\\UI\\MMNEW.J24", -52},  {162, "RES\\UI\\MMOPT.J24", -52},
    {163, "RES\\UI\\MMHSC.J24", -52},  {164, "RES\\UI\\MMHE.J24", -52},   {165, "RES\\UI\\MMAB.J24", -52},
    {166, "RES\\UI\\MMQU.J24", -52},   {170, "RES\\UI\\PMTIT.J24", 0},    {171, "RES\\UI\\PMRET.J24", 0},
    {172, "RES\\UI\\PMOPT.J24", 0},    {173, "RES\\UI\\PMQM.J24", 0},     {174, "RES\\UI\\PMQW.J24", 0},
    {180, "RES\\UI\\MMSK_B.J24", -52}, {181, "RES\\UI\\MMSK_N.J24", -52}, {182, "RES\\UI\\MMSK_E.J24", -52},
};

const ScreenSprite ScreenSprites[ScreenSpriteCount] = {
    {LoadingSpriteSlot, "RES\\UI\\LOADING.J24"},
    {QuickTipsSpriteSlot, "RES\\UI\\QTIPS.J24"},
    {LoadGameSpriteSlot, "RES\\UI\\LOADGAME.J24"},
};

namespace {

// Unused items end drawing (slot 256).
constexpr SpriteMenu kMainMenu = {
    8,
    0,
    0,
    {{160, 125},
     {161, 101},
     {180, 102},
     {162, 103},
     {163, 104},
     {164, 106},
     {165, 109},
     {166, 107},
     {256, 0},
     {256, 0},
     {256, 0},
     {256, 0},
     {256, 0},
     {256, 0},
     {256, 0},
     {256, 0}},
    0,
    -1,
    -1,
    -1,
    -1,
};
// Item 0 is the title: FirstSelectable is 1 and its command is -1, so selection starts at item 1.
constexpr SpriteMenu kPauseMenu = {
    5,
    1,
    0,
    {{170, -1},
     {171, 110},
     {172, 111},
     {173, 112},
     {174, 113},
     {256, 0},
     {256, 0},
     {256, 0},
     {256, 0},
     {256, 0},
     {256, 0},
     {256, 0},
     {256, 0},
     {256, 0},
     {256, 0},
     {256, 0}},
    1,
    -1,
    -1,
    -1,
    -1,
};

// A path of exactly 200 characters is still accepted; 201 is refused.
constexpr size_t kMaxMenuImagePath = 200;

// Shows a frame of a screen sprite at once, outside the frame loop.
void ShowScreenSpriteFrame(int32_t slot, int32_t frame) {
    // The frame has to be chosen before the draw, and the draw done before the present, or the old
    // picture would be flipped. With no PresentFunction the sprite is drawn but not flipped.
    SetTrueColorSpriteFrame(slot, frame);
    DrawTrueColorSprite(slot);
    FullRedrawsPending = 3;
    if (PresentFunction) PresentFunction();
}

void ShowLoadingFrame(int32_t frame) { ShowScreenSpriteFrame(LoadingSpriteSlot, frame); }

}  // namespace

int32_t (*PresentFunction)() = nullptr;
SpriteMenu MainMenu = kMainMenu;
SpriteMenu PauseMenu = kPauseMenu;
int32_t CurrentTip = 0;
uint32_t LoadingBlinkTime = 0;

void LoadScreenImages() {
    for (const ScreenSprite& s : ScreenSprites) LoadTrueColorSprite(s.Slot, s.File, nullptr, 0, 0);
}

void BlinkLoading() {
    const uint32_t now = plat::MultimediaTimeMs();
    // Unsigned subtraction keeps the period right when the clock wraps: a last blink at 0xFFFFFF00
    // and a time of 100 give 356 ms, so the indicator steps.
    if (now - LoadingBlinkTime <= LoadingBlinkPeriodMs) return;
    // Frames 1 and 2 alternate; the resting frame 0 goes to 1.
    ShowLoadingFrame(LoadingIndicatorFrame() == 1 ? 2 : 1);
    LoadingBlinkTime = now;
}

void FinishLoadingAnimation() { ShowLoadingFrame(0); }

int32_t LoadingIndicatorFrame() { return TrueColorSprites[LoadingSpriteSlot].currentFrame; }

int32_t LoadMenuItemImage(const char* path, int32_t slot, int32_t shift) {
    if (slot < 0 || slot >= 256 || !path || !path[0] || std::strlen(path) > kMaxMenuImagePath) return 0;
    if (!LoadTrueColorSprite(slot, path, nullptr, 0, 0)) return 0;
    // The shift is in art pixels, so it is scaled to the screen: -52 at a scale of 0.5 moves the
    // sprite 26 pixels left. It is added to the x left by the load, so it must follow a successful
    // one.
    TrueColorSprites[slot].x += TruncToInt(shift * Display.scale);
    return 1;
}

int32_t LoadMenuImages() {
    // Cropping is off just for these loads and goes back on below even when one fails. A failure
    // does not stop the loop, so the remaining images still load.
    CropLayeredSprites = 0;
    int32_t ok = 1;
    for (const MenuImage& m : MenuImages)
        if (!LoadMenuItemImage(m.File, m.Slot, m.Shift)) ok = 0;
    ResetMenuState(&MainMenu);
    ResetMenuState(&PauseMenu);
    CropLayeredSprites = 1;
    return ok;
}

void ResetMenuState(SpriteMenu* menu) {
    if (!menu) return;
    // The selection returns to the first selectable item, 0 for the main menu and 1 for the pause
    // menu; -1 stands for no item.
    menu->Selected = menu->FirstSelectable;
    menu->Pressed = -1;
    menu->KeyItem = -1;
    menu->Hovered = -1;
}

namespace {

// Setting the cursor where it is makes the system show it again.
void ResetCursorInPlace() {
    int x = 0;
    int y = 0;
    plat::GetCursorPosition(&x, &y);
    plat::SetCursorPosition(x, y);
}

void ShowTip(int32_t tip) { ShowScreenSpriteFrame(QuickTipsSpriteSlot, tip); }

}  // namespace

void OpenPauseMenu(int32_t unused) {
    (void)unused;
    FullRedrawsPending = 3;
    ResetCursorInPlace();
    PauseMenuOpen = 1;
    // Return is the pause menu's first choice each time it opens.
    PauseMenu.Selected = 1;
}

void ClosePauseMenu() {
    FullRedrawsPending = 3;
    PauseMenuOpen = 0;
    ResetCursorInPlace();
    // The frame step holds the game for ten more frames.
    PauseHoldFrames = 10;
}

void ShowQuickTips() {
    CurrentTip = RandomInt(4);
    ShowTip(CurrentTip);
}

void ShowNextQuickTip() {
    CurrentTip += 1;
    // Both ends are checked, so a CurrentTip outside 0..3 also comes back to the first tip.
    if (CurrentTip < 0 || CurrentTip > 3) CurrentTip = 0;
    ShowTip(CurrentTip);
}

int32_t IsOnQuickTips(int32_t x, int32_t y) {
    // The rectangle ends one past its last column and row.
    const ClipRect r = GetTrueColorSpriteRect(QuickTipsSpriteSlot);
    return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom ? 1 : 0;
}

void ResetScreens() {
    MainMenu = kMainMenu;
    PauseMenu = kPauseMenu;
    CurrentTip = 0;
    LoadingBlinkTime = 0;
    // Until this is set again, pictures shown outside the frame loop are drawn without a present.
    PresentFunction = nullptr;
}
