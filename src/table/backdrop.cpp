#include "table/backdrop.h"

// Start-up steps; the backdrops are not loaded yet.
int32_t LoadBackground(int32_t n) { return n >= 0 && n < 8 ? 1 : 0; }
void ComposeBackdrop() {}
