#pragma once
// The game palette file and the 5-5-5-colour-to-index tables.

#include <cstdint>

constexpr int32_t kInverseColourMapSize = 32768;

// The live table every lookup reads, and the game palette's own copy.
extern uint8_t* InverseColourMap;
extern uint8_t* GameInverseColourMap;

int32_t LoadPalette(const char* path, uint8_t* palette);
int32_t AllocInverseColourTables();
void BuildInverseColourTable(const uint8_t* palette, uint8_t* table);
int32_t RestoreInverseColourTable();
