#pragma once
// True-colour sprite sets ("SPR24").

// Reads through every frame once so it is in memory before play.
void TouchTrueColorSprites();

// The composition's per-frame copy of the raised slots; no sets are loaded yet.
void RefreshTrueColorSprites();
