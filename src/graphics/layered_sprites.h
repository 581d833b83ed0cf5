#pragma once
// Layered sprite builds and the page-in of loaded animations.

// Reads every loaded animation frame once so it is in memory before play.
void TouchSpriteAnimations();
