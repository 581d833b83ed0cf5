#include "graphics/sprite_instance.h"

SpriteInstance SpriteInstances[SpriteInstanceCount];
