#pragma once
// The loading indicator, the quick tips and the pause menu's opening and closing.

#include <cstdint>

void LoadScreenImages();
void BlinkLoading();
void FinishLoadingAnimation();
void OpenPauseMenu(int32_t unused);
void ClosePauseMenu();
