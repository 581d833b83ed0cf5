#pragma once
// The autoplayer of the attract game.

void AutoPlay(int row);
