#pragma once
// The backdrop blended into the table pictures.

#include <cstdint>

// The backdrops by index; an empty name means no backdrop change.
constexpr int32_t BackgroundCount = 8;
extern const char BackgroundNames[BackgroundCount][64];
// The backdrop the next load uses (0 at start-up; the game flow sets it).
extern int32_t BackgroundIndex;

int32_t LoadBackground(int32_t n);
void ComposeBackdrop();
