#include "graphics/palette.h"

uint8_t GamePalette[768] = {};
