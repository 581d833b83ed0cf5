#pragma once
// Loading the table: maps, flippers, ball, table objects, fonts, level script, menus.

#include <cstdint>

#include "table/table_objects.h"

// Files and sizes the table loading checks.
constexpr const char* TableDepthMapFile = "RES\\Z\\P_FIELD.Z16";
constexpr const char* SurfaceMapFile = "RES\\MASK\\P_MASK2.LSC";
constexpr const char* TableMapsFile = "RES\\TABLES\\P_FIELD.MAM";
constexpr const char* BallAnimationFile = "RES\\ANIM\\BALL.IMG";
constexpr const char* DigitAnimationFile = "RES\\ANIM\\DIGIT.IMG";
constexpr const char* QuickTipsIndicatorFile = "RES\\ANIM\\FM_02.IMG";
constexpr int32_t SurfaceMapWidth = 1024;
// The saver zone and the launch lanes reach this row.
constexpr int32_t SurfaceMapMinHeight = 2034;
constexpr int32_t BallFrameCount = 50;
// Picture and depth frames the flipper phase machine selects (0..16).
constexpr int32_t FlipperPictureFrames = 17;
constexpr const char* FlipperOverlayFile = "RES\\ANIM\\FLIT.J24";
constexpr int32_t FlipperOverlayFrameCount = 97;
constexpr int32_t DigitAnimationSlot = 502;
constexpr int32_t QuickTipsIndicatorSlot = 360;

// The palette the ball animation brought (the shade tables are built from it).
extern uint8_t BallPalette[768];
// The surface map's own palette (unused by the game).
extern uint8_t CollisionMapPalette[768];

// 1 when the table maps, the ball animation and the menu images loaded.
int32_t LoadTable();
// The depth map, the surface map and the flipper assets; 1 only if all loaded
// and passed their checks.
int32_t LoadTableMaps();
// The table objects and the game's other data; 1 only if every load succeeded.
int32_t LoadGameData();

// Frees what the table loading filled (maps, ball, table-object layers) and
// puts the definitions back (tests and tools).
void ResetTableLoading();
