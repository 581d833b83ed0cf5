#pragma once
// Loading the table: maps, flippers, ball, table objects, fonts, level script, menus.

#include <cstdint>

// Object types of the table's objects.
constexpr int32_t TableObjectRebound = 2;
constexpr int32_t TableObjectSideGate = 18;

// One object of the table (rebounds, side gates, panels, lamps, gauges).
struct TableObject {
    int32_t ObjectType;  // 2 rebound, 18 side gate, 22 display panel, 3 flipper lamp, 23 health gauge; 0 ends
    int32_t CentreX;     // table pixels (-1 none): sound position and hit distance
    int32_t CentreY;
};

constexpr int32_t TableObjectCount = 256;
// The run-time copy of the table's objects.
extern TableObject TableObjects[TableObjectCount];

// 1 when the table maps, the ball animation and the menu images loaded.
int32_t LoadTable();
