// The sound device's mixer: one SDL callback's worth of frames (512 at
// 22050 Hz, 23 ms of sound) with many slots playing at once, at the device
// rate and resampled from other rates.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/audio_device.h"

namespace audio = plat::audio;

// Everything up to the render loop is set-up. The headless backend lets the benchmark call the
// mixer directly, without waiting for a sound device to ask for data.
static void BM_MixCallback(benchmark::State& state) {
    const int32_t voices = static_cast<int32_t>(state.range(0));
    audio::OpenBackend(plat::Backend::kHeadless);
    audio::StartPrimary();
    const int32_t rates[] = {22050, 44100, 48000, 16000};
    for (int32_t v = 0; v < voices; ++v) {
        // Every third voice is stereo and the rates repeat every four voices, so eight voices use
        // each rate twice.
        const int32_t channels = v % 3 == 0 ? 2 : 1;
        const int32_t rate = rates[v % 4];
        const uint32_t frames = static_cast<uint32_t>(rate) * 2;
        const audio::BufferId id =
            audio::CreateBuffer({channels, rate, 16, 2 * channels}, frames * 2 * channels,
                                audio::kCapStatic | audio::kCapPan | audio::kCapVolume);
        void* p1;
        void* p2;
        uint32_t n1, n2;
        // Locks the full two seconds from offset 0; the samples are then written through p1 alone.
        audio::Lock(id, 0, frames * 2 * channels, false, &p1, &n1, &p2, &n2);
        int16_t* s = static_cast<int16_t*>(p1);
        for (uint32_t i = 0; i < frames * channels; ++i)
            s[i] = static_cast<int16_t>(8000 * std::sin(0.01 * i * (v + 1)));
        audio::Unlock(id, p1, n1, p2, n2);
        // Spreads the voices over pans of -2000 to 1999, so voice 5 gets -1015. The volumes below
        // likewise fall between -2999 and 0.
        audio::SetPan(id, (v * 997) % 4000 - 2000);
        audio::SetVolume(id, -(v * 131) % 3000);
        audio::Play(id, true);
    }
    std::vector<int16_t> out(2 * audio::kDeviceBufferFrames);
    for (auto _ : state) {
        audio::headless::Render(out.data(), audio::kDeviceBufferFrames);
        benchmark::DoNotOptimize(out.data());
    }
    // The playing time of one buffer, 512 / 22050 s or about 23.2 ms, to hold against the measured
    // time.
    state.counters["callback_ms_budget"] = 1000.0 * audio::kDeviceBufferFrames / audio::kDeviceRate;
    audio::Close();
}
BENCHMARK(BM_MixCallback)->Arg(1)->Arg(8)->Arg(43)->Unit(benchmark::kMicrosecond);
