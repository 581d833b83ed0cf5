// The sound device: one output at 22050 Hz, 16-bit stereo, and any number of
// static buffers, each with its own rate and channel count, mixed into it.
//
// Buffers are filled through Lock/Unlock, played once or looping, stopped
// (keeping their position), repositioned, and given a pan and a volume in
// hundredths of a decibel: gain 10^(hundredths / 2000), silent at -10000 or
// below; a pan lowers the opposite side only. One mixer core serves both
// backends: the SDL backend runs it in the audio callback, the headless
// backend renders it into memory on request (tests). Headless buffers also
// play out silently in virtual time, so a sound ends as it would on a device.
//
// Calls come from the user-interface thread; the mixer shares buffer state
// with the SDL callback thread only under the device lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace plat::audio {

inline constexpr int32_t kDeviceRate = 22050;
inline constexpr int32_t kDeviceChannels = 2;
inline constexpr int32_t kDeviceBits = 16;
// Frames per SDL callback: about 23 ms at the device rate.
inline constexpr int32_t kDeviceBufferFrames = 512;

inline constexpr int32_t kPanLeft = -10000;
inline constexpr int32_t kPanRight = 10000;
inline constexpr int32_t kVolumeSilent = -10000;
inline constexpr int32_t kVolumeFull = 0;

// Largest buffer the device accepts.
inline constexpr uint32_t kMaxBufferBytes = 256u * 1024 * 1024;

// Buffer capabilities.
inline constexpr uint32_t kCapPan = 1;
inline constexpr uint32_t kCapVolume = 2;
inline constexpr uint32_t kCapStatic = 4;
inline constexpr uint32_t kCap3D = 8;

// Status bits.
inline constexpr uint32_t kStatusPlaying = 1;
inline constexpr uint32_t kStatusLooping = 4;

struct BufferFormat {
    int32_t channels = 0;    // 1 or 2
    int32_t rate = 0;        // Hz, 1000..192000
    int32_t bits = 0;        // 8 (unsigned) or 16 (signed)
    int32_t blockAlign = 0;  // channels * bits / 8
};

// 0 is never a buffer.
using BufferId = uint32_t;

// Opens the device on the active backend (SDL2 or headless); it stays silent
// until StartPrimary. False when no device opens: the game then runs silent.
bool Open();
// The same on a chosen backend (tests of the SDL path on a headless platform).
bool OpenBackend(Backend backend);
bool IsOpen();
// Releases every buffer and closes the device; the SDL callback has finished
// when this returns. Safe without Open and twice.
void Close();

// The start-up configuration steps; each true on success. The listener's
// 3D parameters are taken and kept; nothing is positioned in 3D.
bool SetCooperativeLevel();
bool CreateListener();
bool SetListener(float rolloff, const float front[3], const float top[3]);
// Only 22050 Hz, 2 channels, 16 bits is accepted.
bool SetPrimaryFormat(int32_t rate, int32_t channels, int32_t bits);
// Starts the output running.
bool StartPrimary();

// A new zero-filled buffer, or 0 (no device, invalid format, 0 or too many bytes).
BufferId CreateBuffer(const BufferFormat& format, uint32_t bytes, uint32_t caps);
// The buffer's 3D control: the buffer itself when it was made with kCap3D, else 0.
BufferId Query3D(BufferId id);
void Release(BufferId id);

// Up to two regions for `bytes` bytes from `offset` (or from the current
// position when fromWriteCursor), wrapping past the end. False for an unknown
// buffer, a buffer already locked, or more bytes than the buffer holds. A
// locked buffer is not mixed until Unlock.
bool Lock(BufferId id, uint32_t offset, uint32_t bytes, bool fromWriteCursor, void** region1,
          uint32_t* bytes1, void** region2, uint32_t* bytes2);
bool Unlock(BufferId id, void* region1, uint32_t bytes1, void* region2, uint32_t bytes2);

bool GetStatus(BufferId id, uint32_t* status);
// Plays from the current position; on a playing buffer only the loop flag changes.
bool Play(BufferId id, bool loop);
// Stops, keeping the position.
bool Stop(BufferId id);
// Position in bytes (rounded down to a whole frame); beyond the end fails.
bool SetPosition(BufferId id, uint32_t bytes);
bool GetPosition(BufferId id, uint32_t* bytes);
// Hundredths of a decibel: pan -10000..10000, volume -10000..0; out of range,
// or a buffer without the control, fails.
bool SetPan(BufferId id, int32_t pan);
bool SetVolume(BufferId id, int32_t volume);

// Linear gain of one side for a volume and pan in hundredths of a decibel
// (side -1 left, +1 right).
float SideGain(int32_t volume, int32_t pan, int side);

namespace headless {

// Mixes the next `frames` frames of the headless device into out (interleaved
// left, right), after moving every buffer on to the virtual clock. Nothing
// plays before StartPrimary.
void Render(int16_t* out, int32_t frames);
// The next Open fails (a machine without sound).
void FailNextOpen();
// The next call of the named device operation ("CreateListener", "SetPan",
// "Play", ...) fails; its effect is not applied.
void FailNextCall(const std::string& operation);
// Every device call by name, in order, while logging is on.
void SetCallLogging(bool on);
const std::vector<std::string>& CallLog();
void ClearCallLog();
// Buffers alive on the device.
int32_t LiveBuffers();

}  // namespace headless

}  // namespace plat::audio
