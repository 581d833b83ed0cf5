// Shared between the audio device core and its two backends.
#pragma once

#include <cstdint>

namespace plat::audio::detail {

// Mixes the next frames of every playing buffer into out (interleaved stereo)
// and advances them. Takes the device lock.
void MixFrames(int16_t* out, int32_t frames);
// Whether the output runs (StartPrimary was called on an open device).
bool OutputRunning();
// Headless: moves every playing buffer on to the virtual clock.
void CatchUpToClock();

// SDL backend: open the device paused, start it, close it (joins the callback).
bool SdlOpen();
void SdlStart();
void SdlClose();

}  // namespace plat::audio::detail
