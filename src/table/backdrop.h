#pragma once
// The backdrop blended into the table pictures.

#include <cstdint>

int32_t LoadBackground(int32_t n);
void ComposeBackdrop();
