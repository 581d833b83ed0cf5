#pragma once
// The HUD panels: the level and score texts over the display panels.

// The panels come with the menus; until then nothing is drawn.
void HideInfoPanels();
void DrawInfoPanel();
void DrawScorePanel();
