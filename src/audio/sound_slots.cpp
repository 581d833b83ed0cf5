/*
 * Fills numbered slots with sound data and plays them with pan and volume worked out from a
 * position on the table. InitSound has to run before LoadSoundTable, because no slot storage is
 * created while SoundDevice is 0. Loading goes from a file or a decoded PCM block through
 * CreateSlotBuffer into a device buffer, or into plain memory for a memory-only slot. Position
 * requests pass through PlayAt to PlaySlot, which applies the user's settings and drives the
 * device. ShutdownSound gives everything back and resets the shared state.
 */
#include "audio/sound_slots.h"

#include <cmath>
#include <cstring>
#include <string>

#include "platform/audio_device.h"
#include "platform/backend.h"
#include "platform/clock.h"
#include "resources/byte_order.h"
#include "resources/file_layer.h"
#include "resources/helpers.h"
#include "resources/score_file.h"
#include "resources/tuning.h"

namespace audio = plat::audio;

SoundSlot SoundSlots[kSoundSlotCount];

#define ZEPH_SOUND(slot, folder, file) \
    { slot, 1, "RES\\WAVE\\" folder "\\" file, 0, 0, 0 }

// Several slots may name the same file (WALLS.WAC serves 1, 3, 4, 5 and 9). Each gets its own
// decoded block and buffer, so they can sound at the same time.
const SoundTableEntry SoundTable[kSoundSlotCount] = {
    ZEPH_SOUND(0, "MECH", "Rebounds.WAC"),
    ZEPH_SOUND(1, "MECH", "WALLS.WAC"),
    ZEPH_SOUND(2, "MECH", "Rebounds.WAC"),
    ZEPH_SOUND(3, "MECH", "WALLS.WAC"),
    ZEPH_SOUND(4, "MECH", "WALLS.WAC"),
    ZEPH_SOUND(5, "MECH", "WALLS.WAC"),
    ZEPH_SOUND(9, "MECH", "WALLS.WAC"),
    ZEPH_SOUND(20, "EFFECTS", "Menu.wac"),
    ZEPH_SOUND(21, "MECH", "FlippersUp.WAC"),
    ZEPH_SOUND(22, "MECH", "FlippersDown.WAC"),
    ZEPH_SOUND(24, "MECH", "FlippersUp.WAC"),
    ZEPH_SOUND(25, "MECH", "FlippersDown.WAC"),
    ZEPH_SOUND(30, "EFFECTS", "alarm.wac"),
    ZEPH_SOUND(31, "EFFECTS", "Display.wac"),
    ZEPH_SOUND(32, "EFFECTS", "Bonus.wac"),
    ZEPH_SOUND(50, "SPEECH", "extralife.wac"),
    ZEPH_SOUND(51, "SPEECH", "Fireball.wac"),
    ZEPH_SOUND(52, "SPEECH", "multiball.wac"),
    ZEPH_SOUND(53, "SPEECH", "Repair.wac"),
    ZEPH_SOUND(54, "SPEECH", "Shield collected.wac"),
    ZEPH_SOUND(55, "SPEECH", "Level complete.wac"),
    ZEPH_SOUND(56, "SPEECH", "Area Cleared.wac"),
    ZEPH_SOUND(57, "SPEECH", "Mission complete.wac"),
    ZEPH_SOUND(58, "SPEECH", "Explode.wac"),
    ZEPH_SOUND(59, "SPEECH", "Freeze collected.wac"),
    ZEPH_SOUND(60, "SPEECH", "Time extend collected.wac"),
    ZEPH_SOUND(61, "SPEECH", "Gameover.wac"),
    ZEPH_SOUND(62, "SPEECH", "YouWon.wac"),
    ZEPH_SOUND(69, "SPEECH", "Beginning1.wac"),
    ZEPH_SOUND(70, "GUNS", "RayGun01.wac"),
    ZEPH_SOUND(71, "GUNS", "RayGun02.wac"),
    ZEPH_SOUND(72, "GUNS", "RayGun03.wac"),
    ZEPH_SOUND(73, "GUNS", "RayGun04.wac"),
    ZEPH_SOUND(74, "GUNS", "RayGun05.wac"),
    ZEPH_SOUND(80, "GUNS", "Explosion01.wac"),
    ZEPH_SOUND(81, "GUNS", "Explosion02.wac"),
    ZEPH_SOUND(82, "GUNS", "Explosion03.wac"),
    ZEPH_SOUND(85, "GUNS", "S_Expl01.wac"),
    ZEPH_SOUND(86, "GUNS", "S_Expl02.wac"),
    ZEPH_SOUND(87, "GUNS", "S_Expl03.wac"),
    ZEPH_SOUND(88, "EFFECTS", "AddEnemy.wac"),
    ZEPH_SOUND(100, "EFFECTS", "WIND1.wac"),
    ZEPH_SOUND(101, "EFFECTS", "WIND2.wac"),
};

