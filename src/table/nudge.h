#pragma once
// Nudging and table shake; the table maps' page-in.

void UpdateNudge();
void WarmUpTableMaps();
