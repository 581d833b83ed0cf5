#pragma once
// The game's palette: 256 entries of red, green, blue. Indices 10..245 are the
// game's own; 0..9 and 246..255 belong to the system on a palettised screen.

#include <cstdint>

constexpr int kGamePaletteFirst = 10;
constexpr int kGamePaletteCount = 236;

extern uint8_t GamePalette[768];