#undef ZEPH_SOUND

int32_t SoundDevice = 0;
int32_t SoundAvailable = 0;
int32_t Primary3DBuffer = 0;
int32_t SoundListener = 0;
int32_t PrimarySoundBuffer = 0;
// A hidden argument of CreateSlotBuffer: LoadSoundTable sets it for each entry and puts it back to
// 1 at the end.
int32_t Slot3DFlag = 1;
// Time in milliseconds of the last speech request let through, shared by all speech slots.
uint32_t LastSpeechTime = 0;
int32_t SoundFieldWidth = 0;
int32_t SoundFieldHeight = 0;
char SlotFileNames[kSoundSlotCount][kSlotFileNameSize];

namespace {

bool ValidSlot(int32_t slot) { return slot >= 0 && slot < kSoundSlotCount; }

// Gives back the playable storage only. The decoded block in s->pcm stays, because LoadPcmIntoSlot
// may be about to copy from it into the new buffer.
void ReleaseSlotBuffer(SoundSlot* s) {
    if (s->buffer) audio::Release(s->buffer);
    s->buffer = 0;
    s->buffer3D = 0;
    FreeMemory(s->memory);
    s->memory = nullptr;
}

}  // namespace

// Returns 1 once the listener exists. A failure after the device has opened returns 0 with
// SoundDevice still set, so ShutdownSound is what clears that state.
int32_t InitSound() {
    SoundDevice = audio::Open() ? 1 : 0;
    if (!SoundDevice) {
        SoundAvailable = 0;
        return 0;
    }
    SoundAvailable = 1;
    if (!audio::SetCooperativeLevel()) return 0;
    if (!audio::CreateListener()) return 0;
    Primary3DBuffer = 1;
    SoundListener = 1;
    const float front[3] = {0.0f, 0.0f, 1.0f};
    const float top[3] = {0.0f, 1.0f, 0.0f};
    audio::SetListener(0.01f, front, top);
    for (SoundSlot& s : SoundSlots) {
        s.buffer = 0;
        s.buffer3D = 0;
    }
    // A refused format is ignored: the device mixes at its own format anyway.
    audio::SetPrimaryFormat(audio::kDeviceRate, audio::kDeviceChannels, audio::kDeviceBits);
    // A primary buffer that does not start is only recorded here; it does not make the
    // initialisation fail.
    PrimarySoundBuffer = audio::StartPrimary() ? 1 : 0;
    return 1;
}

