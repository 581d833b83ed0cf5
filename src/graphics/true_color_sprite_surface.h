#pragma once
// True-colour sprite sets drawn straight into the locked surface: the dirty
// area goes to the composition's log, so this sits above both.

#include <cstdint>

// The slot's current frame into the locked surface, its rectangle logged in
// the dirty log of the current flip buffer.
void DrawTrueColorSpriteToSurface(int32_t slot);
