// The headless sound device: nothing reaches a speaker; tests pull the mix.
#include <algorithm>

#include "platform/audio_device.h"
#include "platform/audio_internal.h"

namespace plat::audio::headless {

void Render(int16_t* out, int32_t frames) {
    if (!out || frames <= 0) return;
    if (!detail::OutputRunning()) {
        std::fill(out, out + 2 * static_cast<size_t>(frames), int16_t{0});
        return;
    }
    detail::CatchUpToClock();
    detail::MixFrames(out, frames);
}

}  // namespace plat::audio::headless
