#pragma once
// Sprite instances drawn rotated about their hot spot or onto four corners.

struct SpriteInstance;

// Not drawn yet.
void DrawRotatedSprite(SpriteInstance* instance);
void DrawQuadSprite(SpriteInstance* instance);
