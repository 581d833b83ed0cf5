#pragma once
// The game rules' operations that the table tier calls by name: the loader
// thread redraws the table objects over the reloaded playfield. Defined in
// ball_game_logic.cpp.

// Draws table object i at its frame (always with force).
void RefreshTableObject(int i, int force);
