#include "shell/screens.h"

#include "graphics/composition.h"
#include "shell/shell_state.h"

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