// Goes through the whole table even after a failure, so one bad file costs only its own slot; the
// result is 0 if any entry failed.
int32_t LoadSoundTable() {
    int32_t result = 1;
    for (const SoundTableEntry& e : SoundTable) {
        // An empty path marks a row with nothing to load.
        if (e.path[0] == '\0' || !ValidSlot(e.slot)) continue;
        // Must be set before the load below, since CreateSlotBuffer reads it to choose the
        // buffer's capabilities.
        Slot3DFlag = e.is3D;
        SoundSlot& s = SoundSlots[e.slot];
        if (e.compressed) {
            // A previous decode of this slot (a second load) gives its block back.
            FreeMemory(s.pcm.pcm);
            s.pcm = PcmSoundDesc{};
            // A cut sound still fills its slot; only the decode decides the result.
            if (!DecodeCompressedSound(e.path, &s.pcm)) result = 0;
            // The slot receives a copy; the decoded block stays in s.pcm so that a later restore
            // can refill from it.
            LoadPcmIntoSlot(&s.pcm, e.slot, 0, e.memoryOnly);
        } else if (e.emptyBuffer) {
            if (!CreateEmptySlot(e.slot, 220500, 0, e.memoryOnly)) result = 0;
        } else {
            if (!LoadSlotFromFile(e.path, e.slot, 0, e.memoryOnly)) result = 0;
        }
    }
    Slot3DFlag = 1;
    return result;
}

// Buffers go before the device that made them, and each PCM block is freed before its record is
// overwritten, which would lose the pointer.
void ShutdownSound() {
    for (SoundSlot& s : SoundSlots) {
        ReleaseSlotBuffer(&s);
        FreeMemory(s.pcm.pcm);
        s = SoundSlot{};
    }
    audio::Close();
    SoundDevice = 0;
    SoundAvailable = 0;
    Primary3DBuffer = 0;
    SoundListener = 0;
    PrimarySoundBuffer = 0;
    Slot3DFlag = 1;
    LastSpeechTime = 0;
    std::memset(SlotFileNames, 0, sizeof SlotFileNames);
}

// Replaces the slot's storage with an unfilled one of the given size and records its format.
// Returns 0 without touching the slot when there is no device or the slot is out of range; a later
// failure has already dropped the old storage.
int32_t CreateSlotBuffer(int32_t slot, uint32_t bytes, int32_t rate, int32_t bits, int32_t blockAlign,
                         int32_t stereo, int32_t memoryOnly) {
    if (!SoundDevice || !ValidSlot(slot)) return 0;
    SoundSlot& s = SoundSlots[slot];
    // A slot loaded again gives its first buffer back.
    ReleaseSlotBuffer(&s);
    s.stereo = stereo;
    s.sampleRate = rate;
    s.length = bytes;
    // Memory-only slots get no device buffer, so PlaySlot and StopSlot treat them as having
    // nothing to play.
    if (memoryOnly) {
        s.memory = static_cast<uint8_t*>(AllocZeroed(bytes));
        return s.memory ? 1 : 0;
    }
    audio::BufferFormat format;
    format.channels = stereo ? 2 : 1;
    format.rate = rate;
    format.bits = bits;
    format.blockAlign = blockAlign;
    // A 3D buffer is asked for volume but not pan; a flat one gets both.
    const uint32_t caps = Slot3DFlag ? (audio::kCapVolume | audio::kCap3D)
                                     : (audio::kCapStatic | audio::kCapPan | audio::kCapVolume);
    s.buffer = audio::CreateBuffer(format, bytes, caps);
    if (!s.buffer) return 0;
    if (Slot3DFlag) {
        s.buffer3D = audio::Query3D(s.buffer);
        if (!s.buffer3D) return 0;
    }
    return 1;
}

