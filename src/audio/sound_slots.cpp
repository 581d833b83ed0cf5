#include "audio/sound_slots.h"

void PlaySoundAt(int32_t, float, float, float, int32_t, int32_t) {}

void PlaySoundAtSpeed(int32_t, float, float, float, float, int32_t, int32_t) {}

int32_t StopSlot(int32_t slot) { return slot < 256 ? 1 : 0; }
