#include "shell/screens.h"

#include "graphics/composition.h"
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

// The screen sprites are not drawn yet.
void LoadScreenImages() {}
void BlinkLoading() {}
void FinishLoadingAnimation() {}
void DrawMenus() {}

void OpenPauseMenu(int32_t unused) {
    (void)unused;
    FullRedrawsPending = 3;
    PauseMenuOpen = 1;
}

void ClosePauseMenu() {
    FullRedrawsPending = 3;
    PauseMenuOpen = 0;
    // The frame step holds the game for ten more frames.
    PauseHoldFrames = 10;
}