// Copies PCM to the start of the slot's storage, in the device buffer if there is one, else in
// plain memory. A length beyond the memory block is refused rather than cut.
int32_t FillSlotFromMemory(SoundSlot* record, const void* pcm, uint32_t length) {
    if (!record || !pcm) return 0;
    const uint8_t* src = static_cast<const uint8_t*>(pcm);
    if (!record->buffer) {
        if (!record->memory || length > record->length) return 0;
        std::memcpy(record->memory, src, length);
        return 1;
    }
    void* p1 = nullptr;
    void* p2 = nullptr;
    uint32_t n1 = 0;
    uint32_t n2 = 0;
    // The locked range may come back in two parts. With a length of 1000 and parts of 600 and 400,
    // the second copy starts at src + 600.
    if (!audio::Lock(record->buffer, 0, length, true, &p1, &n1, &p2, &n2)) return 0;
    int32_t ok = 1;
    // The second test subtracts instead of adding n1 + n2, which could wrap; n1 has been checked
    // first, so the difference cannot go below zero.
    if (n1 > length || n2 > length - n1) {
        ok = 0;
    } else {
        std::memcpy(p1, src, n1);
        if (n2) std::memcpy(p2, src + n1, n2);
    }
    // Unlocked even when the parts were refused, then with 0 bytes written, so that the buffer
    // does not stay locked.
    audio::Unlock(record->buffer, p1, ok ? n1 : 0, p2, ok ? n2 : 0);
    return ok;
}

// Without restore the storage is always made anew from the descriptor's format; with restore the
// existing one is kept and filled again.
int32_t LoadPcmIntoSlot(const PcmSoundDesc* desc, int32_t slot, int32_t restore, int32_t memoryOnly) {
    if (!ValidSlot(slot) || !desc || !desc->pcm || desc->pcmLength == 0) return 0;
    SoundSlot& s = SoundSlots[slot];
    // Our buffers are never lost, so a restore only refills.
    if (!restore || (!s.buffer && !s.memory)) {
        const int32_t channels = desc->channels > 1 ? 2 : 1;
        // Decoded sound has 16 bits a sample, so the block size is 2 bytes for mono and 4 for
        // stereo.
        if (!CreateSlotBuffer(slot, desc->pcmLength, desc->sampleRate, 16, 2 * channels, channels > 1,
                              memoryOnly)) {
            return 0;
        }
    }
    return FillSlotFromMemory(&s, desc->pcm, desc->pcmLength);
}

// Makes an unfilled 16-bit mono slot at the device rate. A restore that finds storage has nothing
// to refill and reports success.
int32_t CreateEmptySlot(int32_t slot, uint32_t bytes, int32_t restore, int32_t memoryOnly) {
    if (!ValidSlot(slot)) return 0;
    const SoundSlot& s = SoundSlots[slot];
    if (restore && (s.buffer || s.memory)) return 1;
    return CreateSlotBuffer(slot, bytes, audio::kDeviceRate, 16, 2, 0, memoryOnly);
}

int32_t LoadSlotFromFile(const char* path, int32_t slot, int32_t restore, int32_t memoryOnly) {
    if (!path || !ValidSlot(slot)) return 0;
    char* name = SlotFileNames[slot];
    // strncpy leaves no terminator when the path fills the array, so the last byte is set by hand;
    // a longer path is cut.
    std::strncpy(name, path, kSlotFileNameSize - 1);
    name[kSlotFileNameSize - 1] = '\0';
    const SoundSlot& s = SoundSlots[slot];
    // A decoded block goes in first, with its result ignored; the wave file read next decides the
    // return value and, if its header is valid, overwrites or replaces that storage.
    if (s.pcm.pcm) LoadPcmIntoSlot(&s.pcm, slot, restore, memoryOnly);
    return LoadWaveIntoSlot(path, slot, restore, memoryOnly);
}

