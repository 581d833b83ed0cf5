#pragma once
// The HUD panels: the level panel (world, mission, time left) over the left
// display and the score panel (score, last award, lives) over the right one,
// drawn into their text layers while their display object is lit.

#include <cstdint>

#include "shell/shell_calls.h"

// The frame of a display object while it is lit and its panel shows.
constexpr int32_t LitDisplayFrame = 7;
// Table objects of the left and the right display.
constexpr int32_t LevelDisplayObject = 4;
constexpr int32_t ScoreDisplayObject = 5;
// Every text is built in a buffer of this size.
constexpr int32_t HudTextSize = 64;

// HideInfoPanels, DrawInfoPanel and DrawScorePanel are declared with the
// shell's other calls from the game rules.
