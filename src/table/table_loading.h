#pragma once
// Loading the table: maps, flippers, ball, table objects, fonts, level script, menus.

#include <cstdint>

// 1 when the table maps, the ball animation and the menu images loaded.
int32_t LoadTable();