namespace {

// left holds the bytes of the file not yet consumed. A skip past the end is refused before
// seeking, which also keeps the size within range for the signed seek offset.
bool Skip(ResourceFile* f, uint32_t bytes, int64_t* left) {
    if (bytes > *left) return false;
    *left -= bytes;
    return bytes == 0 || SeekResource(f, static_cast<int32_t>(bytes), 1) == 0;
}

bool Read(ResourceFile* f, void* into, uint32_t bytes, int64_t* left) {
    if (bytes > *left) return false;
    *left -= bytes;
    return ReadResource(into, 1, bytes, f) == bytes;
}

// Reads a RIFF wave whose first chunk is "fmt " and loads its first "data" chunk. All sizes come
// from the file, so each is held against the bytes left before it is used.
int32_t ReadWave(ResourceFile* f, int32_t slot, int32_t restore, int32_t memoryOnly) {
    int64_t left = GetResourceSize(f);
    uint8_t head[20];
    // 12 bytes of RIFF header and the 8-byte header of the format chunk, whose size is therefore
    // at offset 16.
    if (!Read(f, head, 20, &left)) return 0;
    if (std::memcmp(head, "RIFF", 4) || std::memcmp(head + 8, "WAVE", 4) ||
        std::memcmp(head + 12, "fmt ", 4)) {
        return 0;
    }
    const uint32_t fmtSize = LoadLe32(head + 16);
    if (fmtSize < 16) return 0;
    uint8_t fmt[16];
    if (!Read(f, fmt, 16, &left)) return 0;
    const uint16_t tag = LoadLe16(fmt);
    const int32_t channels = LoadLe16(fmt + 2);
    const uint32_t rate = LoadLe32(fmt + 4);
    const int32_t blockAlign = LoadLe16(fmt + 12);
    const int32_t bits = LoadLe16(fmt + 14);
    // Format tag 1 is uncompressed PCM.
    if (tag != 1) return 0;
    // Chunks are padded to an even length.
    if (!Skip(f, fmtSize - 16 + (fmtSize & 1), &left)) return 0;
    // The block size must agree with the other fields: 2 channels of 16 bits need 2 * 16 / 8 = 4.
    if (channels < 1 || channels > 2 || (bits != 8 && bits != 16) || blockAlign != channels * bits / 8 ||
        rate < 1000 || rate > 192000) {
        return 0;
    }
    for (;;) {
        uint8_t chunk[8];
        if (!Read(f, chunk, 8, &left)) return 0;
        const uint32_t size = LoadLe32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) != 0) {
            // The size is tested before the pad byte is added, because 0xFFFFFFFF + 1 would wrap
            // to 0 and pass as an empty skip.
            if (size > left || !Skip(f, size + (size & 1u), &left)) return 0;
            continue;
        }
        // The size must be there in the file: no buffer larger than the bytes present.
        if (size == 0 || size > left) return 0;
        const SoundSlot& s = SoundSlots[slot];
        if (!restore || (!s.buffer && !s.memory)) {
            if (!CreateSlotBuffer(slot, size, static_cast<int32_t>(rate), bits, blockAlign, channels > 1,
                                  memoryOnly)) {
                return 0;
            }
        }
        if (!s.buffer) {
            // Matters for a restore, where the memory block keeps the length of an earlier load.
            if (!s.memory || size > s.length) return 0;
            return Read(f, s.memory, size, &left) ? 1 : 0;
        }
        void* p1 = nullptr;
        void* p2 = nullptr;
        uint32_t n1 = 0;
        uint32_t n2 = 0;
        if (!audio::Lock(s.buffer, 0, size, true, &p1, &n1, &p2, &n2)) return 0;
        // The two parts are read in order straight from the file, so the second continues where
        // the first ended.
        bool ok = Read(f, p1, n1, &left) && (n2 == 0 || Read(f, p2, n2, &left));
        audio::Unlock(s.buffer, p1, n1, p2, n2);
        return ok ? 1 : 0;
    }
}

}  // namespace

// Opens and closes the file around ReadWave, so that its many early returns need no cleanup of
// their own.
int32_t LoadWaveIntoSlot(const char* path, int32_t slot, int32_t restore, int32_t memoryOnly) {
    if (!path || !ValidSlot(slot)) return 0;
    ResourceFile f;
    if (!OpenResource(path, "rb", &f)) return 0;
    const int32_t result = ReadWave(&f, slot, restore, memoryOnly);
    CloseResource(&f);
    return result;
}

