// The SDL sound device: the mixer runs in SDL's audio callback at the device
// format; SDL converts to whatever the hardware wants.
#include <SDL.h>

#include <cstdio>

#include "platform/audio_device.h"
#include "platform/audio_internal.h"

namespace plat::audio::detail {

namespace {

SDL_AudioDeviceID g_device = 0;
bool g_startedSubsystem = false;

void SDLCALL Callback(void*, Uint8* stream, int len) {
    MixFrames(reinterpret_cast<int16_t*>(stream), len / (kDeviceChannels * 2));
}

}  // namespace

bool SdlOpen() {
    if (!SDL_WasInit(SDL_INIT_AUDIO)) {
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        g_startedSubsystem = true;
    }
    SDL_AudioSpec want{};
    want.freq = kDeviceRate;
    want.format = AUDIO_S16SYS;
    want.channels = kDeviceChannels;
    want.samples = kDeviceBufferFrames;
    want.callback = Callback;
    SDL_AudioSpec have{};
    g_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (g_device == 0) {
        if (g_startedSubsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
        g_startedSubsystem = false;
        return false;
    }
    return true;
}

void SdlStart() {
    if (g_device) SDL_PauseAudioDevice(g_device, 0);
}

void SdlClose() {
    // SDL_Quit may already have closed every device behind us.
    if (g_device && SDL_WasInit(SDL_INIT_AUDIO)) SDL_CloseAudioDevice(g_device);
    g_device = 0;
    if (g_startedSubsystem && SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_startedSubsystem = false;
}

}  // namespace plat::audio::detail
