#include "graphics/true_color_sprites.h"

// No sets are loaded yet: nothing to page in.
void TouchTrueColorSprites() {}

void RefreshTrueColorSprites() {}