namespace {

// The group's volume step, or -1 when the group is off.
int32_t GroupStep(int32_t slot) {
    if (slot < kFirstEffectsSlot) {
        return CurrentSettings.GameSoundOn ? CurrentSettings.GameSoundAttenuation : -1;
    }
    return CurrentSettings.EffectsSoundOn ? CurrentSettings.EffectsSoundAttenuation : -1;
}

}  // namespace

// Returns 1 when the sound was started or there was rightly nothing to do (no device, group off or
// silent, no buffer, already playing); 0 means a bad slot or a refused device call.
int32_t PlaySlot(int32_t slot, int32_t pan, int32_t volume, int32_t restart, int32_t loop) {
    if (!SoundAvailable) return 1;
    if (!ValidSlot(slot)) return 0;
    int32_t step = GroupStep(slot);
    if (step < 0 || step >= kSilentAttenuationStep) return 1;
    if (pan < audio::kPanLeft) pan = audio::kPanLeft;
    if (pan > audio::kPanRight) pan = audio::kPanRight;
    // The settings step lowers the caller's volume. It is worked out in 64 bits, so an extreme
    // volume cannot overflow before it is clamped.
    int64_t v = static_cast<int64_t>(volume) - static_cast<int64_t>(step) * kAttenuationStepHundredths;
    if (v > audio::kVolumeFull) v = audio::kVolumeFull;
    if (v < audio::kVolumeSilent) v = audio::kVolumeSilent;
    volume = static_cast<int32_t>(v);

    const audio::BufferId b = SoundSlots[slot].buffer;
    if (!b) return 1;
    uint32_t status = 0;
    if (!audio::GetStatus(b, &status)) return 0;
    if (!(status & audio::kStatusPlaying)) {
        // Pan and volume are set before the start, so the sound does not begin with those of its
        // previous use.
        if (!audio::SetPan(b, pan) || !audio::SetVolume(b, volume)) return 0;
        return audio::Play(b, loop != 0) ? 1 : 0;
    }
    // Each slot has one buffer and so one voice: without restart the playing sound runs on, with
    // its pan and volume unchanged.
    if (!restart) return 1;
    // A restarted sound plays once, whatever loop says.
    if (!audio::Stop(b) || !audio::SetPosition(b, 0) || !audio::SetPan(b, pan) ||
        !audio::SetVolume(b, volume)) {
        return 0;
    }
    return audio::Play(b, false) ? 1 : 0;
}

int64_t SoundPlayRequests[kSoundSlotCount] = {};
int64_t SoundStopRequests[kSoundSlotCount] = {};
SoundRequest SoundRequestLog[kSoundRequestLogSize] = {};
int64_t SoundRequestCount = 0;

namespace {

// Counts the request and stores it in a ring. SoundRequestCount keeps growing, so the newest entry
// is at (SoundRequestCount - 1) % kSoundRequestLogSize and older ones are overwritten.
void NoteSoundRequest(int32_t slot, int32_t stop, float x, float y, int32_t restart = 0, int32_t loop = 0) {
    if (slot < 0 || slot >= kSoundSlotCount) return;
    (stop ? SoundStopRequests : SoundPlayRequests)[slot] += 1;
    SoundRequestLog[SoundRequestCount % kSoundRequestLogSize] = {slot, stop, x, y, restart, loop};
    ++SoundRequestCount;
    // Formatted only when asked for: the flippers alone ask several times a second.
    if (!plat::TraceCategory("sounds")) return;
    const std::string line = stop ? "stop " + std::to_string(slot)
                                  : "play " + std::to_string(slot) + " at " + std::to_string(TruncToInt(x)) +
                                        " " + std::to_string(TruncToInt(y)) + " restart " +
                                        std::to_string(restart) + " loop " + std::to_string(loop);
    plat::Trace("sounds", line.c_str());
}

}  // namespace

void ClearSoundRequests() {
    for (int64_t& n : SoundPlayRequests) n = 0;
    for (int64_t& n : SoundStopRequests) n = 0;
    for (SoundRequest& r : SoundRequestLog) r = {};
    SoundRequestCount = 0;
}

