#include "graphics/layered_sprites.h"

// No animations are loaded yet: nothing to page in.
void TouchSpriteAnimations() {}
