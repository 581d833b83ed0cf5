#include "graphics/sprite_loading.h"

const uint8_t* SpriteTargetPalette = nullptr;
int32_t RemapSpritesToPalette = 0;
