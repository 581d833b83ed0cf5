#pragma once
// The game's palette: 256 entries of red, green, blue. Indices 10..245 are the
// game's own; 0..9 and 246..255 belong to the system on a palettised screen.
// Also the palette file and the 5-5-5-colour-to-index tables.

#include <cstdint>

constexpr int kGamePaletteFirst = 10;
constexpr int kGamePaletteCount = 236;
constexpr int32_t kPaletteFileSize = 768;

extern uint8_t GamePalette[768];

constexpr int32_t kInverseColourMapSize = 32768;

// The live table every lookup reads, and the game palette's own copy.
extern uint8_t* InverseColourMap;
extern uint8_t* GameInverseColourMap;

// 1 when exactly 768 bytes were read into `palette`. A missing file leaves it
// as it was, a short one leaves the bytes that were there; both are traced.
int32_t LoadPalette(const char* path, uint8_t* palette);
// Allocates whichever of the two tables does not exist yet; 0 when one fails.
int32_t AllocInverseColourTables();
// The nearest game index (10..245) for every 15-bit colour of a 768-byte palette.
void BuildInverseColourTable(const uint8_t* palette, uint8_t* table);
// Copies the game's table over the live one; 0 when either is missing.
int32_t RestoreInverseColourTable();
// The live table's index for an 8-bit colour; 0 without a live table.
uint8_t InverseColourLookup(int32_t red, int32_t green, int32_t blue);

// Frees both tables and clears the palette (test and tool resets).
void ResetPaletteState();
