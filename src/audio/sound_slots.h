#pragma once
// The game's 256 sound slots: one static device buffer each, filled once at
// start-up from the built-in sound table, played by slot number with pan and
// volume from a table position. Two volume groups (game: slots 0-29, effects:
// 30-255) with an on switch and an attenuation step sit between every request
// and the device. User-interface thread only.

#include <cstdint>

#include "audio/sound_loading.h"

// Table positions of non-positional sounds.
constexpr float TableCentreX = 512.0f;
constexpr float TableTopY = 0.0f;

constexpr int32_t kSoundSlotCount = 256;
constexpr int32_t kFirstEffectsSlot = 30;
constexpr int32_t kSoundPathSize = 64;
constexpr int32_t kSlotFileNameSize = 256;
// Speech slots share one throttle: a second speech within this time is dropped.
constexpr int32_t kFirstSpeechSlot = 50;
constexpr int32_t kLastSpeechSlot = 60;
constexpr uint32_t kSpeechIntervalMs = 1600;
// Volume lost per attenuation step, hundredths of a decibel; step 9 or more is silence.
constexpr int32_t kAttenuationStepHundredths = 600;
constexpr int32_t kSilentAttenuationStep = 9;

struct SoundSlot {
    int32_t stereo;      // 1 for two channels
    int32_t sampleRate;  // Hz
    uint32_t length;     // bytes of the buffer
    uint32_t buffer;     // device buffer, 0 when the slot is empty
    uint32_t buffer3D;   // the same buffer's 3D control, only for 3D slots
    uint8_t* memory;     // zero-filled copy, only for memory-only slots
    PcmSoundDesc pcm;    // the sound decoded for this slot
};

struct SoundTableEntry {
    int32_t slot;
    int32_t compressed;
    char path[kSoundPathSize];
    int32_t is3D;
    int32_t emptyBuffer;
    int32_t memoryOnly;
};

extern SoundSlot SoundSlots[kSoundSlotCount];
// The built-in table; entries with an empty path are skipped.
extern const SoundTableEntry SoundTable[kSoundSlotCount];

extern int32_t SoundDevice;     // 1 when the device object exists
extern int32_t SoundAvailable;  // 1 when the device was created
extern int32_t Primary3DBuffer;
extern int32_t SoundListener;
extern int32_t PrimarySoundBuffer;
extern int32_t Slot3DFlag;       // 1 at start
extern uint32_t LastSpeechTime;  // multimedia time of the last speech start
extern char SlotFileNames[kSoundSlotCount][kSlotFileNameSize];

// Creates and configures the device; 1 or 0 (callers ignore it).
int32_t InitSound();
// Fills the slots from SoundTable; 1 only when every decode and load succeeded.
int32_t LoadSoundTable();
// Stops every slot, releases the slot buffers and PCM blocks and closes the
// device. Part of the shut-down road: it must run while the program's memory
// is still alive, since the device mixes from the slot buffers on its own thread.
void ShutdownSound();

// Plays a slot with a pan and base volume (hundredths of a decibel), honouring
// its group; 1 done or nothing to do, 0 bad slot or a failing device call.
int32_t PlaySlot(int32_t slot, int32_t pan, int32_t volume, int32_t restart, int32_t loop);
// Stops a playing slot and rewinds it; 1 done or nothing to do, 0 failure.
int32_t StopSlot(int32_t slot);
// Plays a slot with pan and volume from a table position (z is not used).
// The surface map's size in table pixels, handed down by table loading right
// after the map loads; both 0 while no map is loaded.
extern int32_t SoundFieldWidth;
extern int32_t SoundFieldHeight;
void SetSoundFieldSize(int32_t width, int32_t height);

void PlaySoundAt(int32_t slot, float x, float y, float z, int32_t restart, int32_t loop);

// The requests of PlaySoundAt and StopSlot by slot, counted whether or not
// the slot holds a sound (the headless checks read them), and the latest
// requests with their positions.
struct SoundRequest {
    int32_t slot;
    int32_t stop;  // 1 StopSlot, 0 PlaySoundAt
    float x;
    float y;
    int32_t restart;  // PlaySoundAt's restart and loop (0 for a stop)
    int32_t loop;
};
constexpr int32_t kSoundRequestLogSize = 64;
extern int64_t SoundPlayRequests[kSoundSlotCount];
extern int64_t SoundStopRequests[kSoundSlotCount];
extern SoundRequest SoundRequestLog[kSoundRequestLogSize];
extern int64_t SoundRequestCount;  // all requests; the log keeps the latest 64
void ClearSoundRequests();
// As PlaySoundAt with an impact speed that raises the volume (up to full).
void PlaySoundAtSpeed(int32_t slot, float x, float y, float z, float speed, int32_t restart, int32_t loop);

// Loading steps of LoadSoundTable. restore 1 refills an existing buffer
// instead of creating one (no road of the game uses it).
int32_t CreateSlotBuffer(int32_t slot, uint32_t bytes, int32_t rate, int32_t bits, int32_t blockAlign,
                         int32_t stereo, int32_t memoryOnly);
int32_t FillSlotFromMemory(SoundSlot* record, const void* pcm, uint32_t length);
int32_t LoadPcmIntoSlot(const PcmSoundDesc* desc, int32_t slot, int32_t restore, int32_t memoryOnly);
int32_t CreateEmptySlot(int32_t slot, uint32_t bytes, int32_t restore, int32_t memoryOnly);
int32_t LoadSlotFromFile(const char* path, int32_t slot, int32_t restore, int32_t memoryOnly);
int32_t LoadWaveIntoSlot(const char* path, int32_t slot, int32_t restore, int32_t memoryOnly);
