#pragma once
// The loading indicator, the quick tips, the menus and the pause menu's opening and closing.

#include <cstdint>

void LoadScreenImages();
void BlinkLoading();
void FinishLoadingAnimation();
// The menus over the composed frame; nothing is drawn yet.
void DrawMenus();
void OpenPauseMenu(int32_t unused);
void ClosePauseMenu();
