#pragma once
// Timed visual effects (explosions, hits, sparks).

// 1 when an effect started.
int SpawnEffect(int type, float x, float y, float z, int pickupOnEnd, int withSound);
