// Fixtures of the menu and HUD tests: menu sets of four plain frames laid out
// in menu order, the screen sprites, test fonts whose glyphs are each one
// colour of their own, and a display brought up as start-up does.
#pragma once

#include <cstdint>
#include <string>

#include "graphics/fonts.h"
#include "support/table_fixture.h"

namespace zeph_test {

// The glyph g of every test font is filled with this index.
constexpr uint8_t TestGlyphIndex(int32_t g) { return static_cast<uint8_t>(60 + g); }

// Art rectangles of the menu items, in item order; the main menu's sets sit
// 52 art pixels right of their place, as the game moves them left.
constexpr int32_t kMenuItemArtWidth = 200;
constexpr int32_t kMenuItemArtHeight = 40;
constexpr int32_t kMainMenuItemArtX = 412;
constexpr int32_t kPauseMenuItemArtX = 100;
inline int32_t MainMenuItemArtY(int32_t item) { return 150 + 60 * item; }
inline int32_t PauseMenuItemArtY(int32_t item) { return 200 + 60 * item; }

// The palette, the 15 menu sets (four frames each, one for `oneFrameSlot`'s
// set), the screen sprites and the four fonts (DIG_800 left out when asked).
TableMembers MenuFixtureMembers(int32_t oneFrameSlot = -1, bool withDig800 = true);

// Writes the members as an archive in dir, mounts it and brings up a display
// of the width (3:4) and format with its window, chain, render buffers,
// palette and colour tables, the menu images, the screen sprites and the fonts
// with their layers. False when a step failed.
bool StartMenuDisplay(const std::string& dir, const TableMembers& members, int32_t width, int32_t format);

// The centre of a true-colour slot's rectangle.
void SlotCentre(int32_t slot, int32_t* x, int32_t* y);
// The display pixel of the front buffer at (x, y), and of frame f of a slot
// (the sets are plain, so any of its pixels).
uint32_t FrontPixel(int32_t x, int32_t y);
uint32_t SlotFramePixel(int32_t slot, int32_t frame);

}  // namespace zeph_test
