#pragma once
// Settings of the SPRITE animation loads.

#include <cstdint>

// The palette that loaded pixels are remapped to, and whether they are.
extern const uint8_t* SpriteTargetPalette;
extern int32_t RemapSpritesToPalette;
