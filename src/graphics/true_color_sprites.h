#pragma once
// True-colour sprite sets ("SPR24").

// Reads through every frame once so it is in memory before play.
void TouchTrueColorSprites();
