#pragma once
// The game's palette: 256 entries of red, green, blue. Indices 10..245 are the
// game's own; 0..9 and 246..255 belong to the system on a palettised screen.
// Also the palette file and the 5-5-5-colour-to-index tables.

#include <cstdint>

constexpr int kGamePaletteFirst = 10;
constexpr int kGamePaletteCount = 236;

extern uint8_t GamePalette[768];

constexpr int32_t kInverseColourMapSize = 32768;

// The live table every lookup reads, and the game palette's own copy.
extern uint8_t* InverseColourMap;
extern uint8_t* GameInverseColourMap;

int32_t LoadPalette(const char* path, uint8_t* palette);
int32_t AllocInverseColourTables();
void BuildInverseColourTable(const uint8_t* palette, uint8_t* table);
int32_t RestoreInverseColourTable();
