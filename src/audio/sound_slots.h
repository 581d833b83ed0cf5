#pragma once
#include <cstdint>

// Table positions of non-positional sounds.
constexpr float TableCentreX = 512.0f;
constexpr float TableTopY = 0.0f;

// Plays a slot with pan and volume from a table position (z is not used).
void PlaySoundAt(int32_t slot, float x, float y, float z, int32_t restart, int32_t loop);
// As PlaySoundAt with an impact speed.
void PlaySoundAtSpeed(int32_t slot, float x, float y, float z, float speed, int32_t restart, int32_t loop);
// Stops a playing slot and rewinds it; 1 done or nothing to do, 0 failure.
int32_t StopSlot(int32_t slot);
