#include "graphics/palette.h"

uint8_t GamePalette[768] = {};
uint8_t* InverseColourMap = nullptr;
uint8_t* GameInverseColourMap = nullptr;

// Start-up steps; the palette file and the tables are not built yet.
int32_t LoadPalette(const char* path, uint8_t* palette) {
    (void)path;
    (void)palette;
    return 1;
}

int32_t AllocInverseColourTables() { return 1; }

void BuildInverseColourTable(const uint8_t* palette, uint8_t* table) {
    (void)palette;
    (void)table;
}

int32_t RestoreInverseColourTable() { return 1; }
