/*
 * Defines the three panel calls with empty bodies, so calling them changes nothing.
 */
#include "shell/hud_panels.h"

void HideInfoPanels() {}
void DrawInfoPanel() {}
void DrawScorePanel() {}
