#include "graphics/transformed_sprites.h"

void DrawRotatedSprite(SpriteInstance* instance) { (void)instance; }

void DrawQuadSprite(SpriteInstance* instance) { (void)instance; }
