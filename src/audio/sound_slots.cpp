#include "audio/sound_slots.h"

SoundSlot SoundSlots[kSoundSlotCount];
const SoundTableEntry SoundTable[kSoundSlotCount] = {};
int32_t SoundDevice = 0;
int32_t SoundAvailable = 0;
int32_t Primary3DBuffer = 0;
int32_t SoundListener = 0;
int32_t PrimarySoundBuffer = 0;
int32_t Slot3DFlag = 1;
uint32_t LastSpeechTime = 0;
char SlotFileNames[kSoundSlotCount][kSlotFileNameSize];

int32_t InitSound() { return 0; }
int32_t LoadSoundTable() { return 0; }
void ShutdownSound() {}
int32_t PlaySlot(int32_t slot, int32_t, int32_t, int32_t, int32_t) { return slot < 256 ? 1 : 0; }
int32_t StopSlot(int32_t slot) { return slot < 256 ? 1 : 0; }
void PlaySoundAt(int32_t, float, float, float, int32_t, int32_t) {}
void PlaySoundAtSpeed(int32_t, float, float, float, float, int32_t, int32_t) {}
int32_t CreateSlotBuffer(int32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
int32_t FillSlotFromMemory(SoundSlot*, const void*, uint32_t) { return 0; }
int32_t LoadPcmIntoSlot(const PcmSoundDesc*, int32_t, int32_t, int32_t) { return 0; }
int32_t CreateEmptySlot(int32_t, uint32_t, int32_t, int32_t) { return 0; }
int32_t LoadSlotFromFile(const char*, int32_t, int32_t, int32_t) { return 0; }
int32_t LoadWaveIntoSlot(const char*, int32_t, int32_t, int32_t) { return 0; }
