#include "table/backdrop.h"

const char BackgroundNames[BackgroundCount][64] = {
    "RES\\TGA\\BG_0001.JPG",
    "RES\\TGA\\BG_0002.JPG",
    "RES\\TGA\\BG_0004.JPG",
    "RES\\TGA\\BG_0005.JPG",
    "RES\\TGA\\BG_0006.JPG",
    "RES\\TGA\\BG_0007.JPG",
    "",
    "",
};
int32_t BackgroundIndex = 0;

// Start-up steps; the backdrops are not loaded yet.
int32_t LoadBackground(int32_t n) { return n >= 0 && n < 8 ? 1 : 0; }
void ComposeBackdrop() {}
