#pragma once
// The score report a first place may send to the score web page.

#include <cstdint>

// Builds the report for the player's finished game and opens the page.
void SendScoreReport(const char* playerName, int32_t score, int32_t world, int32_t mission);