int32_t StopSlot(int32_t slot) {
    // Noted before the checks, so requests are recorded even without a sound device.
    NoteSoundRequest(slot, 1, 0.0f, 0.0f);
    if (!SoundAvailable) return 1;
    if (!ValidSlot(slot)) return 0;
    const audio::BufferId b = SoundSlots[slot].buffer;
    if (!b) return 1;
    uint32_t status = 0;
    if (!audio::GetStatus(b, &status)) return 0;
    if (!(status & audio::kStatusPlaying)) return 1;
    // Rewound as well as stopped, because PlaySlot does not set the position when it starts an
    // idle buffer.
    return audio::Stop(b) && audio::SetPosition(b, 0) ? 1 : 0;
}

namespace {

// Pan and volume from a table position; the volume may still be raised by the
// caller before it is held at full.
void PositionToPanVolume(float x, float y, float* pan, float* volume) {
    const int32_t w = SoundFieldWidth;
    const int32_t h = SoundFieldHeight;
    // With a width of 800, x = 600 lies 200 right of the middle and pans by 200 * SoundPanoScale.
    // With a height of 600, y = 500 gives a volume of -200 * SoundVolumeScale; the extra 100 keeps
    // an attenuation even at y = 600.
    const int32_t half = w / 2;
    *pan = (x - static_cast<float>(half)) * SoundPanoScale;
    *volume = -SoundVolumeScale * (static_cast<float>(h + 100) - y);
}

// Clamped in float before the conversion: a NaN or huge position (or scale)
// must not reach the integer conversion. A NaN pan is centred, a NaN volume silent.
void PlayAt(int32_t slot, float pan, float volume, int32_t restart, int32_t loop) {
    // NaN has to be tested by name, since every comparison with it is false and the clamps would
    // let it through.
    if (std::isnan(pan)) pan = 0.0f;
    if (pan < -10000.0f) pan = -10000.0f;
    if (pan > 10000.0f) pan = 10000.0f;
    if (std::isnan(volume) || volume < -10000.0f) volume = -10000.0f;
    if (volume > 0.0f) volume = 0.0f;
    PlaySlot(slot, TruncToInt(pan), TruncToInt(volume), restart, loop);
}

}  // namespace

void SetSoundFieldSize(int32_t width, int32_t height) {
    SoundFieldWidth = width;
    SoundFieldHeight = height;
}

// The unnamed float has no effect. The request is noted before the slot and speech checks, so the
// log also holds requests that stay silent.
void PlaySoundAt(int32_t slot, float x, float y, float, int32_t restart, int32_t loop) {
    NoteSoundRequest(slot, 0, x, y, restart, loop);
    if (!ValidSlot(slot)) return;
    if (slot >= kFirstSpeechSlot && slot <= kLastSpeechSlot) {
        const uint32_t now = plat::MultimediaTimeMs();
        // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFF00 to 0x00000100 is
        // 512 ms. A dropped request does not move LastSpeechTime, so repeated requests cannot hold
        // speech off for good.
        if (now - LastSpeechTime < kSpeechIntervalMs) return;
        LastSpeechTime = now;
    }
    float pan;
    float volume;
    PositionToPanVolume(x, y, &pan, &volume);
    PlayAt(slot, pan, volume, restart, loop);
}

// As PlaySoundAt, with a volume that also depends on speed, but without the request log or the
// speech interval.
void PlaySoundAtSpeed(int32_t slot, float x, float y, float, float speed, int32_t restart, int32_t loop) {
    if (!ValidSlot(slot)) return;
    float pan;
    float volume;
    PositionToPanVolume(x, y, &pan, &volume);
    // The sum may go above full volume, which PlayAt then caps: -800 plus a speed term of 1000
    // gives 200 and plays at 0.
    volume += speed * SoundSpeedScale;
    PlayAt(slot, pan, volume, restart, loop);
}
